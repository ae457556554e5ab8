// The crash dialog on a screen: a failed check in a child program shows it; show details grows it,
// "Don't send" ends the child with exit code 1 and the report in "Halberin.log"; nothing is mailed.
#include <fcntl.h>
#include <spawn.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "Base/rtl/EdError.h"
#include "Os/ExeDataDir.h"
#include "Os/Platform/Crash/CrashWindow.h"
#include "Os/tests/x11/X11TestDisplay.h"

extern char** environ;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs in the child: a failed check with the window front end installed.
TEST(CrashWindowX11Child, DISABLED_FailedCheck) {
    const char* dir = getenv("QZ_CRASH_CHILD_DIR");
    ASSERT_TRUE(dir && X11Available());
    std::u16string program;
    for (const char* p = dir; *p; ++p) program.push_back(*p == '/' ? u'\\' : static_cast<char16_t>(*p));
    ExeSetDataDir(program.c_str());
    CrashWindowInstall();
    ASSERT_MSG(false, "crash window test");
}

TEST(CrashWindowX11Test, FailedCheckShowsTheDialogAndDontSendEndsWithTheReportLogged) {
    if (!X11Available()) GTEST_SKIP() << "no Xvfb";
    OsTestFolder dir("crashwin");
    const std::string display = "QZ_X11_CHILD_DISPLAY=" + X11Server().display;
    const std::string childDir = "QZ_CRASH_CHILD_DIR=" + dir.path;
    std::vector<std::string> env = {display, childDir, "QZ_CRASH=dialog", "QZ_HOME=" + X11Server().home};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QZ_", 3) && std::strncmp(*e, "DISPLAY=", 8)) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=CrashWindowX11Child.DISABLED_FailedCheck",
                also = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), also.data(), nullptr};
    // The child's stderr, to see that "Don't send" still names the report there.
    const std::string errPath = dir.path + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // The units the dialog measures on its own font, so the same here.
    const CrashDlgUnits u = CrashWindowOpenFonts().units;
    X11Peer peer;
    unsigned long id = 0;
    ASSERT_TRUE(X11WaitFor([&] { return (id = X11FindTitle(peer.dpy, "Qz.exe")) != 0; }, [] {}, 10000));
    XWindowAttributes before;
    ASSERT_TRUE(X11WaitFor([&] { return XGetWindowAttributes(peer.dpy, id, &before) && before.width > 0; }, [] {}));
    EXPECT_EQ(before.width, u.X(420));
    EXPECT_EQ(before.height, u.Y(122));

    // Show details: grown by the report box's bottom less the notes box's, half of it upwards.
    peer.Click(id, u.X(10 + 33), u.Y(49 + 7));
    const int grow = u.Y(121 + 126) - u.Y(84 + 33);
    XWindowAttributes after = before;
    EXPECT_TRUE(X11WaitFor([&] { return XGetWindowAttributes(peer.dpy, id, &after) && after.height != before.height; },
                           [] {}));
    EXPECT_EQ(after.height, before.height + grow);
    EXPECT_EQ(after.y, before.y - grow / 2);

    // Don't send.
    peer.Click(id, u.X(339 + 35), u.Y(49 + 7));
    int status = 0;
    bool ended = X11WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, [] {}, 10000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string log = ReadFile(dir.path + "/Halberin.log");
    EXPECT_NE(log.find("*--> Crash <--*"), std::string::npos);
    EXPECT_NE(log.find("crash window test"), std::string::npos);
    EXPECT_NE(ReadFile(errPath).find(": the crash report was appended to " + dir.path + "/Halberin.log (nothing was sent)\n"),
              std::string::npos)
        << ReadFile(errPath);
}

}  // namespace
