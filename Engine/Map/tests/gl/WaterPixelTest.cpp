// The water reaches pixels on the OpenGL executor (EGL surfaceless; llvmpipe in CI), drawn by the
// renderer core through the Direct3D 9 back-end: the plain disc of a device that takes no better
// look, seen from above, and a reflection rendered into the water's target under its clip plane.
// Each frame matches its golden image beside this test (written with QZ_GOLDEN_OUT set, checked
// by eye).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Os/tests/ExeTestReport.h"

namespace water_pixel_test {
namespace {

constexpr u32 EDGE = 64;
constexpr u32 TEXELS = 64;
constexpr u32 CAPS_LOWER = 0x10000;
constexpr u32 CLEAR_COLOUR = 1, CLEAR_COLOUR_AND_DEPTH = 3;
// The adapter bit that folds a single clip plane into the projection.
constexpr u32 FOLD_CLIP_PLANE = 0x1;
constexpr float RADIUS = 1000.0f;

// Red grows down the texture and green across it: the scroll and scale of the surface show. Its
// blue differs from the clear colour's, so no texel looks like the background.
std::u16string SurfaceFile() {
    return MapWriteGlImage("water-surface.dds", TEXELS,
                           [](u32 x, u32 y) { return 0xFF000060u | (y * 4) << 16 | (x * 4) << 8; });
}

WaterSettings Settings() {
    WaterSettings s{};
    s.height = 10;  // the surface lies at z = -10 (down is +)
    s.radius = RADIUS;
    s.patternScale = 1;
    s.surfaceScale = 2;
    s.surfaceSpeed = 1;
    s.glintSize = 0.5f;
    s.windX = 1;
    s.absorption = EnvColor{30, 20, 10, 128};
    s.pattern = EnvColor{255, 255, 255, 100};
    return s;
}

class WaterPixelTest : public testing::Test {
protected:
    void SetUp() override {
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
        WaterResetClocksForTest();
    }
    void TearDown() override {
        WaterFree(m_water);
        m_water = nullptr;
        m_scene.Close();
    }
    void Open(u32 edge, u32 caps) {
        ASSERT_TRUE(m_scene.Open(PLAT_GX_GL, ExeTestDataDir(), ExeTestDataDir() + "/gl-frames", edge, edge));
        GrDeviceSetSetting(m_scene.Device(), GR_PROFILE_WINDOWED, GR_SETTING_CAPS, caps);
        GrDeviceSelectProfile(m_scene.Device(), GR_PROFILE_WINDOWED);
        m_water = WaterCreateDefault();
    }
    Dx9DrawScene m_scene;
    MapWater* m_water = nullptr;
};

// The plain disc blends by the inverse of its alpha (the surface's alpha times the pattern
// colour's): a pattern alpha of 0 shows the surface alone, 255 leaves the disc unseen.
TEST_F(WaterPixelTest, APlainDiscMatchesTheGolden) {
    Open(EDGE, 0);  // without 0x10000 nothing above the plain disc
    const std::u16string surface = SurfaceFile();
    WaterSetSurfaceTexture(m_water, surface.c_str());
    // Straight down onto the disc's centre, its rim inside the frame.
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushOrtho(GR_TRANS_PROJECTION, Vec4{-1200, -1200, 1200, 1200}, 200.0f);
    GrTransPushLookAt(GR_TRANS_VIEW, {0, 0, -100}, {0, 0, 0}, {0, -1, 0});
    enum class Look { Golden, Opaque, Unseen };
    const struct {
        u8 alpha;
        float dt;  // the first quarter second of wind moves the surface's texture along x
        Look look;
    } cases[] = {{100, 0.25f, Look::Golden}, {0, 0.0f, Look::Opaque}, {255, 0.0f, Look::Unseen}};
    const u32 clearRgb = Dx9DrawScene::CLEAR & 0xFFFFFF;
    u32 discPixels = 0, goldenCentre = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        WaterSettings s = Settings();
        s.pattern.alpha = c.alpha;
        WaterUpdate(m_water, Vec3{0, 0, -100}, c.dt, Vec3{0.6f, 0, 0.8f}, EnvColor{200, 150, 100, 0}, s);
        ASSERT_EQ(WaterGetLevel(m_water), 0u);
        Array<HandleRecord*> models{1};
        WaterAppendModel(m_water, &models);
        ASSERT_EQ(models.Count(), 1u);
        MapDrawGlFrame(m_scene.Device(), models);
        const std::vector<u8> frame = MapCaptureGlRgb(m_scene.Device(), EDGE);
        ASSERT_EQ(frame.size(), EDGE * EDGE * 3u);
        const auto at = [&](u32 i) {
            const u8* p = &frame[i * 3];
            return u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
        };
        const u32 centre = at(EDGE / 2 * EDGE + EDGE / 2);
        u32 drawn = 0;
        for (u32 i = 0; i < EDGE * EDGE; ++i) drawn += at(i) != clearRgb;
        EXPECT_EQ(at(0), clearRgb);  // the corners lie outside the disc
        switch (c.look) {
            case Look::Golden:
                EXPECT_NE(centre, clearRgb);
                discPixels = drawn;
                goldenCentre = centre;
                MapMatchGlGolden(frame, EDGE, "WaterDisc.png");
                break;
            case Look::Opaque:
                EXPECT_EQ(drawn, discPixels);
                EXPECT_NE(centre, goldenCentre);
                break;
            case Look::Unseen:
                EXPECT_EQ(drawn, 0u);
                break;
        }
    }
}

// Seen from under the water looking up: a red box standing on the surface, a blue one under water
// in front of it and a green one through the surface. The clip plane takes away everything more
// than a unit below the surface: blue never shows and green only above the water. The Direct3D 9
// back-end folds the one plane into the projection; sent to the device as a plane instead, it
// must cut the same pixels.
TEST_F(WaterPixelTest, AReflectionInItsTargetIsClippedAtTheSurface) {
    Open(Dx9DrawScene::EDGE, CAPS_LOWER);  // the pattern level; a 64 x 64 target
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushPerspective(GR_TRANS_PROJECTION, 3.14159265f / 3, 1000.0f);
    GrTransPushLookAt(GR_TRANS_VIEW, {50, 0, 10}, {0, 4, -18}, {0, 0, -1});
    WaterUpdate(m_water, Vec3{50, 0, 10}, 0.0f, Vec3{0.6f, 0, 0.8f}, EnvColor{200, 150, 100, 0}, Settings());
    ASSERT_EQ(WaterGetLevel(m_water), 1u);
    ASSERT_EQ(m_water->targetWidth, EDGE);
    ASSERT_EQ(m_water->targetHeight, EDGE);
    ASSERT_EQ(WaterGetHeight(m_water), -10.0f);
    HGrModel boxes[3] = {
        m_scene.Add({{-8, -8, -30}, {8, 8, -10}, 0xFFFF0000, 0, {0, 0, 0}}),
        m_scene.Add({{22, -10, -8}, {30, 14, 8}, 0xFF0000FF, 0, {0, 0, 0}}),
        m_scene.Add({{-6, 12, -25}, {6, 22, 5}, 0xFF00FF00, 0, {0, 0, 0}}),
    };
    HGrDevice device = m_scene.Device();
    HandleRecord* target = m_water->target;
    IDx9::Dx9Device* backEnd = IDx9::Dx9DdiGetDevice(GrDeviceGetId(device));
    ASSERT_NE(backEnd, nullptr);
    ASSERT_TRUE(backEnd->adapter.compatFlags & FOLD_CLIP_PLANE);
    const u32 folded = backEnd->adapter.compatFlags;
    const u32 clear = Dx9DrawScene::CLEAR;
    enum class Draw { Unclipped, Folded, Sent };
    const struct {
        const char* name;
        Draw draw;
    } cases[] = {{"no plane", Draw::Unclipped}, {"folded", Draw::Folded}, {"sent", Draw::Sent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backEnd->adapter.compatFlags = c.draw == Draw::Sent ? folded & ~FOLD_CLIP_PLANE : folded;
        // The reflection clears depth only: the test gives the target its colour.
        GrDeviceFlush(device);
        GrDeviceSetRenderTarget(device, target, 1);
        GrDeviceClear(device, c.draw == Draw::Unclipped ? CLEAR_COLOUR_AND_DEPTH : CLEAR_COLOUR, &clear);
        if (c.draw == Draw::Unclipped) GrDeviceDrawModels(device, 3, boxes, 0);
        GrDeviceFlush(device);
        GrDeviceSetRenderTarget(device, nullptr, 1);
        if (c.draw != Draw::Unclipped) WaterRenderReflection(m_water, 3, boxes);
        GrDeviceSetRenderTarget(device, target, 1);
        const std::vector<u8> frame = MapCaptureGlRgb(device, EDGE);
        GrDeviceSetRenderTarget(device, nullptr, 1);
        GrDeviceFlush(device);
        ASSERT_EQ(frame.size(), EDGE * EDGE * 3u);
        u32 red = 0, green = 0, blue = 0;
        for (u32 i = 0; i < EDGE * EDGE; ++i) {
            const u8* p = &frame[i * 3];
            red += p[0] > 2 * (p[1] + p[2]);
            green += p[1] > 2 * (p[0] + p[2]);
            blue += p[2] > 2 * (p[0] + p[1]) + 16;
        }
        EXPECT_GT(red, 0u);
        if (c.draw == Draw::Unclipped) {
            EXPECT_GT(blue, 0u);  // the box the plane must take away is in sight
            continue;
        }
        EXPECT_GT(green, 0u);
        EXPECT_EQ(blue, 0u);
        MapMatchGlGolden(frame, EDGE, "WaterReflection.png");
    }
    backEnd->adapter.compatFlags = folded;
}

}  // namespace

}  // namespace water_pixel_test
