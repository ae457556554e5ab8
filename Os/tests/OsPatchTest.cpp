#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/compress/CptApi.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Os/OsIdentity.h"
#include "Os/OsPatch.h"
#include "Os/Platform/File/OsFile.h"
#include "Os/Platform/Win/PlatMutex.h"
#include "Os/tests/OsTestDir.h"

namespace {

struct Launch {
    std::u16string program;
    std::u16string commandLine;
};
std::vector<Launch> s_launches;
bool s_launchFails = false;

bool RecordingLauncher(const char16_t* program, const char16_t* commandLine, u32* error) {
    s_launches.push_back({program, commandLine});
    *error = s_launchFails ? 2 : 0;
    return !s_launchFails;
}

std::string NarrowAscii(const std::u16string& w) {
    return std::string(w.begin(), w.end());
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

void Sha1(u8 out[20], const std::string& data) {
    u32 words[5];
    CptHash(CPT_HASH_SHA1, words, static_cast<u32>(data.size()), data.data());
    for (u32 i = 0; i < 20; ++i) out[i] = static_cast<u8>(words[i / 4] >> (24 - 8 * (i % 4)));
}

// Every log line written since the reader was made.
std::u16string LogSince(LogReader* reader) {
    std::u16string all;
    int level;
    while (const char16_t* text = LogQueueRead(reader, &level)) all += std::u16string(text) + u"\n";
    return all;
}

class OsPatchTest : public ::testing::Test {
protected:
    OsTestFolder dir{"patch"};
    std::string newProgram;
    LogReader* log = nullptr;

    void SetUp() override {
        OsTestDataDir data("patch");
        s_launches.clear();
        s_launchFails = false;
        OsPatchSetLauncherForTest(RecordingLauncher);
        OsPatchSetLockFolderForTest(dir.path.c_str());
        OsCmdSetLineForTest(u"\"\\opt\\game\\Qz.exe\" -password hunter2 -fps 30");
        newProgram = std::string(200'000, 'n');  // more than three write pieces
        for (size_t i = 0; i < newProgram.size(); i += 7) newProgram[i] = static_cast<char>(i);
        u8 digest[20];
        Sha1(digest, newProgram);
        OsPatchSetTrusted(digest);
        log = LogQueueCreate(false);
    }
    void TearDown() override {
        LogQueueDestroy(log);
        OsPatchAbandonForTest();
        OsPatchSetTrusted(nullptr);
        OsPatchSetLauncherForTest(nullptr);
        OsPatchSetProgramPathForTest(nullptr);
        OsPatchSetLockFolderForTest(nullptr);
        OsCmdSetLineForTest(nullptr);
    }
    std::string P(const char* name) const { return dir.path + "/" + name; }
    std::u16string W(const char* name) const { return OsTestProgPath(P(name)); }
    // The patch lock is free and was released properly (not abandoned).
    u32 LockState() const {
        PlatMutex* m = PlatMutexOpen("HB-Mutex-OsPatch");
        if (!m) return PLAT_MUTEX_FAILED;
        const u32 r = PlatMutexAcquire(m, false);
        if (r != PLAT_MUTEX_BUSY) PlatMutexRelease(m);
        PlatMutexClose(m);
        return r;
    }
};

TEST_F(OsPatchTest, SelfUpdateAcrossTwoRuns) {
    WriteAll(P("Qz.exe"), "old program");
    // Run 1: the installed program receives the new one, writes it as Qz.tmp and starts it.
    OsPatchSetProgramPathForTest(W("Qz.exe").c_str());
    ASSERT_TRUE(OsPatchApply(newProgram.data(), static_cast<u32>(newProgram.size()), nullptr, true));
    EXPECT_EQ(ReadAll(P("Qz.tmp")), newProgram);
    EXPECT_EQ(ReadAll(P("Qz.exe")), "old program");
    ASSERT_EQ(s_launches.size(), 1u);
    EXPECT_EQ(s_launches[0].program, W("Qz.tmp"));
    EXPECT_EQ(s_launches[0].commandLine, u"\"" + W("Qz.tmp") + u"\" -password hunter2 -fps 30 -image");
    struct stat st;
    ASSERT_EQ(stat(P("Qz.tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);           // never world-writable
    EXPECT_EQ(LockState(), u32{PLAT_MUTEX_BUSY});  // kept until the process ends
    OsPatchAbandonForTest();

    // Run 2: started as Qz.tmp, it copies itself over Qz.exe and starts that.
    OsPatchSetProgramPathForTest(W("Qz.tmp").c_str());
    EXPECT_EQ(OsPatchStartup(), 0u);
    EXPECT_NE(LogSince(log).find(u"abandoned"), std::u16string::npos);
    EXPECT_EQ(ReadAll(P("Qz.exe")), newProgram);
    ASSERT_EQ(s_launches.size(), 2u);
    EXPECT_EQ(s_launches[1].program, W("Qz.exe"));
    EXPECT_EQ(s_launches[1].commandLine, u"\"" + W("Qz.exe") + u"\" -password hunter2 -fps 30");
    OsPatchAbandonForTest();

    // Run 3: the installed program empties the copy, removes the ones moved aside and goes on.
    WriteAll(P("Qz.000"), "x");
    WriteAll(P("Qz.001"), "y");
    WriteAll(P("Qz.003"), "z");  // after a gap
    WriteAll(P("Qz.099"), "w");  // the last number
    OsPatchSetProgramPathForTest(W("Qz.exe").c_str());
    EXPECT_EQ(OsPatchStartup(), 1u);
    EXPECT_TRUE(Exists(P("Qz.tmp")));
    EXPECT_EQ(std::filesystem::file_size(P("Qz.tmp")), 0u);
    EXPECT_FALSE(Exists(P("Qz.000")));
    EXPECT_FALSE(Exists(P("Qz.001")));
    // A missing number is nothing that cannot be deleted: the ones after a gap go too.
    EXPECT_FALSE(Exists(P("Qz.003")));
    EXPECT_FALSE(Exists(P("Qz.099")));
    EXPECT_EQ(s_launches.size(), 2u);
    EXPECT_EQ(LockState(), u32{PLAT_MUTEX_TAKEN});  // released, not abandoned
}

TEST_F(OsPatchTest, FreshCopyGoesOnUnderItsOwnNameWhenTheCopyFails) {
    struct Case {
        const char* what;
        bool ownFileExists;
        bool trusted;
        bool launchFails;
    };
    const Case cases[] = {
        {"own file unreadable", false, true, false},
        {"digest not trusted", true, false, false},
        {"start fails", true, true, true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(P("Qz.tmp"));
        WriteAll(P("Qz.exe"), "old program");
        if (c.ownFileExists) WriteAll(P("Qz.tmp"), newProgram);
        if (!c.trusted) OsPatchSetTrusted(nullptr);
        s_launchFails = c.launchFails;
        OsPatchSetProgramPathForTest(W("Qz.tmp").c_str());
        EXPECT_EQ(OsPatchStartup(), 1u) << c.what;
        EXPECT_EQ(LockState(), u32{PLAT_MUTEX_TAKEN}) << c.what;
        if (!c.trusted) {
            EXPECT_EQ(ReadAll(P("Qz.exe")), "old program") << c.what;
            u8 digest[20];
            Sha1(digest, newProgram);
            OsPatchSetTrusted(digest);
        }
    }
}

TEST_F(OsPatchTest, UntrustedProgramsAreNeverWrittenOrStarted) {
    WriteAll(P("Qz.exe"), "old program");
    OsPatchSetProgramPathForTest(W("Qz.exe").c_str());
    const std::string other = newProgram + "!";
    EXPECT_FALSE(OsPatchApply(other.data(), static_cast<u32>(other.size()), nullptr, false));
    OsPatchSetTrusted(nullptr);
    EXPECT_FALSE(OsPatchApply(newProgram.data(), static_cast<u32>(newProgram.size()), nullptr, false));
    EXPECT_FALSE(Exists(P("Qz.tmp")));
    EXPECT_TRUE(s_launches.empty());
    EXPECT_EQ(LockState(), u32{PLAT_MUTEX_TAKEN});
    // A restart from another path (no new program) needs no digest.
    WriteAll(P("Installed.exe"), "installed");
    EXPECT_TRUE(OsPatchApply(nullptr, 0, W("Installed.exe").c_str(), false));
    ASSERT_EQ(s_launches.size(), 1u);
    EXPECT_EQ(s_launches[0].program, W("Installed.exe"));
    // A target that does not exist falls back to the program's own file.
    OsPatchAbandonForTest();
    EXPECT_TRUE(OsPatchApply(nullptr, 0, W("Missing.exe").c_str(), false));
    EXPECT_EQ(s_launches.back().program, W("Qz.exe"));
}

TEST_F(OsPatchTest, HeldFilesAreMovedAside) {
    WriteAll(P("Qz.exe"), "old program");
    WriteAll(P("Qz.tmp"), "copy being run");
    OsPatchSetProgramPathForTest(W("Qz.exe").c_str());
    // Another process keeps Qz.tmp open without sharing.
    u32 error = 0;
    const int held =
        OsFileOpen(W("Qz.tmp").c_str(), OS_FILE_ACCESS_WRITE, 0, OS_FILE_OPEN_EXISTING, &error, nullptr);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(OsPatchApply(newProgram.data(), static_cast<u32>(newProgram.size()), nullptr, false));
    EXPECT_EQ(ReadAll(P("Qz.tmp")), newProgram);
    EXPECT_EQ(ReadAll(P("Qz.000")), "copy being run");
    OsPatchAbandonForTest();
    // Held again: the next name in turn is free, ".000" is replaced.
    const int again =
        OsFileOpen(W("Qz.tmp").c_str(), OS_FILE_ACCESS_WRITE, 0, OS_FILE_OPEN_EXISTING, &error, nullptr);
    ASSERT_GE(again, 0);
    EXPECT_TRUE(OsPatch(W("Qz.tmp").c_str(), "v3", 2, 0));
    EXPECT_EQ(ReadAll(P("Qz.tmp")), "v3");
    EXPECT_EQ(ReadAll(P("Qz.000")), newProgram);
    OsFileClose(again);
    OsFileClose(held);
}

TEST_F(OsPatchTest, PatchWritesWholeFilesAndEmptiesWithSizeZero) {
    WriteAll(P("a.bin"), std::string(70'000, 'x'));
    chmod(P("a.bin").c_str(), 0444);  // read-only: cleared first
    EXPECT_TRUE(OsPatch(W("a.bin").c_str(), nullptr, 0, 0));
    EXPECT_EQ(std::filesystem::file_size(P("a.bin")), 0u);
    struct stat st;
    ASSERT_EQ(stat(P("a.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // Shorter data over a longer file: the end is set after it.
    WriteAll(P("b.bin"), std::string(300'000, 'y'));
    EXPECT_TRUE(OsPatch(W("b.bin").c_str(), newProgram.data(), static_cast<u32>(newProgram.size()), 0));
    EXPECT_EQ(ReadAll(P("b.bin")), newProgram);
    // A new file in a folder that does not exist cannot be written.
    EXPECT_FALSE(OsPatch(W("none/c.bin").c_str(), "x", 1, 0));
}

TEST_F(OsPatchTest, ReadFileFailsCleanly) {
    WriteAll(P("ok.exe"), newProgram);
    Array<u8> bytes;
    ASSERT_TRUE(OsPatchReadFile(W("ok.exe").c_str(), &bytes));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.Data()), bytes.Count()), newProgram);
    // Too large (a sparse file), a folder, a missing file: false and nothing kept.
    ASSERT_EQ(truncate((WriteAll(P("big.exe"), ""), P("big.exe")).c_str(), off_t{OS_PATCH_MAX_PROGRAM} + 1),
              0);
    std::filesystem::create_directory(P("dir.exe"));
    for (const char* name : {"big.exe", "dir.exe", "missing.exe"}) {
        bytes.Push(1);
        EXPECT_FALSE(OsPatchReadFile(W(name).c_str(), &bytes)) << name;
        EXPECT_EQ(bytes.Count(), 0u) << name;
    }
    EXPECT_TRUE(Exists(P("big.exe")));
}

TEST_F(OsPatchTest, PasswordsNeverReachTheLog) {
    struct Case {
        const char16_t* line;
        const char16_t* shown;
    };
    const Case cases[] = {
        {u"\"a\" -password hunter2 -fps 30", u"\"a\" -password *** -fps 30"},
        {u"\"a\" -PASSWORD=hunter2", u"\"a\" -PASSWORD=***"},
        {u"\"a\" /password:hunter2 -x", u"\"a\" /password:*** -x"},
        {u"\"a\" -password \"two words\" -x", u"\"a\" -password *** -x"},
        {u"\"a\" \"-password\" hunter2", u"\"a\" \"-password\" ***"},
        {u"\"a\" -passwordhunter2", u"\"a\" -password***"},
        {u"\"a\" -password", u"\"a\" -password"},
        {u"\"a\" -email x@y -fps 30", u"\"a\" -email x@y -fps 30"},
        {u"\"a\" x-password y", u"\"a\" x-password y"},
    };
    for (const Case& c : cases) {
        char16_t out[256];
        OsPatchRedactCommandLine(out, 256, c.line);
        EXPECT_EQ(std::u16string(out), std::u16string(c.shown));
    }
    // A failed start logs the command line without the password.
    s_launchFails = true;
    EXPECT_FALSE(OsPatchLaunch(W("Qz.exe").c_str(), true));
    const std::u16string logged = LogSince(log);
    EXPECT_NE(logged.find(u"CreateProcess("), std::u16string::npos);
    EXPECT_NE(logged.find(u"-password *** -fps 30 -image) failed [2]"), std::u16string::npos);
    EXPECT_EQ(logged.find(u"hunter2"), std::u16string::npos);
}

TEST_F(OsPatchTest, CommandLineKeepsArgumentsWithin520Characters) {
    OsCmdSetLineForTest(u"Qz.exe");
    EXPECT_TRUE(OsPatchLaunch(u"\\p\\Qz.exe", false));
    EXPECT_EQ(s_launches.back().commandLine, u"\"\\p\\Qz.exe\"");
    const std::u16string longArgs(1000, u'x');
    OsCmdSetLineForTest((u"Qz.exe -" + longArgs).c_str());
    EXPECT_TRUE(OsPatchLaunch(u"\\p\\Qz.exe", true));
    EXPECT_EQ(s_launches.back().commandLine.size(), OS_PATCH_CMD_CHARS - 1);
}

TEST_F(OsPatchTest, RealLaunchStartsAProgramWithoutAShell) {
    OsPatchSetLauncherForTest(nullptr);
    // A program that does not exist: the failure comes back, logged.
    EXPECT_FALSE(OsPatchLaunch(W("no-such-program").c_str(), false));
    EXPECT_NE(LogSince(log).find(u"CreateProcess("), std::u16string::npos);
    // This test program itself, only listing its tests.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    OsCmdSetLineForTest(u"x --gtest_list_tests");
    EXPECT_TRUE(OsPatchLaunch(OsTestProgPath(self).c_str(), false));
}

TEST_F(OsPatchTest, LockIsRecursiveWithinTheProcess) {
    OsPatchLock();
    OsPatchLock();
    EXPECT_EQ(LockState(), u32{PLAT_MUTEX_BUSY});
    OsPatchUnlock();
    EXPECT_EQ(LockState(), u32{PLAT_MUTEX_BUSY});
    OsPatchUnlock();
    EXPECT_EQ(LockState(), u32{PLAT_MUTEX_TAKEN});
}

// Start-up waits without limit for a copy that is updating the program: the person at the terminal
// learns which lock file it waits for, so the wait does not read as a hang.
std::atomic<bool> s_waitTold{false};
void NoteWaitLine(int, const char16_t* text) {
    if (std::u16string(text).find(u"HB-Mutex-OsPatch.lock") != std::u16string::npos) s_waitTold = true;
}

TEST_F(OsPatchTest, AHeldLockIsNamedWhileItIsWaitedFor) {
    PlatMutex* other = PlatMutexOpen("HB-Mutex-OsPatch");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(PlatMutexAcquire(other, false), u32{PLAT_MUTEX_TAKEN});
    s_waitTold = false;
    LogAddListener(NoteWaitLine);
    // The holder lets go once the line is out (or after ten seconds, so a fault cannot hang the test).
    std::thread holder([other] {
        for (int i = 0; i < 1000 && !s_waitTold; ++i) usleep(10'000);
        PlatMutexRelease(other);
    });
    testing::internal::CaptureStderr();
    OsPatchLock();
    const std::string err = testing::internal::GetCapturedStderr();
    holder.join();
    LogRemoveListener(NoteWaitLine);
    PlatMutexClose(other);
    EXPECT_TRUE(s_waitTold);
    EXPECT_EQ(err, "Qz: waiting for the self-update lock file " + P("HB-Mutex-OsPatch.lock") +
                       ", held by another copy of the program\n");
    EXPECT_EQ(LockState(), u32{PLAT_MUTEX_BUSY});
    OsPatchUnlock();
    // A free lock is taken without a word.
    testing::internal::CaptureStderr();
    OsPatchLock();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    OsPatchUnlock();
}

using OsPatchDeathTest = OsPatchTest;

TEST_F(OsPatchDeathTest, FailedStepsAreFailedChecks) {
    // The program's folder does not exist: the new program cannot be written.
    OsPatchSetProgramPathForTest(W("gone/Qz.exe").c_str());
    EXPECT_EXIT(OsPatchApply(newProgram.data(), static_cast<u32>(newProgram.size()), nullptr, false),
                testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("Unable to write patch file '" + NarrowAscii(W("gone/Qz.tmp")) + "'"),
              std::string::npos);
    WriteAll(P("Qz.exe"), "old program");
    OsPatchSetProgramPathForTest(W("Qz.exe").c_str());
    s_launchFails = true;
    EXPECT_EXIT(OsPatchApply(nullptr, 0, nullptr, false), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("Unable to execute patch file '" + NarrowAscii(W("Qz.exe")) + "'"),
              std::string::npos);
    EXPECT_EXIT(OsPatchUnlock(), testing::ExitedWithCode(1), "");
}

}  // namespace
