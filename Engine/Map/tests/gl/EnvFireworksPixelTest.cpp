// One fireworks flash reaches pixels on the OpenGL executor (EGL surfaceless; llvmpipe in CI), drawn
// by the renderer core through the Direct3D 9 back-end: a camera-facing sprite of the flash texture
// seen head-on. The frame matches its golden image beside this test (written with QZ_GOLDEN_OUT set,
// checked by eye).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Os/tests/ExeTestReport.h"

namespace env_fireworks_pixel_test {
namespace {

constexpr u32 EDGE = 64;
constexpr u32 TEXELS = 32;

// A soft round spot, brightest and most opaque in the middle, clear at the rim.
std::u16string SpotFile(const char* name) {
    const std::string path = ExeTestDataDir() + "/" + name;
    const std::u16string wide(path.begin(), path.end());
    const ImgSize size{TEXELS, TEXELS};
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
    u32* texels = static_cast<u32*>(ImgLevels(image)[0]);
    for (u32 y = 0; y < TEXELS; ++y) {
        for (u32 x = 0; x < TEXELS; ++x) {
            const float dx = (float(x) + 0.5f) / TEXELS - 0.5f, dy = (float(y) + 0.5f) / TEXELS - 0.5f;
            float v = 1.0f - (dx * dx + dy * dy) * 4.0f;
            v = v < 0 ? 0 : v;
            const u32 c = u32(v * 255.0f);
            texels[y * TEXELS + x] = c << 24 | c << 16 | (c * 3 / 4) << 8 | (c / 2);
        }
    }
    EXPECT_EQ(GrImageSaveFile(wide.c_str(), ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, size, 1), 1u);
    GrImageFree(image);
    return wide;
}

class EnvFireworksPixelTest : public testing::Test {
protected:
    void SetUp() override {
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
    }
    void TearDown() override {
        FwDestroy(m_fw);
        m_fw = nullptr;
        m_scene.Close();
    }
    Dx9DrawScene m_scene;
    EnvFireworks* m_fw = nullptr;
};

// The flash at full strength (no fade-in, newborn) 1000 units ahead, 500 units on a side.
TEST_F(EnvFireworksPixelTest, AFlashMatchesTheGolden) {
    ASSERT_TRUE(m_scene.Open(PLAT_GX_GL, ExeTestDataDir(), ExeTestDataDir() + "/gl-frames", EDGE, EDGE));
    const std::u16string spot = SpotFile("flash-spot.dds");
    const char16_t* names[FW_SPRITE_GROUPS] = {spot.c_str(), spot.c_str(), spot.c_str(), spot.c_str()};
    RandomSeed(3, 4);
    m_fw = FwCreate(names, nullptr, 0);
    for (float& c : m_fw->countdowns) c = 1e9f;  // no emitter of its own
    FwParticle p{};
    p.position = Vec3{1000, 0, 0};
    p.lifetime = 0.6f;
    p.startSize = p.endSize = 500;
    p.color = FwColor{255, 255, 255, 255};
    FwAddParticle(m_fw, 0, p, true);
    const Vec3 view{1, 0, 0};
    FwUpdate(m_fw, 0.0f, Vec3{0, 0, 0}, view);
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushPerspective(GR_TRANS_PROJECTION, 3.14159265f / 3, 5000.0f);
    GrTransPushLookAt(GR_TRANS_VIEW, {0, 0, 0}, {1000, 0, 0}, {0, 0, -1});
    Array<HandleRecord*> models{1};
    FwAppendModel(m_fw, &models);
    ASSERT_EQ(models.Count(), 1u);
    MapDrawGlFrame(m_scene.Device(), models);
    const u32 clearRgb = Dx9DrawScene::CLEAR & 0xFFFFFF;
    const std::vector<u8> frame = MapCaptureGlRgb(m_scene.Device(), EDGE);
    ASSERT_EQ(frame.size(), EDGE * EDGE * 3u);
    const auto at = [&](u32 x, u32 y) {
        const u8* q = &frame[(y * EDGE + x) * 3];
        return u32(q[0]) << 16 | u32(q[1]) << 8 | q[2];
    };
    EXPECT_EQ(at(0, 0), clearRgb);  // the sprite stays in the middle of the frame
    EXPECT_EQ(at(EDGE - 1, EDGE - 1), clearRgb);
    EXPECT_NE(at(EDGE / 2, EDGE / 2), clearRgb);
    MapMatchGlGolden(frame, EDGE, "EnvFireworksFlash.png");
}

}  // namespace

}  // namespace env_fireworks_pixel_test
