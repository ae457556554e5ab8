// A selection marker in pixels on the OpenGL executor: marker shape 2 (one additive layer of marker
// texture A, loaded from the archive as the selection loads it) laid on a flat terrain and seen from
// straight above, against a golden image beside this test (written with QZ_GOLDEN_OUT set, checked
// by eye).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/tests/gl/AvGlFiles.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Model/tests/support/MdlArchiveTest.h"
#include "Os/tests/ExeTestReport.h"

namespace {

constexpr u32 MARKER_EDGE = 64;
constexpr u32 TEXELS = 64;
constexpr float CENTRE = TRN_CHUNK_SIZE;  // the middle of 2 x 2 chunks
constexpr float RADIUS = 400.0f;

// A green ring on a transparent ground, its green turning towards blue along u so that a turned or
// mirrored picture would show.
u32 RingTexel(u32 x, u32 y) {
    const float dx = (float(x) + 0.5f) / TEXELS - 0.5f, dy = (float(y) + 0.5f) / TEXELS - 0.5f;
    const float r = std::sqrt(dx * dx + dy * dy);
    return r > 0.3f && r < 0.45f ? 0xFF000000u | (255 - x * 4) << 8 | x * 4 : 0x00000000u;
}

class AvMarkerPixelTest : public MdlArchiveTest {
protected:
    AvMarkerPixelTest() : MdlArchiveTest("avmarker") {}
    void SetUp() override {
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
    }
    void TearDown() override {
        AvSelectShutdown();
        m_scene.Close();
        CloseArchive();
    }
    Dx9DrawScene m_scene;
};

TEST_F(AvMarkerPixelTest, ShapeTwoOnFlatGroundMatchesTheGolden) {
    ASSERT_TRUE(m_scene.Open(PLAT_GX_GL, ExeTestDataDir(), "", MARKER_EDGE, MARKER_EDGE));
    OpenArchive();
    Write(AV_MARKER_TEXTURE_A, 0, AvGlTextureFile(ExeTestDataDir() + "/ring.dds", TEXELS, TEXELS, RingTexel));
    // The selection's texture is the loaded one (see AvGlTextureFile for a short read).
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdToName(AV_MARKER_TEXTURE_A, name);
    HGrTexture loaded = GrTextureCreateFromFile(name, GR_TEX_ONE_LEVEL);
    GrTextureEnsureReady(GrTextureFromHandle(loaded));
    ASSERT_TRUE(GrTextureIsReady(GrTextureFromHandle(loaded)));
    {
        trntest::UpdateWorld world;
        world.Build(2, 2, [](u32, u32) { return -100.0f; });
        ASSERT_LE(world.RunUntilIdle(world.CentreOf(1, 1), 60), 60u);
        const float rect[4] = {0, 0, 2 * TRN_CHUNK_SIZE, 2 * TRN_CHUNK_SIZE};
        MapRecord* record = MapTestInstallBare(rect);
        record->terrain = &world.terrain;

        HMapOverlay marker = AvSelectCreateMarker(2, RADIUS);
        ASSERT_NE(marker, nullptr);
        const float direction[2] = {1, 0};
        MapOverlaySetPosition(marker, {CENTRE, CENTRE, 0, 0}, direction);

        // Straight down onto the marker, its rim inside the frame. The first frame hands the
        // texture to the executor; the second shows it.
        const std::vector<u8> frame =
            MapGlOverlaysFromAbove(m_scene.Device(), record, CENTRE, MARKER_EDGE, 2);
        MapGlExpectRing(frame, MARKER_EDGE);
        Dx9TestFrame::MatchGolden(frame, MARKER_EDGE, "AvMarkerShape2.png", "Engine/AgentView/tests/gl");

        HandleClose(marker);
        record->terrain = nullptr;
        MapTestRemoveBare();
        world.Destroy();
    }
    HandleClose(loaded);
}

}  // namespace
