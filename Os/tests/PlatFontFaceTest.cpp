// FreeType faces of the plain windows: the face map, the system's heights, widths and wraps with
// the pinned DejaVu font, and the fall-back to the built-in font.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "Os/OsWindow.h"
#include "Os/Platform/Font/PlatFont.h"
#include "Os/tests/OsTestDir.h"

namespace {

// Pixel widths of "Hello, world" at an em of 12. They hold for the pinned font and must be
// measured again when it changes. The mono value can be checked by hand: 12 characters of 7 pixels
// make 84.
constexpr u32 PINNED_SANS = 70, PINNED_BOLD = 81, PINNED_MONO = 84;

// The size and style handed over stay the same for every face, even for the -13 face of the window
// test, so the tests count on the face alone to decide the width.
u32 Width(const PlatFontFace* face, const char* text) {
    PlatFont f{12, false, false, face};
    return PlatFontTextWidth(&f, text, static_cast<u32>(std::strlen(text)));
}

TEST(PlatFontFaceTest, FaceNamesMapToTwoFamilies) {
    EXPECT_EQ(PlatFontFamilyOf("Courier New"), PLAT_FONT_MONO);
    EXPECT_EQ(PlatFontFamilyOf("MS Shell Dlg"), PLAT_FONT_SANS);
    EXPECT_EQ(PlatFontFamilyOf("Verdana"), PLAT_FONT_SANS);
    // A null name is allowed and gets the sans family, like the names that ask for nothing
    // monospaced.
    EXPECT_EQ(PlatFontFamilyOf(nullptr), PLAT_FONT_SANS);
}

TEST(PlatFontFaceTest, NegativeHeightIsTheEmPositiveTheCell) {
    const PlatFontFace* em = PlatFontOpenFace(PLAT_FONT_SANS, -20, false);
    const PlatFontFace* cell = PlatFontOpenFace(PLAT_FONT_SANS, 20, false);
    ASSERT_TRUE(em && cell);
    // The design's cell is taller than its em: the em-sized face has the larger cell.
    EXPECT_GT(PlatFontCellHeight(em), 20u);
    // One pixel either way is accepted, so 19, 20 and 21 all pass for a requested cell of 20.
    EXPECT_NEAR(static_cast<int>(PlatFontCellHeight(cell)), 20, 1);
    EXPECT_LT(PlatFontAscent(cell), PlatFontCellHeight(cell));
    // Opened once and kept.
    EXPECT_EQ(PlatFontOpenFace(PLAT_FONT_SANS, -20, false), em);
}

TEST(PlatFontFaceTest, PinnedWidthsOfTheDejaVuFaces) {
    const PlatFontFace* sans = PlatFontOpenFace(PLAT_FONT_SANS, -12, false);
    const PlatFontFace* bold = PlatFontOpenFace(PLAT_FONT_SANS, -12, true);
    const PlatFontFace* mono = PlatFontOpenFace(PLAT_FONT_MONO, -12, false);
    ASSERT_TRUE(sans && bold && mono);
    EXPECT_EQ(Width(sans, "Hello, world"), PINNED_SANS);
    EXPECT_EQ(Width(bold, "Hello, world"), PINNED_BOLD);
    EXPECT_EQ(Width(mono, "Hello, world"), PINNED_MONO);
    // In a fixed-width face narrow and wide letters advance alike; the sans check below shows that
    // the two families really are different faces.
    EXPECT_EQ(Width(mono, "iiii"), Width(mono, "WWWW"));
    EXPECT_LT(Width(sans, "iiii"), Width(sans, "WWWW"));
    // Control characters take no room.
    EXPECT_EQ(Width(sans, "a\tb\x01"), Width(sans, "ab"));
}

TEST(PlatFontFaceTest, MissingFontFileKeepsTheBuiltInFont) {
    OsTestFolder empty("nofont");
    PlatFontSetDirForTest(empty.path.c_str());
    // Opened faces are kept, so this needs a height that no other test here uses: one opened
    // before could be answered without looking into the empty folder.
    EXPECT_EQ(PlatFontOpenFace(PLAT_FONT_SANS, -31, false), nullptr);
    // The folder setting outlives this test, and the window test below needs the pinned font
    // again.
    PlatFontSetDirForTest(nullptr);
}

// Text can be measured and drawn while the window draws itself, so a test puts its calls into this
// closure and triggers them with a redraw.
struct FaceWindow : OsWindow {
    std::function<void()> draw;
    void Draw(u8*, u32) override {
        // The window may be drawn before a test has set the closure, and calling an empty
        // std::function throws.
        if (draw) draw();
    }
};

// Ink bounds of what differs from the face colour.
PlatRect InkOf(OsWindow* w) {
    // The bounds start inside out, so the first ink pixel replaces all four. Without ink they stay
    // as they are here.
    PlatRect r = {1 << 30, 1 << 30, -1, -1};
    const u8* p = OsWindowGetPixels(w);
    const u32 width = OsWindowGetWidth(w), height = OsWindowGetHeight(w);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            // Rows follow each other without padding, with three bytes to a pixel and blue first.
            const u8* px = p + (y * width + x) * 3;
            if (px[0] == OS_WINDOW_FACE_COLOR.blue && px[1] == OS_WINDOW_FACE_COLOR.green &&
                px[2] == OS_WINDOW_FACE_COLOR.red)
                continue;
            // Right and bottom are exclusive: ink in column 109 gives a right edge of 110, which
            // still fits a rectangle that ends at 110.
            r.left = std::min<i32>(r.left, x), r.right = std::max<i32>(r.right, x + 1);
            r.top = std::min<i32>(r.top, y), r.bottom = std::max<i32>(r.bottom, y + 1);
        }
    return r;
}

TEST(PlatFontFaceTest, WindowTextWrapsAtSpacesAndStaysInItsRectangle) {
    // This and the locale setting belong to the process and not to the window, so the end of the
    // test has to set both back to -1.
    OsWindowUseFacesForTest(1);
    OsWindowSetLocaleForTest(0, 0);
    FaceWindow w;
    ASSERT_TRUE(OsWindowCreate(&w, "faces", 200, 80, false));
    const u32 font = OsWindowAddFont(&w, -13, false, false);
    u32 width = 0;
    const char* next = nullptr;
    const char* text = "Connecting to the servers takes a while";
    // The results leave the closure through locals captured by reference; they are filled in by
    // the time OsWindowRedraw returns.
    w.draw = [&] {
        width = OsWindowTextWidth(&w, font, "Connecting");
        // The rectangle is 100 pixels wide, too narrow for the whole sentence, so the drawing has
        // to break it and leave in next the place where the rest begins.
        OsWindowText t{font, {0, 0, 0}, {10, 10, 110, 40}, OS_WINDOW_TEXT_WRAP, text, &next};
        OsWindowDrawText(&w, &t);
    };
    OsWindowRedraw(&w);
    EXPECT_EQ(width, Width(PlatFontOpenFace(PLAT_FONT_SANS, -13, false), "Connecting"));
    ASSERT_NE(next, nullptr);
    // The first line ends at a space, and the rest starts at a word.
    const std::string first(text, next);
    EXPECT_EQ(first.back(), ' ');
    EXPECT_NE(*next, ' ');
    const PlatRect ink = InkOf(&w);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 110);
    EXPECT_GE(ink.top, 10);
    OsWindowDestroy(&w);
    OsWindowUseFacesForTest(-1);
    OsWindowSetLocaleForTest(-1, -1);
}

}  // namespace
