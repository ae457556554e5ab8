// The compass reaches pixels: a 110 x 121 compass over a minimap of the map's own image, three
// agent dots (one of them the target, ringed), one map marker and the quest
// arrow on the rim, drawn by the frame system on the OpenGL executor from art in the test's own
// archive and matched against the golden image beside this test (written with QZ_GOLDEN_OUT set,
// checked by eye).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Game/Compass/Compass.h"
#include "Game/Compass/CompassMap.h"
#include "Game/Compass/CompassMarker.h"
#include "Game/Compass/CompassTarget.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/tests/gl/UiGlArtFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 kCglMapImage = 70001;
constexpr u32 kCglIcon = 70002;

u32 Edge(u32 x, u32 y, u32 w, u32 h) { return std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y)); }
float Dist(float x, float y, float cx, float cy) { return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)); }

// The dot: a round dot on the left, a diamond on the right, in the upper rows.
u32 DotTexel(u32 x, u32 y) {
    const float fx = float(x % 32) + 0.5f, fy = float(y) + 0.5f;
    if (y >= 31) return 0;
    const bool in = x < 32 ? Dist(fx, fy, 16, 16) < 12 : std::fabs(fx - 16) + std::fabs(fy - 16) < 13;
    return in ? 0xFFFFFFFFu : 0;
}
// The target ring: a circle line.
u32 RingTexel(u32 x, u32 y) {
    const float d = Dist(float(x % 32) + 0.5f, float(y % 32) + 0.5f, 16, 16);
    return d > 11 && d < 15 ? 0xFFFFFFFFu : 0;
}
// The quest marker: a star on the left, an arrow pointing right on the right.
u32 QuestTexel(u32 x, u32 y) {
    const float fx = float(x % 32) + 0.5f, fy = float(y) + 0.5f;
    if (x < 32) return std::fabs(fx - 16) * std::fabs(fy - 16) < 12 && Dist(fx, fy, 16, 16) < 15 ? 0xFFFFFFFFu : 0;
    return fx > 4 && fx < 28 && std::fabs(fy - 16) < (28 - fx) / 2 ? 0xFFFFD040u : 0;
}
// The burst: plain white.
u32 WhiteTexel(u32, u32) { return 0xFFFFFFFFu; }
// The map's own image: fields of green and brown in 32-texel squares with dark lines.
u32 MapTexel(u32 x, u32 y) {
    if (x % 32 == 0 || y % 32 == 0) return 0xFF203020u;
    return ((x / 32 + y / 32) % 2) ? 0xFF4C8040u : 0xFF806040u;
}
// The fill pattern past the map's edge: dark blue.
u32 FillTexel(u32, u32) { return 0xFF182040u; }
// The marker icon: a magenta square with a white rim.
u32 IconTexel(u32 x, u32 y) {
    const u32 e = Edge(x, y, 32, 32);
    return e < 3 ? 0xFFFFFFFFu : e < 10 ? 0xFFE040E0u : 0;
}

struct CglAgent {
    u32 id;
    float x, y;
    u32 colour;
};
const CglAgent kCglAgents[3] = {{11, 1500, 1000, 0xFFFF0000u}, {12, -2000, -1500, 0xFF00FF00u},
                                {13, -800, 2500, 0xFF40A0FFu}};

CompassHost CglHost() {
    CompassHost h = CompassQuietHost();
    h.instanceType = [] { return 1u; };
    h.controlledAgent = [] { return 1u; };
    h.agentHasView = [](u32 a) { return a == 1; };
    h.agentPosition = [](u32, float out[3]) { out[0] = 6000, out[1] = 6000, out[2] = 0; };
    h.cameraForward = [](float out[3]) { out[0] = 0, out[1] = 1, out[2] = -0.5f; };
    h.currentTarget = [] { return 12u; };
    h.activeQuest = [](u32* id, float out[2]) {
        *id = 3;
        out[0] = 6000 + 10000, out[1] = 6000 + 3000;
        return true;
    };
    static const CompassMarkerSource markers = {
        [](u32 id, CompassMarkerRecord* out) {
            if (id != 5) return false;
            *out = {5, 6000 + 2500, 6000 - 1000, 0, 3, kCglIcon, nullptr};
            return true;
        },
        [](u32* cursor, CompassMarkerRecord* out) {
            if (*cursor) return false;
            *cursor = 1;
            *out = {5, 6000 + 2500, 6000 - 1000, 0, 3, kCglIcon, nullptr};
            return true;
        },
        [](u32* w, u32* h, const u32** words, u32* n) { *w = *h = *n = 0, *words = nullptr; },
        [] { return true; },
        [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
        [](float out[4]) { out[0] = 0, out[1] = 0, out[2] = 9600, out[3] = 9600; },
        nullptr,
    };
    h.markers = &markers;
    static const CompassMapSource map = {
        [](float out[4]) { out[0] = 0, out[1] = 0, out[2] = 9600, out[3] = 9600; },
        [](float out[4]) { out[0] = 0, out[1] = 0, out[2] = 100, out[3] = 100; },
        [] { return kCglMapImage; },
        CompassLoadDxtImage,
        [](i32, i32) { return 0u; },
        9153,
    };
    h.mapSource = &map;
    return h;
}

const CompassDotSource kCglDots = {
    [](u32 mask, std::vector<u32>* ids) {
        // Every agent answers the ordinary group of living relation-3 agents.
        if (mask == 0x1F808)
            for (const CglAgent& a : kCglAgents) ids->push_back(a.id);
    },
    [](u32 agent, float out[2]) {
        for (const CglAgent& a : kCglAgents)
            if (a.id == agent) out[0] = 6000 + a.x, out[1] = 6000 + a.y;
        return true;
    },
    [](u32 agent) {
        for (const CglAgent& a : kCglAgents)
            if (a.id == agent) return a.colour;
        return 0u;
    },
};

class CompassGlPixelTest : public UiGlArtFixture {
protected:
    CompassGlPixelTest() : UiGlArtFixture("compassgl") {}
    void TearDown() override {
        CompassSetHostForTest(nullptr);
        CompassSetDotSourceForTest(nullptr);
        UiGlArtFixture::TearDown();
    }
};

TEST_F(CompassGlPixelTest, DotsMarkerQuestArrowAndMinimapMatchTheGolden) {
    WriteArt(50465, 64, 64, DotTexel);
    WriteArt(50466, 64, 64, RingTexel);
    WriteArt(111829, 64, 32, QuestTexel);
    WriteArt(111831, 32, 32, WhiteTexel);
    WriteArt(kCglMapImage, 128, 128, MapTexel);
    WriteArt(9153, 8, 8, FillTexel);
    WriteArt(kCglIcon, 32, 32, IconTexel);
    const CompassHost host = CglHost();
    CompassSetHostForTest(&host);
    CompassSetDotSourceForTest(&kCglDots);
    const u32 compass = Make(CompassProc, 0, 0, 0, 0, 110, 121);
    ASSERT_NE(compass, 0u);
    // The background's stages draw their quad opaque over the disc whatever test art they get: it
    // stays out of the picture.
    CompassView view{};
    ASSERT_TRUE(CompassGetViewForTest(compass, &view));
    ASSERT_NE(view.model, nullptr);
    ASSERT_NE(view.model->m_quad, nullptr);
    GrModelSetVisible(view.model->m_quad, 0);
    for (int i = 0; i < 4; ++i) Step();
    Dx9TestFrame::MatchGolden(Shot(0, 0, 110, 121), 110, 121, "CompassThreeDots.png", "Game/Compass/tests/gl");
    FrameDestroy(compass);
    Step();
}

}  // namespace
