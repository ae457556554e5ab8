// The root frame's per-frame self-test slice and the program id from a recorded failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Time.h"
#include "Engine/Frame/tests/FrTestDevice.h"
#include "Os/OsUrl.h"
#include "Os/Platform/Shell/OsPlatShell.h"
#include "Os/AppIdentity.h"
#include "Os/ExeCpuTest.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/OsTestDir.h"
#include "Ui/UiApi.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Opens the folder's archive for reading and writing and makes it the default, which is how
// FileOpenId reaches it without being given a handle. The caller closes the handle.
HArchive OpenArchive(const OsTestFolder& dir) {
    u32 err = 0;
    HArchive arc = FileOpenArchive(OsTestProgPath(dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE, &err, nullptr);
    EXPECT_TRUE(arc) << err;
    FileSetDefaultArchive(arc);
    return arc;
}

// Only the self-test is real (and says the machine is faulty): nothing else of the client runs here.
void UseFaultyMachine() {
    UiRootServices faulty = *UiRootGetServices();
    faulty.downloadPump = [] { return 0u; };
    faulty.textClock = [](u32) {};
    faulty.releaseScratch = [] {};
    faulty.flushConnections = [] {};
    faulty.soundUpdate = [] {};
    faulty.selfTest = [](u32) { return false; };
    UiRootSetServicesForTest(&faulty);
}

// Notes each address opened, with the graphics profile at that moment, in a file the test reads.
std::string g_openedFile;
void NoteOpened(const char* target, void*) {
    // The hook runs in a child process that is about to exit, so a file carries the result to the
    // parent. Opening for append and closing each time gets every line onto disk.
    if (FILE* f = std::fopen(g_openedFile.c_str(), "a")) {
        std::fprintf(f, "%s profile %u\n", target, GrDeviceGetProfile(nullptr));
        std::fclose(f);
    }
}

// A file that cannot be opened yields an empty string. The last check of the fault test relies on
// this when no link was opened.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(UiRootTick, ProgramIdTellsWhetherAFailureWasRecorded) {
    UiRootSetAppName();  // no archive: nothing recorded
    EXPECT_STREQ("Vantreth", ExeGetAppName());
    EXPECT_EQ(0u, ExeGetProgramId());

    OsTestFolder dir("uitick");
    HArchive arc = OpenArchive(dir);
    UiRootSetAppName();
    // An archive that is open but holds no record still counts as no failure.
    EXPECT_EQ(0u, ExeGetProgramId());
    u32 err = 0;
    // File 4 is where the root keeps its fault record. Any eight bytes will do here, as the id
    // only tells whether a record exists.
    HFile f = FileOpenId(4, FILE_WRITE, &err);
    ASSERT_TRUE(f);
    FileWrite(f, "12345678", 8);
    HandleClose(f);
    UiRootSetAppName();
    EXPECT_EQ(1u, ExeGetProgramId());
    // The default is cleared before the handle is closed, so that it never names a closed archive.
    FileSetDefaultArchive(nullptr);
    HandleClose(arc);
}

TEST(UiRootTickDeathTest, FirstSelfTestFailureEndsTheProcess) {
    OsTestFolder dir("uitickfail");
    // The block runs in a child process, so its services and expected values do not reach the
    // parent. The loop gives the sliced self-test many ticks to come round to the wrong value;
    // running to its end without an exit fails the test.
    EXPECT_EXIT(
        {
            HArchive arc = OpenArchive(dir);
            // Only the self-test is real: nothing else of the client runs here.
            UiRootServices quiet = *UiRootGetServices();
            quiet.downloadPump = [] { return 0u; };
            quiet.textClock = [](u32) {};
            quiet.releaseScratch = [] {};
            quiet.flushConnections = [] {};
            quiet.soundUpdate = [] {};
            UiRootSetServicesForTest(&quiet);
            ExeCpuTestResetForTest();
            ExeCpuTestSetExpectedForTest(0, 0xDEADBEEF);  // a machine that computes wrongly
            for (int i = 0; i < 100000; ++i) UiRootTick(0.016f);
            HandleClose(arc);
        },
        testing::ExitedWithCode(1), "");
}

TEST(UiRootTickDeathTest, AFaultRecordsItsTimeGoesWindowedAndOpensTheHardwareLink) {
    // Both children first: the archive's writes need the I/O thread, which a forked child lacks once
    // the parent has started it by reading.
    OsTestFolder named("uifaultnamed"), anonymous("uifaultanon");
    // The times taken before and after the children enclose the stamp that each of them records.
    const u64 before = TimeGetSystemFileTime();
    for (const OsTestFolder* dir : {&named, &anonymous}) {
        g_openedFile = dir->path + "/opened.txt";
        EXPECT_EXIT(
            {
                HArchive arc = OpenArchive(*dir);
                FrTestDeviceCreate();
                GrDeviceSelectProfile(nullptr, 0);
                OsPlatShellSetOpenHook(NoteOpened, nullptr);
                UseFaultyMachine();
                UiRootResetForTest();
                UiRootSetAppName();
                if (dir == &anonymous) ExeSetAppInfo("", 0);
                UiRootTick(0.016f);
                HandleClose(arc);
            },
            testing::ExitedWithCode(1), "");
    }
    const u64 after = TimeGetSystemFileTime();

    for (const OsTestFolder* dir : {&named, &anonymous}) {
        HArchive arc = OpenArchive(*dir);
        u32 err = 0;
        if (HFile f = FileOpenId(4, FILE_READ, &err)) {
            u32 size = 0;
            const auto* stamp = static_cast<const u8*>(FileReadData(f, &size));
            EXPECT_EQ(size, 8u) << dir->path;
            // The stamp is read as eight little-endian bytes, so it is looked at only when the
            // record has that size.
            if (size == 8) {
                EXPECT_GE(LeRead64(stamp), before);
                EXPECT_LE(LeRead64(stamp), after);
            }
            FileFreeData(f, stamp);
            HandleClose(f);
        } else {
            ADD_FAILURE() << "no fault record in " << dir->path;
        }
        FileSetDefaultArchive(nullptr);
        HandleClose(arc);
    }
    // The expected link is built in the parent, which needs a language of its own; English is set
    // only where none has been chosen.
    if (OsUrlGetLanguage() == OS_URL_LANG_UNSET) OsUrlSetLanguage(OS_URL_LANG_EN);
    char link[OS_URL_OPEN_SIZE];
    OsUrlFormat(7, sizeof link, link);
    // The child started in profile 0, so "profile 2" shows that it went windowed before the link
    // was opened.
    EXPECT_EQ(ReadAll(named.path + "/opened.txt"), std::string(link) + " profile 2\n");
    // With an empty program name the fault is still recorded, as checked above, but no link is
    // opened.
    EXPECT_EQ(ReadAll(anonymous.path + "/opened.txt"), "");
}

TEST(UiRootTickDeathTest, WebLinksOutsideTheTableAreTheProgramsOwnMistake) {
    // These are the values just outside either end of the table, whose links count from 1 to
    // OS_URL_LINK_COUNT.
    for (u32 link : {0u, OS_URL_LINK_COUNT + 1}) EXPECT_DEATH(UiOpenWebLink(link), "") << link;
}
