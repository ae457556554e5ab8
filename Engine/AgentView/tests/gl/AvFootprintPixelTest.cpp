// A short walk of footprints reaches pixels on the OpenGL executor (EGL surfaceless; llvmpipe in
// CI), seen from above: on the plain path with the plain material over a print atlas made here, and
// on the lit path with the compiled-in material over a normal map made here. Each frame matches its
// golden image beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/tests/AvFootprintFixture.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/OsTestDir.h"

namespace {

constexpr u32 FOOTPRINT_EDGE = 128;
constexpr u32 ATLAS = 64;  // 4 columns of 16 by 2 rows of 32
constexpr u32 PLAIN_TEXTURE = 87548, LIT_TEXTURE = 191423;
constexpr u32 LIT_CAPS = 0x1000 | 0x100000, REFUSE_LIT = 0x80;
constexpr u32 SURFACE = 16;
constexpr u32 TEXTURE_FLAGS = 16;

// Inside the print: an ellipse filling its atlas cell.
bool InPrint(u32 x, u32 y) {
    const float u = (float(x % 16) + 0.5f) / 8 - 1, v = (float(y % 32) + 0.5f) / 16 - 1;
    return u * u + v * v < 0.8f;
}

// Each column and row its own colour, so the columns the feet pick show.
u32 PlainTexel(u32 x, u32 y) {
    static constexpr u32 COLOURS[8] = {0xFFE04040, 0xFF40E040, 0xFF4040E0, 0xFFE0E040,
                                       0xFFE040E0, 0xFF40E0E0, 0xFFE08020, 0xFF808080};
    return InPrint(x, y) ? COLOURS[(y / 32) * 4 + x / 16] : 0x00000000;
}

// A dent: the normal tilts towards the print's centre, away from its rim.
u32 LitTexel(u32 x, u32 y) {
    if (!InPrint(x, y)) return 0x00808080;
    const float u = (float(x % 16) + 0.5f) / 8 - 1, v = (float(y % 32) + 0.5f) / 16 - 1;
    const float nx = -0.6f * u, ny = -0.6f * v, nz = std::sqrt(std::fmax(0.0f, 1 - nx * nx - ny * ny));
    const auto byte = [](float c) { return u32(std::lround((c * 0.5f + 0.5f) * 255)); };
    return 0xFF000000 | byte(nx) << 16 | byte(ny) << 8 | byte(nz);
}

class AvFootprintPixelTest : public AvFootprintFixture {
protected:
    void SetUp() override {
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
        AvFootprintFixture::SetUp();
        m_open = true;
    }
    void TearDown() override {
        if (!m_open) return;
        AvFootprintShutdown();
        if (m_texture) HandleClose(m_texture);
        AvFootprintFixture::TearDown();
        m_archive.Close();
        m_scene.Close();
    }
    // The image goes through a file (the writer's only way out) and into the archive under `id`.
    void WriteTexture(u32 id, u32 (*texel)(u32, u32)) {
        const std::u16string wide = MapWriteGlImage((std::to_string(id) + ".dds").c_str(), ATLAS, texel);
        // The file layer writes in the background: wait until the file reads whole.
        HFile file = FileOpen(wide.c_str(), FILE_READ, nullptr);
        ASSERT_NE(file, nullptr);
        while (!FileIsReady(file)) usleep(1000);
        u32 length = 0;
        const u8* data = static_cast<const u8*>(FileReadData(file, &length));
        ASSERT_GT(length, ATLAS * ATLAS * 4);
        EXPECT_TRUE(m_archive.Write(id, data, length));
        FileFreeData(file, data);
        HandleClose(file);
    }
    // Ten steps eastwards from (1500, 1500), left and right feet by turns, scale 2.
    static void Walk() {
        for (u32 k = 0; k < 10; ++k) {
            const bool left = k % 2 == 0;
            const float foot[3] = {1500 + 12.0f * float(k), 1500 + (left ? -6.0f : 6.0f), 0};
            const float facing[2] = {1, 0.1f * float(k % 3)};
            AvFootprintAdd(foot, 0, foot, facing, 2, left ? 2 : 3);
        }
    }
    void Run(bool lit, const char* golden) {
        // The device and the textures are the interactive task's.
        PropGetCurrent()->notInteractive = 0;
        ASSERT_TRUE(m_scene.Open(PLAT_GX_GL, m_dir.path, "", FOOTPRINT_EDGE, FOOTPRINT_EDGE));
        HGrDevice device = m_scene.Device();
        // The sun from the south-west and high, shining down (z points down).
        const float sun[3] = {0.3f, 0.5f, 0.8f};
        GrLightSetDirection(m_scene.Light(), sun, 0);
        const u32 caps = GrDeviceGetSetting(device, GR_SETTING_CAPS) & ~(LIT_CAPS | REFUSE_LIT);
        GrDeviceSetSetting(device, GR_PROFILE_WINDOWED, GR_SETTING_CAPS, lit ? caps | LIT_CAPS : caps);
        ASSERT_TRUE(m_archive.Open(m_dir.path));
        WriteTexture(lit ? LIT_TEXTURE : PLAIN_TEXTURE, lit ? LitTexel : PlainTexel);
        // The footprints' material shares this texture, loaded before the first frame.
        char16_t name[FILE_ID_NAME_CHARS] = {};
        FileIdToName(lit ? LIT_TEXTURE : PLAIN_TEXTURE, name);
        m_texture = GrTextureCreateFromFile(name, TEXTURE_FLAGS);
        CIGrTexture* texture = GrTextureFromHandle(m_texture);
        GrTextureEnsureReady(texture);
        ASSERT_TRUE(GrTextureIsReady(texture));
        AvFootprintSetHeadlessForTest(false, 0);
        UseGround(1, SURFACE, 0);
        ASSERT_EQ(AvFootprintIsLit(), lit);
        Walk();
        ASSERT_EQ(AvFootprintChunkCount(), 1u);

        // From the south, 170 above the ground (z points down), looking at the walk's middle.
        const float camera[3] = {1554, 1400, -170}, target[3] = {1554, 1500, 0};
        AvSetCamera(camera, target);
        GrTransPushIdentity(GR_TRANS_VIEW);
        GrTransPushIdentity(GR_TRANS_PROJECTION);
        GrTransPushPerspective(GR_TRANS_PROJECTION, 3.14159265f / 3, 5000.0f);
        GrTransPushLookAt(GR_TRANS_VIEW, {camera[0], camera[1], camera[2]}, {target[0], target[1], target[2]},
                          {0, 0, -1});
        Array<HGrModel> models{9};
        AvFootprintCollect(&models);
        ASSERT_EQ(models.Count(), 1u);
        GrModelAttachViewList(models.Count(), models.Data());
        const u32 clear = Dx9DrawScene::CLEAR;
        // The first frame hands the texture to the executor; the second shows it.
        for (u32 frame = 0; frame < 2; ++frame) {
            GrDeviceClear(device, Dx9DrawScene::CLEAR_TARGET_AND_DEPTH, &clear);
            GrDeviceDrawModels(device, models.Count(), models.Data(), 0);
            GrDeviceMeasureFrame(device);
            GrDeviceFlush(device);
        }
        const std::vector<u8> frame = m_scene.Capture();
        u32 changed = 0;
        for (size_t i = 0; i < frame.size(); i += 3)
            changed += (u32(frame[i]) << 16 | u32(frame[i + 1]) << 8 | frame[i + 2]) != (clear & 0xFFFFFF);
        EXPECT_GT(changed, FOOTPRINT_EDGE * FOOTPRINT_EDGE / 100) << "no footprint reached the frame";
        Dx9TestFrame::MatchGolden(frame, FOOTPRINT_EDGE, golden, "Engine/AgentView/tests/gl");
    }

    bool m_open = false;
    OsTestFolder m_dir{"avfootgl"};
    Dx9DrawScene m_scene;
    AvTestArchive m_archive;
    HGrTexture m_texture = nullptr;
};

TEST_F(AvFootprintPixelTest, PlainPrintsMatchTheGolden) {
    Run(false, "AvFootprintPlain.png");
}

// The compiled-in programs run on the executor: the dents are lit on the sun's side.
TEST_F(AvFootprintPixelTest, LitPrintsMatchTheGolden) {
    Run(true, "AvFootprintLit.png");
}

}  // namespace
