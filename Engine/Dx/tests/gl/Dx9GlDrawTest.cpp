// A model made in the client reaches pixels: built boxes in one-colour materials (a red one and a
// blue one partly in front of it), placed through the model stack, viewed in perspective with one
// directional light enabled, drawn by the renderer core through the Direct3D 9 back-end on the
// pixel executor (EGL surfaceless; llvmpipe in CI), presented and read back by the core's capture.
// The frame matches its golden image (written by scripts/make-goldens.sh, checked by eye).
#include <gtest/gtest.h>

#include <ios>
#include <string>
#include <vector>

#include "Base/rtl/tests/PngRead.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Os/tests/ExeTestReport.h"

namespace {

constexpr u32 SCENE_EDGE = Dx9DrawScene::EDGE;

class Dx9GlDrawTest : public testing::Test {
protected:
    void SetUp() override {
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
        m_dumps = ExeTestDataDir() + "/gl-frames";
        ASSERT_TRUE(m_scene.Open(PLAT_GX_GL, ExeTestDataDir(), m_dumps));
    }
    void TearDown() override { m_scene.Close(); }

    static u32 Word(const std::vector<u8>& rgb, u32 x, u32 y) {
        const u8* p = &rgb[(y * SCENE_EDGE + x) * 3];
        return static_cast<u32>(p[0]) << 16 | static_cast<u32>(p[1]) << 8 | p[2];
    }

    Dx9DrawScene m_scene;
    std::string m_dumps;
};

TEST_F(Dx9GlDrawTest, TwoBoxesFromTheCoreMatchTheGolden) {
    m_scene.AddTwoBoxes();
    const GxGlDrawCounts before = GxGlDraws();
    m_scene.Frame();
    const GxGlDrawCounts after = GxGlDraws();
    const std::vector<u8> frame = m_scene.Capture();

    // One pass per part: two draws straight from the buffers, each told its vertex range.
    EXPECT_EQ(after.fromBuffers - before.fromBuffers, 2u);
    EXPECT_EQ(after.ranged - before.ranged, 2u);
    EXPECT_EQ(after.streamed, before.streamed);

    // The presented frame's dump holds what the capture read.
    const PngImage dump = PngReadFile(m_dumps + "/frame-000001.png");
    ASSERT_EQ(dump.error, "");
    EXPECT_EQ(dump.pixels, frame);

    // The corners keep the clear colour; both boxes show in their unlit colours (one-colour
    // materials draw no lit program), the nearer blue one over the middle of the red one.
    const u32 clear = Dx9DrawScene::CLEAR & 0xFFFFFF;
    for (u32 x : {0u, SCENE_EDGE - 1})
        for (u32 y : {0u, SCENE_EDGE - 1}) EXPECT_EQ(Word(frame, x, y), clear) << x << "," << y;
    EXPECT_EQ(Word(frame, SCENE_EDGE / 2, SCENE_EDGE / 2), 0x0000FFu);
    u32 red = 0, blue = 0;
    for (u32 i = 0; i < SCENE_EDGE * SCENE_EDGE; ++i) {
        const u32 w = Word(frame, i % SCENE_EDGE, i / SCENE_EDGE);
        red += w == 0xFF0000u;
        blue += w == 0x0000FFu;
    }
    EXPECT_GT(red, SCENE_EDGE * SCENE_EDGE / 16);
    EXPECT_GT(blue, SCENE_EDGE * SCENE_EDGE / 16);

    Dx9TestFrame::MatchGolden(frame, SCENE_EDGE, "Dx9GlDrawBoxes.png");
}

// A run's first frame may draw before anything has registered a named constant (no material file
// loaded yet): a textured box on a device made with the registry empty draws in its colour. Only the
// version-9 back-end runs on this executor (the version-8 one has the recording device alone).
TEST_F(Dx9GlDrawTest, ATexturedBoxDrawsBeforeAnyNamedConstantIsRegistered) {
    m_scene.Close();
    GrMatConstResetForTest();
    ASSERT_TRUE(m_scene.Open(PLAT_GX_GL, ExeTestDataDir(), m_dumps));
    // The colour material samples a texture of its own, made here.
    m_scene.Add({{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, 0xFF00FF00, 0.0f, {0.0f, 0.0f, 0.0f}});
    const GxGlDrawCounts before = GxGlDraws();
    m_scene.Frame();
    const std::vector<u8> frame = m_scene.Capture();
    EXPECT_EQ(GxGlDraws().fromBuffers - before.fromBuffers, 1u);
    // Green alone, whether the material is lit or not.
    const u32 middle = Word(frame, SCENE_EDGE / 2, SCENE_EDGE / 2);
    EXPECT_EQ(middle & 0xFF00FFu, 0u) << std::hex << middle;
    EXPECT_GE(middle >> 8 & 0xFF, 0x40u) << std::hex << middle;
    EXPECT_EQ(Word(frame, 0, 0), Dx9DrawScene::CLEAR & 0xFFFFFF);
    m_scene.Close();
    GrMatConstResetForTest();
}

}  // namespace
