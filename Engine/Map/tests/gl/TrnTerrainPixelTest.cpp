// A live terrain of 2 x 2 chunks with two ground textures, kept by its update scheduler and drawn by
// the renderer core through the Direct3D 9 back-end: on the recording executor one indexed draw per
// visible chunk and pass, and in pixels on the OpenGL executor against a golden image beside this
// test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Os/tests/ExeTestReport.h"

namespace trn_terrain_pixel_test {
namespace {

constexpr u32 EDGE = 128;
constexpr u32 CHUNKS = 2;

float Hills(u32 x, u32 y) {
    return -100.0f - 60.0f * std::sin(0.2f * float(x)) * std::cos(0.15f * float(y));
}
// Two grounds in broad diagonal bands, so both textures show in every chunk.
u8 Bands(u32 x, u32 y) {
    return u8(((x + y) / 24) % 2);
}

struct TrnTerrainDraw {
    Dx9DrawScene scene;
    trntest::UpdateWorld world;

    bool Open(PlatGx gx, u32 detail) {
        if (!scene.Open(gx, ExeTestDataDir(), "", EDGE, EDGE)) return false;
        // The sun from above (down is +z) at 0.6 over an ambient of 0.4, for the vertex colours
        // and the light constants alike.
        const float sun[3] = {0.3f, -0.2f, 0.93f};
        const u32 white = Dx9DrawScene::WHITE;
        GrLightSetDiffuseColor(scene.Light(), &white, 0.6f);
        GrLightSetAmbientColor(scene.Light(), &white, 0.4f);
        GrLightSetDirection(scene.Light(), sun, 0);
        const u8 whiteBytes[3] = {255, 255, 255};
        TrnSetLightConstants(whiteBytes, 0.6f, whiteBytes, 0.4f, Vec3{sun[0], sun[1], sun[2]});
        world.Build(CHUNKS, CHUNKS, Hills, 2, Bands);
        TrnTexSetSetDetail(&world.terrain, detail);
        const Vec3 at = world.CentreOf(1, 1);
        if (world.RunUntilIdle(at, 60) > 60) return false;
        // Straight down onto the terrain's centre, the whole terrain inside the frame.
        const float half = TRN_CHUNK_SIZE * CHUNKS / 2;
        GrTransPushIdentity(GR_TRANS_VIEW);
        GrTransPushIdentity(GR_TRANS_PROJECTION);
        GrTransPushOrtho(GR_TRANS_PROJECTION, Vec4{-half, -half, half, half}, 2000.0f);
        GrTransPushLookAt(GR_TRANS_VIEW, {half, half, -1000}, {half, half, 0}, {0, -1, 0});
        return true;
    }
    // The models of the chunks whose bit is set in `mask` (bit cy * 2 + cx).
    std::vector<HandleRecord*> Models(u32 mask) {
        u32 bits[TRN_VIS_ROWS] = {};
        const i32 cx = world.update.cameraChunkX, cy = world.update.cameraChunkY;
        for (u32 y = 0; y < CHUNKS; ++y)
            for (u32 x = 0; x < CHUNKS; ++x)
                if (mask >> (y * CHUNKS + x) & 1) bits[i32(y) - cy + 8] |= 1u << (i32(x) - cx + 8);
        Array<HandleRecord*> out;
        TrnCollectModels(&world.terrain, bits, &out);
        return {out.begin(), out.end()};
    }
    void Draw(std::vector<HandleRecord*> models) {
        if (!models.empty()) GrModelAttachViewList(u32(models.size()), models.data());
        const u32 clear = Dx9DrawScene::CLEAR;
        GrDeviceClear(scene.Device(), Dx9DrawScene::CLEAR_TARGET_AND_DEPTH, &clear);
        GrDeviceDrawModels(scene.Device(), u32(models.size()), models.data(), 0);
        GrDeviceMeasureFrame(scene.Device());
        GrDeviceFlush(scene.Device());
    }
    void Close() {
        world.Destroy();
        scene.Close();
    }
};

u32 IndexedDraws() {
    u32 n = 0;
    for (u32 i = 0; i < GxRecordLogCount(); ++i)
        n += std::string(GxRecordLogAt(i).name) == "DrawIndexedPrimitive";
    return n;
}

TEST(TrnTerrainRecord, EachVisibleChunkIsOneIndexedDrawPerPass) {
    for (u32 detail : {0u, 2u}) {
        SCOPED_TRACE(detail);
        GxRecordReset();
        TrnTerrainDraw d;
        ASSERT_TRUE(d.Open(PLAT_GX_RECORD, detail));
        // Each chunk alone: its passes.
        u32 passes[CHUNKS * CHUNKS] = {};
        for (u32 i = 0; i < CHUNKS * CHUNKS; ++i) {
            const std::vector<HandleRecord*> one = d.Models(1u << i);
            ASSERT_EQ(one.size(), 1u);
            GxRecordClearLog();
            d.Draw(one);
            passes[i] = IndexedDraws();
            EXPECT_GE(passes[i], 1u) << i;
        }
        const struct { u32 mask; } cases[] = {{0}, {0b1111}, {0b0110}, {0b1000}};
        for (const auto& c : cases) {
            const std::vector<HandleRecord*> models = d.Models(c.mask);
            u32 want = 0;
            for (u32 i = 0; i < CHUNKS * CHUNKS; ++i) want += (c.mask >> i & 1) * passes[i];
            ASSERT_EQ(models.size(), size_t(std::popcount(c.mask)));
            GxRecordClearLog();
            d.Draw(models);
            EXPECT_EQ(IndexedDraws(), want) << c.mask;
        }
        d.Close();
    }
}

TEST(TrnTerrainPixel, TwoGroundsOverFourChunksMatchTheGolden) {
    if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
    ASSERT_TRUE(GxGlLoadScript("", nullptr));
    TrnTerrainDraw d;
    ASSERT_TRUE(d.Open(PLAT_GX_GL, 0));
    const std::vector<HandleRecord*> models = d.Models(0b1111);
    ASSERT_EQ(models.size(), 4u);
    d.Draw(models);
    const std::vector<u8> frame = MapCaptureGlRgb(d.scene.Device(), EDGE);
    ASSERT_EQ(frame.size(), EDGE * EDGE * 3u);
    u32 black = 0;
    for (u32 i = 0; i < EDGE * EDGE; ++i) black += frame[i * 3] + frame[i * 3 + 1] + frame[i * 3 + 2] < 12;
    EXPECT_LT(black, EDGE * EDGE / 10);
    MapMatchGlGolden(frame, EDGE, "TrnTerrainChunks.png");
    d.Close();
}

}  // namespace
namespace {

// The centre pixel of a quad over the whole terrain drawn with the material, which is closed.
u32 QuadCentre(TrnTerrainDraw& d, HandleRecord* material) {
    const float rect[4] = {0, 0, TRN_CHUNK_SIZE * CHUNKS, TRN_CHUNK_SIZE * CHUNKS};
    HandleRecord* quad = GrBuildQuadModel(rect, 1, -100, material);
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    GrModelSetTransform(quad, 0, identity);
    d.Draw({quad});
    const std::vector<u8> frame = MapCaptureGlRgb(d.scene.Device(), EDGE);
    HandleClose(quad);
    HandleClose(material);
    if (frame.empty()) return 0;
    const u8* p = &frame[(EDGE / 2 * EDGE + EDGE / 2) * 3];
    return u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
}

// The plain images (no pixel programs on this adapter) take their two light levels from the
// generated vertex shader's colours: the sun in full light, the ambient in shadow. Both used to
// read 0, so every plain chunk was black.
TEST(TrnTerrainPixel, ThePlainImagesAreLitByTheSunAndTheAmbient) {
    if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
    ASSERT_TRUE(GxGlLoadScript("", nullptr));
    TrnTerrainDraw d;
    ASSERT_TRUE(d.Open(PLAT_GX_GL, 0));
    HandleRecord* white = GrBuildColorTextureDefault(0xFFFFFFFF);
    const struct {
        u32 lightColour;
        float level;
    } cases[] = {{0x00000000, 0.6f * 0.93f},
                 {0xFF000000, 0.4f},
                 {0x80000000, 0.6f * 0.93f + (0.4f - 0.6f * 0.93f) * 128 / 255}};
    for (const auto& c : cases) {
        HandleRecord* light = GrBuildColorTextureDefault(c.lightColour);
        TrnTexSet set{};
        for (u32 option : {0u, 1u}) {
            set.option = option;
            for (bool near : {true, false}) {
                const u32 rgb = QuadCentre(
                    d, near ? TrnMatNearPlain(&set, white, light) : TrnMatFarPlain(&set, white, light));
                const int want = int(255 * c.level + 0.5f);
                for (u32 shift : {16u, 8u, 0u})
                    EXPECT_LE(std::abs(int(rgb >> shift & 0xFF) - want), 6)
                        << std::hex << c.lightColour << std::dec << " option " << option << " near " << near;
            }
        }
        HandleClose(light);
    }
    HandleClose(white);
    d.Close();
}

}  // namespace

}  // namespace trn_terrain_pixel_test
