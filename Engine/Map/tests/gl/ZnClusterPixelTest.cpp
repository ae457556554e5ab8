// One block of clustered ground cover reaches pixels: sixteen instances of the fallback quad (white
// DXT3 through the atlas) laid flat in a 4 x 4 grid, merged into one model with the fixed material,
// drawn by the renderer core through the Direct3D 9 back-end on the pixel executor (EGL
// surfaceless; llvmpipe in CI), seen from above on a 64 x 64 frame. The frame matches its golden
// image beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/ZnMapCluster.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Os/tests/ExeTestReport.h"

namespace zn_cluster_pixel_test {
namespace {

constexpr u32 EDGE = 64;
constexpr float BLOCK = 384.0f;  // 4 x 4 cells of 96 units

TEST(ZnClusterPixelTest, OneBlockOfFallbackQuadsMatchesTheGolden) {
    if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
    ASSERT_TRUE(GxGlLoadScript("", nullptr));
    Dx9DrawScene scene;
    ASSERT_TRUE(scene.Open(PLAT_GX_GL, ExeTestDataDir(), ExeTestDataDir() + "/gl-frames", EDGE, EDGE));

    ZnClusterState state;
    state.rect = {0, 0, 3072, 3072};
    HandleRecord* texture = ZnClusterFallbackTexture(2);
    const u32 size[2] = {16, 16};
    ZnAtlasPlace place{};
    u32 atlas[2] = {};
    ZnAtlasPack(1, size, &place, atlas);
    ASSERT_EQ(atlas[0], 16u);
    state.atlas = ZnAtlasCreate(1, &texture, &place, atlas);
    HandleClose(texture);
    state.records.SetCount(2);
    state.records[1].geoset = ZnClusterFallbackGeoset();
    ZnAtlasUV(atlas, place, size, state.records[1].atlasU, state.records[1].atlasV);

    // Forward east and up north lay the quad flat: it spans 32 units east of its position and 16
    // each way north and south.
    std::vector<ZnClusterItem> items;
    for (u32 j = 0; j < 4; ++j)
        for (u32 i = 0; i < 4; ++i)
            items.push_back(
                {1, {24.0f + 96.0f * float(i), 48.0f + 96.0f * float(j), 0.0f}, {1, 0, 0}, {0, 1, 0}});
    IZones::ClusterCell cell;
    ZnClusterCellBuildFrom(&state, 0, 0, u32(items.size()), items.data(), &cell);
    ASSERT_NE(cell.model, nullptr);

    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushOrtho(GR_TRANS_PROJECTION, Vec4{0, 0, BLOCK, BLOCK}, 1.0f);
    GrModelAttachViewList(1, &cell.model);
    const u32 clear = Dx9DrawScene::CLEAR;
    GrDeviceClear(scene.Device(), Dx9DrawScene::CLEAR_TARGET_AND_DEPTH, &clear);
    GrDeviceDrawModels(scene.Device(), 1, &cell.model, 0);
    GrDeviceMeasureFrame(scene.Device());
    GrDeviceFlush(scene.Device());
    const std::vector<u8> frame = MapCaptureGlRgb(scene.Device(), EDGE);
    ZnClusterCellClose(&cell);
    ZnClusterDestroy(&state);
    scene.Close();

    ASSERT_EQ(frame.size(), EDGE * EDGE * 3u);
    MapMatchGlGolden(frame, EDGE, "ZnClusterBlock.png");
}

}  // namespace

}  // namespace zn_cluster_pixel_test
