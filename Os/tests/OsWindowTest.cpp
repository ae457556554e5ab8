/*
 * Runs the window layer against the platform layer: it creates windows, forces paints, reads the
 * pixel buffer back and pumps injected messages. Text can be measured and drawn only during a
 * paint, so a test puts its drawing code into a TestWindow as a callback and triggers a redraw;
 * DrawLine and Width wrap that sequence and hand the result out. InkOf then reduces the pixels to
 * a bounding box, which lets layout be checked against measured widths instead of fixed glyph
 * shapes. The fixture resets the shared platform, input and locale state before a test and expects
 * all windows to be destroyed after it.
 */
#include "Os/OsWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Time/OsTime.h"
#include "Os/tests/OsTestDir.h"

namespace {

// An owner whose draw runs the test's code and that records its events and idle calls.
struct TestWindow : OsWindow {
    // Usually captures locals of the test by reference, so it must be replaced or cleared before a
    // later paint could run it with those locals gone.
    std::function<void(u8*, u32)> draw;
    std::vector<OsInputRecord> events;
    u32 idles = 0;
    void Idle() override { ++idles; }
    void HandleEvent(const OsInputRecord* e) override { events.push_back(*e); }
    void Draw(u8* pixels, u32 width) override {
        // Calling an empty std::function throws, so a paint with no callback set is skipped here
        // and leaves the bare face colour.
        if (draw) draw(pixels, width);
    }
};

// Bounding box of the drawn pixels, with both ends inclusive, and their number.
struct Ink {
    // The first pixel found replaces all four limits. With no ink the minimum stays above the
    // maximum, so test count before using the box as coordinates.
    i32 minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    u32 count = 0;
};

// The pixels that differ from the face colour.
Ink InkOf(OsWindow* w) {
    Ink ink;
    // The buffer is null once the system window is closed, so the window must still be open here.
    const u8* p = OsWindowGetPixels(w);
    const u32 width = OsWindowGetWidth(w), height = OsWindowGetHeight(w);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            // Three bytes a pixel, top row first, with no gap between rows: pixel (2, 1) of a 64
            // wide window starts at byte (64 + 2) * 3 = 198.
            const u8* px = p + (y * width + x) * 3;
            if (px[0] == OS_WINDOW_FACE_COLOR.blue && px[1] == OS_WINDOW_FACE_COLOR.green &&
                px[2] == OS_WINDOW_FACE_COLOR.red)
                continue;
            ++ink.count;
            ink.minX = std::min<i32>(ink.minX, x), ink.maxX = std::max<i32>(ink.maxX, x);
            ink.minY = std::min<i32>(ink.minY, y), ink.maxY = std::max<i32>(ink.maxY, y);
        }
    return ink;
}

// Line breaking and font classes depend on the locale, so the fixture starts from the pair 0, 0
// and a test that needs another one sets it itself.
class OsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        OsTestDataDir data("win");
        PlatResetForTest();
        OsInputResetForTest();
        OsWindowSetLocaleForTest(0, 0);
    }
    void TearDown() override {
        OsWindowSetLocaleForTest(-1, -1);
        // Done here rather than in the pump test, because a failed ASSERT leaves the test body
        // early while TearDown still runs.
        OsTimeSetTickSource(nullptr);
        // The count includes closed windows that still hold their slot, so a test has to call
        // OsWindowDestroy even after a close.
        EXPECT_EQ(OsWindowGetCount(), 0u);
    }

    // Draws one line in a paint of `w` and returns where the next line starts.
    const char* DrawLine(TestWindow* w, u32 font, PlatRect rect, u32 flags, const char* text) {
        // Stays null if the paint does not run the callback. Otherwise it points into `text`,
        // which must outlive the returned pointer.
        const char* next = nullptr;
        w->draw = [&](u8*, u32) {
            OsWindowText t = {font, {0, 0, 0}, rect, flags, text, &next};
            OsWindowDrawText(w, &t);
        };
        // Relies on the paint finishing before the call returns. The bitmap starts from the face
        // colour again, so InkOf afterwards sees this line alone.
        OsWindowRedraw(w);
        // The callback refers to locals of this call and must not survive it.
        w->draw = nullptr;
        return next;
    }
    // Measures inside a paint, since the same call outside one gives 0. An unknown font index
    // gives 0 as well.
    u32 Width(TestWindow* w, u32 font, const char* text) {
        u32 width = 0;
        w->draw = [&](u8*, u32) { width = OsWindowTextWidth(w, font, text); };
        OsWindowRedraw(w);
        w->draw = nullptr;
        return width;
    }
};

TEST_F(OsWindowTest, SizesRoundUpToMultiplesOfFour) {
    struct Case {
        u32 w, h, expectW, expectH;
    };
    // Both sides round up on their own: 101 becomes 104 and 50 becomes 52, while multiples of four
    // such as 512 and 360 stay as they are.
    const Case cases[] = {{101, 50, 104, 52}, {4, 4, 4, 4}, {1, 1, 4, 4}, {512, 360, 512, 360}};
    for (const Case& c : cases) {
        TestWindow w;
        ASSERT_TRUE(OsWindowCreate(&w, "Vantreth", c.w, c.h, true));
        EXPECT_EQ(OsWindowGetWidth(&w), c.expectW);
        EXPECT_EQ(OsWindowGetHeight(&w), c.expectH);
        // Starts at 0, so the comparison below also fails if the redraw does not reach Draw.
        u32 drawnWidth = 0;
        w.draw = [&](u8*, u32 width) { drawnWidth = width; };
        OsWindowRedraw(&w);
        // Draw receives the rounded width, which is the one needed to step from row to row in the
        // buffer.
        EXPECT_EQ(drawnWidth, c.expectW);
        // Every pixel starts as the button face.
        EXPECT_EQ(InkOf(&w).count, 0u);
        OsWindowDestroy(&w);
    }
}

TEST_F(OsWindowTest, LastWindowTitleAndPlacement) {
    EXPECT_EQ(OsWindowGetLast(), nullptr);
    TestWindow a, b;
    ASSERT_TRUE(OsWindowCreate(&a, "First", 101, 50, false));
    EXPECT_EQ(OsWindowGetLast(), OsWindowGetHandle(&a));
    ASSERT_TRUE(OsWindowCreate(&b, "Second", 2000, 100, true));
    EXPECT_EQ(OsWindowGetLast(), OsWindowGetHandle(&b));
    EXPECT_STREQ(OsWindowGetTitle(&a), "First");
    i32 x, y;
    const PlatConfig* c = PlatConfigGet();
    ASSERT_TRUE(OsWindowGetPosition(OsWindowGetHandle(&a), &x, &y));
    // Centring uses the rounded size 104 by 52, not the requested 101 by 50. A desktop 1024 wide
    // would give (1024 - 104) / 2 = 460.
    EXPECT_EQ(x, (static_cast<i32>(c->desktopWidth) - 104) / 2);
    EXPECT_EQ(y, (static_cast<i32>(c->desktopHeight) - 52) / 2);
    // Wider than the screen: kept at 0.
    OsWindowCenter(OsWindowGetHandle(&b));
    ASSERT_TRUE(OsWindowGetPosition(OsWindowGetHandle(&b), &x, &y));
    EXPECT_EQ(x, 0);
    OsWindowDestroy(&b);
    // The last window does not fall back to an older one: `a` still exists here, yet the result is
    // null.
    EXPECT_EQ(OsWindowGetLast(), nullptr);
    OsWindowDestroy(&a);
}

TEST_F(OsWindowTest, SlotsAreReusedAndClosedWindowsKeepThem) {
    TestWindow a, b, c;
    ASSERT_TRUE(OsWindowCreate(&a, "a", 8, 8, true));
    ASSERT_TRUE(OsWindowCreate(&b, "b", 8, 8, true));
    // Read before the destroy, which overwrites the owner's slot with OS_WINDOW_NO_SLOT.
    const u32 slotA = a.slot;
    OsWindowDestroy(&a);
    EXPECT_EQ(a.slot, OS_WINDOW_NO_SLOT);
    ASSERT_TRUE(OsWindowCreate(&c, "c", 8, 8, true));
    // The freed slot is taken again although `b` still holds a later one.
    EXPECT_EQ(c.slot, slotA);
    // A close destroys the system window only.
    EXPECT_TRUE(OsWindowClose(&b));
    // The second close finds no system window left and reports false.
    EXPECT_FALSE(OsWindowClose(&b));
    EXPECT_EQ(OsWindowGetHandle(&b), nullptr);
    // `b` is closed but not destroyed, so it counts along with `c`.
    EXPECT_EQ(OsWindowGetCount(), 2u);
    OsWindowRedraw(&b);  // no window: nothing painted
    EXPECT_EQ(OsWindowGetPixels(&b), nullptr);
    // An injected close message does the same.
    PlatInjectMessage(OsWindowGetHandle(&c), PLAT_WM_CLOSE, 0, 0);
    // The pump that handles the close still returns 1; the next one returns 0, because only system
    // windows keep it going, not held slots.
    EXPECT_EQ(OsWindowPumpMessage(false), 1u);
    EXPECT_EQ(OsWindowGetHandle(&c), nullptr);
    EXPECT_EQ(OsWindowPumpMessage(false), 0u);  // no window left
    // Both system windows are gone by now, and destroying the owners gives their slots back.
    OsWindowDestroy(&b);
    OsWindowDestroy(&c);
}

TEST_F(OsWindowTest, FontsSizesAndClasses) {
    TestWindow w;
    ASSERT_TRUE(OsWindowCreate(&w, "f", 64, 64, true));
    const i32 heights[] = {-11, 12, -17, -18, -22};
    // Fonts are numbered from 0 in the order they are added, which lets `i` index both the heights
    // and the expected classes.
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(OsWindowAddFont(&w, heights[i], false, false), i);
    struct Case {
        i32 cp, lang;
        u32 classes[5];
    };
    // Only the pair 1, 2 gives classes other than 0. There size 11 is class 1, sizes 12 and 17 are
    // class 2, and 18 and 22 are class 3, so the limits lie between 11 and 12 and between 17 and
    // 18.
    const Case cases[] = {{0, 0, {0, 0, 0, 0, 0}}, {1, 0, {0, 0, 0, 0, 0}}, {0, 2, {0, 0, 0, 0, 0}},
                          {1, 2, {1, 2, 2, 3, 3}}};
    for (const Case& c : cases) {
        // The fonts were added under another locale, so the class has to be worked out when asked
        // for and not stored with the font.
        OsWindowSetLocaleForTest(c.cp, c.lang);
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(OsWindowFontClass(&w, i), c.classes[i]) << c.cp << " " << i;
    }
    // The size is the height without its sign: -11 gives 11 and 12 gives 12.
    EXPECT_EQ(OsWindowFontSize(&w, 0), 11u);
    EXPECT_EQ(OsWindowFontSize(&w, 1), 12u);
    // No font has index 9; the answer is 0 and not a failed check.
    EXPECT_EQ(OsWindowFontSize(&w, 9), 0u);
    OsWindowDestroy(&w);
}

TEST_F(OsWindowTest, TextWorksOnlyWhilePainting) {
    TestWindow w;
    ASSERT_TRUE(OsWindowCreate(&w, "t", 128, 32, true));
    const u32 font = OsWindowAddFont(&w, -15, false, false);
    const u32 bold = OsWindowAddFont(&w, -15, true, false);
    EXPECT_EQ(OsWindowTextWidth(&w, font, "abc"), 0u);  // not painting
    const u32 one = Width(&w, font, "a");
    EXPECT_GT(one, 0u);
    // Each character advances by the same width in this font, and the wrap tests build on that by
    // using `one` as their unit.
    EXPECT_EQ(Width(&w, font, "abcd"), 4 * one);
    EXPECT_GT(Width(&w, bold, "abcd"), 4 * one);
    EXPECT_EQ(Width(&w, 7, "abcd"), 0u);  // invalid font
    // The text is UTF-8 and is measured by characters, so these three bytes are as wide as a
    // single letter.
    EXPECT_EQ(Width(&w, font, "\xE2\x82\xAC"), one);  // one character of three bytes
    // Drawing outside a paint draws nothing but still sets the out pointer.
    const char* text = "hello";
    const char* next = nullptr;
    OsWindowText t = {font, {0, 0, 0}, {0, 0, 128, 32}, 0, text, &next};
    OsWindowDrawText(&w, &t);
    // The pointer comes back at the start of the text: nothing was consumed, so a loop over lines
    // would make no progress outside a paint.
    EXPECT_EQ(next, text);
    OsWindowDestroy(&w);
}

TEST_F(OsWindowTest, WrapCutsAtSpacesOrTheMeasuredLength) {
    TestWindow w;
    ASSERT_TRUE(OsWindowCreate(&w, "w", 200, 40, true));
    const u32 font = OsWindowAddFont(&w, -15, false, false);
    // Rectangle widths are multiples of this, which keeps the table free of the font's real
    // metrics.
    const i32 one = static_cast<i32>(Width(&w, font, "a"));
    struct Case {
        i32 cp, lang;
        const char* text;
        i32 fits;         // rectangle width in characters
        u32 flags;
        u32 drawnChars;   // the line's drawn part
        const char* rest; // where the next line starts
    };
    // In the first case "hello wo" fits; the cut goes back behind the space, so "hello " is drawn
    // and "world again" is left. In the fourth " abc" fits and its only space is at index 0, too
    // early to cut at, so all four characters are drawn and "defg" is left.
    const Case cases[] = {
        {0, 0, "hello world again", 8, 0x10, 6, "world again"},  // back to the space
        {0, 0, "abcdefghijkl", 5, 0x10, 5, "fghijkl"},            // no space: the measured length
        {0, 0, "abcde fgh", 5, 0x10, 5, "fgh"},                   // a space right after the fitting part
        {0, 0, " abcdefg", 4, 0x10, 4, "defg"},                   // not back into the first two characters
        {5, 8, "hello world", 8, 0x10, 8, "rld"},                 // Japanese: any character ends a line
        {2, 1, "hello world", 8, 0x10, 8, "rld"},                 // Korean
        {1, 2, "hello world", 8, 0x10, 6, "world"},               // French keeps spaces
        {0, 0, "ab   \ncd", 20, 0x10, 5, "cd"},                   // past the spaces and one line feed
        {0, 0, "ab\n\ncd", 20, 0, 2, "\ncd"},                     // only one line feed
        {0, 0, "hello world again", 8, 0, 17, ""},                // no wrap: one line, clipped
        {0, 0, "", 8, 0x10, 0, ""},
    };
    for (const Case& c : cases) {
        // Must come before the draw, as the locale in force at that moment decides whether a line
        // may end inside a word.
        OsWindowSetLocaleForTest(c.cp, c.lang);
        // The width is an exact multiple of the character width, so a character that ends right at
        // the edge must count as fitting. The offsets 10 and 5 reveal a line drawn from the
        // bitmap's corner.
        const PlatRect rect = {10, 5, 10 + c.fits * one, 35};
        const char* next = DrawLine(&w, font, rect, c.flags, c.text);
        EXPECT_STREQ(next, c.rest) << c.text;
        const Ink ink = InkOf(&w);
        // An empty or blank line leaves no ink to compare.
        if (c.drawnChars && std::string(c.text, c.drawnChars).find_first_not_of(' ') != std::string::npos) {
            EXPECT_GE(ink.minX, rect.left) << c.text;
            // Ink must end with the drawn part: after "hello " the limit is 10 + 6 * one, so the
            // start of "world" may not show. For the unwrapped line of 17 characters the
            // rectangle's right edge is the lower limit.
            EXPECT_LT(ink.maxX, std::min(rect.left + static_cast<i32>(c.drawnChars) * one, rect.right)) << c.text;
        }
    }
    OsWindowDestroy(&w);
}

TEST_F(OsWindowTest, OutPointerWalksAParagraph) {
    TestWindow w;
    ASSERT_TRUE(OsWindowCreate(&w, "p", 300, 300, true));
    const u32 font = OsWindowAddFont(&w, -15, false, false);
    const std::string text =
        "A line of text longer than its rectangle is cut at a space,\nand a line without one "
        "(Supercalifragilisticexpialidocious) at the measured length; each next line starts where the last ended.";
    const i32 one = static_cast<i32>(Width(&w, font, "a"));
    // Runs from a single character a line, where even short words are cut, up to a width that
    // mostly breaks at spaces.
    for (i32 fits : {1, 3, 12, 40}) {
        const PlatRect rect = {0, 0, fits * one, 20};
        std::string rebuilt;
        const char* line = text.c_str();
        u32 lines = 0;
        // The limit ends the loop if the lines stop advancing; the text has far fewer than 1000
        // characters, so a proper walk does not reach it.
        while (*line && lines < 1000) {
            const char* next = DrawLine(&w, font, rect, 0x10, line);
            ASSERT_GT(next, line);  // always moves on
            // A range holds the drawn characters and also the spaces and line feed skipped after
            // them, so the ranges joined together give the text back.
            rebuilt.append(line, next);
            line = next;
            ++lines;
            // Without clipping to the rectangle a wrapped line may overhang a little: the last
            // column inside is right - 1, and two more are allowed.
            EXPECT_LE(InkOf(&w).maxX, rect.right + 1) << fits;
        }
        EXPECT_EQ(rebuilt, text) << fits;
    }
    OsWindowDestroy(&w);
}

TEST_F(OsWindowTest, AlignmentAndClipping) {
    TestWindow w;
    ASSERT_TRUE(OsWindowCreate(&w, "a", 200, 100, true));
    const u32 font = OsWindowAddFont(&w, -15, false, true);  // underlined: ink spans the whole advance
    const u32 tall = OsWindowAddFont(&w, -40, false, true);
    // 160 wide and 80 high, the numbers the expected offsets are built from.
    const PlatRect rect = {20, 10, 180, 90};
    const i32 width = static_cast<i32>(Width(&w, font, "Hi"));
    DrawLine(&w, font, rect, 0, "Hi");
    // The reference for the table below. Comparing ink with ink cancels the gap between a glyph's
    // origin and its first pixel.
    const Ink left = InkOf(&w);
    struct Case {
        u32 flags;
        i32 dx, dy;
    };
    // The font is 15 high, so bottom alignment moves the text down by 80 - 15 = 65 and vertical
    // centring by 65 / 2 = 32, rounded down.
    const Case cases[] = {
        {OS_WINDOW_TEXT_RIGHT, 160 - width, 0},
        {OS_WINDOW_TEXT_CENTER, (160 - width) / 2, 0},
        {OS_WINDOW_TEXT_BOTTOM, 0, 80 - 15},
        {OS_WINDOW_TEXT_VCENTER, 0, (80 - 15) / 2},
        {OS_WINDOW_TEXT_RIGHT | OS_WINDOW_TEXT_BOTTOM, 160 - width, 80 - 15},
    };
    for (const Case& c : cases) {
        DrawLine(&w, font, rect, c.flags, "Hi");
        const Ink ink = InkOf(&w);
        EXPECT_EQ(ink.minX - left.minX, c.dx) << c.flags;
        EXPECT_EQ(ink.minY - left.minY, c.dy) << c.flags;
    }
    // A font taller than the rectangle stays at the top when centred vertically.
    const PlatRect low = {20, 10, 180, 30};
    DrawLine(&w, tall, low, 0, "Hi");
    const Ink top = InkOf(&w);
    DrawLine(&w, tall, low, OS_WINDOW_TEXT_VCENTER, "Hi");
    EXPECT_EQ(InkOf(&w).minY, top.minY);
    EXPECT_LT(top.maxY, 30);  // clipped to the rectangle without the wrap flag
    // Rectangles reaching outside the bitmap are clipped to it.
    const PlatRect outside[] = {{-500, -500, 700, 700}, {150, 80, 10'000, 10'000}, {-100, 0, -10, 20}};
    for (const PlatRect& r : outside) {
        for (u32 flags : {0u, 0x10u, 0x0Au, 0x05u}) {
            DrawLine(&w, tall, r, flags, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
            const Ink ink = InkOf(&w);
            if (ink.count) {
                EXPECT_GE(ink.minX, 0);
                EXPECT_LT(ink.maxX, 200);
                EXPECT_LT(ink.maxY, 100);
            }
        }
    }
    OsWindowDestroy(&w);
}

TEST_F(OsWindowTest, TextColourIsBlueGreenRed) {
    TestWindow w;
    ASSERT_TRUE(OsWindowCreate(&w, "c", 64, 32, true));
    const u32 font = OsWindowAddFont(&w, -15, true, false);
    w.draw = [&](u8*, u32) {
        // Three different values, so that any swap of the colour bytes shows. The out pointer is
        // null because the next line is not needed.
        OsWindowText t = {font, {10, 20, 30}, {0, 0, 64, 32}, 0, "I", nullptr};
        OsWindowDrawText(&w, &t);
    };
    OsWindowRedraw(&w);
    const Ink ink = InkOf(&w);
    ASSERT_GT(ink.count, 0u);
    // The corner of the box is itself ink only because the glyph is a plain upright shape; a round
    // letter would have the face colour there. 64 is the window width, which rounding leaves
    // alone.
    const u8* p = OsWindowGetPixels(&w) + (ink.minY * 64 + ink.minX) * 3;
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 30);
    OsWindowDestroy(&w);
}

// Has static storage so that the tick source, a lambda without captures, can read it.
u32 s_now = 1000;

TEST_F(OsWindowTest, PumpIdlesTimesAndDeliversInjectedInput) {
    EXPECT_EQ(OsWindowPumpMessage(false), 0u);  // no window
    OsTimeSetTickSource([] { return s_now; });
    TestWindow w;
    ASSERT_TRUE(OsWindowCreate(&w, "p", 64, 64, true));
    // With a window open an empty queue still returns 1, after one call of Idle.
    EXPECT_EQ(OsWindowPumpMessage(false), 1u);
    EXPECT_EQ(w.idles, 1u);
    EXPECT_TRUE(w.events.empty());

    // Set at tick 1000, so the first event is due at 1500: the pump at 1499 delivers nothing and
    // the one at 1500 does.
    OsWindowSetTimer(&w, 500);
    s_now += 499;
    OsWindowPumpMessage(false);
    EXPECT_TRUE(w.events.empty());
    s_now += 1;
    OsWindowPumpMessage(false);
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(w.events.size(), 1u);
    EXPECT_EQ(w.events[0].kind, u32{OS_INPUT_TIMER});
    // A blocking pump waits for the next tick rather than for ever.
    s_now += 500;
    EXPECT_EQ(OsWindowPumpMessage(true), 1u);
    EXPECT_EQ(w.events.size(), 2u);
    OsWindowStopTimer(&w);
    s_now += 5000;
    EXPECT_EQ(OsWindowPumpMessage(true), 1u);  // nothing arrives: returns after its bounded wait
    EXPECT_EQ(w.events.size(), 2u);
    // Drops the timer events so that index 0 below is the key-down.
    w.events.clear();

    // Enter key down and up, then a left click that captures and frees the mouse.
    PlatWindow* h = OsWindowGetHandle(&w);
    PlatInjectKey(h, 0x1C, false, true);
    PlatInjectKey(h, 0x1C, false, false);
    PlatInjectMessage(h, PLAT_WM_LBUTTONDOWN, 1, PlatMakeParam(5, 6));
    for (int i = 0; i < 4; ++i) OsWindowPumpMessage(false);  // the key-down also yields a character
    // Checked between press and release, as the release frees the mouse again.
    EXPECT_EQ(PlatGetCapture(), h);
    PlatInjectMessage(h, PLAT_WM_LBUTTONUP, 0, PlatMakeParam(5, 6));
    for (int i = 0; i < 5; ++i) OsWindowPumpMessage(false);
    EXPECT_EQ(PlatGetCapture(), nullptr);
    std::vector<u32> kinds;
    // Leaves out the character that comes from the key-down, so the list holds just the key and
    // button events in order.
    for (const OsInputRecord& e : w.events)
        if (e.kind != OS_INPUT_CHAR) kinds.push_back(e.kind);
    const std::vector<u32> expected = {OS_INPUT_KEY_DOWN, OS_INPUT_KEY_UP, OS_INPUT_BUTTON_DOWN, OS_INPUT_BUTTON_UP};
    EXPECT_EQ(kinds, expected);
    // The record carries the translated key, not the scan code that was injected.
    EXPECT_EQ(w.events[0].value, u32{OS_KEY_ENTER});
    OsWindowDestroy(&w);
}

TEST_F(OsWindowTest, AltDoesNotOpenAMenu) {
    TestWindow w;
    ASSERT_TRUE(OsWindowCreate(&w, "k", 64, 64, true));
    PlatWindow* h = OsWindowGetHandle(&w);
    // Alt+F: the system character becomes the key-menu command, which the window swallows.
    PlatInjectKey(h, 0x38, false, true);
    PlatInjectKey(h, 0x21, false, true);
    // More pumps than keys, to drain the messages derived from them too; a pump with an empty
    // queue only idles.
    for (int i = 0; i < 6; ++i) OsWindowPumpMessage(false);
    // Sends the command directly as well, so the result does not depend on the key translation; 0
    // means it was handled.
    EXPECT_EQ(PlatSendMessage(h, PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, 'f'), 0u);
    EXPECT_TRUE(PlatIsWindow(h));
    // Lets go of both keys, so Alt is not left held.
    PlatInjectKey(h, 0x21, false, false);
    PlatInjectKey(h, 0x38, false, false);
    for (int i = 0; i < 6; ++i) OsWindowPumpMessage(false);
    OsWindowDestroy(&w);
}

TEST_F(OsWindowTest, MinimiseAndRestore) {
    TestWindow w;
    ASSERT_TRUE(OsWindowCreate(&w, "m", 16, 16, true));
    PlatWindow* h = OsWindowGetHandle(&w);
    EXPECT_FALSE(OsWindowIsMinimized(h));
    OsWindowMinimize(h);
    // A repeated call must keep the window minimised and not toggle it.
    OsWindowMinimize(h);
    EXPECT_TRUE(OsWindowIsMinimized(h));
    OsWindowRestore(h);
    EXPECT_FALSE(OsWindowIsMinimized(h));
    // Minimised again before the close, so the false that follows comes from the window being gone
    // and not from an earlier restore.
    OsWindowMinimize(h);
    OsWindowClose(&w);
    EXPECT_FALSE(OsWindowIsMinimized(h));
    OsWindowMinimize(h);  // a dead handle: nothing
    OsWindowRestore(h);
    EXPECT_FALSE(OsWindowIsMinimized(h));
    OsWindowDestroy(&w);
}

TEST_F(OsWindowTest, PaintIsNotReentrant) {
    TestWindow w;
    ASSERT_TRUE(OsWindowCreate(&w, "r", 16, 16, true));
    u32 draws = 0;
    w.draw = [&](u8*, u32) {
        ++draws;
        // The nested call has to return without drawing; if it painted, the callback would call
        // itself without end.
        OsWindowRedraw(&w);
    };
    OsWindowRedraw(&w);
    EXPECT_EQ(draws, 1u);
    w.draw = nullptr;
    OsWindowDestroy(&w);
}

using OsWindowDeathTest = OsWindowTest;

TEST_F(OsWindowDeathTest, MisuseIsAFailedCheck) {
    // The statement runs in a child process, so its windows do not appear in the count that
    // TearDown checks. It must exit with code 1; the empty pattern accepts any error output. Here
    // a window is destroyed from inside its own paint.
    EXPECT_EXIT(
        {
            TestWindow w;
            OsWindowCreate(&w, "d", 16, 16, true);
            w.draw = [&](u8*, u32) { OsWindowDestroy(&w); };
            OsWindowRedraw(&w);
        },
        testing::ExitedWithCode(1), "");
    // No window owns slot 12345, and painting it is a failed check, unlike a redraw of a closed
    // owner, which does nothing.
    EXPECT_EXIT(OsWindowPaint(12345, false), testing::ExitedWithCode(1), "");
    // An owner that already has a window must be destroyed before it is created again.
    EXPECT_EXIT(
        {
            TestWindow w;
            OsWindowCreate(&w, "d", 16, 16, true);
            OsWindowCreate(&w, "d", 16, 16, true);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
