// The world map renderer reaches pixels: a corner of world 1 two tiles wide and two high, drawn by the
// renderer core through the Direct3D 9 back-end on the OpenGL executor (EGL surfaceless; llvmpipe in
// CI) from the test's own detail, base and tile images, at zoom 0 (the explored base over the black-
// backed detail) and zoom 1 (the tiles, revealed only where explored). The frames match the goldens
// beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Base/rtl/tests/TestFileEnv.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Game/Map/GmMapView.h"
#include "Game/Map/tests/GmMapFake.h"
#include "Os/tests/ExeTestReport.h"
#include "Text/ConstWorld.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 kWorld = 1;
constexpr u32 kEdge = 128;  // 1024 x 1024 world-map units on 128 x 128 pixels

// Detail: dark green with a lighter grid every 8 texels.
u32 DetailTexel(u32 x, u32 y) { return x % 8 == 0 || y % 8 == 0 ? 0xFF70A070u : 0xFF204020u; }
// Base: sand with dark diagonal bands.
u32 BaseTexel(u32 x, u32 y) { return (x + y) % 32 < 4 ? 0xFF603010u : 0xFFC09060u; }
// Tiles: blue and white quarters.
u32 TileTexel(u32 x, u32 y) { return (x / 256 + y / 256) % 2 ? 0xFF3060C0u : 0xFFE0E0F0u; }
// The overlay that the tiles' second stage samples at the explored value: transparent to opaque.
u32 OverlayTexel(u32 x, u32) { return (std::min(255u, x * 255 / 31) << 24) | 0xFFFFFFu; }
u32 Clear(u32, u32) { return 0; }

void Put(AvTestArchive* archive, u32 id, u32 w, u32 h, u32 (*texel)(u32, u32)) {
    const ImgSize size{w, h};
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
    u32* texels = static_cast<u32*>(ImgLevels(image)[0]);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) texels[y * w + x] = texel(x, y);
    Array<u8> bytes;
    ASSERT_TRUE(ImgDdsEncode(ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, size, 1, &bytes));
    EXPECT_TRUE(archive->Write(id, bytes.Data(), bytes.Count()));
    GrImageFree(image);
}

std::vector<u8> DrawAt(float zoom) {
    Dx9DrawScene scene;
    EXPECT_TRUE(scene.Open(PLAT_GX_GL, ExeTestDataDir(), ExeTestDataDir() + "/gl-frames", kEdge, kEdge));
    OsTestFolder dir("gmmapgl");
    AvTestArchive archive;
    EXPECT_TRUE(archive.Open(dir.path));
    Put(&archive, ConstWorldMapGetTile1(kWorld, 0, 0), 64, 64, DetailTexel);
    Put(&archive, ConstWorldMapGetTile2(kWorld, 0, 0), 256, 256, BaseTexel);
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 2; ++x) Put(&archive, ConstWorldMapGetTile0(kWorld, x, y), 512, 512, TileTexel);
    Put(&archive, 52024, 32, 32, OverlayTexel);
    for (const u32 id : {78881u, 78880u, 72304u, 72168u, 66630u, 111829u}) Put(&archive, id, 4, 4, Clear);
    GmMapFakeScope scope;
    GmMapFake& f = scope.fake;
    f.exploredWidth = 64, f.exploredHeight = 128;
    f.explored.assign(2 * 128, 0);
    for (u32 r = 4; r < 24; ++r)
        for (u32 c = 6; c < 14 + r / 2; ++c) f.Explore(c, r);
    GmMapView* view = GmMapViewCreate(kWorld, 0);
    const float rect[4] = {0, 0, 1024, 1024};
    GmMapViewSetTileWindow(view, rect);
    GmMapViewSetVisibleRect(view, rect);
    GmMapViewSetZoom(view, zoom);
    std::vector<u8> frame;
    for (int pass = 0; pass < 2; ++pass) {  // the first pass lets the archive textures load
        const u32 clear = Dx9DrawScene::CLEAR;
        GrDeviceClear(scene.Device(), Dx9DrawScene::CLEAR_TARGET_AND_DEPTH, &clear);
        GmMapViewDraw(view);
        GrDeviceMeasureFrame(scene.Device());
        GrDeviceFlush(scene.Device());
        GrTextureLoadPump();
    }
    frame = MapCaptureGlRgb(scene.Device(), kEdge);
    GmMapViewDestroy(view);
    archive.Close();
    scene.Close();
    return frame;
}

void MatchAt(float zoom, const char* golden) {
    if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
    ASSERT_TRUE(GxGlLoadScript("", nullptr));
    const std::vector<u8> frame = DrawAt(zoom);
    ASSERT_EQ(frame.size(), kEdge * kEdge * 3u);
    Dx9TestFrame::MatchGolden(frame, kEdge, kEdge, golden, "Game/Map/tests/gl");
}

TEST(GmMapGlPixelTest, ZoomZeroShowsTheExploredBaseOverTheDetail) { MatchAt(0, "GmMapZoom0.png"); }

TEST(GmMapGlPixelTest, ZoomOneShowsTheExploredTilesOverTheDetail) { MatchAt(1, "GmMapZoom1.png"); }

}  // namespace
