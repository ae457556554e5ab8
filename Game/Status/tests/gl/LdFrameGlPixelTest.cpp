// The loading screen in pixels: a 256 x 192 loading frame over its map's art, the bar at 40 percent and
// the strip along the bottom edge, drawn by the frame system on the OpenGL executor from art in the
// test's own archive and matched against the golden image beside this test (written with
// QZ_GOLDEN_OUT set, checked by eye). The tracker, the clock and the mission module are the test's.
#include <unistd.h>

#include "Engine/Frame/FrInternal.h"
#include "Game/Status/GmStatusHost.h"
#include "Game/Status/LdFrame.h"
#include "Os/OsSock.h"
#include "Text/ConstSkill.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/gl/UiGlArtFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 LDG_WIDTH = 256, LDG_HEIGHT = 192;
constexpr u32 LDG_PERCENT = 40;

// The art: a sky over ground with a horizon at mid-height, a gold notch at the top-left corner and a
// white rim, so the picture's orientation and its half-texel edges show.
u32 LdgArtTexel(u32 x, u32 y) {
    if (x < 96 && y < 64) return 0xFFE0B030u;
    if (x < 4 || y < 4 || x > 1019 || y > 507) return 0xFFF0F0F0u;
    if (y < 256) return 0xFF3060A0u + ((y / 32) << 8);
    return ((x / 64) + (y / 64)) % 2 ? 0xFF406030u : 0xFF305020u;
}
// The strip: a dark band with a light top line.
u32 LdgStripTexel(u32, u32 y) {
    return y < 3 ? 0xFFD0D0D0u : 0xFF202020u;
}
// The banner's band: transparent but for a thin line, so the art stays in view under it.
u32 LdgBandTexel(u32, u32 y) {
    return y == 32 ? 0x80FFFFFFu : 0x00000000u;
}

// The bar's fill of its second colour (256 x 16, a lit head at its right end) and its frame (32 x 32,
// cut in thirds): the progress control's own files.
constexpr u32 LDG_BAR_FILL = 205420, LDG_BAR_FRAME = 205424;
u32 LdgFillTexel(u32 x, u32 y) {
    if (x >= 180 && x < 186) return 0xFFFFF0A0u;
    return y < 8 ? 0xFFE09020u : 0xFFB06010u;
}
u32 LdgFrameTexel(u32 x, u32 y) {
    return x < 3 || y < 3 || x > 28 || y > 28 ? 0xFFC0C0C0u : 0x00000000u;
}

GmStatusHost g_ldgHost;
u32 g_ldgNow = 100000;
// The tracker's signature: 0, the frame's own start, until the test shows the progress itself in the
// texts' set (the frame system's own steps run in its task's set, which decodes nothing here).
u32 g_ldgSignature = 0;

class LdFrameGlPixelTest : public UiGlArtFixture {
protected:
    LdFrameGlPixelTest() : UiGlArtFixture("ldframegl") {}
    void SetUp() override {
        UiGlArtFixture::SetUp();
        if (IsSkipped()) return;
        LdFrameResetForTest();
        g_ldgSignature = 0;
        g_ldgHost = GmStatusDefaultHost();
        g_ldgHost.nowMs = [] { return g_ldgNow += 250; };
        g_ldgHost.cancelRequests = [] {};
        g_ldgHost.requestManifest = [] {};
        g_ldgHost.trackBegin = [](bool, bool) {};
        g_ldgHost.trackEnd = [] {};
        g_ldgHost.progress = [](u32* signature, u32* percent, u32* state, u32* bytes, u32* rate, u32* outstanding) {
            *signature = g_ldgSignature, *percent = LDG_PERCENT, *state = 0;
            *bytes = 0, *rate = 0, *outstanding = 0xFFFFFFFFu;
        };
        g_ldgHost.serverAddress = [](u8* out) {
            for (u32 i = 0; i < EXE_ADDR_BYTES; ++i) out[i] = 0;
        };
        g_ldgHost.mapLoaded = [] { return false; };
        GmStatusSetHostForTest(&g_ldgHost);
    }
    void TearDown() override {
        GmStatusSetHostForTest(nullptr);
        UiGlArtFixture::TearDown();
    }
};

TEST_F(LdFrameGlPixelTest, TheMapsArtTheBarAtFortyPercentAndTheStripMatchTheGolden) {
    // A map whose row names a loading art other than the first.
    u32 mapId = 0, art = 0;
    for (u32 id = 1; id < 877 && !mapId; ++id) {
        const ConstMission* row = ConstMissionFind(id);
        if (row && row->regionId > 0 && row->regionId < LD_ART_COUNT) mapId = id, art = row->regionId;
    }
    ASSERT_NE(mapId, 0u);
    WriteArt(LdLoadingArtFileId(art), 1024, 512, LdgArtTexel);
    WriteArt(UI_ART_LOADING_STRIP, 8, 32, LdgStripTexel);
    WriteArt(UI_ART_LOADING_BAND, 256, 64, LdgBandTexel);
    WriteArt(LDG_BAR_FILL, 256, 16, LdgFillTexel);
    WriteArt(LDG_BAR_FRAME, 32, 32, LdgFrameTexel);
    // The status lines decode their texts in the texts' set.
    PropSetCurrent(m_set);
    LdFrameCreateParam param = {mapId, 0, 0};
    const u32 frame = FrameCreate(parent, 0, 0, LdFrameProc, reinterpret_cast<uptr>(&param), nullptr);
    const float pos[2] = {0, 0}, size[2] = {LDG_WIDTH, LDG_HEIGHT};
    FrameSetRect(frame, pos, size);
    g_ldgSignature = 1;
    const float step[2] = {0.016f, 0.016f};
    FrameDeliver(&FrameFromId(frame)->msg, FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(step), 0);
    // The art loads in the background; the materials wait for their textures.
    for (int i = 0; i < 60; ++i) {
        Step();
        usleep(10000);
    }
    Dx9TestFrame::MatchGolden(Shot(0, 0, LDG_WIDTH, LDG_HEIGHT), LDG_WIDTH, LDG_HEIGHT, "LdFrameFortyPercent.png",
                              "Game/Status/tests/gl");
    FrameDestroy(frame);
    Step();
}

}  // namespace
