// The visibility debug picture reaches pixels: its quad drawn by the renderer core through the
// Direct3D 9 back-end on the pixel executor (EGL surfaceless; llvmpipe in CI), one screen pixel a
// texel, so the 128 x 128 frame shows the clear colour left of and below the quad's inset and the
// picture's south-west part: the map's edges, the water basin and the view's dimmed band. That part
// equals the picture texel for texel, and the frame matches its golden image beside this test
// (written with QZ_GOLDEN_OUT set, checked by eye).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Engine/Map/tests/support/MapVisDebugScene.h"
#include "Os/tests/ExeTestReport.h"

namespace map_vis_debug_pixel_test {
namespace {

constexpr u32 EDGE = Dx9DrawScene::EDGE;
constexpr char GOLDEN[] = "MapVisDebugQuad.png";

TEST(MapVisDebugPixelTest, DebugQuadMatchesTheGolden) {
    if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
    ASSERT_TRUE(GxGlLoadScript("", nullptr));
    Dx9DrawScene scene;
    ASSERT_TRUE(scene.Open(PLAT_GX_GL, ExeTestDataDir(), ExeTestDataDir() + "/gl-frames"));

    mapvisdebug::World world;
    world.Open();
    mapvisdebug::ShowGoldenScene(&world);
    ASSERT_EQ(MapVisDebugBuild(), 1u);
    HandleRecord* quad = MapVisDebugQuad();
    ASSERT_NE(quad, nullptr);

    // Screen pixels with y up from the frame's bottom-left, as the quad's unit texture mapping
    // expects; shifted half a pixel so that pixel centres fall on texel centres.
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushOrtho(GR_TRANS_PROJECTION, Vec4{0.5f, -0.5f, float(EDGE) + 0.5f, float(EDGE) - 0.5f}, 1.0f);
    GrModelSetTransform(quad, 0, GrTransTop(GR_TRANS_MODEL));
    GrModelAttachViewList(1, &quad);
    const u32 clear = Dx9DrawScene::CLEAR;
    GrDeviceClear(scene.Device(), Dx9DrawScene::CLEAR_TARGET_AND_DEPTH, &clear);
    GrDeviceDrawModels(scene.Device(), 1, &quad, 0);
    GrDeviceMeasureFrame(scene.Device());
    GrDeviceFlush(scene.Device());
    const std::vector<u8> frame = scene.Capture();
    const std::vector<u8> picture = mapvisdebug::PictureRgb();
    world.Close();
    scene.Close();

    // One texel a pixel, north up: the frame's quad part is the picture's south-west corner.
    const u32 inset = u32(MAP_VIS_DEBUG_QUAD_INSET), side = MAP_VIS_DEBUG_SIDE;
    u32 off = 0;
    for (u32 row = 0; row + inset < EDGE; ++row)
        for (u32 x = inset; x < EDGE; ++x) {
            const u8* want = &picture[3 * ((side - (EDGE - inset) + row) * side + x - inset)];
            const u8* got = &frame[3 * (row * EDGE + x)];
            for (u32 c = 0; c < 3; ++c) off += std::abs(int(want[c]) - int(got[c])) > Dx9TestFrame::TOLERANCE;
        }
    EXPECT_EQ(off, 0u);

    MapMatchGlGolden(frame, EDGE, GOLDEN);
}

}  // namespace

}  // namespace map_vis_debug_pixel_test
