// The compass reaches pixels: a 110 x 121 compass over a minimap of the map's own image, three
// agent dots (one of them the target, ringed), one map marker and the quest arrow on the rim; and
// one with a stroke ribbon, two pings and the party flag; drawn by the frame system on the OpenGL executor from art in the test's own
// archive and matched against the golden image beside this test (written with QZ_GOLDEN_OUT set,
// checked by eye).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Client/UiMsgIds.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Game/Compass/Compass.h"
#include "Game/Compass/CompassCanvas.h"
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

// The ping's dot: a filled disc; its ring: a circle line near the edge.
u32 PingDotTexel(u32 x, u32 y) { return Dist(float(x) + 0.5f, float(y) + 0.5f, 16, 16) < 14 ? 0xFFFFFFFFu : 0; }
u32 PingRingTexel(u32 x, u32 y) {
    const float d = Dist(float(x) + 0.5f, float(y) + 0.5f, 32, 32);
    return d > 26 && d < 31 ? 0xFFFFFFFFu : 0;
}
// The flag markers: eight 32 x 32 cells, a pole and a pennant of the cell's colour.
u32 FlagTexel(u32 x, u32 y) {
    static const u32 colours[8] = {0xFFFFE000u, 0xFF00E0FFu, 0xFFFF60C0u, 0xFF80FF40u,
                                   0xFFFF8000u, 0xFF0080FFu, 0xFFC000C0u, 0xFF40C040u};
    const u32 cx = x % 32, cy = y % 32, cell = (y / 32) * 4 + x / 32;
    if (cx >= 8 && cx < 11 && cy >= 4 && cy < 29) return 0xFF303030u;
    if (cx >= 11 && cx < 26 && cy >= 4 && cy < 16 && (cx - 11) < 16 - (cy - 4)) return colours[cell];
    return 0;
}

TEST_F(CompassGlPixelTest, StrokePingsAndPartyFlagMatchTheGolden) {
    WriteArt(50465, 64, 64, DotTexel);
    WriteArt(50466, 64, 64, RingTexel);
    WriteArt(111829, 64, 32, QuestTexel);
    WriteArt(kCglMapImage, 128, 128, MapTexel);
    WriteArt(9153, 8, 8, FillTexel);
    WriteArt(50468, 32, 32, PingDotTexel);
    WriteArt(49225, 64, 64, PingRingTexel);
    WriteArt(256682, 128, 64, FlagTexel);
    static u32 now = 1000;
    CompassHost host = CglHost();
    host.activeQuest = [](u32*, float*) { return false; };
    host.markers = CompassQuietHost().markers;
    host.currentTarget = [] { return 0u; };
    host.nowMs = [] { return now; };
    CompassSetHostForTest(&host);
    const CompassDotSource none = {[](u32, std::vector<u32>*) {}, [](u32, float*) { return false; },
                                   [](u32) { return 0u; }};
    CompassSetDotSourceForTest(&none);
    CompassFlagHost flags = CompassDefaultFlagHost();
    flags.playPing = []() -> HandleRecord* { return nullptr; };
    flags.flagPlace = [](u32, const MapGroundPoint&) {};
    CompassSetFlagHostForTest(&flags);
    const u32 compass = Make(CompassProc, 0, 0, 0, 0, 110, 121);
    ASSERT_NE(compass, 0u);
    CompassView view{};
    ASSERT_TRUE(CompassGetViewForTest(compass, &view));
    GrModelSetVisible(view.model->m_quad, 0);
    // A stroke of five points in map units around the player at (6000, 6000) = (62.5, 62.5).
    const i32 pairs[10] = {52, 58, 57, 66, 62, 70, 68, 68, 72, 60};
    const CharCliCompassDrawingMsg stroke{3, 1, 5, pairs};
    CompassDeliverForTest(compass, UI_MSG_COMPASS_DRAWING, reinterpret_cast<uptr>(&stroke), 0);
    const i32 red[3] = {55, 52, i32(0xFFFF0000u)}, green[3] = {74, 70, i32(0xFF40FF40u)};
    CompassDeliverForTest(compass, UI_MSG_COMPASS_PING, reinterpret_cast<uptr>(red), 0);
    CompassDeliverForTest(compass, UI_MSG_COMPASS_PING, reinterpret_cast<uptr>(green), 0);
    const AgPosition flag{6000 + 1500, 6000 - 2000, 0, 0};
    CompassDeliverForTest(compass, UI_MSG_VIEW_POINT, reinterpret_cast<uptr>(&flag), 0);
    now += 400;
    for (int i = 0; i < 4; ++i) Step();
    Dx9TestFrame::MatchGolden(Shot(0, 0, 110, 121), 110, 121, "CompassStrokePingsFlag.png", "Game/Compass/tests/gl");
    FrameDestroy(compass);
    Step();
    CompassSetFlagHostForTest(nullptr);
}

}  // namespace
