// A small map reaches pixels through the map's own snapshot: flat terrain of one generated ground
// texture, a sky dome of a known gradient and one closed shore ring, updated by the map's frame and
// drawn by the renderer core through the Direct3D 9 back-end into a 128 x 96 render target on the
// pixel executor (EGL surfaceless; llvmpipe in CI). The target matches its golden image beside this
// test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/ShrApi.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"
#include "Tools/ContentKit/EnvTestChunk.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Tools/ContentKit/MapTestChunks.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Map/tests/support/ShrTestChunk.h"
#include "Os/tests/ExeTestReport.h"

namespace map_snapshot_pixel_test {
namespace {

constexpr u32 WIDTH = 128, HEIGHT = 96;
constexpr u32 TEXELS = 32;
constexpr float UP[3] = {0, 0, -1};
constexpr float SHORE_SLOPE = -250.0f;

// A generated ARGB texture saved where the loaders find it, under a back-slashed name.
std::u16string SaveTexture(const char* file, u32 (*texel)(u32 x, u32 y)) {
    const std::string path = ExeTestDataDir() + "/" + file;
    const ImgSize size{TEXELS, TEXELS};
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
    u32* texels = static_cast<u32*>(ImgLevels(image)[0]);
    for (u32 y = 0; y < TEXELS; ++y)
        for (u32 x = 0; x < TEXELS; ++x) texels[y * TEXELS + x] = texel(x, y);
    std::u16string wide;
    for (const char ch : path) wide.push_back(ch == '/' ? u'\\' : char16_t(ch));
    EXPECT_EQ(GrImageSaveFile(wide.c_str(), ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, size, 1), 1u);
    GrImageFree(image);
    return wide;
}

// Red grows down the sky texture and blue falls: the dome's rings show as bands.
u32 SkyTexel(u32 x, u32 y) {
    const u32 red = y * 255 / (TEXELS - 1);
    return 0xFF000000u | red << 16 | (x * 4) << 8 | (255 - red);
}
// Bright across the strip, so the ring stands out from the ground.
u32 SurfTexel(u32 x, u32 y) {
    const u32 along = x < TEXELS / 2 ? x : TEXELS - 1 - x;
    return 0xFF000000u | (y * 8 + 7) << 16 | (along * 16 + 15) << 8 | 0xE0;
}

TEST(MapSnapshotPixelTest, ASmallMapMatchesTheGolden) {
    if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
    ASSERT_TRUE(GxGlLoadScript("", nullptr));
    Dx9DrawScene scene;
    ASSERT_TRUE(scene.Open(PLAT_GX_GL, ExeTestDataDir(), "", WIDTH, HEIGHT));

    // The fixed stages: no shader flags.
    GrDeviceSetSetting(scene.Device(), GR_PROFILE_WINDOWED, GR_SETTING_CAPS, 0);
    GrDeviceSelectProfile(scene.Device(), GR_PROFILE_WINDOWED);
    // The map's sun lights the ground: the scene's own light, shining up from below here, would
    // take the plain material's full-light colour in its place.
    GrLightDisable(scene.Light());

    // The default terrain: flat at its default height, one generated ground texture.
    MapRecord* record = MapTestInstallDefault();
    float rect[4];
    MapParamsRect(record->params, rect);
    auto* terrain = static_cast<TrnTerrain*>(record->terrain);
    ASSERT_NE(terrain, nullptr);
    trntest::LoadGroundTextures(terrain, 1);
    // The flat ground stands above the water plane, so the terrain's heights would rightly hide the
    // water, and with it the shore ring. This picture is of the drawing, not of the visibility:
    // every cell stays visible.
    MapVisSetHeights(nullptr);

    envtest::Chunk sky;
    sky.skies[0].tex[0] = 0;
    // A far haze and a bright sun: a record of zero haze fogs everything, one of zero sun lights
    // nothing.
    sky.hazes[0] = {{150, 120, 90}, 20000, 60000, 0, 0};
    sky.suns[0] = {{255, 255, 255}, 200, {255, 255, 255}, 120};
    const std::u16string skyNames = envtest::NameList({SaveTexture("map-sky.dds", SkyTexel)});
    const std::vector<u8> skyBytes = sky.Write();
    EnvDestroy(static_cast<EnvState*>(record->environment));
    record->environment = EnvCreateFromChunk(rect, u32(skyBytes.size()), skyBytes.data(), skyNames.c_str(),
                                             nullptr, static_cast<MapWater*>(record->water));
    ASSERT_NE(record->environment, nullptr);

    // One closed six-point ring in front of the camera. Its strips hang from the water level (0, and
    // still: the record's wave amplitude is 0) by the slope, the shore line at slope - 1 and the
    // outer edge at half that: a steep negative slope lifts both above the ground at its default
    // height of -100, which would otherwise hide them.
    shrtest::Chunk shores;
    shrtest::Chain ring;
    ring.flags = 1;
    ring.opacity = 0.75f;
    ring.slope = SHORE_SLOPE;
    const float centre[2] = {rect[0] + 2200.0f, rect[1] + 3072.0f};
    for (u32 i = 0; i < 6; ++i) {
        const float a = float(i) * 3.14159265f / 3 + 0.3f;
        ring.points.push_back({centre[0] + 300.0f * std::cos(a), centre[1] + 300.0f * std::sin(a)});
    }
    shores.chains.push_back(ring);
    const MapTestChunk shoreBytes = shores.Write();
    const std::u16string shoreNames = MapTestNames({SaveTexture("map-surf.dds", SurfTexel)});
    ShrDestroy(static_cast<Shore*>(record->shore));
    record->shore = ShrImport(rect, u32(shoreBytes.size()), shoreBytes.data(), shoreNames.c_str());
    ASSERT_NE(record->shore, nullptr);

    // A low camera looking over the ring towards the horizon, so ground and sky share the frame. The
    // far distance lies beyond the sky dome's radius, which would be clipped otherwise.
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushPerspective(GR_TRANS_PROJECTION, 3.14159265f / 3, 100000.0f);
    const float eye[3] = {rect[0] + 1200.0f, rect[1] + 3072.0f, -500.0f};
    const float target[3] = {centre[0], centre[1], -250.0f};
    // Updates with an unlimited terrain budget until every chunk is built and textured.
    MapSetTerrainUpdateMode(2);
    float viewDir[3];
    for (int i = 0; i < 8; ++i) {
        MapUpdate(eye, target, 0.25f, UP, viewDir);
        GrDeviceFlush(scene.Device());
    }
    // The water can be seen from the eye: the main pass draws the shores only then.
    EXPECT_NE(record->viewFlags & MAP_VIEW_WATER, 0u);

    // The snapshot draws the scene in the caller's view.
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushLookAt(GR_TRANS_VIEW, {eye[0], eye[1], eye[2]}, {target[0], target[1], target[2]}, {0, 0, -1});
    const u32 size[2] = {WIDTH, HEIGHT};
    HandleRecord* shot = GrTextureCreateRenderTarget(size, 0);
    ASSERT_NE(shot, nullptr);
    MapRenderSnapshot(eye, target, UP, shot);
    GrDeviceSetRenderTarget(scene.Device(), shot, 1);
    const std::vector<u8> frame = MapCaptureGlRgb(scene.Device(), WIDTH, HEIGHT);
    GrDeviceSetRenderTarget(scene.Device(), nullptr, 1);
    HandleClose(shot);
    MapSetCurrent(nullptr);
    EnvStrResetForTest();
    scene.Close();

    ASSERT_EQ(frame.size(), WIDTH * HEIGHT * 3u);
    // The sky's upper band at the top, the lit ground below: no row is black.
    const auto sum = [&](u32 x, u32 y) {
        const u8* p = &frame[(y * WIDTH + x) * 3];
        return u32(p[0]) + p[1] + p[2];
    };
    u32 dark = 0;
    for (u32 y = HEIGHT / 2; y < HEIGHT; ++y)
        for (u32 x = 0; x < WIDTH; ++x) dark += sum(x, y) < 24;
    EXPECT_LT(dark, WIDTH * HEIGHT / 20);
    EXPECT_GT(frame[0], frame[(HEIGHT - 1) * WIDTH * 3]);
    MapMatchGlGolden(frame, WIDTH, HEIGHT, "MapSnapshot.png");
}

}  // namespace

}  // namespace map_snapshot_pixel_test
