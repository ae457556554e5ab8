// The root frame's per-frame self-test slice and the program id from a recorded failure.
#include <gtest/gtest.h>

#include <string>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Os/AppIdentity.h"
#include "Os/ExeCpuTest.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/OsTestDir.h"
#include "Ui/UiApi.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

HArchive OpenArchive(const OsTestFolder& dir) {
    u32 err = 0;
    HArchive arc = FileOpenArchive(OsTestProgPath(dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE, &err, nullptr);
    EXPECT_TRUE(arc) << err;
    FileSetDefaultArchive(arc);
    return arc;
}

}  // namespace

TEST(UiRootTick, ProgramIdTellsWhetherAFailureWasRecorded) {
    UiRootSetAppName();  // no archive: nothing recorded
    EXPECT_STREQ("Vantreth", ExeGetAppName());
    EXPECT_EQ(0u, ExeGetProgramId());

    OsTestFolder dir("uitick");
    HArchive arc = OpenArchive(dir);
    UiRootSetAppName();
    EXPECT_EQ(0u, ExeGetProgramId());
    u32 err = 0;
    HFile f = FileOpenId(4, FILE_WRITE, &err);
    ASSERT_TRUE(f);
    FileWrite(f, "12345678", 8);
    HandleClose(f);
    UiRootSetAppName();
    EXPECT_EQ(1u, ExeGetProgramId());
    FileSetDefaultArchive(nullptr);
    HandleClose(arc);
}

TEST(UiRootTickDeathTest, FirstSelfTestFailureEndsTheProcess) {
    OsTestFolder dir("uitickfail");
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
