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

// A report that cannot be written ends the run with a non-zero code and says so on standard error,
// with the path and the reason, instead of "Report: <path>": a folder stands at its place, a
// symbolic link to nothing does, or the data folder cannot be made (its own reason comes first).
TEST(MainDiagDeathTest, DiagSwitchWhoseReportCannotBeWrittenExitsNonZero) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        void (*make)(const std::string& home);
        const char* reason;
        const char* folderLine;  // null: the data folder is fine
    } cases[] = {
        {"a folder",
         [](const std::string& home) { fs::create_directories(home + "/Vantreth/NetworkDiag.log"); },
         "Is a directory", nullptr},
        {"a link to nothing",
         [](const std::string& home) {
             fs::create_directories(home + "/Vantreth");
             fs::create_symlink(home + "/nowhere/x", home + "/Vantreth/NetworkDiag.log");
         },
         "No such file or directory", nullptr},
        {"a home that cannot be written in",
         [](const std::string& home) {
             fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec);
         },
         "No such file or directory", "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string home = "/tmp/qz-maindiag-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(home.data()));
        const std::string report = home + "/Vantreth/NetworkDiag.log";
        c.make(home);
        if (c.folderLine && access(home.c_str(), W_OK) == 0) {
            std::printf("case left out: %s: file modes do not bind this user\n", c.what);
        } else {
            std::string want = "Report not written: " + report + ": " + c.reason + "\n";
            if (c.folderLine)
                want = "Qz: the data folder " + home + "/Vantreth cannot be used: " + c.folderLine +
                       "\n(.|\n)*" + want;
            // stdout.txt goes beside the home: a home closed to writing takes no file.
            std::string outDir = "/tmp/qz-maindiag-out-XXXXXX";
            ASSERT_NE(nullptr, mkdtemp(outDir.data()));
            EXPECT_EXIT(
                {
                    setenv("QZ_HOME", home.c_str(), 1);
                    PlatConfigReload();
                    const int rc = RunDiag(outDir, "/bin/true", "/bin/true");
                    const bool named = ReadFile(outDir + "/stdout.txt").find("Report: ") != std::string::npos;
                    _exit(rc != 0 && !named ? 3 : 1);
                },
                testing::ExitedWithCode(3), want);
            std::error_code ec;
            fs::remove_all(outDir, ec);
        }
        fs::permissions(home, fs::perms::owner_all);
        std::error_code ec;
        fs::remove_all(home, ec);
    }
}
