// Dialog focus, commands and drawing through headless plain windows and synthetic input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Net/Download/DnDialog.h"
#include "Net/Download/tests/support/DnTestUtil.h"
#include "Os/OsWindow.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// Checks the dialog base class at two levels. The fixture opens one window, feeds input records
// straight into HandleEvent and reads the control flags and the commands that TestDialog recorded.
// The paint tests open short-lived dialogs and compare the bitmap with one composed of simpler
// controls, or look at single pixels. The error window at the end is reached through its show hook
// and judged by what it logged.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// The first component is blue, as BLUE shows, so FACE is red 212, green 208, blue 200.
constexpr DnColor FACE{200, 208, 212, 255};
constexpr DnColor BLACK{0, 0, 0, 255};
constexpr DnColor BLUE{255, 0, 0, 255};

class TestDialog : public DnDialog {
public:
    // Recording alone, without closing anything, lets a test send further input and compare the
    // full list of commands in order.
    void Command(u32 id) override { commands.push_back(id); }
    void Draw(u8* pixels, u32 width) override {
        // Counts the call, then paints through the base class, so the pictures are the real ones
        // and `draws` tells how often a repaint happened.
        ++draws;
        DnDialog::Draw(pixels, width);
    }
    std::vector<u32> commands;
    u32 draws = 0;
};

OsInputRecord Event(u32 kind, u32 value = 0, i32 x = 0, i32 y = 0) {
    OsInputRecord e{};
    e.kind = kind;
    e.value = value;
    e.x = x;
    e.y = y;
    return e;
}

// Key values as they stand in input records. They differ from the scan codes that PlatInjectKey
// takes, so the two must not be mixed.
enum : u32 { K_ENTER = 20, K_SPACE = 21, K_TAB = 22, K_DOWN = 28, K_LEFT = 29, K_RIGHT = 30, K_UP = 31 };

struct DnDialogFixture : testing::Test {
    TestDialog dialog;
    // The window is 200 by 100; points such as (150, 20) used below lie inside it but on no
    // control.
    void SetUp() override { ASSERT_TRUE(DnDialogInit(&dialog, "test", 200, 100, true)); }
    // Bypasses the message queue: the effect is there as soon as the call returns, and no pumping
    // is needed.
    void Send(OsInputRecord e) { dialog.HandleEvent(&e); }
    void Key(u32 key) {
        Send(Event(OS_INPUT_KEY_DOWN, key));
        Send(Event(OS_INPUT_KEY_UP, key));
    }
    // Shift as of the current message: the message layer notes it when the thread takes a message.
    void Shift(bool down) {
        // 0x2A is the scan code of the left Shift key. The messages are taken off the queue but
        // not dispatched, so the dialog sees no key event of its own and just the noted Shift
        // state changes.
        ASSERT_TRUE(PlatInjectKey(OsWindowGetHandle(&dialog), 0x2A, false, down));
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) {
        }
    }
    // Buttons are 40 by 20 at y 10 to 30, so x 10 means 10 to 50 and x 60 means 60 to 100. The
    // tests never delete them; they hand them to the dialog with DnDialogAddControls.
    DnButton* Button(u32 id, i32 x, u32 flags = 0) {
        return new DnButton(id, DnRect{x, 10, x + 40, 30}, FACE, BLACK, flags, "B");
    }
};

}  // namespace

TEST_F(DnDialogFixture, LinkAsOnlyTabStopTakesFocusAndDefaultButtonBecomesCurrentDefault) {
    DnButton* ok = Button(5, 10, DN_CTRL_DEFAULT);
    // Has to happen before DnDialogAddControls, because that call hands out the first focus. With
    // the tab stop left on, the button would come first and take it.
    ok->flags &= ~DN_CTRL_TABSTOP;
    DnLink* link = new DnLink(7, DnRect{10, 40, 100, 56}, BLUE, BLACK, 0, 0, "link");
    DnDialogAddControls(&dialog, {new DnPanel(0, DnRect{0, 0, 200, 100}, FACE), ok, link});
    // Masks both flags and compares the result, so the link must have the focus and must not be
    // the current default. The next line demands the reverse of the button.
    EXPECT_EQ(link->flags & (DN_CTRL_FOCUSED | DN_CTRL_CURRENT_DEFAULT), u32(DN_CTRL_FOCUSED));
    EXPECT_EQ(ok->flags & (DN_CTRL_FOCUSED | DN_CTRL_CURRENT_DEFAULT), u32(DN_CTRL_CURRENT_DEFAULT));
    // The focused link is a push control: Enter acts on it.
    Key(K_ENTER);
    // Enter goes to the focused link (7), not to the current default button (5).
    EXPECT_EQ(dialog.commands, std::vector<u32>{7});
}

TEST_F(DnDialogFixture, EnterWithoutFocusedPushControlPressesCurrentDefault) {
    DnText* text = new DnText(0, DnRect{0, 40, 200, 60}, BLACK, 0, "caption");
    text->flags |= DN_CTRL_TABSTOP;  // a tab stop that is no push control takes the first focus
    DnButton* plain = Button(3, 10);
    // Stands after the plain button, so the default is found by its flag and not by its place in
    // the list.
    DnButton* def = Button(4, 60, DN_CTRL_DEFAULT);
    DnDialogAddControls(&dialog, {text, plain, def});
    ASSERT_TRUE(text->flags & DN_CTRL_FOCUSED);
    ASSERT_TRUE(def->flags & DN_CTRL_CURRENT_DEFAULT);
    // The press and the command are separate steps: key down marks the default button as pressed
    // and fires nothing yet, key up fires.
    Send(Event(OS_INPUT_KEY_DOWN, K_ENTER));
    EXPECT_TRUE(def->flags & DN_CTRL_PRESSED);
    EXPECT_FALSE(plain->flags & DN_CTRL_PRESSED);
    EXPECT_TRUE(dialog.commands.empty());
    Send(Event(OS_INPUT_KEY_UP, K_ENTER));
    // A second release without a press must be ignored; the command list below still holds one 4.
    Send(Event(OS_INPUT_KEY_UP, K_ENTER));
    EXPECT_EQ(dialog.commands, std::vector<u32>{4});
    EXPECT_FALSE(def->flags & DN_CTRL_PRESSED);
    // Space acts only on a focused push control: the text has the focus, so nothing happens.
    Key(K_SPACE);
    EXPECT_EQ(dialog.commands, std::vector<u32>{4});
}

TEST_F(DnDialogFixture, ReleaseFiresOnlyOverThePressedControl) {
    struct Case {
        i32 downX, upX;
        std::vector<u32> fired;
    } cases[] = {
        {20, 25, {3}},  // press and release on the same button
        {20, 150, {}},  // released outside any control
        {20, 70, {}},   // released over the other button
        {150, 20, {}},  // pressed outside, released over a button
    };
    // With a at x 10 to 50 and b at 60 to 100, a press at 20 and release at 70 goes down on a and
    // up on b, so neither fires. The press at x 50 after the loop hits exactly the right edge of
    // a, which no longer belongs to it.
    DnButton* a = Button(3, 10);
    DnButton* b = Button(4, 60);
    DnDialogAddControls(&dialog, {a, b});
    for (const Case& c : cases) {
        dialog.commands.clear();
        Send(Event(OS_INPUT_BUTTON_DOWN, 0, c.downX, 20));
        Send(Event(OS_INPUT_BUTTON_UP, 0, c.upX, 20));
        EXPECT_EQ(dialog.commands, c.fired) << c.downX << "->" << c.upX;
        EXPECT_FALSE((a->flags | b->flags) & DN_CTRL_PRESSED);
    }
    // The right and bottom edges are outside.
    Send(Event(OS_INPUT_BUTTON_DOWN, 0, 50, 20));
    EXPECT_FALSE((a->flags | b->flags) & DN_CTRL_PRESSED);
}

TEST_F(DnDialogFixture, TabShiftTabAndArrowsWalkTheTabStops) {
    DnButton* b[3] = {Button(1, 10), Button(2, 60), Button(3, 110)};
    // The panel in the middle is no tab stop, so the walk from the first to the second button also
    // proves that such controls are skipped.
    DnDialogAddControls(&dialog, {b[0], new DnPanel(0, DnRect{0, 60, 10, 70}, FACE), b[1], b[2]});
    // Returns the index of the focused button, or -1 for none. The check inside the loop fails as
    // soon as a second button has the focus as well.
    auto focused = [&]() -> int {
        int found = -1;
        for (int i = 0; i < 3; ++i)
            if (b[i]->flags & DN_CTRL_FOCUSED) {
                EXPECT_EQ(found, -1);
                EXPECT_TRUE(b[i]->flags & DN_CTRL_CURRENT_DEFAULT);  // a push control takes the default
                found = i;
            }
        return found;
    };
    EXPECT_EQ(focused(), 0);
    // The steps build on each other. Tab goes 0, 1, 2 and wraps to 0; with Shift it goes back over
    // the same edge, 0 to 2. Left and Up step back, Right and Down step forward, and the last Down
    // wraps from 2 to 0 again.
    struct Step {
        u32 key;
        bool shift;
        int want;
    } steps[] = {{K_TAB, false, 1}, {K_TAB, false, 2},   {K_TAB, false, 0},  {K_TAB, true, 2},
                 {K_TAB, true, 1},  {K_TAB, true, 0},    {K_TAB, true, 2},   {K_LEFT, false, 1},
                 {K_UP, false, 0},  {K_RIGHT, false, 1}, {K_DOWN, false, 2}, {K_DOWN, false, 0}};
    for (const Step& s : steps) {
        // Must come before the key, because the dialog goes by the Shift state noted at that
        // moment.
        Shift(s.shift);
        Send(Event(OS_INPUT_KEY_DOWN, s.key));
        EXPECT_EQ(focused(), s.want) << "key " << s.key << " shift " << s.shift;
    }
    Shift(false);
    // While a control is pressed the focus stays.
    Send(Event(OS_INPUT_BUTTON_DOWN, 0, 70, 20));
    // The mouse is held on the second button while the focus is on the first. Neither the press
    // nor the Tab moves it, so the control being pressed can't change in the middle of a click.
    Send(Event(OS_INPUT_KEY_DOWN, K_TAB));
    EXPECT_EQ(focused(), 0);
}

TEST_F(DnDialogFixture, HoverMarksAndTheTimerGivesTheFocus) {
    DnButton* ok = Button(1, 10, DN_CTRL_DEFAULT);
    DnLink* link = new DnLink(2, DnRect{10, 40, 100, 56}, BLUE, BLACK, 0, 0, "link");
    DnDialogAddControls(&dialog, {ok, link});
    ASSERT_TRUE(ok->flags & DN_CTRL_FOCUSED);
    Send(Event(OS_INPUT_MOUSE_MOVE, 0, 20, 20));  // the button does not follow the mouse
    EXPECT_FALSE(ok->flags & DN_CTRL_UNDER_MOUSE);
    Send(Event(OS_INPUT_MOUSE_MOVE, 0, 20, 45));
    EXPECT_TRUE(link->flags & DN_CTRL_UNDER_MOUSE);
    // Moving the mouse just marks the link; the focus follows with the next timer event, not with
    // the move itself.
    Send(Event(OS_INPUT_TIMER));
    EXPECT_TRUE(link->flags & DN_CTRL_FOCUSED);
    EXPECT_FALSE(ok->flags & DN_CTRL_FOCUSED);
    EXPECT_TRUE(ok->flags & DN_CTRL_CURRENT_DEFAULT);  // the link leaves it with the default button
    Send(Event(OS_INPUT_MOUSE_MOVE, 0, 150, 90));
    EXPECT_FALSE(link->flags & DN_CTRL_UNDER_MOUSE);
}

// Takes the full way from window message through the pump to the command, which the tests using
// Send skip.
TEST_F(DnDialogFixture, InjectedWindowMessagesReachTheControls) {
    DnDialogAddControls(&dialog, {Button(9, 10)});
    PlatWindow* w = OsWindowGetHandle(&dialog);
    ASSERT_TRUE(PlatInjectMessage(w, PLAT_WM_LBUTTONDOWN, 1, PlatMakeParam(20, 20)));
    ASSERT_TRUE(PlatInjectMessage(w, PLAT_WM_LBUTTONUP, 0, PlatMakeParam(21, 21)));
    // Ends as soon as the command arrives; the limit of 10 turns a lost message into a failed
    // check instead of an endless loop.
    for (int i = 0; i < 10 && dialog.commands.empty(); ++i) OsWindowPumpMessage(false);
    EXPECT_EQ(dialog.commands, std::vector<u32>{9});
}

TEST_F(DnDialogFixture, IdleRepaintsOnlyWhenDirtyAndTextChanges) {
    DnDialogAddControls(&dialog, {new DnText(4, DnRect{0, 0, 200, 20}, BLACK, 0, "one")});
    // The first call paints the fresh dialog and clears the dirty mark, so the second one has
    // nothing to do and the count stays at 1.
    DnDialogIdle(&dialog);
    DnDialogIdle(&dialog);
    EXPECT_EQ(dialog.draws, 1u);
    DnDialogSetTextA(&dialog, 4, "two");
    EXPECT_STREQ(DnDialogFindControl(&dialog, 4)->Text(), "two");
    DnDialogIdle(&dialog);
    EXPECT_EQ(dialog.draws, 2u);
    // Bytes without a terminator still read as a terminated text.
    DnDialogSetText(&dialog, 4, "abc", 2);
    EXPECT_STREQ(DnDialogFindControl(&dialog, 4)->Text(), "ab");
    // Looking up an unknown id gives null, whereas setting the text of one, tested at the end,
    // ends the program.
    EXPECT_EQ(DnDialogFindControl(&dialog, 99), nullptr);
    DnDialogClearControls(&dialog);
    EXPECT_EQ(dialog.controls.Count(), 0u);
    EXPECT_NE(OsWindowGetHandle(&dialog), nullptr);
    // Ends the process with code 1. EXPECT_EXIT runs the call in a child process, so the test
    // program itself survives.
    EXPECT_EXIT(DnDialogSetTextA(&dialog, 99, "x"), testing::ExitedWithCode(1), "");
}

namespace {

// Paints a dialog holding `controls` and returns its bitmap.
std::vector<u8> Paint(u32 w, u32 h, std::initializer_list<DnControl*> controls) {
    TestDialog d;
    EXPECT_TRUE(DnDialogInit(&d, "paint", w, h, false));
    DnDialogAddControls(&d, controls);
    DnDialogIdle(&d);
    const u8* px = OsWindowGetPixels(&d);
    // Copied before the dialog is destroyed, because the pixels belong to its window. The size is
    // read back from the window at three bytes a pixel.
    std::vector<u8> out(px, px + OsWindowGetWidth(&d) * OsWindowGetHeight(&d) * 3);
    DnDialogDestroy(&d);
    return out;
}

}  // namespace

TEST(DnDialogPaint, PercentBarClampsAndCaptions) {
    const DnRect r{0, 0, 100, 24};
    const DnColor bar{0, 128, 0, 255}, white{255, 255, 255, 255};
    const u32 W = 100;
    // The fill lies inside a frame of 2, so it can be 96 wide. 50 percent gives 2 + 96 * 50 / 100
    // = 50; 0 percent ends where it starts, at 2; 150 is cut to 100 and ends at 98.
    struct Case {
        u32 percent;
        const char* caption;
        i32 fillRight;  // inner fill ends here
    } cases[] = {{0, "0%", 2}, {50, "50%", 50}, {150, "100%", 98}};
    for (const Case& c : cases) {
        // The bar gets a pointer to the value and not a number, so the variable has to live until
        // Paint has returned.
        u32 percent = c.percent;
        const std::vector<u8> got = Paint(100, 24, {new DnPercentBar(0, r, bar, white, &percent)});
        // The same picture from its parts: the frame, the fill and the caption over the whole bar.
        const std::vector<u8> want =
            Paint(100, 24,
                  {new DnFrame(0, r, bar), new DnPanel(0, DnRect{2, 2, c.fillRight, 22}, bar),
                   new DnText(0, r, white, DN_TEXT_CENTER | DN_TEXT_VCENTER | DN_TEXT_BOLD, c.caption)});
        EXPECT_EQ(got, want) << c.percent;
        EXPECT_TRUE(PixelIs(&got[0], bar));
        // Pixel (3, 3) lies just inside the frame and is filled as soon as the bar has begun;
        // pixel (96, 3) below lies near the right end and is filled at the full 100 percent alone.
        EXPECT_EQ(PixelIs(&got[(3 * W + 3) * 3], bar), c.percent > 0) << c.percent;
        EXPECT_EQ(PixelIs(&got[(3 * W + 96) * 3], bar), c.percent >= 100) << c.percent;
    }
    // The caption is really drawn: 0 % differs from the bare frame.
    u32 zero = 0;
    EXPECT_NE(Paint(100, 24, {new DnPercentBar(0, r, bar, white, &zero)}),
              Paint(100, 24, {new DnFrame(0, r, bar)}));
}

TEST(DnDialogPaint, SeveralLinesStopAtTheBottom) {
    OsWindowSetLocaleForTest(0, 0);  // font class 0: lines are the font size (15) apart
    const DnColor white{255, 255, 255, 255};
    // The rectangle is 30 high and lines are 15 apart: A starts at 0 and B at 15, while C would
    // start at 30, past the end, and is left out.
    const std::vector<u8> got =
        Paint(100, 40, {new DnText(0, DnRect{0, 0, 100, 30}, white, DN_TEXT_LINES, "A\nB\nC")});
    const std::vector<u8> want = Paint(100, 40,
                                       {new DnText(0, DnRect{0, 0, 100, 30}, white, DN_TEXT_LINES, "A"),
                                        new DnText(0, DnRect{0, 15, 100, 30}, white, DN_TEXT_LINES, "B")});
    EXPECT_EQ(got, want);
    // Guards against B being lost too: the picture must differ from one with A alone.
    EXPECT_NE(got, Paint(100, 40, {new DnText(0, DnRect{0, 0, 100, 30}, white, DN_TEXT_LINES, "A")}));
    // An over-long text without spaces is cut and clipped, never drawn beyond the rectangle.
    const std::string endless(4000, 'W');
    const std::vector<u8> clipped =
        Paint(100, 40, {new DnText(0, DnRect{10, 10, 60, 25}, white, DN_TEXT_LINES, endless.c_str())});
    // Looks at the pixels outside the rectangle (10 to 60 by 10 to 25); none may have the text
    // colour. How the cut text looks inside is left open.
    for (u32 y = 0; y < 40; ++y)
        for (u32 x = 0; x < 100; ++x)
            if (x < 10 || x >= 60 || y < 10 || y >= 25) {
                EXPECT_FALSE(PixelIs(&clipped[(y * 100 + x) * 3], white)) << x << "," << y;
            }
    // Takes the font override back, so that later tests don't measure and paint with it.
    OsWindowSetLocaleForTest(-1, -1);
}

TEST(DnDialogPaint, ButtonLooksByState) {
    struct Case {
        u32 flags;
        bool blackCorner;  // the current default's frame
        bool focusDot;     // the focus rectangle 4 pixels inside
    } cases[] = {{0, false, false},
                 {DN_CTRL_CURRENT_DEFAULT, true, false},
                 {DN_CTRL_FOCUSED, false, true},
                 {DN_CTRL_FOCUSED | DN_CTRL_CURRENT_DEFAULT | DN_CTRL_PRESSED, true, true}};
    for (const Case& c : cases) {
        TestDialog d;
        ASSERT_TRUE(DnDialogInit(&d, "b", 40, 20, false));
        DnButton* b = new DnButton(1, DnRect{0, 0, 40, 20}, FACE, BLACK, 0, "");
        DnDialogAddControls(&d, {b});
        // Adding the only button has already given it the focus and the current default. Both are
        // removed first, so that the flags of the case alone decide the look; the remaining flags
        // stay.
        b->flags = (b->flags & ~(DN_CTRL_FOCUSED | DN_CTRL_CURRENT_DEFAULT)) | c.flags;
        // Writing the flags directly marks nothing for repainting, so it is done by hand.
        d.dirty = true;
        DnDialogIdle(&d);
        const u8* px = OsWindowGetPixels(&d);
        EXPECT_EQ(PixelIs(px, BLACK), c.blackCorner) << c.flags;
        // Pixel (4, 4) of a 40 wide bitmap, at byte (4 * 40 + 4) * 3 = 492. The pressed case
        // expects the dot at the same place, so the focus rectangle doesn't shift with the press.
        EXPECT_EQ(PixelIs(px + (4 * 40 + 4) * 3, BLACK), c.focusDot) << c.flags;
        DnDialogDestroy(&d);
    }
}

// ---- Download error window ---------------------------------------------------------------------------

namespace {

std::vector<std::u16string> g_log;
void Listen(int level, const char16_t* text) {
    g_log.push_back(std::u16string(text));
}
// Searches for a part of an entry, since log lines can carry more than the message itself.
bool Logged(const char16_t* part) {
    for (const std::u16string& s : g_log)
        if (s.find(part) != std::u16string::npos) return true;
    return false;
}

// Scripts: a click on OK, or a press on OK released outside it.
void ClickOk(DnDialog* d) {
    // The click is injected while the hook runs and served after it returns. DnErrorShow has to
    // handle waiting input before it falls back on the default command.
    PlatWindow* w = OsWindowGetHandle(d);
    PlatInjectMessage(w, PLAT_WM_LBUTTONDOWN, 1, PlatMakeParam(420, 270));
    PlatInjectMessage(w, PLAT_WM_LBUTTONUP, 0, PlatMakeParam(421, 271));
}
void PressOkReleaseOutside(DnDialog* d) {
    PlatWindow* w = OsWindowGetHandle(d);
    PlatInjectMessage(w, PLAT_WM_LBUTTONDOWN, 1, PlatMakeParam(420, 270));
    PlatInjectMessage(w, PLAT_WM_LBUTTONUP, 0, PlatMakeParam(10, 10));
}
// Valid while the window is open. After DnErrorShow returns, the pointer may be compared with null
// but not followed, as the control has gone with its dialog.
DnControl* g_seenOk = nullptr;
u32 g_seenCount = 0;
void Inspect(DnDialog* d) {
    g_seenCount = d->controls.Count();
    g_seenOk = DnDialogFindControl(d, 1);
    if (g_seenOk) {
        EXPECT_TRUE(g_seenOk->flags & DN_CTRL_FOCUSED);
    }
    EXPECT_EQ(OsWindowGetWidth(d), 512u);
    EXPECT_EQ(OsWindowGetHeight(d), 360u);
    EXPECT_STREQ(OsWindowGetTitle(d), "Vantreth");
}

}  // namespace

TEST(DnErrorShow, HeadlessLogsAndClosesThroughCommandOne) {
    // A click on OK closes the window by itself, so no default is logged. A press released at (10,
    // 10) fires nothing, and the window has to close through the default command, as it does with
    // no script at all.
    struct Case {
        void (*script)(DnDialog*);
        bool defaultTaken;
    } cases[] = {{nullptr, true}, {ClickOk, false}, {PressOkReleaseOutside, true}, {Inspect, true}};
    LogAddListener(Listen);
    for (const Case& c : cases) {
        g_log.clear();
        DnSetShowHookForTest(c.script);
        DnErrorShow("The download failed.");
        EXPECT_TRUE(Logged(u"The download failed.")) << (c.script != nullptr);
        EXPECT_EQ(Logged(u"taking the default command"), c.defaultTaken);
        EXPECT_EQ(OsWindowGetCount(), 0u);
    }
    DnSetShowHookForTest(nullptr);
    // An over-long message is wrapped and clipped inside its panel.
    const std::string longMessage(5000, 'x');
    DnErrorShow(longMessage.c_str());
    EXPECT_EQ(OsWindowGetCount(), 0u);
    LogRemoveListener(Listen);
    // Still the count seen by Inspect, the last script in the table: the hook was removed before
    // the call with the long message.
    EXPECT_EQ(g_seenCount, 6u);
    EXPECT_NE(g_seenOk, nullptr);
}
