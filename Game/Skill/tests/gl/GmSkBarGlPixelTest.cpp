// The skill bar in pixels: a 400 x 50 HUD bar made outside combat over its unlocked background, two
// slots filled and the second of them recharging (three quarters of its time left when the bar is
// made; the clock runs on through the frames the art takes to load), drawn by the frame
// system on the OpenGL executor from art in the test's own archive and matched against the golden
// image beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <unistd.h>

#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/GmSkBar.h"
#include "Game/Skill/GmSkill.h"
#include "Text/ConstSkill.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/gl/UiGlArtFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 SKB_AGENT = 50;
constexpr u32 SKB_WIDTH = 400, SKB_HEIGHT = 50;
// The unlocked wide record's margins: left 16, bottom 11, right 16, top 7.
constexpr u32 SKB_LEFT = 16, SKB_BOTTOM = 11, SKB_SHOT_W = SKB_WIDTH + 32, SKB_SHOT_H = SKB_HEIGHT + 18;

// Two skills of the table that recharge, the first in slot 1, the second in slot 5.
u32 g_skbSkills[2];
constexpr u32 SKB_SLOTS[2] = {1, 5};

// The background: dark slate, a bright rim two texels wide, and a gold notch at the art's top-left
// corner, so that the grown edges and the corners show where each third of the art went.
u32 SkbBackgroundTexel(u32 x, u32 y) {
    if (x < 8 && y < 8) return 0xFFE0B030u;
    if (x < 2 || y < 2 || x > 61 || y > 61) return 0xFFA0B0C8u;
    return 0xFF30384Au;
}
// The icons: diagonal bands, warm for the first skill and cool for the second.
u32 SkbWarmTexel(u32 x, u32 y) {
    return ((x + y) / 8) % 2 ? 0xFFE08020u : 0xFF802010u;
}
u32 SkbCoolTexel(u32 x, u32 y) {
    return ((x + 64 - y) / 8) % 2 ? 0xFF20A0E0u : 0xFF104080u;
}
// The border atlas: every cell a frame of 4 texels, opaque silver, transparent inside.
u32 SkbBorderTexel(u32 x, u32 y) {
    const u32 cx = x % 56, cy = y % 56;
    return cx < 4 || cy < 4 || cx > 51 || cy > 51 ? 0xFFC0C0C0u : 0x00000000u;
}
u32 SkbGreyTexel(u32, u32) {
    return 0xFF808080u;
}

class GmSkBarGlPixelTest : public UiGlArtFixture {
protected:
    GmSkBarGlPixelTest() : UiGlArtFixture("gmskbargl") {}
    void SetUp() override {
        UiGlArtFixture::SetUp();
        if (IsSkipped()) return;
        u32 found = 0;
        for (u32 id = 1; id < CONST_SKILL_COUNT && found < 2; ++id) {
            const ConstSkill* s = ConstSkillGet(id);
            if (s->recharge >= 20 && s->recharge <= 60) g_skbSkills[found++] = id;
        }
        ASSERT_EQ(found, 2u);
        // The game's own reads, but for the bar's slots and the second skill's recharge.
        GmSkSetWorldForTest(nullptr);
        GmSkWorld world = GmSkWorldNow();
        world.slot = [](u32 agent, u32 slot, u32* skill, u32* copy) {
            *skill = 0;
            *copy = 0;
            for (u32 i = 0; i < 2; ++i)
                if (agent == SKB_AGENT && slot == SKB_SLOTS[i]) *skill = g_skbSkills[i];
        };
        world.rechargeLeft = [](u32 agent, u32 slot) {
            if (agent != SKB_AGENT || slot != SKB_SLOTS[1]) return 0u;
            return ConstSkillGet(g_skbSkills[1])->recharge * 750;  // three quarters of it left
        };
        GmSkSetWorldForTest(&world);
    }
    void TearDown() override {
        GmSkSetWorldForTest(nullptr);
        UiGlArtFixture::TearDown();
    }
};

TEST_F(GmSkBarGlPixelTest, TwoFilledSlotsOneRechargingOverTheBackgroundMatchTheGolden) {
    WriteArt(UI_ART_SKILL_BAR_BACKGROUNDS[2], 64, 64, SkbBackgroundTexel);
    WriteArt(UiGetSkillImageFile(g_skbSkills[0]), 64, 64, SkbWarmTexel);
    WriteArt(UiGetSkillImageFile(g_skbSkills[1]), 64, 64, SkbCoolTexel);
    WriteArt(GM_SKIMAGE_BORDER_ATLAS, 256, 256, SkbBorderTexel);
    WriteArt(GM_SKIMAGE_DEFAULT_ICON, 64, 64, SkbGreyTexel);
    // The HUD's bar outside combat; its centre lies in the lower half of the screen: orientation 0.
    const u32 bar = FrameCreate(parent, 0x3800, 0, GmSkBarProc, 0, nullptr);
    const float pos[2] = {SKB_LEFT, SKB_BOTTOM}, size[2] = {SKB_WIDTH, SKB_HEIGHT};
    FrameSetRect(bar, pos, size);
    FrameSendMsg(bar, GM_SKBAR_SET_AGENT, SKB_AGENT, 0);
    // The art loads in the background; the materials wait for their textures.
    for (int i = 0; i < 60; ++i) {
        Step();
        usleep(10000);
    }
    Dx9TestFrame::MatchGolden(Shot(0, 0, SKB_SHOT_W, SKB_SHOT_H), SKB_SHOT_W, SKB_SHOT_H, "GmSkBarTwoFilled.png",
                              "Game/Skill/tests/gl");
    FrameDestroy(bar);
    Step();
}

}  // namespace
