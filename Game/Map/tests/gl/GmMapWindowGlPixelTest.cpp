// The map window reaches pixels: a 128 x 128 window over a wholly explored map whose own image is a
// 512 x 512 DXT1 checker (2 x 2 textures), with the player's arrow and one marker, drawn by the frame
// system on the OpenGL executor and matched against the golden beside this test (written with
// QZ_GOLDEN_OUT set, checked by eye).
#include <algorithm>
#include <vector>

#include "Engine/Img/ImgDxt.h"
#include "Game/Compass/CompassMap.h"
#include "Game/Compass/CompassMarker.h"
#include "Game/Map/GmMap.h"
#include "Game/Map/GmMapWindow.h"
#include "Game/Map/tests/GmMapFake.h"
#include "Game/View/GmApi.h"
#include "Game/View/GmContext.h"
#include "Ui/tests/gl/UiGlArtFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 kMwgIcon = 70011;
constexpr u32 kMwgSide = 512;  // texels and world-map units

// Checker of 8-texel squares, olive and sand, with a darker line every 64 texels.
u32 MapTexel(u32 x, u32 y) {
    if (x % 64 == 0 || y % 64 == 0) return 0xFF202820u;
    return ((x / 8 + y / 8) % 2) ? 0xFF6C8040u : 0xFFC0A070u;
}
// The arrow: a white wedge pointing up the texture.
u32 ArrowTexel(u32 x, u32 y) {
    const int dx = int(x) - 16;
    return y > 2 && y < 28 && std::abs(dx) * 2 < int(y) - 2 ? 0xFFFFFFFFu : 0;
}
// The marker icon: a magenta square with a white rim.
u32 IconTexel(u32 x, u32 y) {
    const u32 e = std::min(std::min(x, 31 - x), std::min(y, 31 - y));
    return e < 3 ? 0xFFFFFFFFu : e < 10 ? 0xFFE040E0u : 0;
}

bool MwgImage(u32, CompassDxtImage* out) {
    out->width = out->height = kMwgSide;
    out->blocks.clear();
    for (u32 by = 0; by < kMwgSide / 4; ++by)
        for (u32 bx = 0; bx < kMwgSide / 4; ++bx) {
            u32 pixels[16];
            for (u32 i = 0; i < 16; ++i) pixels[i] = MapTexel(bx * 4 + i % 4, by * 4 + i / 4);
            u32 block[IMG_DXT_MAX_WORDS] = {}, words = 0;
            ImgDxtEncodeBlock(block, &words, pixels, IMG_DXT_TYPE_OPAQUE, IMG_DXT_MODE_STRAIGHT);
            for (u32 w = 0; w < 2; ++w)
                for (u32 b = 0; b < 4; ++b) out->blocks.push_back(u8(block[w] >> (8 * b)));
        }
    return true;
}

// The marker: 10 units right of and 6 above the player (game units 960 and 576).
const CompassMarkerRecord kMwgMarker = {4, 960, 576, 0, 1, kMwgIcon, nullptr};

const CompassMarkerSource kMwgMarkers = {
    [](u32 id, CompassMarkerRecord* out) {
        if (id != 4) return false;
        *out = kMwgMarker;
        return true;
    },
    [](u32* cursor, CompassMarkerRecord* out) {
        if (*cursor) return false;
        *cursor = 4;
        *out = kMwgMarker;
        return true;
    },
    [](u32* w, u32* h, const u32** words, u32* n) { *w = *h = *n = 0, *words = nullptr; },
    [] { return true; },
    [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
    [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
    nullptr,
};

class GmMapWindowGlPixelTest : public UiGlArtFixture {
protected:
    GmMapWindowGlPixelTest() : UiGlArtFixture("mapwindowgl") {}
    void TearDown() override {
        GmMapWindowSetHostForTest(nullptr);
        UiGlArtFixture::TearDown();
    }
};

TEST_F(GmMapWindowGlPixelTest, CheckerMapArrowAndMarkerMatchTheGolden) {
    WriteArt(GM_MAP_WINDOW_ARROW, 32, 32, ArrowTexel);
    WriteArt(kMwgIcon, 32, 32, IconTexel);
    if (!GmContextExistsForTest()) GmContextCreate();
    GmContextReset(GmContextGet());
    GmMapFakeScope scope;
    // 49152 game units: 512 world-map units; the player in the middle.
    for (int i = 0; i < 2; ++i) scope.fake.mapRect[i] = -24576, scope.fake.mapRect[i + 2] = 24576;
    GmMapWindowHost host = GmMapWindowDefaultHost();
    host.fullyRevealed = [] { return true; };
    host.mapFlags = [] { return 0u; };
    host.focusMarker = [] { return 0u; };
    host.cameraForward = [](bool, float out[3]) { out[0] = 0.6f, out[1] = 0.8f, out[2] = -0.5f; };
    host.activeHero = [](u32) { return 0u; };
    host.mapImage = MwgImage;
    host.markers = &kMwgMarkers;
    GmMapWindowSetHostForTest(&host);
    const u32 window = Make(GmMapWindowProc, 0, 0, 0, 0, 128, 128);
    ASSERT_NE(window, 0u);
    for (int i = 0; i < 4; ++i) Step();
    Dx9TestFrame::MatchGolden(Shot(0, 0, 128, 128), 128, 128, "GmMapWindowChecker.png", "Game/Map/tests/gl");
    FrameDestroy(window);
    Step();
}

}  // namespace
