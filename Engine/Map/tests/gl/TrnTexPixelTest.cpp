// The terrain's built-in material images reach pixels on the OpenGL executor, whose adapter has no
// program materials. The lit images darken a ground quad of one colour by the light texture's alpha
// between the two light constants, near (three atlas layers) and far (the colour texture) alike, in
// both forms of the option; the plain and shiny images cover the quad.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Os/tests/ExeTestReport.h"

namespace trn_tex_pixel_test {
namespace {

constexpr u32 EDGE = 32;
constexpr float AMBIENT = 0.2f, FULL = 0.8f;

struct TrnTexPixelTest : ::testing::Test {
    Dx9DrawScene scene;
    TrnTexSet set{};
    HandleRecord* ground = nullptr;

    void SetUp() override {
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
        ASSERT_TRUE(scene.Open(PLAT_GX_GL, ExeTestDataDir(), "", EDGE, EDGE));
        GrTransPushIdentity(GR_TRANS_VIEW);
        GrTransPushIdentity(GR_TRANS_PROJECTION);
        GrTransPushOrtho(GR_TRANS_PROJECTION, Vec4{-5, -5, 5, 5}, 1.0f);
        // White sun straight down at 0.6 over a white ambient of 0.2: 0.8 in full light.
        const u8 white[3] = {255, 255, 255};
        TrnSetLightConstants(white, FULL - AMBIENT, white, AMBIENT, Vec3{0, 0, 1});
        // The quad reaches the centre pixel at all.
        EXPECT_EQ(Centre(GrBuildColorMaterialDefault(0xFFFF0000)), (std::vector<u8>{255, 0, 0}));
        ground = GrBuildColorTextureDefault(0xFFFFFFFF);
    }
    void TearDown() override {
        if (set.bump) HandleClose(set.bump);
        if (ground) HandleClose(ground);
        scene.Close();
    }

    // The centre pixel's {red, green, blue} of the quad drawn with the material, which is closed.
    std::vector<u8> Centre(HandleRecord* material) {
        EXPECT_NE(material, nullptr);
        const float rect[4] = {-10, -10, 10, 10};
        HandleRecord* model = GrBuildQuadModel(rect, 1, 0.5f, material);
        GrModelSetTransform(model, 0, GrTransTop(GR_TRANS_MODEL));
        GrModelAttachView(model, GrViewSnapshotGet());
        const u32 clear = Dx9DrawScene::CLEAR;
        GrDeviceClear(scene.Device(), Dx9DrawScene::CLEAR_TARGET_AND_DEPTH, &clear);
        GrDeviceDrawModels(scene.Device(), 1, &model, 0);
        GrDeviceMeasureFrame(scene.Device());
        GrDeviceFlush(scene.Device());
        const std::vector<u8> frame = MapCaptureGlRgb(scene.Device(), EDGE);
        std::vector<u8> rgb;
        if (!frame.empty()) {
            const u8* centre = &frame[((EDGE / 2) * EDGE + EDGE / 2) * 3];
            rgb.assign(centre, centre + 3);
        }
        HandleClose(model);
        if (material) HandleClose(material);
        return rgb;
    }
};

}  // namespace

TEST_F(TrnTexPixelTest, TheLightTexturesAlphaBlendsBetweenTheLightConstants) {
    const struct {
        u32 lightColour;
        float level;  // ambient + (full - ambient) x (1 - alpha)
    } cases[] = {
        {0x00000000, FULL}, {0xFF000000, AMBIENT}, {0x80000000, FULL + (AMBIENT - FULL) * 128 / 255}};
    for (const auto& c : cases) {
        HandleRecord* light = GrBuildColorTextureDefault(c.lightColour);
        for (u32 option : {0u, 1u}) {
            set.option = option;
            for (bool near : {true, false}) {
                const std::vector<u8> rgb =
                    Centre(near ? TrnMatNearLit(&set, ground, light) : TrnMatFarLit(&set, ground, light));
                ASSERT_EQ(rgb.size(), 3u);
                const int want = int(255 * c.level + 0.5f);
                for (u8 v : rgb)
                    EXPECT_LE(std::abs(int(v) - want), 6)
                        << std::hex << c.lightColour << std::dec << " option " << option << " near " << near;
            }
        }
        HandleClose(light);
    }
}

TEST_F(TrnTexPixelTest, ThePlainAndShinyImagesDraw) {
    HandleRecord* light = GrBuildColorTextureDefault(0x80000000);
    HandleRecord* cube = GrBuildColorTextureCube(0xFF00FF00, 0);
    set.detail = 3;
    set.shineStrength = 1;
    set.shineHeight = 100;
    set.shineScale = 1;
    TrnTexSetApplyShineConstants(&set);
    const std::vector<u8> cleared = {0x20, 0x30, 0x40};
    for (u32 form = 0; form < 4; ++form) {
        HandleRecord* m = form == 0   ? TrnMatNearPlain(&set, ground, light)
                          : form == 1 ? TrnMatFarPlain(&set, ground, light)
                          : form == 2 ? TrnMatNearShiny(&set, ground, light, cube)
                                      : TrnMatFarShiny(&set, ground, light, cube);
        const std::vector<u8> rgb = Centre(m);
        ASSERT_EQ(rgb.size(), 3u) << form;
        EXPECT_NE(rgb, cleared) << form;
    }
    // The bumped forms ran: the shared bump texture was made.
    EXPECT_NE(set.bump, nullptr);
    HandleClose(cube);
    HandleClose(light);
}

}  // namespace trn_tex_pixel_test
