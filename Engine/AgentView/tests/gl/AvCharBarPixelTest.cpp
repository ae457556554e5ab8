// A half-full, highlighted health bar reaches pixels on the OpenGL executor (EGL surfaceless;
// llvmpipe in CI): its four quads read the rows of a bar texture made here, seen head-on. The frame
// matches its golden image beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharInternal.h"
#include "Engine/AgentView/tests/gl/AvGlFiles.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Model/tests/support/MdlArchiveTest.h"
#include "Os/tests/ExeTestReport.h"

namespace {

constexpr u32 BAR_EDGE = 64;
constexpr u32 BAR_WIDTH = 256, BAR_HEIGHT = 128;

// Rows of 32 texels: 0 the plain frame, 1 the highlighted frame, 2 the filled part, 3 the empty rest.
u32 BarTexel(u32 x, u32 y) {
    switch (y / 32) {
        case 0:
            return 0x20FFFFFF;
        case 1:
            return 0x60FFFFC0;
        case 2:
            return x < BAR_WIDTH / 2 ? 0xFFE02020 : 0xFFC04040;
        default:
            return 0xFF303030;
    }
}

class AvCharBarPixelTest : public MdlArchiveTest {
protected:
    AvCharBarPixelTest() : MdlArchiveTest("avcharbar") {}
    void SetUp() override {
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
    }
    void TearDown() override {
        m_bar.Destroy();
        AvCharBarResourcesClose();
        m_scene.Close();
        CloseArchive();
    }
    Dx9DrawScene m_scene;
    CharHealthBar m_bar;
};

TEST_F(AvCharBarPixelTest, AHalfFullHighlightedBarMatchesTheGolden) {
    ASSERT_TRUE(m_scene.Open(PLAT_GX_GL, ExeTestDataDir(), "", BAR_EDGE, BAR_EDGE));
    OpenArchive();
    Write(AV_BAR_TEXTURE_FILE, 0,
          AvGlTextureFile(ExeTestDataDir() + "/bar.dds", BAR_WIDTH, BAR_HEIGHT, BarTexel));
    Write(AV_BAR_MARKER_TEXTURE_FILE, 0,
          AvGlTextureFile(ExeTestDataDir() + "/marker.dds", 16, 16, [](u32, u32) { return 0xFFFFFFFFu; }));
    // The shared material finds its textures loaded. An image file read short (see AvGlTextureFile) fails
    // to decode and leaves the transparent stand-in image, which draws an empty frame.
    std::vector<HGrTexture> loaded;
    for (u32 id : {AV_BAR_TEXTURE_FILE, AV_BAR_MARKER_TEXTURE_FILE}) {
        char16_t name[FILE_ID_NAME_CHARS + 1] = {};
        FileIdToName(id, name);
        loaded.push_back(GrTextureCreateFromFile(name, 0));
        CIGrTexture* texture = GrTextureFromHandle(loaded.back());
        GrTextureEnsureReady(texture);
        EXPECT_TRUE(GrTextureIsReady(texture));
        // The stand-in image is the only compressed one here.
        EXPECT_NE(texture->data->GetFormat(), u32(IMG_FMT_DXT1)) << "the stand-in image was loaded";
    }
    AvCharBarResourcesCreate();
    ASSERT_TRUE(AvCharBarResourcesExist());
    for (HGrTexture t : loaded) HandleClose(t);
    m_bar.Create();
    m_bar.SetFraction(0.5f);
    m_bar.SetHighlight(1);
    m_bar.SetColor(0xFFFFFFFF);

    // The camera looks along +x from the origin, the height axis down; the bar stands 100 ahead.
    const float camera[3] = {0, 0, 0}, target[3] = {1, 0, 0};
    AvSetCamera(camera, target);
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushPerspective(GR_TRANS_PROJECTION, 3.14159265f / 3, 5000.0f);
    GrTransPushLookAt(GR_TRANS_VIEW, {0, 0, 0}, {100, 0, 0}, {0, 0, -1});
    const float position[3] = {100, 0, 0};
    Array<HGrModel> models{2};
    m_bar.Place(position, 16.0f, true, false, &models);
    ASSERT_EQ(models.Count(), 1u);
    // The frame's view: the camera above, not the one the scene opened with.
    GrModelAttachViewList(models.Count(), models.Data());

    const u32 clear = Dx9DrawScene::CLEAR, clearRgb = clear & 0xFFFFFF;
    // The first frame hands the textures to the executor; the second shows them.
    for (u32 frame = 0; frame < 2; ++frame) {
        GrDeviceClear(m_scene.Device(), Dx9DrawScene::CLEAR_TARGET_AND_DEPTH, &clear);
        GrDeviceDrawModels(m_scene.Device(), models.Count(), models.Data(), 0);
        GrDeviceMeasureFrame(m_scene.Device());
        GrDeviceFlush(m_scene.Device());
    }
    std::vector<u32> argb(BAR_EDGE * BAR_EDGE);
    const u32 size[2] = {BAR_EDGE, BAR_EDGE};
    ASSERT_TRUE(GrDeviceCaptureFrame(m_scene.Device(), IMG_FMT_ARGB_8888, size, argb.data()));
    std::vector<u8> frame;
    for (const u32 p : argb)
        for (const u32 shift : {16u, 8u, 0u}) frame.push_back(static_cast<u8>(p >> shift));
    EXPECT_EQ(argb[0] & 0xFFFFFF, clearRgb);  // the bar keeps to the middle rows
    EXPECT_NE(argb[(BAR_EDGE / 2) * BAR_EDGE + BAR_EDGE / 2] & 0xFFFFFF, clearRgb);
    Dx9TestFrame::MatchGolden(frame, BAR_EDGE, "AvCharBarHalfHighlighted.png", "Engine/AgentView/tests/gl");
}

}  // namespace
