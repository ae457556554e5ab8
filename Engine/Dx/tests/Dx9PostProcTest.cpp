// Post-processing through the renderer core on the Direct3D 9 back-end over the recording device:
// every built-in image takes the authored-shader path, and whole frames run their passes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Dx/Dx9Technique.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrPostProc.h"
#include "Os/tests/ExeTestReport.h"

namespace {

constexpr u32 PASS_FLAGS = 1;  // draw flags of a pass model
constexpr u32 MATERIAL_FLAGS = 0x3E0;
// Pass draws by their vertex and triangle counts (where the buffers place them varies).
struct DrawShape {
    u32 vertices, triangles;
};
constexpr DrawShape QUAD{4, 2}, GRID{1600, 3042};

std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (u32 i = 0; i < GxRecordLogCount(); ++i) {
        std::string line = GxRecordLogLine(i);
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    }
    return out;
}
size_t Count(const std::string& prefix) {
    return Lines(prefix).size();
}
size_t Draws(DrawShape shape) {
    size_t n = 0;
    for (u32 i = 0; i < GxRecordLogCount(); ++i) {
        const GxCall& c = GxRecordLogAt(i);
        n += std::string(c.name) == "DrawIndexedPrimitive" && c.count == 6 && c.args[3] == shape.vertices &&
             c.args[5] == shape.triangles;
    }
    return n;
}
// The sizes of the render-target textures made, in order.
std::vector<std::pair<u64, u64>> TargetsMade() {
    constexpr u64 USAGE_RENDER_TARGET = 1;
    std::vector<std::pair<u64, u64>> out;
    for (u32 i = 0; i < GxRecordLogCount(); ++i) {
        const GxCall& c = GxRecordLogAt(i);
        if (std::string(c.name) == "CreateTexture" && (c.args[3] & USAGE_RENDER_TARGET)) out.push_back({c.args[0], c.args[1]});
    }
    return out;
}
// Pixel shaders set that are not "none".
size_t ShadersSet() {
    size_t n = 0;
    for (const std::string& l : Lines("SetPixelShader(")) n += l != "SetPixelShader(0)";
    return n;
}
std::u16string Errors(const LogCapture& log) {
    std::u16string all;
    for (const LogCapture::Line& l : log.s_lines)
        if (l.level >= 2) all += l.text + u"\n";
    return all;
}

class Dx9PostProcTest : public testing::Test {
protected:
    void SetUp() override {
        GxRecordReset();
        ASSERT_TRUE(m_scene.Open(PLAT_GX_RECORD, ExeTestDataDir()));
        PostProcResetStateForTest();
    }
    void TearDown() override {
        PostProcShutdown();
        PostProcResetStateForTest();
        m_scene.Close();
    }
    // One box and post-processing on; the log starts empty.
    void Start() {
        m_scene.AddTwoBoxes();
        PostProcInit();
        ASSERT_NE(PostProcStateForTest().allowMask, 0u) << "the recording adapter qualifies";
        GxRecordClearLog();
    }
    void Frame(float dt = 0.016f) {
        PostProcUpdate(dt);
        Array<HGrModel> scene{8};
        for (HGrModel m : m_scene.Models()) scene.Push(m);
        const u32 clear = Dx9DrawScene::CLEAR;
        PostProcDraw(&scene, nullptr, 1, &clear);
        GrDeviceMeasureFrame(m_scene.Device());
        GrDeviceFlush(m_scene.Device());
    }
    Dx9DrawScene m_scene;
};

TEST_F(Dx9PostProcTest, EveryBuiltInImageValidatesAndDrawsThroughItsShaders) {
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
        GxRecordClearLog();
        HGrMaterial material =
            GrMaterialCreateFromMemory(image.size, image.bytes, head.textureCount, textures, 0, nullptr, MATERIAL_FLAGS);
        HGrModel model = GrModelCreate(1, &quad);
        GrModelSetMaterial(model, material);
        GrModelAttachViewList(1, &model);
        GrDeviceDrawModels(m_scene.Device(), 1, &model, PASS_FLAGS);
        EXPECT_TRUE(GrDeviceFlush(m_scene.Device()));
        EXPECT_EQ(Errors(log), u"");
        EXPECT_EQ(Count("CreatePixelShader"), 1u);
        EXPECT_EQ(ShadersSet(), 1u);
        EXPECT_EQ(Count("CreateVertexShader"), 1u);
        EXPECT_EQ(Draws(QUAD), 1u);
        // Only the motion blur blends.
        EXPECT_EQ(Count("SetRenderState(27, 1)"), i == POSTPROC_IMG_MOTION ? 1u : 0u);
        HandleClose(model);
        HandleClose(material);
    }
    for (HGrTexture t : textures) HandleClose(t);
    HandleClose(quad);
}

// Technique level 0 takes no authored technique: the image has only its stages (none of its own, so
// it draws nothing), unlogged, and post-processing takes the plain path.
TEST_F(Dx9PostProcTest, AtTechniqueLevelZeroNoAuthoredTechniqueIsTakenAndFramesArePlain) {
    Start();
    GrDeviceSetSetting(m_scene.Device(), GR_PROFILE_WINDOWED, GR_SETTING_TECHNIQUE, 0);
    ASSERT_TRUE(GrDeviceApplySettings(m_scene.Device()));
    const float square[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset quad = GrGeosetCreate(4, 1, square, 6, indices, 0);
    HGrTexture texture = GrBuildColorTextureDefault(0xFF808080);
    const PostProcImage& image = g_postProcImages[POSTPROC_IMG_COPY];
    HGrMaterial material = GrMaterialCreateFromMemory(image.size, image.bytes, 1, &texture, 0, nullptr, MATERIAL_FLAGS);
    HGrModel model = GrModelCreate(1, &quad);
    GrModelSetMaterial(model, material);
    GrModelAttachViewList(1, &model);
    LogCapture log;
    GxRecordClearLog();
    GrDeviceDrawModels(m_scene.Device(), 1, &model, PASS_FLAGS);
    EXPECT_TRUE(GrDeviceFlush(m_scene.Device()));
    EXPECT_EQ(ShadersSet(), 0u);
    EXPECT_EQ(Count("CreatePixelShader"), 0u);
    GxRecordClearLog();
    PostProcSetBase(0, 0.5f);
    Frame();
    EXPECT_EQ(Draws(QUAD), 1u);  // the grey quad
    EXPECT_TRUE(TargetsMade().empty());
    EXPECT_EQ(Errors(log), u"");
    HandleClose(model);
    HandleClose(material);
    HandleClose(texture);
    HandleClose(quad);
}

TEST_F(Dx9PostProcTest, TheSceneTargetHasTheBackBuffersSizeAndTheBlurTargetsAQuarter) {
    GxRecordClearLog();
    PostProcInit();
    const u64 edge = Dx9DrawScene::EDGE;
    EXPECT_EQ(TargetsMade(), (std::vector<std::pair<u64, u64>>{{edge, edge}, {edge / 4, edge / 4}, {edge / 4, edge / 4}}));
}

TEST_F(Dx9PostProcTest, ABackBufferTooSmallForQuarterTargetsTakesThePlainPath) {
    m_scene.Close();
    ASSERT_TRUE(m_scene.Open(PLAT_GX_RECORD, ExeTestDataDir(), "", 3, 3));
    m_scene.AddTwoBoxes();
    GxRecordClearLog();
    PostProcInit();
    EXPECT_EQ(PostProcStateForTest().targets.failed, 1u);
    EXPECT_TRUE(TargetsMade().empty());
    LogCapture log;
    PostProcSetBase(0, 0.5f);
    Frame();
    EXPECT_EQ(Errors(log), u"");
    // The scene and the grey quad, no pass.
    EXPECT_EQ(Draws(QUAD), 1u);
    EXPECT_EQ(ShadersSet(), 0u);
}

TEST_F(Dx9PostProcTest, ABloomFrameDrawsTheSceneThenSixPasses) {
    Start();
    LogCapture log;
    PostProcSetBase(0, 0.5f);
    Frame();
    EXPECT_EQ(PostProcStateForTest().activeFlags, u32{POSTPROC_ACTIVE_BLOOM});
    EXPECT_EQ(Errors(log), u"");
    // Downsample, two rounds of both blurs, the composite.
    EXPECT_EQ(Draws(QUAD), 6u);
    EXPECT_EQ(ShadersSet(), 6u);
    // Into target 3, then 1, 2, 1, 2, 1 and back: each selection a target of its own.
    EXPECT_GE(Count("SetRenderTarget(0"), 7u);
    EXPECT_EQ(Count("StretchRect"), 0u);

    // The next frame makes no new shader, material or target.
    GxRecordClearLog();
    Frame();
    EXPECT_EQ(Count("CreatePixelShader"), 0u);
    EXPECT_EQ(Count("CreateVertexShader"), 0u);
    EXPECT_EQ(Count("CreateTexture"), 0u);
    EXPECT_EQ(Draws(QUAD), 6u);
}

// Each variant's first frame makes the pixel shaders its image adds; records of equal code are one
// program, so the distortion reuses the tint's pixel shader.
TEST_F(Dx9PostProcTest, EachCompositeVariantDrawsItsOwnImage) {
    struct Case {
        const char* what;
        void (*set)();
        size_t quads, grids, newPixel;
    };
    static const u32 s_white = 0xFFFFFFFF, s_warm = 0xFFFF8040;
    const Case cases[] = {
        {"screen", [] { PostProcSetBase(1, 0.5f); }, 6, 0, 3},
        {"saturation", [] { PostProcSetBaseTint(&s_white, 0.0f, 0.5f); }, 6, 0, 1},
        {"tint", [] { PostProcSetBaseTint(&s_warm, 0.5f, 0.9f); }, 6, 0, 1},
        {"distortion", [] {
             PostProcSetBase(0, 0.5f);
             PostProcFadeIn(0.0f);
             PostProcSetParams3(0.02f, 4.0f, 1.0f);
         }, 5, 1, 0},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostProcReset();
        PostProcFadeOut(0.0f);
        PostProcUpdate(0.016f);
        LogCapture log;
        c.set();
        GxRecordClearLog();
        Frame();
        EXPECT_EQ(Errors(log), u"");
        EXPECT_EQ(Draws(QUAD), c.quads);
        EXPECT_EQ(Draws(GRID), c.grids);
        EXPECT_EQ(Count("CreatePixelShader"), c.newPixel);
    }
}

TEST_F(Dx9PostProcTest, MotionBlurBlendsTheLastFrameAndCopiesTheBackBufferIntoTheSceneTarget) {
    Start();
    LogCapture log;
    PostProcFadeIn(0.0f);
    PostProcSetRange(0.5f, 1.02f);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        GxRecordClearLog();
        Frame();
        EXPECT_EQ(PostProcStateForTest().activeFlags, u32{POSTPROC_ACTIVE_MOTION});
        EXPECT_EQ(Draws(QUAD), 1u);
        EXPECT_EQ(Count("SetRenderState(27, 1)"), 1u);
        // The scene copy that the next frame's motion pass reads.
        EXPECT_EQ(Count("StretchRect"), 1u);
    }
    EXPECT_EQ(Errors(log), u"");
}

}  // namespace
