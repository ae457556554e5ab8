// A one-sky dome reaches pixels: a sky texture of a known gradient on the fixed stages, seen from
// the dome's centre looking up past the horizon, drawn by the renderer core through the Direct3D 9
// back-end on the pixel executor (EGL surfaceless; llvmpipe in CI). The frame matches its golden
// image beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/EnvApi.h"
#include "Tools/ContentKit/EnvTestChunk.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Os/tests/ExeTestReport.h"

namespace env_sky_pixel_test {
namespace {

constexpr u32 EDGE = Dx9DrawScene::EDGE;
constexpr u32 GRADIENT = 64;

// Red grows from the top of the texture to its bottom, blue falls: the dome's rings show as bands.
std::u16string GradientFile() {
    return MapWriteGlImage("gradient.dds", GRADIENT, [](u32 x, u32 y) {
        const u32 red = y * 255 / (GRADIENT - 1);
        return 0xFF000000u | red << 16 | (x * 2) << 8 | (255 - red);
    });
}

TEST(EnvSkyPixelTest, OneSkyDomeMatchesTheGolden) {
    if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
    ASSERT_TRUE(GxGlLoadScript("", nullptr));
    Dx9DrawScene scene;
    ASSERT_TRUE(scene.Open(PLAT_GX_GL, ExeTestDataDir(), ExeTestDataDir() + "/gl-frames"));
    // The fixed stages: no shader flags.
    GrDeviceSetSetting(scene.Device(), GR_PROFILE_WINDOWED, GR_SETTING_CAPS, 0);

    envtest::Chunk chunk;
    chunk.skies[0].tex[0] = 0;
    const std::u16string names = envtest::NameList({GradientFile()});
    const std::vector<u8> bytes = chunk.Write();
    EnvState* state = EnvImport(u32(bytes.size()), bytes.data(), names.c_str());
    ASSERT_NE(state, nullptr);
    SkyListAdd(&state->sky, -1, 1);
    SkyUpdate(&state->sky, 0, state, state->defaultRecord.settings);
    ASSERT_FALSE(state->sky.shaderPath);

    GrTransPushPerspective(GR_TRANS_PROJECTION, 3.14159265f / 2, 100000.0f);
    GrTransPushLookAt(GR_TRANS_VIEW, {0, 0, 0}, {1, 0, -0.6f}, {0, 0, -1});
    Array<HandleRecord*> models{4};
    SkyDraw(&state->sky, state->defaultRecord.settings.sky, &models);
    ASSERT_EQ(models.Count(), 1u);
    MapDrawGlFrame(scene.Device(), models);
    const std::vector<u8> frame = scene.Capture();
    EnvStateFree(state);
    EnvStrResetForTest();
    scene.Close();

    MapMatchGlGolden(frame, EDGE, "EnvSkyDome.png");
}

}  // namespace

}  // namespace env_sky_pixel_test
