// A creation appearance picker reaches pixels: ten face choices on their grid, the active picker's
// background, the label backdrop and the selection frame on the fourth head, drawn by the frame system
// on the OpenGL executor from art in the test's own archive and matched against the golden image beside
// this test (written with QZ_GOLDEN_OUT set, checked by eye). The heads themselves draw nothing yet.
#include <algorithm>

#include "Ui/CharCreate/CharCreate.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/gl/UiGlArtFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 CRPIX_FACES = 10;

// The picker's background: a pale rim and a slate field, cut in thirds.
u32 CrPixBackgroundTexel(u32 x, u32 y) {
    const u32 edge = std::min(std::min(x, 127 - x), std::min(y, 127 - y));
    return edge < 6 ? 0xFFB0C0D0u : 0xFF384858u;
}
// The frame around a head: a green ring with a see-through middle.
u32 CrPixHeadFrameTexel(u32 x, u32 y) {
    const u32 edge = std::min(std::min(x, 63 - x), std::min(y, 63 - y));
    return edge < 4 ? 0xFF40B060u : 0x00000000u;
}
// The label backdrop: a warm band.
u32 CrPixBackdropTexel(u32, u32 y) {
    return y < 8 || y > 55 ? 0x00000000u : 0xFFA06030u;
}
// The selection frame's art: gold stripes across its rows.
u32 CrPixSelectionTexel(u32 x, u32) {
    return (x / 8) % 2 ? 0xFFF0D040u : 0xFF806020u;
}

const CrServices kCrPixServices = {
    [](u32, u32) {},
    [](u32, u32) {},
    [](const char16_t*, u32, u32) {},
    [] { return 0u; },
    [] { return 0u; },
    [](u32) { return false; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32, u32, u32) { return CRPIX_FACES; },
};

class CrPickPixelTest : public UiGlArtFixture {
protected:
    CrPickPixelTest() : UiGlArtFixture("crpickgl") {}
    void TearDown() override {
        CrSetServicesForTest(nullptr);
        UiGlArtFixture::TearDown();
    }
};

TEST_F(CrPickPixelTest, TenChoicePickerMatchesTheGolden) {
    WriteArt(UI_ART_CR_PICK_BACKGROUND, 128, 128, CrPixBackgroundTexel);
    WriteArt(UI_ART_CR_HEAD_FRAME, 64, 64, CrPixHeadFrameTexel);
    WriteArt(UI_ART_CR_LABEL_BACKDROP, 256, 64, CrPixBackdropTexel);
    WriteArt(UI_ANIMSEL_TEXTURE, 64, 64, CrPixSelectionTexel);
    CrSetServicesForTest(&kCrPixServices);
    Move(1000, 740);  // the pointer away from the heads
    static CrContext c;
    c = {};
    c.profession = 1;
    c.step = CR_STEP_APPEARANCE;
    c.pendingProfession = CR_PROFESSION_NONE;
    CrSetAppearanceField(&c, CR_FIELD_FACE, 3);
    const CrPickParam param = {&c, CR_FIELD_FACE, 4};
    float size[2];
    CrPickSize(CrPickChoiceCount(&c, CR_FIELD_FACE), size);
    ASSERT_EQ(size[0], 308.0f);
    ASSERT_EQ(size[1], 246.0f);
    const u32 picker = Make(CrAppearancePickProc, reinterpret_cast<uptr>(&param), 256, 100, 100, size[0], size[1]);
    // The window announces the step on entering it; the form would place the label over the grid.
    FrameBroadcast(CR_MSG_STEP_CHANGED, 0, 0);
    const float labelAt[2] = {12, 218}, labelSize[2] = {150, 22};
    FrameSetRect(FrameGetChild(picker, CR_PICK_LABEL), labelAt, labelSize);
    FrameSendMsg(picker, CR_PICK_SET_ACTIVE, 1, 0);
    // The fades and the selected head's growth run their course.
    for (int i = 0; i < 90; ++i) Step();
    Dx9TestFrame::MatchGolden(Shot(100, 100, 308, 246), 308, 246, "CrAppearancePickTen.png", "Ui/tests/gl");
}

}  // namespace
