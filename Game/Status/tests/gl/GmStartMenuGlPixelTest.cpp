// The open start menu in pixels: the start button in the lower left of the screen, pressed once, its
// menu above it over the list's background with each row's icon cell from the sheet; the top five
// rows cut out and matched against the golden beside this test (written with QZ_GOLDEN_OUT set,
// checked by eye). A bare frame system reads as an outpost with nobody observing and no scores, and
// the fixture's strings hold no titles: the rows show their art only.
#include <unistd.h>

#include <cmath>

#include "Game/Status/GmStartMenu.h"
#include "Ui/tests/gl/UiGlArtFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 SM_LIST_ART = 143778, SM_BUTTON_ART = 143780, SM_ICON_ART = 143781;
constexpr float SM_BUTTON_X = 40, SM_BUTTON_Y = 40;

// The list's background: slate with a bright rim and a gold notch in the art's top-left corner, so
// that a mirrored corner would show.
u32 SmListTexel(u32 x, u32 y) {
    if (x < 12 && y < 12) return 0xFFE0B030u;
    if (x < 3 || y < 3 || x > 124 || y > 124) return 0xFFA0B0C8u;
    return 0xFF30384Au;
}
// The icon sheet: 24 x 24 cells, ten to a row; each entry's four cells share a hue, the first cell
// of each four with a light square in its middle.
u32 SmIconTexel(u32 x, u32 y) {
    const u32 cx = x / 24, cy = y / 24;
    if (cx >= 10 || cy >= 10) return 0;
    const u32 cell = cy * 10 + cx;
    static const u32 hues[6] = {0xFFD04040u, 0xFF40B040u, 0xFF4060D0u, 0xFFD0B040u, 0xFFB040C0u, 0xFF40C0C0u};
    const u32 lx = x % 24, ly = y % 24;
    if (lx < 2 || ly < 2 || lx > 21 || ly > 21) return 0xFF101010u;
    if (cell % 4 == 0 && lx >= 8 && lx < 16 && ly >= 8 && ly < 16) return 0xFFF0F0F0u;
    return hues[(cell / 4) % 6];
}
// The button's four 128 x 27 cells, stacked: grey, green, blue, red.
u32 SmButtonTexel(u32 x, u32 y) {
    static const u32 cells[4] = {0xFF707070u, 0xFF308030u, 0xFF303080u, 0xFF803030u};
    if (y >= 108) return 0;
    return (x < 2 || y % 27 < 2) ? 0xFFE0E0E0u : cells[y / 27];
}

class GmStartMenuGlPixelTest : public UiGlArtFixture {
protected:
    GmStartMenuGlPixelTest() : UiGlArtFixture("gmstartmenugl") {}
};

TEST_F(GmStartMenuGlPixelTest, TheOpenMenuWithItsTopFiveRowsMatchesTheGolden) {
    WriteArt(SM_LIST_ART, 128, 128, SmListTexel);
    WriteArt(SM_ICON_ART, 256, 256, SmIconTexel);
    WriteArt(SM_BUTTON_ART, 128, 128, SmButtonTexel);
    const u32 button = FrameCreate(parent, 0, 109, GmStartMenuButtonProc, 0, u"StartMenuBar");
    const float pos[2] = {SM_BUTTON_X, SM_BUTTON_Y}, size[2] = {84, 21};
    FrameSetRect(button, pos, size);
    Step();
    // A press of the left button on the button opens the menu.
    const FrameMouseMsg press = {0, 0, 30, 3, 1, 1, 0};
    FrameDeliver(&FrameFromId(button)->msg, FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uptr>(&press), 0);
    const u32 menu = FrameGetChild(button, 0);
    ASSERT_NE(menu, 0u);
    // The art loads in the background.
    for (int i = 0; i < 60; ++i) {
        Step();
        usleep(10000);
    }
    // From the menu's top down to the bottom of its fifth row (3, 12, 6, a divider, 16, 14).
    float mpos[2] = {0, 0}, msize[2] = {0, 0}, rpos[2] = {0, 0}, rsize[2] = {0, 0};
    FrameGetGeometry(menu, mpos, msize, nullptr, nullptr);
    const u32 fifth = FrameGetChild(menu, 14);
    ASSERT_NE(fifth, 0u);
    FrameGetGeometry(fifth, rpos, rsize, nullptr, nullptr);
    float menuCorner[2] = {0, 0}, rowCorner[2] = {0, 0};
    FrameMapPoint(menuCorner, button, mpos, 0);
    FrameMapPoint(rowCorner, menu, rpos, 0);
    const u32 x = u32(std::lround(menuCorner[0]));
    const u32 bottom = u32(std::lround(rowCorner[1]));
    const u32 width = u32(std::lround(msize[0]));
    const u32 height = u32(std::lround(menuCorner[1] + msize[1])) - bottom;
    ASSERT_GT(width, 0u);
    ASSERT_GT(height, 0u);
    Dx9TestFrame::MatchGolden(Shot(x, bottom, width, height), width, height, "GmStartMenuTopFiveRows.png",
                              "Game/Status/tests/gl");
    FrameDestroy(button);
    Step();
}

}  // namespace
