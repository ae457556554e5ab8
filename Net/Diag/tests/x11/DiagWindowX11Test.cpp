// The network diagnostic's dialog on a screen: the window with the product's title, the dialog
// class and the template's size; its button cancels a run by click, and once finished "&View
// results" (Enter) ends the dialog with 1 and opens the report; the close box of a running test
// cancels it.
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "Net/Diag/DiagApi.h"
#include "Os/OsSock.h"
#include "Os/Platform/Shell/OsPlatShell.h"
#include "Net/Diag/tests/DiagTestSettings.h"
#include "Os/Settings.h"
#include "Os/tests/x11/X11TestDisplay.h"

namespace {

// Returns an empty string when the file cannot be opened, so a missing report makes a search for
// its text fail instead of throwing.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two threads share this fixture. The runner thread runs the dialog, while the test thread acts on
// its window from outside through peer. What they exchange during a run goes through the atomics;
// the plain string opened is read only after ended has been seen true.
class DiagWindowX11 : public testing::Test {
protected:
    void SetUp() override {
        if (!X11Available()) GTEST_SKIP() << "no Xvfb";
        W9xSocketRegister();
        DiagTestQuietSettings();
        report = folder.path + "/NetworkDiag.log";
        // The hook records the target instead of opening it. It holds a pointer into this fixture,
        // so TearDown has to remove it before the fixture goes away.
        OsPlatShellSetOpenHook(
            [](const char* target, void* ctx) { *static_cast<std::string*>(ctx) = target; }, &opened);
    }
    void TearDown() override {
        // Joined first, because the run still uses the hook, the settings and this fixture. A
        // skipped test never started the thread, hence the joinable check.
        if (runner.joinable()) runner.join();
        OsPlatShellSetOpenHook(nullptr, nullptr);
        SettingResetAll();
    }
    // The dialog runs on its own thread, which owns its window.
    void Start() {
        runner = std::thread([this] {
            DiagRunHooks hooks = {};
            hooks.buttonState = [](void* user, DiagDialog*, u32 state) {
                static_cast<DiagWindowX11*>(user)->button.store(state);
            };
            hooks.user = this;
            // The result is stored before ended, so a test that has seen ended true reads the
            // final result.
            result.store(DiagRunWith(OsTestProgPath(report).c_str(), &hooks));
            ended.store(true);
        });
    }
    unsigned long WaitForWindow() {
        unsigned long id = 0;
        // Keeps the last id found, so the caller gets 0 when the title has not appeared within the
        // limit.
        X11WaitFor([&] { return (id = X11FindTitle(peer.dpy, "Vantreth")) != 0; }, [] {}, 10000);
        return id;
    }
    bool WaitEnded() { return X11WaitFor([&] { return ended.load(); }, [] {}, 15000); }

    OsTestFolder folder{"diagwin"};
    std::string report, opened;
    X11Peer peer;
    std::thread runner;
    // 9 is neither of the results the tests expect, so a run that never stored one cannot pass.
    std::atomic<u32> result{9}, button{DIAG_BUTTON_TESTING};
    std::atomic<bool> ended{false};
};

TEST_F(DiagWindowX11, ClickOnCancelEndsARunningTestAndTheDialogClosesByItself) {
    // A command that never finishes by itself keeps the run at this step until the click arrives.
    SettingSet("diag.cmd.adapters", "/bin/sleep infinity");
    Start();
    const unsigned long id = WaitForWindow();
    ASSERT_NE(id, 0u);
    // WM_CLASS holds two null-ended strings; the first 21 characters are exactly the first name.
    EXPECT_EQ(peer.Property(id, "WM_CLASS").substr(0, 21), "Halberin_Dialog_Class");
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer.dpy, id, &a));
    EXPECT_EQ(a.width, DiagDlgX(190));
    EXPECT_EQ(a.height, DiagDlgY(100));
    // The point (95, 86) is in dialog units like the 190 by 100 size above, so it scales with the
    // window.
    peer.Click(id, DiagDlgX(70 + 25), DiagDlgY(80 + 6));
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(result.load(), 0u);
    EXPECT_TRUE(opened.empty());
    EXPECT_NE(ReadWhole(report).find("Test canceled"), std::string::npos);
    EXPECT_TRUE(X11WaitFor([&] { return X11FindTitle(peer.dpy, "Vantreth") == 0; }, [] {}));
}

TEST_F(DiagWindowX11, FinishedRunWaitsForViewResultsWhichOpensTheReport) {
    Start();
    const unsigned long id = WaitForWindow();
    ASSERT_NE(id, 0u);
    // Enter must not be sent sooner: it would meet the button while it still stands for the
    // running test.
    ASSERT_TRUE(X11WaitFor([&] { return button.load() == DIAG_BUTTON_FINISHED; }, [] {}, 15000));
    // On a screen a finished run stays until someone answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ended.load());
    // The key events below name no window, so the dialog needs the keyboard focus first.
    peer.Focus(id);
    const unsigned enter = XKeysymToKeycode(peer.dpy, XK_Return);
    peer.Key(enter, true);
    peer.Key(enter, false);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(result.load(), 1u);
    EXPECT_EQ(opened, report);
}

TEST_F(DiagWindowX11, CloseBoxDuringARunCancelsIt) {
    // The adapters command still ends at once here, so the run blocks at a different step than in
    // the click test.
    SettingSet("diag.cmd.connections", "/bin/sleep infinity");
    Start();
    const unsigned long id = WaitForWindow();
    ASSERT_NE(id, 0u);
    peer.SendClose(id);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(result.load(), 0u);
    EXPECT_NE(ReadWhole(report).find("Test canceled"), std::string::npos);
}

}  // namespace
