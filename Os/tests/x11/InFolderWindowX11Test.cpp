// The install-folder dialog on a screen: typed text and Enter choose the edit field's folder; a
// click on a tree row puts that folder joined with the title into the field and OK takes it;
// Cancel and the close box keep the path.
#include <atomic>
#include <thread>

#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Os/InInstall.h"
#include "Os/tests/InTestHome.h"
#include "Os/tests/x11/X11TestDisplay.h"

namespace {

// Runs the install-folder dialog on a second thread while the test thread plays the user through
// its own X connection. A test calls Choose, waits for the window's id, sends keys or clicks, and
// waits for the end before it reads the shared path buffer. The dialog thread stores its answer
// first and the ended flag last, so once that flag is seen, both the answer and the path are
// final.
constexpr char TITLE[] = "Select installation folder";

class InFolderWindowX11 : public testing::Test {
protected:
    void SetUp() override {
        if (!X11Available()) GTEST_SKIP() << "no Xvfb";
        InTestInit();
        // Accepts a path that is not empty, so OK does not depend on the folder existing on the
        // test machine.
        InFolderSetValidator([](InFolderDialog*, u32, char16_t* path) { return path[0] != 0; });
    }
    void TearDown() override {
        // The dialog's thread must be finished before the validator is taken away, and destroying
        // a joinable std::thread would end the process.
        if (runner.joinable()) runner.join();
        InFolderSetValidator(nullptr);
    }
    void Choose(const char16_t* initial) {
        // Filled before the thread starts, because from then on the dialog owns the buffer.
        StrCopy(path, initial, IN_PATH_CHARS);
        runner = std::thread([this] {
            chosen.store(InFolderChoose(IN_PATH_CHARS, path));
            ended.store(true);
        });
    }
    unsigned long WaitForWindow() {
        unsigned long id = 0;
        // The lambda leaves the id in the local, so a timeout returns 0. Nothing is pumped here
        // because the dialog's thread runs its own message loop.
        X11WaitFor([&] { return (id = X11FindTitle(peer.dpy, TITLE)) != 0; }, [] {}, 10000);
        return id;
    }
    bool WaitEnded() { return X11WaitFor([&] { return ended.load(); }, [] {}, 10000); }
    void Press(unsigned long keysym) {
        const unsigned code = XKeysymToKeycode(peer.dpy, keysym);
        peer.Key(code, true);
        peer.Key(code, false);
    }

    X11Peer peer;
    std::thread runner;
    char16_t path[IN_PATH_CHARS] = {};
    std::atomic<bool> chosen{false}, ended{false};
};

TEST_F(InFolderWindowX11, TypedTextAndEnterChooseTheEditField) {
    Choose(u"\\games\\Vantreth");
    const unsigned long id = WaitForWindow();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(peer.Property(id, "WM_CLASS").substr(0, 21), "Halberin_Dialog_Class");
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer.dpy, id, &a));
    EXPECT_EQ(a.width, IN_FOLDER_WINDOW_WIDTH);
    EXPECT_EQ(a.height, IN_FOLDER_WINDOW_HEIGHT);
    peer.Focus(id);
    // The caret starts behind the text, so BackSpace removes the final "h" and "b" replaces it:
    // Vantreth becomes Vantretb.
    Press(XK_BackSpace);
    Press(XK_b);
    Press(XK_Return);
    ASSERT_TRUE(WaitEnded());
    EXPECT_TRUE(chosen.load());
    EXPECT_EQ(std::u16string(path), u"\\games\\Vantretb");
}

TEST_F(InFolderWindowX11, ClickOnATreeRowPutsItsFolderWithTheTitleAndOkTakesIt) {
    // What the first row under the root is: the model's own answer.
    InFolderDialog model;
    InFolderInit(&model, u"\\x");
    InFolderFillRoot(&model);
    InFolderPopulate(&model, 0);
    if (model.items[0].children.empty()) GTEST_SKIP() << "no folders under the root";
    char16_t expected[IN_PATH_CHARS];
    // children holds indices into items, not the items themselves.
    PathJoin(expected, model.items[model.items[0].children[0]].path, InGetTitle(), IN_PATH_CHARS);
    InFolderDestroy(&model);

    Choose(u"\\games\\Vantreth");
    const unsigned long id = WaitForWindow();
    ASSERT_NE(id, 0u);
    // Row 1, on its name (one level in, past the expand button's column).
    peer.Click(id, 12 + 4 + 2 * IN_FOLDER_INDENT + 4, IN_FOLDER_TREE_TOP + 2 + IN_FOLDER_ROW_HEIGHT + 8);
    // OK.
    peer.Click(id, IN_FOLDER_WINDOW_WIDTH - 134, IN_FOLDER_WINDOW_HEIGHT - 25);
    ASSERT_TRUE(WaitEnded());
    EXPECT_TRUE(chosen.load());
    EXPECT_EQ(std::u16string(path), std::u16string(expected));
}

TEST_F(InFolderWindowX11, CancelAndTheCloseBoxKeepThePath) {
    Choose(u"\\games\\Vantreth");
    unsigned long id = WaitForWindow();
    ASSERT_NE(id, 0u);
    peer.Click(id, IN_FOLDER_WINDOW_WIDTH - 50, IN_FOLDER_WINDOW_HEIGHT - 25);
    ASSERT_TRUE(WaitEnded());
    EXPECT_FALSE(chosen.load());
    EXPECT_EQ(std::u16string(path), u"\\games\\Vantreth");
    // Assigning a new thread to a runner that is still joinable would call std::terminate.
    runner.join();
    // The old window must be gone, or the next search by title could return its id.
    ASSERT_TRUE(X11WaitFor([&] { return X11FindTitle(peer.dpy, TITLE) == 0; }, [] {}));

    // Left true, the flag would make the second WaitEnded return at once.
    ended.store(false);
    Choose(u"\\games\\Vantreth");
    id = WaitForWindow();
    ASSERT_NE(id, 0u);
    peer.SendClose(id);
    ASSERT_TRUE(WaitEnded());
    EXPECT_FALSE(chosen.load());
    EXPECT_EQ(std::u16string(path), u"\\games\\Vantreth");
}

}  // namespace
