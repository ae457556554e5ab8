// A ground overlay in pixels on the OpenGL executor: one disc with a generated ring texture laid
// on a flat terrain, seen from straight above, against a golden image beside this test (written
// with QZ_GOLDEN_OUT set, checked by eye).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Os/tests/ExeTestReport.h"

namespace map_overlay_pixel_test {
namespace {

constexpr u32 EDGE = 64;
constexpr u32 TEXELS = 64;
constexpr float CENTRE = TRN_CHUNK_SIZE;  // the middle of 2 x 2 chunks
constexpr float RADIUS = 400.0f;

// An opaque yellow ring on a transparent ground, its colour turning towards red along u so that a
// turned or mirrored picture would show.
std::u16string RingFile() {
    return MapWriteGlImage("overlay-ring.dds", TEXELS, [](u32 x, u32 y) {
        const float dx = (float(x) + 0.5f) / TEXELS - 0.5f, dy = (float(y) + 0.5f) / TEXELS - 0.5f;
        const float r = std::sqrt(dx * dx + dy * dy);
        return r > 0.3f && r < 0.45f ? 0xFFFF0000u | (255 - x * 4) << 8 : 0x00000000u;
    });
}

}  // namespace

TEST(MapOverlayPixel, ARingDiscOnFlatGroundMatchesTheGolden) {
    if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
    ASSERT_TRUE(GxGlLoadScript("", nullptr));
    Dx9DrawScene scene;
    ASSERT_TRUE(scene.Open(PLAT_GX_GL, ExeTestDataDir(), "", EDGE, EDGE));
    {
        trntest::UpdateWorld world;
        world.Build(2, 2, [](u32, u32) { return -100.0f; });
        ASSERT_LE(world.RunUntilIdle(world.CentreOf(1, 1), 60), 60u);
        const float rect[4] = {0, 0, 2 * TRN_CHUNK_SIZE, 2 * TRN_CHUNK_SIZE};
        MapRecord* record = MapTestInstallBare(rect);
        record->terrain = &world.terrain;

        const std::u16string ring = RingFile();
        HandleRecord* texture = GrTextureCreateFromFile(ring.c_str(), 0);
        ASSERT_NE(texture, nullptr);
        HMapOverlay overlay = MapOverlayCreateCircle(RADIUS, 1, &texture, nullptr);
        HandleClose(texture);
        const float direction[2] = {1, 0};
        MapOverlaySetPosition(overlay, {CENTRE, CENTRE, 0, 0}, direction);

        // Straight down onto the disc, its rim inside the frame.
        const std::vector<u8> frame = MapGlOverlaysFromAbove(scene.Device(), record, CENTRE, EDGE, 1);
        MapGlExpectRing(frame, EDGE);
        MapMatchGlGolden(frame, EDGE, "MapOverlayRing.png");

        HandleClose(overlay);
        record->terrain = nullptr;
        MapTestRemoveBare();
        world.Destroy();
    }
    scene.Close();
}

}  // namespace map_overlay_pixel_test
