// A texture made and drawn on a fresh device before any named constant is set is a valid draw on
// the OpenGL executor (EGL surfaceless; llvmpipe in CI), which serves the Direct3D 9 back-end: the
// renderer core's device, a one-stage material without constants, a square filling the frame,
// presented and read back by the core's capture. The device's constant list stays empty throughout,
// and a rectangle written into the texture after its first draw reaches the next frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/DxSquareScene.h"
#include "Os/tests/ExeTestReport.h"

namespace {

class DxGlTextureFirstTest : public testing::Test {
protected:
    void SetUp() override {
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
        ASSERT_TRUE(m_scene.Open(PLAT_GX_GL, GR_API_DX9, ExeTestDataDir()));
        ASSERT_EQ(m_scene.DeviceConstantCount(), 0u);
    }
    void TearDown() override { m_scene.Close(); }

    static std::vector<u32> Sorted(std::vector<u32> colours) {
        std::sort(colours.begin(), colours.end());
        return colours;
    }
    static std::vector<u32> QuadrantsRgb() {
        std::vector<u32> out;
        for (const u32 c : DxSquareScene::QUADRANT) out.push_back(c & 0xFFFFFF);
        return out;
    }

    DxSquareScene m_scene;
};

TEST_F(DxGlTextureFirstTest, ATextureDrawnBeforeAnyConstantIsSetShowsItsTexels) {
    HGrTexture texture = m_scene.MakeTexture(0);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(m_scene.MakeSquare(texture));
    // The first frame makes the device's copy of the texture, the second draws with the one kept.
    for (u32 frame = 0; frame < 2; ++frame) {
        m_scene.Frame();
        EXPECT_EQ(Sorted(m_scene.QuarterColours()), Sorted(QuadrantsRgb())) << "frame " << frame;
    }
    EXPECT_EQ(m_scene.DeviceConstantCount(), 0u);
}

TEST_F(DxGlTextureFirstTest, ARectangleWrittenIntoADrawnTextureShowsInTheNextFrame) {
    HGrTexture texture = m_scene.MakeTexture(GR_TEX_EDITABLE);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(m_scene.MakeSquare(texture));
    m_scene.Frame();
    const std::vector<u32> before = m_scene.QuarterColours();
    ASSERT_EQ(Sorted(before), Sorted(QuadrantsRgb()));

    // Quadrant 0 (the texture's top left) is painted over once the device holds the texture.
    const u32 white = 0xFFFFFFFF;
    HGrTexture patch = m_scene.MakeTexture(0, &white, DxSquareScene::SIDE / 2);
    ASSERT_NE(patch, nullptr);
    const u32 at[2] = {0, 0};
    const u32 whole[4] = {0, 0, DxSquareScene::SIDE / 2, DxSquareScene::SIDE / 2};
    GrTextureBltRect(texture, at, patch, whole, 0, 0);
    m_scene.Frame();
    std::vector<u32> want = before;
    std::replace(want.begin(), want.end(), DxSquareScene::QUADRANT[0] & 0xFFFFFF, white & 0xFFFFFF);
    EXPECT_EQ(m_scene.QuarterColours(), want);
    EXPECT_EQ(m_scene.DeviceConstantCount(), 0u);
}

}  // namespace
