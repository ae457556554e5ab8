// A box character's shadow reaches pixels on the OpenGL executor (EGL surfaceless; llvmpipe in
// CI): the render path draws the box from the sun into the scratch target and copies it into its
// 128 x 128 pool texture, which a square then shows over the whole frame. The frame matches its
// golden image beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Tools/ContentKit/AvBoxModelFile.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Gr/tests/GrTestView.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "Os/tests/OsTestDir.h"

namespace {

constexpr u32 SHADOW_EDGE = 128;
constexpr u32 POOL_CAPABILITY = 0x10000;
constexpr u32 BOX_FILE = 3000;

class AvShadowPixelTest : public AvViewFixture {
protected:
    void SetUp() override {
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
        AvViewFixture::SetUp();
        m_open = true;
    }
    void TearDown() override {
        if (!m_open) return;
        if (m_shadow) HandleClose(m_shadow);
        if (m_copy) HandleClose(m_copy);
        if (m_model) HandleClose(m_model);
        ModelRecordReleaseAll();
        AvViewFixture::TearDown();
        m_archive.Close();
        m_scene.Close();
    }
    void WriteBox(float half, float height) {
        ASSERT_TRUE(m_archive.Open(m_dir.path));
        const std::vector<u8> bytes = AvBoxModelFile(half, height);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(m_archive.Write(BOX_FILE, bytes));
    }
    // A square showing the texture as it stands, filling the frame of a camera straight in front.
    void MakeCopy(HandleRecord* texture) {
        const u32 op = 0;
        HandleRecord* material =
            GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING, 0);
        ASSERT_NE(material, nullptr);
        const float rect[4] = {-1, -1, 1, 1};
        m_copy = GrBuildQuadModel(rect, 1, 0, material);
        HandleClose(material);
        ASSERT_NE(m_copy, nullptr);
        GrTestAttachFacingView(&m_copy);
    }

    bool m_open = false;
    OsTestFolder m_dir{"avshadowgl"};
    Dx9DrawScene m_scene;
    AvTestArchive m_archive;
    HModel m_model = nullptr;
    HShadow m_shadow = nullptr;
    HGrModel m_copy = nullptr;
};

TEST_F(AvShadowPixelTest, ABoxsSilhouetteInItsPoolTextureMatchesTheGolden) {
    // The device and the pool are the interactive task's.
    PropGetCurrent()->notInteractive = 0;
    ASSERT_TRUE(m_scene.Open(PLAT_GX_GL, m_dir.path, "", SHADOW_EDGE, SHADOW_EDGE));
    HGrDevice device = m_scene.Device();
    GrDeviceSetSetting(device, GR_PROFILE_WINDOWED, GR_SETTING_CAPS,
                       GrDeviceGetSetting(device, GR_SETTING_CAPS) | POOL_CAPABILITY);
    AvShadowShutdown();
    AvShadowSetLevel(AV_SHADOW_LEVEL_MAX);
    AvShadowStartup();
    ASSERT_EQ(AvShadowPoolTextureCount(), 9u);
    WriteBox(20, 60);
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(BOX_FILE, name);
    const float position[3] = {1500, 1500, 0};
    m_model = ModelCreate(name, position, 0, nullptr);
    ASSERT_NE(m_model, nullptr);
    m_shadow = AvShadowCreate(m_model, position, true);
    AvShadowState state{};
    ASSERT_TRUE(AvShadowGetState(m_shadow, &state));
    ASSERT_GE(state.textureIndex, 0);
    MakeCopy(AvShadowPoolTexture(u32(state.textureIndex)));
    const u32 clear = 0xFF102030;
    // The first frame hands the targets to the executor; the second shows them.
    for (u32 frame = 0; frame < 2; ++frame) {
        i32 advanced = 0;
        AvShadowUpdate(m_shadow, m_model, position, 0, 0, 1, 100, &advanced);
        ASSERT_EQ(advanced, 1);
        GrDeviceClear(device, Dx9DrawScene::CLEAR_TARGET_AND_DEPTH, &clear);
        GrDeviceDrawModels(device, 1, &m_copy, 0);
        GrDeviceMeasureFrame(device);
        GrDeviceFlush(device);
    }
    const std::vector<u8> frame = m_scene.Capture();
    // The target's border stays black; the silhouette is white haze and covers a good part.
    EXPECT_EQ(frame[0] | frame[1] | frame[2], 0);
    u32 lit = 0;
    for (size_t i = 0; i < frame.size(); i += 3)
        lit += frame[i] == 0xFF && frame[i + 1] == 0xFF && frame[i + 2] == 0xFF;
    EXPECT_GT(lit, SHADOW_EDGE * SHADOW_EDGE / 4);
    EXPECT_LT(lit, SHADOW_EDGE * SHADOW_EDGE * 3 / 4);
    Dx9TestFrame::MatchGolden(frame, SHADOW_EDGE, "AvShadowBoxSilhouette.png", "Engine/AgentView/tests/gl");
}

}  // namespace
