// The skill image in pixels: three 56 x 56 images of one icon in its border (plain, dimmed, and
// under a recharge clock a quarter run), drawn by the frame system on the OpenGL executor from art
// in the test's own archive and matched against the golden image beside this test (written with
// QZ_GOLDEN_OUT set, checked by eye).
#include <unistd.h>

#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/GmSkill.h"
#include "Ui/UiApi.h"
#include "Ui/tests/gl/UiGlArtFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 SIDE = 56, GAP = 8;

// The icon: warm diagonal bands with a white disc in the middle.
u32 IconTexel(u32 x, u32 y) {
    const int dx = int(x) - 32, dy = int(y) - 32;
    if (dx * dx + dy * dy < 100) return 0xFFFFFFFFu;
    return ((x + y) / 8) % 2 ? 0xFFE08020u : 0xFF2060C0u;
}
// The border atlas: every cell a frame of 5 texels, opaque gold, transparent inside.
u32 BorderTexel(u32 x, u32 y) {
    const u32 cx = x % 56, cy = y % 56;
    const bool rim = cx < 5 || cy < 5 || cx > 50 || cy > 50;
    return rim ? 0xFFD0B040u : 0x00000000u;
}
u32 GreyTexel(u32, u32) {
    return 0xFF808080u;
}

class GmSkImageGlPixelTest : public UiGlArtFixture {
protected:
    GmSkImageGlPixelTest() : UiGlArtFixture("gmskimagegl") {}
    u32 Image(u32 index) {
        const u32 f = FrameCreate(parent, 0, 0, GmCtlSkImageProc, 0, nullptr);
        const float pos[2] = {float(index * (SIDE + GAP)), 0}, size[2] = {SIDE, SIDE};
        FrameSetRect(f, pos, size);
        FrameSendMsg(f, CTL_SKIMAGE_SET_SKILL, 1, 0);
        return f;
    }
};

TEST_F(GmSkImageGlPixelTest, PlainDimmedAndRechargingMatchTheGolden) {
    WriteArt(UiGetSkillImageFile(1), 64, 64, IconTexel);
    WriteArt(GM_SKIMAGE_BORDER_ATLAS, 256, 256, BorderTexel);
    WriteArt(GM_SKIMAGE_DEFAULT_ICON, 64, 64, GreyTexel);
    const u32 plain = Image(0), dimmed = Image(1), recharging = Image(2);
    FrameSendMsg(dimmed, CTL_SKIMAGE_SET_DIMMED, 1, 0);
    // Elapsed a quarter of the total.
    const GmCtlSkTimes pair = {3, 4};
    FrameSendMsg(recharging, CTL_SKIMAGE_SET_RECHARGE, reinterpret_cast<uptr>(&pair), 0);
    // The art loads in the background; the materials wait for their textures.
    for (int i = 0; i < 60; ++i) {
        Step();
        usleep(10000);
    }
    const u32 width = 3 * SIDE + 2 * GAP;
    Dx9TestFrame::MatchGolden(Shot(0, 0, width, SIDE), width, SIDE, "GmSkImageThree.png",
                              "Game/Skill/tests/gl");
    for (u32 f : {plain, dimmed, recharging}) FrameDestroy(f);
    Step();
}

}  // namespace
