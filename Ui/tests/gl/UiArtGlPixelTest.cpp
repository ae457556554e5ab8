// The shell's art reaches pixels: the three window buttons (the middle one held down) and a panel,
// drawn by the frame system on the OpenGL executor from art in the test's own archive and matched
// against the golden image beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <unistd.h>

#include <algorithm>
#include <string>

#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/gl/UiGlArtFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Six 21 x 21 cells in a row: exit red, restore green, minimise blue, each idle (light rim) then
// pressed (darker, no rim).
u32 ButtonTexel(u32 x, u32 y) {
    static const u32 FACES[3] = {0xFFC04030u, 0xFF40A040u, 0xFF4060D0u};
    const u32 cell = x / 21;
    if (cell >= 6 || y >= 21) return 0;
    const u32 cx = x % 21, edge = std::min(std::min(cx, 20 - cx), std::min(y, 20 - y));
    const u32 face = FACES[cell / 2];
    if (cell % 2) return 0xFF000000u | ((face >> 1) & 0x7F7F7Fu);
    return edge < 2 ? 0xFFF0F0F0u : face;
}
// The panel: a gold rim, a dark frame and a slate field, 128 texels cut in thirds.
u32 PanelTexel(u32 x, u32 y) {
    const u32 edge = std::min(std::min(x, 127 - x), std::min(y, 127 - y));
    return edge < 4 ? 0xFFD0A040u : edge < 20 ? 0xFF303848u : 0xFF506478u;
}

class UiArtGlPixelTest : public UiGlArtFixture {
protected:
    UiArtGlPixelTest() : UiGlArtFixture("uiartgl") {}
};

TEST_F(UiArtGlPixelTest, WindowButtonsAndAPanelMatchTheGolden) {
    WriteArt(UI_ART_WINDOW_BUTTONS, 128, 32, ButtonTexel);
    WriteArt(UI_ART_PANEL, 128, 128, PanelTexel);
    const u32 styles[3] = {0x8000, 0x8000 | UI_ART_BTN_RESTORE, 0x8000 | UI_ART_BTN_MINIMISE};
    for (u32 i = 0; i < 3; ++i) Make(UiArtWindowButtonProc, 0, styles[i], 20 + 25.0f * float(i), 70, 21, 21);
    Make(UiArtPanelProc, 0, 0, 120, 20, 140, 90);
    // The restore button held. The fixture's input flips y by its 1024-pixel client, this screen is
    // 768 high.
    const float pressY = 80 + 1024 - SCREEN_HEIGHT;
    Down(20 + 25 + 10, pressY);
    for (int i = 0; i < 4; ++i) Step();
    Dx9TestFrame::MatchGolden(Shot(0, 0, 280, 128), 280, 128, "UiArtWindowButtonsPanel.png", "Ui/tests/gl");
    Up(20 + 25 + 10, pressY);
}

}  // namespace
