// The alert and question windows, offscreen, driven by injected window messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Net/Download/DnAlert.h"
#include "Net/Download/DnFront.h"
#include "Net/Download/tests/support/DnTestUtil.h"
#include "Os/OsUrl.h"
#include "Os/OsWindow.h"
#include "Os/Platform/Win/PlatMutex.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/OsSingleInstanceCopy.h"
#include "Os/tests/OsTestDir.h"
#include "Os/tests/OsTestLog.h"
#include "Text/ConstTxtEmb.h"

namespace {

// Tests pass through a show hook that gets the alert before its modal loop. A test fills g_script
// and calls AlertShow or AlertAsk; RunScript injects the steps, runs the loop itself through
// AlertRun and copies the outcome into globals for the test to read afterwards. OpenLink stands in
// for the link opener and records what it saw. These globals outlive a test, so the Alert fixture
// clears them beforehand and takes the hooks out again. The colour test drives painting by hand
// inside its hook, and the start-up test at the end works without the fixture, against a running
// first copy.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Input steps injected right after the alert is shown.
enum Step {
    STEP_ENTER,
    STEP_TAB,
    STEP_SPACE,
    STEP_RIGHT,
    CLICK_YES,
    CLICK_NO,
    CLICK_OK,
    CLICK_LINK_ASK,
    CLICK_LINK_SHOW,
    GONE
};

// Sends press and release, since a button fires on the release. A failing ASSERT leaves just this
// helper, so the caller goes on with its next step. `extended` separates keys sharing a scan code:
// 0x4D with it is the right arrow, without it the 6 of the number pad.
void Key(PlatWindow* w, u32 scanCode, bool extended) {
    ASSERT_TRUE(PlatInjectKey(w, scanCode, extended, true));
    ASSERT_TRUE(PlatInjectKey(w, scanCode, extended, false));
}
// The release lies one pixel right of the press, so a click must count although the mouse moved a
// little inside the control.
void Click(PlatWindow* w, i32 x, i32 y) {
    ASSERT_TRUE(PlatInjectMessage(w, PLAT_WM_LBUTTONDOWN, 1, PlatMakeParam(x, y)));
    ASSERT_TRUE(PlatInjectMessage(w, PLAT_WM_LBUTTONUP, 0, PlatMakeParam(x + 1, y)));
}

void Inject(AlertDialog* d, const std::vector<Step>& steps) {
    PlatWindow* w = OsWindowGetHandle(d);
    for (Step s : steps) {
        switch (s) {
            case STEP_ENTER:
                Key(w, 0x1C, false);
                break;
            case STEP_TAB:
                Key(w, 0x0F, false);
                break;
            case STEP_SPACE:
                Key(w, 0x39, false);
                break;
            case STEP_RIGHT:
                Key(w, 0x4D, true);
                break;
            case CLICK_YES:
                // Window coordinates matching the question layout in WindowsAndControlsAsShown:
                // Yes covers x 220 to 296 and No 304 to 380, both y 167 to 190. If the layout
                // moves, these points have to move with it.
                Click(w, 250, 178);
                break;
            case CLICK_NO:
                Click(w, 340, 178);
                break;
            case CLICK_OK:
                // The single OK button covers x 262 to 338. In a question, x 300 falls into the
                // gap between Yes and No, so this step suits AlertShow alone.
                Click(w, 300, 178);
                break;
            case CLICK_LINK_ASK:
                // The link sits higher in a question (y 96 to 128) than in a plain alert (y 128 to
                // 144), hence two click steps. At y 132 a question has its second text.
                Click(w, 20, 100);
                break;
            case CLICK_LINK_SHOW:
                Click(w, 20, 132);
                break;
            case GONE:
                PlatDestroyWindow(w);
                break;  // the system closes it
        }
    }
}

// What the hook saw: the script to inject, and how the modal loop ended.
std::vector<Step> g_script;
bool g_ranDone = false;
bool g_aliveAfterRun = false;
// Running the loop here, not leaving it to the caller, lets the hook read `done` and the window
// handle while the dialog object still exists.
void RunScript(AlertDialog* d) {
    Inject(d, g_script);
    AlertRun(d);
    g_ranDone = d->done;
    g_aliveAfterRun = OsWindowGetHandle(d) != nullptr;
}

// The links opened, and whether the device window was minimised at that moment.
PlatWindow* g_device = nullptr;
// Three parallel lists with one entry per opened link, so comparing a whole list also proves how
// often the link fired.
std::vector<u32> g_opened;
std::vector<bool> g_minimisedAtOpen;
std::vector<bool> g_alertOpenAtOpen;
bool DeviceExists() {
    return g_device != nullptr;
}
PlatWindow* DeviceWindow() {
    return g_device;
}
// Records the state at the moment of the call, because the order matters: the device window has to
// be minimised already and the alert still open. Without a device window the null check yields
// false.
void OpenLink(u32 link) {
    g_opened.push_back(link);
    g_minimisedAtOpen.push_back(g_device && OsWindowIsMinimized(g_device));
    g_alertOpenAtOpen.push_back(OsWindowGetCount() == 1 && OsWindowGetLast() != nullptr);
}

struct Alert : testing::Test {
    // The hooks installed here are undone in TearDown; a listener or device function left behind
    // would act on the next test.
    void SetUp() override {
        OsUrlSetLanguage(OS_URL_LANG_EN);
        g_testLog.clear();
        g_opened.clear();
        g_minimisedAtOpen.clear();
        g_alertOpenAtOpen.clear();
        g_script.clear();
        g_ranDone = g_aliveAfterRun = false;
        g_device = nullptr;
        LogAddListener(OsTestLogListen);
        AlertSetDeviceForTest(DeviceExists, DeviceWindow);
        AlertSetLinkOpenerForTest(OpenLink);
    }
    void TearDown() override {
        LogRemoveListener(OsTestLogListen);
        AlertSetShowHookForTest(nullptr);
        AlertSetDeviceForTest(nullptr, nullptr);
        AlertSetLinkOpenerForTest(nullptr);
        // LinkColoursHoverAndFocus sets its own product address; without this reset later tests
        // would format links with it.
        OsUrlSetSite(OS_URL_SITE_PRODUCT, nullptr);
        EXPECT_EQ(OsWindowGetCount(), 0u);  // every alert is gone when its call returns
    }
};

u32 U(i32 v) {
    return static_cast<u32>(v);
}

}  // namespace

TEST_F(Alert, WindowsAndControlsAsShown) {
    struct Want {
        u32 id;
        DnRect rect;
        bool focused, currentDefault;
    };
    // Static, because the hook is a plain function pointer: the lambda can't capture, but it may
    // use static locals. Each round has to fill them before the alert opens.
    static std::vector<Want> s_want;
    static std::string s_link;
    static bool s_question;
    AlertSetShowHookForTest([](AlertDialog* d) {
        EXPECT_EQ(OsWindowGetWidth(d), 600u);
        EXPECT_EQ(OsWindowGetHeight(d), 200u);
        EXPECT_STREQ(OsWindowGetTitle(d), ConstTxtEmbGet(52));
        EXPECT_EQ(d->question, s_question);
        // ASSERT, not EXPECT: the loop below indexes the controls by the expected count and would
        // run past the end of a shorter list.
        ASSERT_EQ(d->controls.Count(), U(s_want.size()));
        for (u32 i = 0; i < s_want.size(); ++i) {
            const DnControl* c = d->controls[i];
            const Want& w = s_want[i];
            EXPECT_EQ(c->id, w.id) << i;
            EXPECT_EQ(c->rect.left, w.rect.left) << i;
            EXPECT_EQ(c->rect.top, w.rect.top) << i;
            EXPECT_EQ(c->rect.right, w.rect.right) << i;
            EXPECT_EQ(c->rect.bottom, w.rect.bottom) << i;
            EXPECT_EQ((c->flags & DN_CTRL_FOCUSED) != 0, w.focused) << i;
            EXPECT_EQ((c->flags & DN_CTRL_CURRENT_DEFAULT) != 0, w.currentDefault) << i;
        }
        // Buttons and the link are push controls that follow the mouse and take the focus.
        for (DnControl* c : d->controls)
            if (c->id != 0) {
                // Masking and comparing with the same value demands all three bits of the mask;
                // other flags are free to differ.
                EXPECT_EQ(c->flags & 0x19u, 0x19u) << c->id;
            }
        EXPECT_STREQ(DnDialogFindControl(d, ALERT_CMD_LINK)->Text(), s_link.c_str());
        // Yes in a question and OK in a plain alert share one command id; just the text number
        // tells them apart.
        EXPECT_STREQ(DnDialogFindControl(d, ALERT_CMD_OK)->Text(), ConstTxtEmbGet(s_question ? 53 : 55));
        if (s_question) {
            EXPECT_STREQ(DnDialogFindControl(d, ALERT_CMD_NO)->Text(), ConstTxtEmbGet(54));
        }
    });
    char link[260];
    OsUrlFormat(6, sizeof link, link);
    s_link = link;
    s_question = false;
    // The order of the rows is the order in the control list, which Tab follows too: the button
    // comes before the link although it is drawn below it. The button is 76 wide and centred: (262
    // + 338) / 2 = 300, half the window width.
    s_want = {{0, {0, 0, 600, 200}, false, false},
              {0, {16, 16, 584, 128}, false, false},
              {2, {262, 167, 338, 190}, true, true},
              {1, {16, 128, 584, 144}, false, false}};
    AlertShow("Fatal graphics-driver error.", 6);

    OsUrlFormat(2, sizeof link, link);
    s_link = link;
    s_question = true;
    // Two buttons of 76 with a gap of 8 are centred together: 220 to 380 has its middle at 300.
    // The link moves up between the two texts and comes last in the list.
    s_want = {{0, {0, 0, 600, 200}, false, false},     {0, {16, 16, 584, 96}, false, false},
              {0, {16, 128, 584, 144}, false, false},  {2, {220, 167, 296, 190}, true, true},
              {3, {304, 167, 380, 190}, false, false}, {1, {16, 96, 584, 128}, false, false}};
    // This hook injects nothing and runs no loop, so the 1 is the default answer.
    EXPECT_EQ(AlertAsk("The video card is not supported.", "Do you want to continue?", 2), 1u);
}

TEST_F(Alert, QuestionAnswersFromScriptedInput) {
    // Each script starts with the focus on Yes. Four Tabs go No, link, Yes, No, so the last case
    // ends on No after passing the link and wrapping round.
    struct Case {
        const char* what;
        std::vector<Step> script;
        u32 result;
    } cases[] = {
        {"Enter right after showing", {STEP_ENTER}, 1},
        {"Tab to No, Enter", {STEP_TAB, STEP_ENTER}, 0},
        {"Right to No, Space", {STEP_RIGHT, STEP_SPACE}, 0},
        {"click on Yes", {CLICK_YES}, 1},
        {"click on No", {CLICK_NO}, 0},
        {"the window goes away", {GONE}, 0},
        {"No after Tab past the link and around", {STEP_TAB, STEP_TAB, STEP_TAB, STEP_TAB, STEP_ENTER}, 0},
    };
    AlertSetShowHookForTest(RunScript);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_script = c.script;
        // Preset to true so that the GONE case can pass only if RunScript really ran and stored
        // false.
        g_ranDone = true;
        EXPECT_EQ(AlertAsk("first", "second", 2), c.result);
        // The modal loop itself ended: by a button, or because the window was gone.
        EXPECT_EQ(g_ranDone, c.script.back() != GONE);
        EXPECT_FALSE(g_aliveAfterRun);
        EXPECT_TRUE(g_opened.empty());
    }
}

TEST_F(Alert, GoneAlertEndsWhileAnotherPlainWindowLives) {
    // The splash stays up under the alert: the loop must still end with the alert's own window.
    OsWindow splash;
    ASSERT_TRUE(OsWindowCreate(&splash, "splash", 100, 100, false));
    AlertSetShowHookForTest(RunScript);
    g_script = {GONE};
    EXPECT_EQ(AlertAsk("first", "second", 2), 0u);
    EXPECT_FALSE(g_ranDone);
    EXPECT_NE(OsWindowGetHandle(&splash), nullptr);
    // Has to go before the test ends, since TearDown expects no window to be left.
    OsWindowDestroy(&splash);
}

// The steps are injected before the modal loop starts, so this also shows that early input isn't
// lost. The three scripts are three ways to press the one focused button.
TEST_F(Alert, EnterRightAfterShowingFiresOk) {
    struct Case {
        std::vector<Step> script;
    } cases[] = {{{STEP_ENTER}}, {{CLICK_OK}}, {{STEP_SPACE}}};
    AlertSetShowHookForTest(RunScript);
    for (const Case& c : cases) {
        g_script = c.script;
        AlertShow("message", 1);
        EXPECT_TRUE(g_ranDone) << c.script.front();
        EXPECT_FALSE(g_aliveAfterRun);
    }
}

TEST_F(Alert, LinkStaysOpenAndMinimisesTheDeviceWindowFirst) {
    // The link click must neither close the alert nor take the focus. If it took the focus, the
    // following Enter would open the link a second time and g_opened would hold two entries.
    struct Case {
        bool device;
        Step click;
        bool ask;
        u32 link;
    } cases[] = {{true, CLICK_LINK_SHOW, false, 1},
                 {false, CLICK_LINK_SHOW, false, 6},
                 {true, CLICK_LINK_ASK, true, 2}};
    AlertSetShowHookForTest(RunScript);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        g_opened.clear();
        g_minimisedAtOpen.clear();
        g_alertOpenAtOpen.clear();
        // A bare platform window whose procedure answers 0 to everything. OpenLink expects a
        // window count of 1 even while it exists, so it must not be counted among the OsWindow
        // ones; the test destroys it itself.
        g_device = c.device ? PlatCreateWindow([](PlatWindow*, u32, u32, u32) { return 0u; }, nullptr, 0, 0,
                                               640, 480)
                            : nullptr;
        // The link first, then Enter on the button that kept the focus.
        g_script = {c.click, STEP_ENTER};
        if (c.ask)
            EXPECT_EQ(AlertAsk("first", "second", c.link), 1u);
        else
            AlertShow("message", c.link);
        EXPECT_EQ(g_opened, std::vector<u32>{c.link});
        EXPECT_EQ(g_minimisedAtOpen, std::vector<bool>{c.device});
        EXPECT_EQ(g_alertOpenAtOpen, std::vector<bool>{true});
        EXPECT_TRUE(g_ranDone);
        if (g_device) PlatDestroyWindow(g_device);
        g_device = nullptr;
    }
}

TEST_F(Alert, HeadlessAlertLogsAndReturnsAtOnce) {
    // No show hook is installed here, so nothing can press a button: a call that waited for input
    // would hang the test.
    AlertShow("3-D output could not be started.", 1);
    EXPECT_TRUE(OsTestLogged("3-D output could not be started."));
    // The question takes its current default.
    EXPECT_EQ(AlertAsk("Card not supported.", "Continue?", 2), 1u);
    // Both texts of the question arrive in one log entry, joined by a space.
    EXPECT_TRUE(OsTestLogged("Card not supported. Continue?"));
    EXPECT_TRUE(g_opened.empty());
}

namespace {

// Pixels of the rectangle in the colour.
u32 Count(AlertDialog* d, const DnRect& r, DnColor c) {
    const u8* px = OsWindowGetPixels(d);
    const u32 w = OsWindowGetWidth(d);
    u32 n = 0;
    // Right and bottom are exclusive. Rows follow each other without padding at three bytes a
    // pixel, so pixel (16, 128) of a 600 wide window starts at byte (128 * 600 + 16) * 3 = 230448.
    // Nothing is clipped, so the rectangle must lie inside the window.
    for (i32 y = r.top; y < r.bottom; ++y)
        for (i32 x = r.left; x < r.right; ++x) n += PixelIs(px + (U(y) * w + U(x)) * 3, c);
    return n;
}

// Takes the place of the modal loop, which doesn't run in the colour test. The fixed number of
// passes keeps the test from hanging when no message is left.
void Serve() {
    for (int i = 0; i < 20; ++i) OsWindowPumpMessage(false);
}

}  // namespace

TEST_F(Alert, LinkColoursHoverAndFocus) {
    // An address far wider than the window: the focus rectangle stays inside the control.
    OsUrlSetSite(OS_URL_SITE_PRODUCT, ("https://" + std::string(110, 'w') + ".invalid").c_str());
    AlertSetShowHookForTest([](AlertDialog* d) {
        const DnRect link{16, 128, 584, 144};
        PlatWindow* w = OsWindowGetHandle(d);
        // Painting happens in DnDialogIdle and just for a dirty dialog; setting the flag by hand
        // forces the first picture.
        d->dirty = true;
        DnDialogIdle(d);
        EXPECT_TRUE(PixelIs(OsWindowGetPixels(d), ALERT_FACE));
        EXPECT_GT(Count(d, link, ALERT_LINK_COLOUR), 0u);
        EXPECT_EQ(Count(d, link, ALERT_LINK_HOVER), 0u);
        const u8* corner = OsWindowGetPixels(d) + (128 * 600 + 16) * 3;
        EXPECT_FALSE(PixelIs(corner, ALERT_TEXT_COLOUR));
        // Under the mouse: the hover colour.
        ASSERT_TRUE(PlatInjectMessage(w, PLAT_WM_MOUSEMOVE, 0, PlatMakeParam(300, 135)));
        Serve();
        DnDialogIdle(d);
        EXPECT_GT(Count(d, link, ALERT_LINK_HOVER), 0u);
        // None of the normal colour may remain: the whole text changes, not a part of it.
        EXPECT_EQ(Count(d, link, ALERT_LINK_COLOUR), 0u);
        // Focused (Tab from OK): the dotted rectangle from the top-left corner.
        ASSERT_TRUE(PlatInjectMessage(w, PLAT_WM_MOUSEMOVE, 0, PlatMakeParam(5, 5)));
        // One Tab from OK reaches the link, its successor in the control list.
        Key(w, 0x0F, false);
        Serve();
        EXPECT_TRUE(DnDialogFindControl(d, ALERT_CMD_LINK)->flags & DN_CTRL_FOCUSED);
        DnDialogIdle(d);
        // Fetched anew after the repaint, so the check doesn't depend on the window keeping the
        // same pixel buffer.
        corner = OsWindowGetPixels(d) + (128 * 600 + 16) * 3;
        EXPECT_TRUE(PixelIs(corner, ALERT_TEXT_COLOUR));
        // Two pixels further right, the next dot of the dotted line.
        EXPECT_TRUE(PixelIs(corner + 2 * 3, ALERT_TEXT_COLOUR));
        EXPECT_GT(Count(d, link, ALERT_LINK_COLOUR), 0u);
    });
    AlertShow("colours", 1);
}

// Calls HandleEvent directly on a dialog that has no window. The override counts calls, so an
// event passed on to DeviceArrival would show as 1.
TEST_F(Alert, DeviceChangeEventsAreIgnored) {
    struct Probe : AlertDialog {
        void DeviceArrival(u32) override { ++arrivals; }
        u32 arrivals = 0;
    } probe;
    OsInputRecord e{};
    e.kind = OS_INPUT_DEVICE_CHANGE;
    e.value = 0x8000;
    probe.HandleEvent(&e);
    EXPECT_EQ(probe.arrivals, 0u);
}

// ---- The single-instance check at start-up ------------------------------------------------------------

namespace {

// Stays empty as long as no window with a text was shown, which is how the second check below
// proves that no error came up.
std::string g_instanceErrorText;
u32 g_instanceSleeps = 0;

}  // namespace

TEST(AlertStartup, SecondClientShowsAnotherInstanceAndACrashedFirstOneIsTakenOver) {
    OsTestFolder folder("instance");
    // Keeps the lock file inside the test folder, so a copy of the program running on the same
    // machine can't influence the result.
    PlatMutexSetFolderForTest(folder.path.c_str());
    OsSingleInstanceResetForTest();
    DnResetForTest();
    DnSetPatchStartupForTest([] { return 1u; });
    const std::string archive = folder.path + "/Qz.dat";
    DnSetArchivePathForTest(ToPath(archive).c_str());
    DnSetShowHookForTest([](DnDialog* dialog) {
        // Text controls are recognised by type; with several of them the last one in the list
        // wins.
        for (DnControl* c : dialog->controls)
            if (dynamic_cast<DnText*>(c)) g_instanceErrorText = c->Text();
    });
    // Headless there is no window to search for: no 60 s wait, not even one step.
    OsSingleInstanceSetSleepForTest([](u32) { ++g_instanceSleeps; });
    struct stat st {};
    {
        // The first client runs under the window title, the product name.
        OsFirstCopy first(ConstTxtEmbGet(52));
        ASSERT_TRUE(first.Running());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(DnCheckReady());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_instanceErrorText, ConstTxtEmbGet(11));
        // Said once on the terminal, as one line, not only in the window and the in-memory log.
        const std::string text = ConstTxtEmbGet(11);
        // Takes the part after the last line break. Without a line break rfind gives npos, and
        // npos + 1 wraps to 0, so the whole text is used.
        const std::string sentence = text.substr(text.rfind('\n') + 1);
        // First the lock file that was found held, then the text, each on a line of its own.
        const std::string held = "Qz: another copy of the program holds the lock file " + folder.path +
                                 "/HB-Mutex-Window-Vantreth.lock\n";
        // rfind with position 0 can match at the very start alone, so a result of 0 means "begins
        // with".
        EXPECT_EQ(said.rfind(held, 0), 0u) << said;
        // substr throws when its start lies past the end. Clamping to the size gives an empty rest
        // instead, and a short output shows up as failed checks.
        const std::string rest = said.substr(held.size() <= said.size() ? held.size() : said.size());
        EXPECT_EQ(rest.rfind(std::string("[") + ConstTxtEmbGet(52) + "] ", 0), 0u) << said;
        EXPECT_EQ(rest.find('\n'), rest.size() - 1) << said;
        EXPECT_NE(said.find(sentence), std::string::npos) << said;
        // The search starts again one character after the first hit; finding nothing proves the
        // sentence was printed once.
        EXPECT_EQ(said.find(sentence, said.find(sentence) + 1), std::string::npos) << said;
        EXPECT_EQ(DnArchiveGet(), nullptr);
        EXPECT_NE(stat(archive.c_str(), &st), 0);  // the archive is left alone
        EXPECT_EQ(g_instanceSleeps, 0u);
        // Drops the state of the refused attempt, so the DnCheckReady after Kill starts from the
        // beginning.
        DnResetForTest();
        first.Kill();
    }
    g_instanceErrorText.clear();
    EXPECT_TRUE(DnCheckReady());
    EXPECT_TRUE(g_instanceErrorText.empty());
    EXPECT_NE(DnArchiveGet(), nullptr);
    // There is no fixture here, so each setting made above has to be taken back by hand; later
    // tests would otherwise inherit the hooks and paths into this test's folder.
    DnResetForTest();
    DnSetShowHookForTest(nullptr);
    DnSetPatchStartupForTest(nullptr);
    DnSetArchivePathForTest(nullptr);
    OsSingleInstanceResetForTest();
    OsSingleInstanceSetSleepForTest(nullptr);
    PlatMutexSetFolderForTest(nullptr);
}
