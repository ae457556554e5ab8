// The world map frame reaches pixels: a 256 x 192 frame over the small test world (zoomed in, wholly
// explored, its 512 x 512 tiles drawn), with two location tags and the player marker, drawn by the
// frame system on the OpenGL executor and matched against the golden beside this test (written with
// QZ_GOLDEN_OUT set, checked by eye).
#include <algorithm>
#include <vector>

#include "Engine/Gr/GrTexture.h"
#include "Game/Map/tests/GmMapWorldFake.h"
#include "Game/View/GmApi.h"
#include "Game/View/GmContext.h"
#include "Text/ConstWorld.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/gl/UiGlArtFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 kMwoWorld = 1;  // 1250 x 1250 units: opens zoomed in

// Tiles (the renderer takes only 512 x 512 ones): sea-green squares of 64 texels with a dark line
// between them.
u32 MwoTileTexel(u32 x, u32 y) { return x % 64 < 2 || y % 64 < 2 ? 0xFF204030u : 0xFF50906Cu; }
u32 MwoDetailTexel(u32, u32) { return 0xFF182818u; }
u32 MwoBaseTexel(u32, u32) { return 0xFF806040u; }
u32 MwoOpaque(u32, u32) { return 0xFFFFFFFFu; }
u32 MwoClear(u32, u32) { return 0; }
// Tag art: every list's cells as orange discs on a clear ground, so each tag reads as a dot.
u32 MwoTagTexel(u32 x, u32 y) {
    const int dx = int(x % 32) - 16, dy = int(y % 32) - 16;
    return dx * dx + dy * dy < 100 ? 0xFFF08020u : 0;
}
// The player marker: a white wedge pointing up the texture.
u32 MwoMarkerTexel(u32 x, u32 y) {
    const int dx = int(x) - 16;
    return y > 2 && y < 28 && std::abs(dx) * 2 < int(y) - 2 ? 0xFFFFFFFFu : 0;
}

class GmMapWorldGlPixelTest : public UiGlArtFixture {
protected:
    GmMapWorldGlPixelTest() : UiGlArtFixture("mapworldgl") {}
    void SetUp() override {
        UiGlArtFixture::SetUp();
        if (IsSkipped()) return;
        g_gmWorld = &m_world;
        m_host = GmWorldFakeHost();
        GmMapWorldSetHostForTest(&m_host);
        m_windowHost = GmMapWindowQuietHost();
        GmMapWindowSetHostForTest(&m_windowHost);
    }
    void TearDown() override {
        GmMapWorldSetHostForTest(nullptr);
        GmMapWindowSetHostForTest(nullptr);
        g_gmWorld = nullptr;
        UiGlArtFixture::TearDown();
    }

    GmWorldFake m_world;
    GmMapWorldHost m_host{};
    GmMapWindowHost m_windowHost{};
};

TEST_F(GmMapWorldGlPixelTest, SmallWorldWithTwoTagsAndThePlayerMatchesTheGolden) {
    for (u32 y = 0; y < 3; ++y)
        for (u32 x = 0; x < 3; ++x) WriteArt(ConstWorldMapGetTile0(kMwoWorld, x, y), 512, 512, MwoTileTexel);
    WriteArt(ConstWorldMapGetTile1(kMwoWorld, 0, 0), 16, 16, MwoDetailTexel);
    WriteArt(ConstWorldMapGetTile2(kMwoWorld, 0, 0), 64, 64, MwoBaseTexel);
    WriteArt(52024, 32, 32, MwoOpaque);
    for (const u32 id : {78881u, 78880u, 72304u, 72168u, 66630u, 111829u}) WriteArt(id, 4, 4, MwoClear);
    for (const UiMapTagArt& art : UI_MAP_TAG_LISTS) WriteArt(art.file, art.size[0], art.size[1], MwoTagTexel);
    WriteArt(UI_MAP_PLAYER_MARKER, 32, 32, MwoMarkerTexel);
    if (!GmContextExistsForTest()) GmContextCreate();
    GmContextReset(GmContextGet());

    GmMapFakeScope scope;
    GmMapFake& f = scope.fake;
    f.exploredWidth = 64, f.exploredHeight = 64;
    f.explored.assign(2 * 64, ~0u);
    // The player at world point (600, 600) of the current map 1, whose outpost rect starts at (0, 0).
    ConstMission& current = f.Row(1);
    for (int i = 0; i < 4; ++i) current.worldRect[i] = i < 2 ? 0 : 100;
    f.position[0] = -4800 + 600 * 96;
    f.position[1] = 4800 - 600 * 96;
    u32 count = 0;
    const u32* maps = ConstMissionGetWorldMaps(kMwoWorld, &count);
    ASSERT_GE(count, 3u);
    // Two unlocked maps of other kinds than a guild hall (shown only as the own one).
    const u32 placed[2][4] = {{maps[1], 540, 560, 10}, {maps[2], 670, 640, 13}};
    for (const auto& p : placed) {
        ConstMission& r = f.Row(p[0]);
        r.worldId = kMwoWorld;
        r.worldX = p[1], r.worldY = p[2];
        r.mapType = p[3];
        f.unlocked.insert(p[0]);
    }

    const u32 map = FrameCreate(parent, 0, 132, GmMapWorldProc, kMwoWorld, nullptr);
    ASSERT_NE(map, 0u);
    const float pos[2] = {0, 0}, size[2] = {256, 192};
    FrameSetRect(map, pos, size);
    FrameLayoutPass();
    // Frames until the archive's textures have loaded.
    for (int i = 0; i < 40; ++i) {
        Step();
        GrTextureLoadPump();
    }
    Dx9TestFrame::MatchGolden(Shot(0, 0, 256, 192), 256, 192, "GmMapWorldTwoTags.png", "Game/Map/tests/gl");
    FrameDestroy(map);
    Step();
}

}  // namespace
