// Post-processing on the pixel executor: every built-in image validates and draws through its
// shaders with nothing refused, and the bloom and saturation composites of the two-box scene
// (128 x 128) match their golden images (written by scripts/make-goldens.sh, checked by eye).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/Dx9Technique.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrPostProc.h"
#include "Os/tests/ExeTestReport.h"

namespace {

std::u16string Errors(const LogCapture& log) {
    std::u16string all;
    for (const LogCapture::Line& l : log.s_lines)
        if (l.level >= 2) all += l.text + u"\n";
    return all;
}

class Dx9PostProcGlTest : public testing::Test {
protected:
    void SetUp() override {
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
        // The device measures the video memory afresh, on this executor.
        IDx9::Dx9ResetVideoMemoryForTest();
        ASSERT_TRUE(m_scene.Open(PLAT_GX_GL, ExeTestDataDir()));
        PostProcResetStateForTest();
    }
    void TearDown() override {
        PostProcShutdown();
        PostProcResetStateForTest();
        m_scene.Close();
    }
    // The two boxes drawn through the passes the setter turns on, captured.
    std::vector<u8> Composite(void (*set)()) {
        m_scene.AddTwoBoxes();
        PostProcInit();
        EXPECT_NE(PostProcStateForTest().allowMask, 0u) << "the adapter qualifies";
        LogCapture log;
        set();
        PostProcUpdate(0.016f);
        Array<HGrModel> scene{8};
        for (HGrModel m : m_scene.Models()) scene.Push(m);
        const u32 clear = Dx9DrawScene::CLEAR;
        PostProcDraw(&scene, nullptr, 1, &clear);
        GrDeviceMeasureFrame(m_scene.Device());
        GrDeviceFlush(m_scene.Device());
        EXPECT_EQ(Errors(log), u"");
        return m_scene.Capture();
    }
    Dx9DrawScene m_scene;
};

TEST_F(Dx9PostProcGlTest, EveryBuiltInImageValidatesAndDrawsThroughItsShaders) {
    const float square[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset quad = GrGeosetCreate(4, 1, square, 6, indices, 0);
    HGrTexture textures[2] = {GrBuildColorTextureDefault(0xFF808080), GrBuildColorTextureDefault(0xFF404040)};
    for (u32 i = 0; i < POSTPROC_IMG_COUNT; ++i) {
        SCOPED_TRACE(i);
        const PostProcImage& image = g_postProcImages[i];
        u32 size = 0;
        const u8* chunk = GrAmatFindChunk(image.bytes, image.size, GrChunkTag("DX9S"), &size);
        ASSERT_NE(chunk, nullptr);
        EXPECT_TRUE(IDx9::Dx9ShaderBinaryValidate(chunk, size));
        GrAmatHead head{};
        ASSERT_TRUE(GrAmatReadHead(image.bytes, image.size, &head));

        LogCapture log;
        const GxGlDrawCounts before = GxGlDraws();
        HGrMaterial material =
            GrMaterialCreateFromMemory(image.size, image.bytes, head.textureCount, textures, 0, nullptr, 0x3E0);
        HGrModel model = GrModelCreate(1, &quad);
        GrModelSetMaterial(model, material);
        GrModelAttachViewList(1, &model);
        GrDeviceDrawModels(m_scene.Device(), 1, &model, 1);
        EXPECT_TRUE(GrDeviceFlush(m_scene.Device()));
        // Nothing refused or failing to compile, and a draw through the pass's pixel shader.
        EXPECT_EQ(Errors(log), u"");
        EXPECT_GT(GxGlDraws().pixelShaded, before.pixelShaded);
        HandleClose(model);
        HandleClose(material);
    }
    for (HGrTexture t : textures) HandleClose(t);
    HandleClose(quad);
}

// The measurement asks the diagnostics, which on this executor answer the adapter's memory (the
// driver's figure where it tells one, else the default): enough for the passes to qualify.
TEST_F(Dx9PostProcGlTest, TheMeasuredVideoMemoryIsTheAdaptersAndQualifiesThePasses) {
    const u32 memory = GrDeviceGetSetting(m_scene.Device(), GR_SETTING_VIDEO_MEMORY);
    EXPECT_EQ(memory, GxGlAdapter().videoMemory >> 20 << 20);
    EXPECT_GE(memory, 32u << 20);
    PostProcInit();
    EXPECT_NE(PostProcStateForTest().allowMask, 0u);
}

TEST_F(Dx9PostProcGlTest, TheBloomCompositeMatchesItsGolden) {
    const std::vector<u8> frame = Composite([] { PostProcSetBase(0, 0.5f); });
    EXPECT_EQ(PostProcStateForTest().activeFlags, u32{POSTPROC_ACTIVE_BLOOM});
    Dx9TestFrame::MatchGolden(frame, Dx9DrawScene::EDGE, "Dx9PostProcBloom.png");
}

TEST_F(Dx9PostProcGlTest, TheSaturationCompositeMatchesItsGolden) {
    static const u32 s_white = 0xFFFFFFFF;
    const std::vector<u8> frame = Composite([] { PostProcSetBaseTint(&s_white, 0.0f, 0.5f); });
    Dx9TestFrame::MatchGolden(frame, Dx9DrawScene::EDGE, "Dx9PostProcSaturation.png");
}

}  // namespace
