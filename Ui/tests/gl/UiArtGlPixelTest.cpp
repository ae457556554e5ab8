// The shell's art reaches pixels: the three window buttons (the middle one held down) and a panel,
// drawn by the frame system on the OpenGL executor from art in the test's own archive and matched
// against the golden image beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <unistd.h>

#include <algorithm>
#include <string>

#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Controls/tests/gl/CtlGlFixture.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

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

class UiArtGlPixelTest : public CtlGlFixture {
protected:
    void SetUp() override {
        CtlGlFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(m_archive.Open(m_dir.path));
    }
    void TearDown() override {
        m_archive.Close();
        CtlGlFixture::TearDown();
    }
    // The image goes through a file (the writer's only way out) and into the archive under `id`.
    void WriteArt(u32 id, u32 width, u32 height, u32 (*texel)(u32, u32)) {
        const std::string path = ExeTestDataDir() + "/" + std::to_string(id) + ".dds";
        const std::u16string wide(path.begin(), path.end());
        const ImgSize size{width, height};
        void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
        u32* texels = static_cast<u32*>(ImgLevels(image)[0]);
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x) texels[y * width + x] = texel(x, y);
        ASSERT_EQ(GrImageSaveFile(wide.c_str(), ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, size, 1), 1u);
        GrImageFree(image);
        // The file layer writes in the background: wait until the file reads whole.
        HFile file = FileOpen(wide.c_str(), FILE_READ, nullptr);
        ASSERT_NE(file, nullptr);
        while (!FileIsReady(file)) usleep(1000);
        u32 length = 0;
        const u8* data = static_cast<const u8*>(FileReadData(file, &length));
        EXPECT_TRUE(m_archive.Write(id, data, length));
        FileFreeData(file, data);
        HandleClose(file);
    }

    OsTestFolder m_dir{"uiartgl"};
    AvTestArchive m_archive;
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
