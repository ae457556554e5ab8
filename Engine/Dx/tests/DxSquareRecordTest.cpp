// A texture made and drawn before any named constant is set, on both back-ends over the recording
// executor: the renderer core's device, a one-stage material without constants and a square. The
// draw reaches the device with its texture bound, and a rectangle written into the texture after
// its first draw is sent to the device's copy, while the device's constant list stays empty.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/DxSquareScene.h"
#include "Os/tests/ExeTestReport.h"

namespace {

struct SquareBackEnd {
    u32 api;
    const char* name;
};

class DxSquareRecordTest : public testing::TestWithParam<SquareBackEnd> {
protected:
    void SetUp() override {
        GxRecordReset();
        ASSERT_TRUE(m_scene.Open(PLAT_GX_RECORD, GetParam().api, ExeTestDataDir()));
        ASSERT_EQ(m_scene.DeviceConstantCount(), 0u);
    }
    void TearDown() override { m_scene.Close(); }

    static u32 Count(const char* name) {
        u32 n = 0;
        for (u32 i = 0; i < GxRecordLogCount(); ++i) n += std::string(GxRecordLogAt(i).name) == name;
        return n;
    }
    // The object bound to stage 0 when the one indexed draw of the log is made (0 when none).
    static u64 TextureAtTheDraw() {
        u64 bound = 0;
        for (u32 i = 0; i < GxRecordLogCount(); ++i) {
            const GxCall& c = GxRecordLogAt(i);
            const std::string name = c.name;
            if (name == "SetTexture" && c.args[0] == 0) bound = c.args[1];
            if (name == "DrawIndexedPrimitive") return bound;
        }
        return 0;
    }

    DxSquareScene m_scene;
};

TEST_P(DxSquareRecordTest, TheFirstDrawBindsItsTextureAndALaterRectangleReachesTheDevice) {
    HGrTexture texture = m_scene.MakeTexture(GR_TEX_EDITABLE);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(m_scene.MakeSquare(texture));
    GxRecordClearLog();
    m_scene.Frame();
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 1u);
    const u64 bound = TextureAtTheDraw();
    EXPECT_NE(bound, 0u);

    // Its top-left quadrant painted over once the device holds it: the rectangle goes to the
    // device's copy before the next draw, which binds the same texture.
    const u32 white = 0xFFFFFFFF;
    HGrTexture patch = m_scene.MakeTexture(0, &white, DxSquareScene::SIDE / 2);
    ASSERT_NE(patch, nullptr);
    const u32 at[2] = {0, 0};
    const u32 whole[4] = {0, 0, DxSquareScene::SIDE / 2, DxSquareScene::SIDE / 2};
    GrTextureBltRect(texture, at, patch, whole, 0, 0);
    GxRecordClearLog();
    m_scene.Frame();
    EXPECT_EQ(Count("AddDirtyRect"), 1u);
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(TextureAtTheDraw(), bound);
    EXPECT_EQ(m_scene.DeviceConstantCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, DxSquareRecordTest,
                         testing::Values(SquareBackEnd{GR_API_DX9, "Dx9"}, SquareBackEnd{GR_API_DX8, "Dx8"}),
                         [](const testing::TestParamInfo<SquareBackEnd>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
