#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Os/Evt.h"
#include "Os/OsIdentity.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Settings.h"
#include "Products/Qz/MainCli.h"
#include "Ui/UiApi.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs "Qz.exe -diag" in this (child) process with harmless commands and every host under
// ".invalid", so nothing is looked up; stdout goes to <home>/stdout.txt. Returns the exit code.
int RunDiag(const std::string& home, const char* adaptersCmd, const char* graphicsCmd) {
    SettingSet("diag.cmd.adapters", adaptersCmd);
    SettingSet("diag.cmd.connections", "/bin/true");
    SettingSet("diag.cmd.trace", "/bin/true");
    SettingSet("diag.cmd.graphics", graphicsCmd);
    SettingSet("diag.http.hosts", "web.vantreth.invalid");
    SettingSet("diag.servers", "srv.vantreth.invalid");
    SettingSet("diag.trace.hosts", "route.vantreth.invalid");
    const std::string out = home + "/stdout.txt";
    if (!std::freopen(out.c_str(), "w", stdout)) _exit(7);
    OsCmdSetLineForTest(u"Qz.exe -diag");
    const int rc = WinMain();
    std::fflush(stdout);
    return rc;
}

}  // namespace

TEST(MainDiagDeathTest, DiagSwitchWritesTheReportIntoTheDataFolderAndNeverStartsTheClient) {
    std::string home = "/tmp/qz-maindiag-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(home.data()));
    EXPECT_EXIT(
        {
            setenv("QZ_HOME", home.c_str(), 1);
            PlatConfigReload();
            // The graphics command prints, so its row reads "Complete".
            const int rc = RunDiag(home, "/bin/echo adapters", "/bin/echo graphics");
            const std::string out = home + "/stdout.txt";
            const std::string report = ReadFile(home + "/Vantreth/NetworkDiag.log");
            const std::string printed = ReadFile(out);
            const bool wrote = report.rfind("Halberin diagnostic utility [36678]\r\n", 0) == 0 &&
                               report.find("adapters\r\n") != std::string::npos &&
                               report.find("Test complete\r\n<EOF>\r\n") != std::string::npos;
            const bool progress =
                printed.find("Gathering adapter settings: Testing...\n") != std::string::npos &&
                printed.find("Running DirectX diagnostic: Complete\n") != std::string::npos;
            const bool notStarted = EvtGetLiveTaskCountForTest() == 0 && !UiIsStarted();
            _exit(rc == 0 && wrote && progress && notStarted ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

// A report that cannot be written (a folder stands at its place) ends the run with a non-zero code
// and says so on standard error, with the path and the reason, instead of "Report: <path>".
TEST(MainDiagDeathTest, DiagSwitchWhoseReportCannotBeWrittenExitsNonZero) {
    std::string home = "/tmp/qz-maindiag-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(home.data()));
    const std::string report = home + "/Vantreth/NetworkDiag.log";
    std::filesystem::create_directories(report);
    EXPECT_EXIT(
        {
            setenv("QZ_HOME", home.c_str(), 1);
            PlatConfigReload();
            const int rc = RunDiag(home, "/bin/true", "/bin/true");
            const std::string out = home + "/stdout.txt";
            const bool named = ReadFile(out).find("Report: ") != std::string::npos;
            _exit(rc != 0 && !named ? 3 : 1);
        },
        testing::ExitedWithCode(3), "Report not written: " + report + ": Is a directory\n");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}
