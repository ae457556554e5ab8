// One closed shore strip reaches pixels: a six-point ring in a one-cell map, its texture a generated
// 32 x 32 image read back through the image loader, both wave layers set by one update and drawn by
// the renderer core through the Direct3D 9 back-end on the pixel executor (EGL surfaceless; llvmpipe
// in CI), seen from above on a 64 x 64 frame. The frame matches its golden image beside this test
// (written with QZ_GOLDEN_OUT set, checked by eye).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/ShrApi.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Engine/Map/tests/support/ShrTestChunk.h"
#include "Os/tests/ExeTestReport.h"

namespace shr_strip_pixel_test {
namespace {

constexpr u32 EDGE = 64;
constexpr u32 TEXELS = 32;
constexpr float CENTRE = SHR_CELL_UNITS / 2;
constexpr float RING = 64.0f;  // the strip, about 27 units wide, runs inwards from the ring
constexpr float VIEW = 72.0f;

// Red grows across the strip and green rises and falls along it, smooth enough that the strip's
// minification stays clean: the wave shift and the run of u along the ring show.
std::u16string SurfFile() {
    const std::string path = ExeTestDataDir() + "/shore-surf.dds";
    const ImgSize size{TEXELS, TEXELS};
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
    u32* texels = static_cast<u32*>(ImgLevels(image)[0]);
    for (u32 y = 0; y < TEXELS; ++y)
        for (u32 x = 0; x < TEXELS; ++x) {
            const u32 along = x < TEXELS / 2 ? x : TEXELS - 1 - x;
            texels[y * TEXELS + x] = 0xFF000000u | (y * 8 + 7) << 16 | (along * 16 + 15) << 8 | 0x80;
        }
    std::u16string wide;
    for (const char ch : path) wide.push_back(ch == '/' ? u'\\' : char16_t(ch));
    EXPECT_EQ(GrImageSaveFile(wide.c_str(), ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, size, 1), 1u);
    GrImageFree(image);
    return wide;
}

TEST(ShrStripPixelTest, OneClosedStripMatchesTheGolden) {
    if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
    ASSERT_TRUE(GxGlLoadScript("", nullptr));
    Dx9DrawScene scene;
    ASSERT_TRUE(scene.Open(PLAT_GX_GL, ExeTestDataDir(), ExeTestDataDir() + "/gl-frames", EDGE, EDGE));

    shrtest::Chunk chunk;
    shrtest::Chain ring;
    ring.flags = 1;
    ring.opacity = 0.75f;
    for (u32 i = 0; i < 6; ++i) {
        const float a = float(i) * 3.14159265f / 3 + 0.3f;
        ring.points.push_back({CENTRE + RING * std::cos(a), CENTRE + RING * std::sin(a)});
    }
    chunk.chains.push_back(ring);
    const std::u16string names = MapTestNames({SurfFile()});
    const MapTestChunk bytes = chunk.Write();
    const float rect[4] = {0, 0, SHR_CELL_UNITS, SHR_CELL_UNITS};
    Shore* shore = ShrImport(rect, u32(bytes.size()), bytes.data(), names.c_str());
    ASSERT_NE(shore, nullptr);
    // A quarter wave: layer A at phase 0.25, layer B at 0.75, both partly shifted and translucent.
    const float camera[3] = {CENTRE, CENTRE, 100.0f};
    ShrUpdate(shore, camera, 0.25f, 0.0f);
    const ShrCell* cell = ShrMapGetCell(&shore->map, 0, 0);
    ASSERT_EQ(cell->partCount, 1u);
    HandleRecord* models[2] = {cell->modelA, cell->modelB};
    ASSERT_NE(models[0], nullptr);
    ASSERT_NE(models[1], nullptr);

    // Straight down onto the ring, north up.
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushOrtho(GR_TRANS_PROJECTION, Vec4{CENTRE - VIEW, CENTRE - VIEW, CENTRE + VIEW, CENTRE + VIEW},
                     1.0f);
    GrModelAttachViewList(2, models);
    const u32 clear = Dx9DrawScene::CLEAR;
    GrDeviceClear(scene.Device(), Dx9DrawScene::CLEAR_TARGET_AND_DEPTH, &clear);
    GrDeviceDrawModels(scene.Device(), 2, models, 0);
    GrDeviceMeasureFrame(scene.Device());
    GrDeviceFlush(scene.Device());
    const std::vector<u8> frame = MapCaptureGlRgb(scene.Device(), EDGE);
    ShrDestroy(shore);
    scene.Close();

    ASSERT_EQ(frame.size(), EDGE * EDGE * 3u);
    MapMatchGlGolden(frame, EDGE, "ShrStrip.png");
}

}  // namespace

}  // namespace shr_strip_pixel_test
