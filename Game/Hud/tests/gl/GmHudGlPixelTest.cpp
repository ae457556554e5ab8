// The cinematic overlay in pixels: a colour fade under the two letterbox bars of a 160 x 120 view,
// drawn by the frame system on the OpenGL executor and matched against the golden image beside this
// test (written with QZ_GOLDEN_OUT set, checked by eye).
#include "Client/Cinematic/CiCliApi.h"
#include "Engine/Controls/tests/gl/CtlGlFixture.h"
#include "Game/Hud/GmHud.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 GMHG_WIDTH = 160, GMHG_HEIGHT = 120;

class GmHudGlPixelTest : public CtlGlFixture {
protected:
    void SetUp() override {
        m_host = GmHudDefaultHost();
        m_host.toolAccess = [] { return false; };
        GmHudSetHostForTest(&m_host);
        CtlGlFixture::SetUp();
    }
    void TearDown() override {
        CtlGlFixture::TearDown();
        GmHudSetHostForTest(nullptr);
    }
    GmHudHost m_host{};
};

TEST_F(GmHudGlPixelTest, BarsOverAColourFadeMatchTheGolden) {
    const u32 f = FrameCreate(parent, 0, 0, GmCinematicEffectsProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {GMHG_WIDTH, GMHG_HEIGHT};
    FrameSetRect(f, pos, size);
    const CiUiFadeTo fade = {0, 0xFFC04020u, 7};
    FrameBroadcast(CI_UI_FADE_TO, reinterpret_cast<uptr>(&fade), 0);
    const u32 on = 1;
    FrameBroadcast(0x10000078, reinterpret_cast<uptr>(&on), 0);
    for (int i = 0; i < 4; ++i) Step();
    // Bars of (120 - 160 x 0.5405405) / 2 = 16.76 each.
    Dx9TestFrame::MatchGolden(Shot(0, 0, GMHG_WIDTH, GMHG_HEIGHT), GMHG_WIDTH, GMHG_HEIGHT, "GmCinematicBars.png",
                              "Game/Hud/tests/gl");
    FrameDestroy(f);
    Step();
}

}  // namespace
