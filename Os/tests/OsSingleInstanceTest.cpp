// The single-instance check: a second copy meets the first one's lock, a crashed copy's lock is taken
// over, and the window search of a display layer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Os/OsSingleInstance.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatMutex.h"
#include "Os/tests/OsSingleInstanceCopy.h"
#include "Os/tests/OsTestDir.h"
#include "Os/tests/OsTestLog.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr char TITLE[] = "Vantreth";

u32 g_slept = 0;
void CountSleep(u32 ms) {
    g_slept += ms;
}

struct SingleInstance : testing::Test {
    OsTestFolder folder{"single"};
    void SetUp() override {
        PlatMutexSetFolderForTest(folder.path.c_str());
        OsSingleInstanceResetForTest();
        OsSetInstanceWindowFinder(nullptr);
        OsSingleInstanceSetSleepForTest(CountSleep);
        OsSingleInstanceSetSearchLimitForTest(0);
        g_slept = 0;
        g_testLog.clear();
        LogAddListener(OsTestLogListen);
    }
    void TearDown() override {
        LogRemoveListener(OsTestLogListen);
        OsSingleInstanceResetForTest();
        OsSetInstanceWindowFinder(nullptr);
        OsSingleInstanceSetSleepForTest(nullptr);
        OsSingleInstanceSetSearchLimitForTest(0);
        PlatMutexSetFolderForTest(nullptr);
    }
};

}  // namespace

TEST_F(SingleInstance, OsFirstCopyHoldsAPrivateLockNamedAfterTheTitle) {
    bool another = true;
    EXPECT_FALSE(OsCheckSingleInstance(TITLE, &another));
    EXPECT_FALSE(another);
    struct stat st {};
    ASSERT_EQ(stat((folder.path + "/HB-Mutex-Window-Vantreth.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // not opened to other users
    // Asking again in the same copy changes nothing.
    another = true;
    EXPECT_FALSE(OsCheckSingleInstance(TITLE, &another));
    EXPECT_FALSE(another);
}

// A copy with its own QZ_HOME meets only the copies that share that home: tests that run the whole
// program never meet a client the user runs, nor each other.
TEST_F(SingleInstance, TheLockFollowsTheHomeWhenOneIsSet) {
    PlatMutexSetFolderForTest(nullptr);
    const PlatConfig saved = *PlatConfigGet();
    PlatConfig own = saved;
    OsTestFolder home("single-home");
    snprintf(own.home, sizeof(own.home), "%s", home.path.c_str());
    PlatConfigSet(&own);
    bool another = true;
    EXPECT_FALSE(OsCheckSingleInstance(TITLE, &another));
    EXPECT_FALSE(another);
    struct stat st {};
    EXPECT_EQ(stat((home.path + "/HB-Mutex-Window-Vantreth.lock").c_str(), &st), 0);
    OsSingleInstanceResetForTest();
    PlatConfigSet(&saved);
}

TEST_F(SingleInstance, SecondCopyReportsAnotherInstanceAtOnceAndTakesOverACrashedOne) {
    OsFirstCopy first(TITLE);
    ASSERT_TRUE(first.Running());
    bool another = false;
    EXPECT_TRUE(OsCheckSingleInstance(TITLE, &another));
    EXPECT_TRUE(another);
    EXPECT_EQ(g_slept, 0u);  // without windows there is nothing to search for
    EXPECT_FALSE(OsTestLogged("CreateMutexA"));
    // Another title is another mutex.
    another = true;
    EXPECT_FALSE(OsCheckSingleInstance("Other", &another));
    EXPECT_FALSE(another);
    OsSingleInstanceResetForTest();

    first.Kill();
    another = true;
    EXPECT_FALSE(OsCheckSingleInstance(TITLE, &another));
    EXPECT_FALSE(another);
}

TEST_F(SingleInstance, WindowSearchOfADisplayLayer) {
    struct Case {
        const char* what;
        u32 foundAt;   // finder call that finds the window (0: never)
        u32 killAt;    // sleep step after which the first copy dies (0: never)
        bool stop, another;
        u32 finderCalls;
    } cases[] = {
        {"window found on the third search", 3, 0, true, false, 3},
        {"first copy dies during the search", 0, 2, false, false, 2},
        {"nothing found within the limit", 0, 0, true, true, 4},
    };
    static u32 s_calls, s_foundAt, s_steps, s_killAt;
    static OsFirstCopy* s_first;
    OsSingleInstanceSetSearchLimitForTest(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_calls = s_steps = 0;
        s_foundAt = c.foundAt;
        s_killAt = c.killAt;
        // Both copies on a display: the first has a window to bring forward.
        OsSetInstanceWindowFinder([](const char* className, const char* title) {
            EXPECT_STREQ(className, "Halberin");
            EXPECT_STREQ(title, TITLE);
            return ++s_calls == s_foundAt;
        });
        OsFirstCopy first(TITLE);
        ASSERT_TRUE(first.Running());
        s_first = &first;
        OsSingleInstanceSetSleepForTest([](u32 ms) {
            EXPECT_EQ(ms, 250u);
            if (++s_steps == s_killAt) s_first->Kill();
        });
        bool another = !c.another;
        EXPECT_EQ(OsCheckSingleInstance(TITLE, &another), c.stop);
        EXPECT_EQ(another, c.another);
        EXPECT_EQ(s_calls, c.finderCalls);
        OsSingleInstanceResetForTest();
    }
}

TEST_F(SingleInstance, NoMutexAtAllIsLoggedAndCountsAsAnotherInstance) {
    PlatMutexSetFolderForTest((folder.path + "/missing").c_str());
    bool another = false;
    EXPECT_TRUE(OsCheckSingleInstance(TITLE, &another));
    EXPECT_TRUE(another);
    EXPECT_TRUE(OsTestLogged("CreateMutexA() failed with GetLastError() 2"));
    EXPECT_TRUE(OsTestLogged("OpenMutexA() failed with GetLastError() 2"));
}

TEST_F(SingleInstance, TitlesMapToOneLockFileName) {
    const std::string longTitle(300, 'x');
    struct Case {
        std::string title, file;
    } cases[] = {
        {"A/B", "HB-Mutex-Window-A_B"},  // a lock file name holds no "/"
        // Cut to 256 characters, and to 250 so that the name with ".lock" fits a file name.
        {longTitle, "HB-Mutex-Window-" + std::string(250 - 16, 'x')},
    };
    for (const Case& c : cases) {
        bool another = true;
        EXPECT_FALSE(OsCheckSingleInstance(c.title.c_str(), &another)) << c.file;
        EXPECT_FALSE(another);
        struct stat st {};
        EXPECT_EQ(stat((folder.path + "/" + c.file + ".lock").c_str(), &st), 0) << c.file;
        OsSingleInstanceResetForTest();
    }
}

// The single-instance text alone reads the same for a copy that runs and for a lock that cannot be
// made: the line on stderr tells them apart, with the lock file's path; only the failure is an error.
TEST_F(SingleInstance, StderrNamesTheLockFileHeldOrWhyItCannotBeUsed) {
    std::ofstream(folder.path + "/plain") << "x";
    struct Case {
        const char* what;
        const char* lockFolder;  // under the test's folder
        bool firstCopy, windowFound;
        u32 error;
        const char* line;  // after "Qz: ", the lock file's path follows (or precedes the reason)
    } cases[] = {
        {"held, no window to search", "", true, false, 0, "another copy of the program holds the lock file "},
        {"held, its window brought forward", "", true, true, 0, "another copy of the program holds the lock file "},
        {"folder missing", "/missing", false, false, ENOENT, "cannot use the lock file "},
        {"folder is a file", "/plain", false, false, ENOTDIR, "cannot use the lock file "},
    };
    OsSingleInstanceSetSearchLimitForTest(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string lockFolder = folder.path + c.lockFolder;
        PlatMutexSetFolderForTest(lockFolder.c_str());
        OsInstanceWindowFinder finder = nullptr;
        if (c.windowFound) finder = [](const char*, const char*) { return true; };
        OsSetInstanceWindowFinder(finder);
        std::unique_ptr<OsFirstCopy> first;
        if (c.firstCopy) {
            first = std::make_unique<OsFirstCopy>(TITLE);
            ASSERT_TRUE(first->Running());
        }
        testing::internal::CaptureStderr();
        bool another = false;
        EXPECT_TRUE(OsCheckSingleInstance(TITLE, &another));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(another, !c.windowFound);
        EXPECT_EQ(OsSingleInstanceGetError(), c.error);
        const std::string lock = lockFolder + "/HB-Mutex-Window-Vantreth.lock";
        std::string want = std::string("Qz: ") + c.line + lock;
        if (c.error) want += std::string(": ") + strerror(static_cast<int>(c.error));
        // A search opens with the lock file it found held.
        if (c.windowFound)
            want = "Qz: another copy of the program holds the lock file " + lock +
                   ": looking for its window for up to 0 s\n" + want;
        EXPECT_EQ(err, want + "\n");
        OsSingleInstanceResetForTest();
    }
    // Taking the lock clears what a failed check left.
    PlatMutexSetFolderForTest(folder.path.c_str());
    bool another = true;
    EXPECT_FALSE(OsCheckSingleInstance(TITLE, &another));
    EXPECT_EQ(OsSingleInstanceGetError(), 0u);
}

// A copy on a display meets a holder that runs without a window (headless): nothing to find, so it
// does not wait a minute for it, and says so beside the lock file's line.
TEST_F(SingleInstance, AHolderWithoutAWindowIsNotSearchedFor) {
    OsSingleInstanceSetSearchLimitForTest(60000);
    OsFirstCopy first(TITLE);  // no finder: no window
    ASSERT_TRUE(first.Running());
    static u32 s_calls;
    s_calls = 0;
    OsSetInstanceWindowFinder([](const char*, const char*) { return ++s_calls == 0; });
    testing::internal::CaptureStderr();
    bool another = false;
    EXPECT_TRUE(OsCheckSingleInstance(TITLE, &another));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(another);
    EXPECT_EQ(s_calls, 0u);
    EXPECT_EQ(g_slept, 0u);
    EXPECT_EQ(err,
              "Qz: the copy holding the lock has no window to bring forward\n"
              "Qz: another copy of the program holds the lock file " +
                  folder.path + "/HB-Mutex-Window-Vantreth.lock\n");
    first.Kill();
    // A holder with a window that crashed leaves its note behind; a holder without one that takes
    // over does not pass for one with a window.
    OsFirstCopy windowed(TITLE);
    ASSERT_TRUE(windowed.Running());
    windowed.Kill();
    OsSetInstanceWindowFinder(nullptr);
    EXPECT_FALSE(OsCheckSingleInstance(TITLE, &another));
    std::ifstream lockFile(folder.path + "/HB-Mutex-Window-Vantreth.lock");
    std::string content((std::istreambuf_iterator<char>(lockFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "held");
}
