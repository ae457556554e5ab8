// The map window: its view kinds and conversions, zoom, follow, drops, mouse, arrow and the inset's
// leader, and its layers (local map, flags, markers, agents) on the headless frame system.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Engine/AgentView/tests/support/AvPlacedAgents.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInput.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Map/MapApi.h"
#include "Game/Compass/CompassMap.h"
#include "Game/Compass/CompassMarker.h"
#include "Game/Map/GmMap.h"
#include "Game/Map/GmMapWindow.h"
#include "Game/Map/GmMapWindowLayer.h"
#include "Game/Map/GmMapWindowView.h"
#include "Game/Map/tests/GmMapFake.h"
#include "Game/View/GmApi.h"
#include "Game/View/GmContext.h"
#include "Tools/ContentKit/MapTestMap.h"

namespace {

// Infinity stands for "no position" here: an unset flag in the fake world, and a drop notification
// that carried no point.
constexpr float kMwInf = std::numeric_limits<float>::infinity();

// ---- Pure steps -------------------------------------------------------------------------------------

TEST(GmMapWindowView, TargetClampedIntoTheBoundsPerAxis) {
    struct Case {
        u32 bounds[4];
        float p[2], want[2];
    } cases[] = {
        {{0, 0, 1000, 800}, {20, 790}, {50, 775}},
        {{0, 0, 1000, 800}, {500, 400}, {500, 400}},
        {{0, 0, 1000, 800}, {2000, -5}, {950, 25}},
        {{0, 0, 80, 800}, {20, 790}, {40, 775}},    // not wider than the view: the middle
        {{0, 0, 100, 50}, {20, 790}, {50, 25}},     // exactly as wide: the middle too
    };
    // The view's full size, so half of it, 50 x 25, is kept free on each side: 20 rises to 0 + 50,
    // and 790 falls to 800 - 25 = 775.
    const float s[2] = {100, 50};
    for (const Case& c : cases) {
        float out[2];
        GmMapWindowClampTarget(c.bounds, s, c.p, out);
        EXPECT_EQ(out[0], c.want[0]) << c.bounds[2];
        EXPECT_EQ(out[1], c.want[1]) << c.bounds[2];
    }
}

// The screen rect is the part of the frame that is visible. An axis shifts the centre by what is
// missing from its extent, so a low edge of 0 alone moves nothing: in the first case y starts at 0
// but the full 100 is visible, and the centre stays at 300.
TEST(GmMapWindowView, InsetFitsTheVisiblePartOfItsFrame) {
    struct Case {
        float screen[4];
        float centre[2], size[2];
    } cases[] = {
        {{0, 0, 150, 100}, {525, 300}, {150, 100}},    // 50 px cut on the left: +50, then -25
        {{10, 10, 210, 110}, {500, 300}, {200, 100}},  // on screen: nothing changes
        {{10, 0, 160, 100}, {475, 300}, {150, 100}},   // cut on the right: (150 - 200) x 0.5
        {{10, 0, 210, 60}, {500, 280}, {200, 60}},     // cut at the low edge: -40, then +20
    };
    for (const Case& c : cases) {
        // Size and centre are changed in place, so each case starts from fresh copies of the same
        // 200 x 100 inset at (500, 300).
        float size[2] = {200, 100}, centre[2] = {500, 300};
        GmMapWindowInsetFit(c.screen, size, centre);
        EXPECT_EQ(centre[0], c.centre[0]) << c.screen[0] << "," << c.screen[1];
        EXPECT_EQ(centre[1], c.centre[1]) << c.screen[0] << "," << c.screen[1];
        EXPECT_EQ(size[0], c.size[0]);
        EXPECT_EQ(size[1], c.size[1]);
    }
}

// The leader joins an outside point to the edges of the inner rect that it lies beyond, one
// triangle for each such edge. Vertex 1 is the corner nearest the point and belongs to both edges,
// which is why both triangles use it when the point is outside on two axes.
TEST(GmMapWindowView, LeaderTrianglesByTheOutsideTests) {
    const float content[4] = {0, 0, 100, 80};
    // Inner rect: {5, 4, 96, 83}.
    struct Case {
        float p[2];
        u32 count;
        u16 first[3];
    } cases[] = {
        {{50, 40}, 0, {0, 0, 0}},     // inside: nothing
        {{50, 120}, 3, {0, 2, 1}},    // beyond the bottom word
        {{150, 40}, 3, {0, 1, 3}},    // beyond the right
        {{-20, -20}, 6, {0, 2, 1}},   // both
    };
    for (const Case& c : cases) {
        float v[8];
        u16 idx[6];
        // The index array has no initial values and only the first n entries are read. The eight
        // vertex floats are checked for every case, so they have to be written even when the count
        // is 0.
        const u32 n = GmMapWindowLeader(c.p, content, v, idx);
        ASSERT_EQ(n, c.count) << c.p[0] << "," << c.p[1];
        for (u32 i = 0; i < std::min(n, 3u); ++i) EXPECT_EQ(idx[i], c.first[i]);
        if (n == 6) {
            EXPECT_EQ(idx[3], 0);
            EXPECT_EQ(idx[4], 1);
            EXPECT_EQ(idx[5], 3);
        }
        // Vertices: the point, (near x, far y), (far x, far y), (near x, near y).
        const bool right = c.p[0] >= 50, lower = c.p[1] >= 40;
        // A point on the middle counts as right and lower. For (50, 120) this gives farX 5, nearX
        // 96 and farY 83, so triangle 0, 2, 1 runs from the point to (5, 83) and (96, 83), along
        // the edge it lies beyond.
        const float farX = right ? 5 : 96, nearX = right ? 96 : 5;
        const float farY = lower ? 83 : 4, nearY = lower ? 4 : 83;
        const float want[8] = {c.p[0], c.p[1], nearX, farY, farX, farY, nearX, nearY};
        for (u32 i = 0; i < 8; ++i) EXPECT_EQ(v[i], want[i]) << i;
    }
}

// A texture holds 64 x 64 blocks. Column 2 therefore starts at block 128 and finds 150 - 128 = 22
// columns left, and row 1 starts at block 64 and finds 75 - 64 = 11 rows left. What lies beyond
// must come out as zeros.
TEST(GmMapWindowLocal, CutsDxt1BlocksIntoTexturesWithZerosPastTheEdges) {
    CompassDxtImage img;
    img.width = 600, img.height = 300;  // 150 x 75 blocks
    img.blocks.resize(size_t(150) * 75 * 8);
    for (u32 by = 0; by < 75; ++by)
        for (u32 bx = 0; bx < 150; ++bx) {
            // Each block carries its own coordinates, so a wrong offset shows at once. The third
            // byte marks a copied block, because block (0, 0) would otherwise look the same as the
            // zero filling.
            u8* b = &img.blocks[(size_t(by) * 150 + bx) * 8];
            b[0] = u8(bx), b[1] = u8(by), b[2] = 0xAB;
        }
    // One texture of blocks at 8 bytes each: 64 x 64 x 8 = 32768.
    std::vector<u8> t(32768);
    GmMapLocalCut(img, 2, 0, t.data());
    for (u32 row = 0; row < 64; ++row)
        for (u32 col = 0; col < 64; ++col) {
            const u8* b = &t[(size_t(row) * 64 + col) * 8];
            if (col < 22) {
                EXPECT_EQ(b[0], 128 + col) << row << "," << col;
                EXPECT_EQ(b[1], row);
                EXPECT_EQ(b[2], 0xAB);
            } else {
                EXPECT_EQ(b[0] | b[1] | b[2], 0) << row << "," << col;
            }
        }
    // The buffer still holds the first cut, whose 0xAB marks reach down all 64 rows. The zeros
    // below row 11 can therefore only come from this cut clearing them.
    GmMapLocalCut(img, 0, 1, t.data());
    for (u32 row = 0; row < 64; ++row) {
        const u8* b = &t[size_t(row) * 64 * 8];
        if (row < 11) {
            EXPECT_EQ(b[1], 64 + row);
            EXPECT_EQ(b[2], 0xAB);
        } else {
            EXPECT_EQ(b[1] | b[2], 0) << row;
        }
    }
}

// ---- The window on the headless frame system ----------------------------------------------------

struct MwWorld {
    // The answers the fake host gives and the record of what the window asked for. SetUp replaces
    // the whole struct, so a test sets only what differs, and sets it before opening the window
    // when the value is read on opening.
    bool revealed = false;
    u32 mapFlags = 0;
    bool developer = false;
    // What the window sent out, in the order it was sent: movement targets in game units, then the
    // ids of markers it asked to observe.
    std::vector<std::pair<float, float>> moves;
    std::vector<u32> observed;
    u32 focusMarker = 0;
    float cameraTarget[3] = {0, 0, 0};
    float forward[3] = {0, 1, 0};
    bool battleParty = false;
    u32 henchmen = 0;
    std::vector<u32> heroes;  // active hero agents
    float partyFlag[2] = {kMwInf, kMwInf};
    // One position for each hero number from 1 to 3, stored at number - 1. The host refuses higher
    // numbers, so a longer hero list cannot read past this array.
    float heroFlags[3][2] = {{kMwInf, kMwInf}, {kMwInf, kMwInf}, {kMwInf, kMwInf}};
    // Keyed by the exact query mask, not by its bits: a query for any other mask finds nothing,
    // even when the two masks overlap.
    std::map<u32, std::vector<u32>> agentsByMask;
    std::map<u32, std::pair<float, float>> agentPoints;
    std::vector<std::pair<u32, std::vector<u32>>> broadcasts;
    bool imageOk = false;
    u32 imageW = 0, imageH = 0;
    std::map<u32, CompassMarkerRecord> markers;
    // Size of the explored grid in cells. Its cells are packed row by row into 32-bit words,
    // lowest bit first, as Explore below writes them.
    u32 exploredW = 0, exploredH = 0;
    std::vector<u32> explored;
};
// Global because the host's callbacks capture nothing and have no other way to reach the running
// test's data.
MwWorld g_mw;

// Marker source over g_mw.markers, giving lookup by id, a walk over the markers, the explored
// words and some fixed answers. It reads the map anew on each call, so a marker added or erased by
// a test shows at the next lookup.
const CompassMarkerSource kMwMarkers = {
    [](u32 id, CompassMarkerRecord* out) {
        auto it = g_mw.markers.find(id);
        if (it == g_mw.markers.end()) return false;
        *out = it->second;
        return true;
    },
    [](u32* cursor, CompassMarkerRecord* out) {
        // The cursor is the id handed out last, and the walk continues with the next higher one.
        // With markers 3 and 9, a cursor of 0 yields 3, then 9, then false. The ids stay in
        // ascending order, on which the tests' expected atlas cells depend.
        auto it = g_mw.markers.upper_bound(*cursor);
        if (it == g_mw.markers.end()) return false;
        *cursor = it->first;
        *out = it->second;
        return true;
    },
    [](u32* w, u32* h, const u32** words, u32* n) {
        *w = g_mw.exploredW, *h = g_mw.exploredH;
        *words = g_mw.explored.data();
        *n = u32(g_mw.explored.size());
    },
    [] { return g_mw.revealed; },
    [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
    [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
    [](u32, u32, u32) { return true; },
};

// Starts from the default host and replaces the answers these tests control. A callback that is
// not replaced here keeps its default behaviour.
GmMapWindowHost MwHost() {
    GmMapWindowHost h = GmMapWindowDefaultHost();
    h.fullyRevealed = [] { return g_mw.revealed; };
    h.mapFlags = [] { return g_mw.mapFlags; };
    h.developer = [] { return g_mw.developer; };
    h.goToPoint = [](const float p[2]) { g_mw.moves.push_back({p[0], p[1]}); };
    h.observeMarker = [](u32 m) { g_mw.observed.push_back(m); };
    h.focusMarker = [] { return g_mw.focusMarker; };
    h.markerPosition = [](u32 m, float out[2]) {
        auto it = g_mw.markers.find(m);
        if (it == g_mw.markers.end()) return false;
        out[0] = it->second.x, out[1] = it->second.y;
        return true;
    };
    h.cameraTarget = [](float out[3]) { std::copy(g_mw.cameraTarget, g_mw.cameraTarget + 3, out); };
    h.cameraForward = [](bool, float out[3]) { std::copy(g_mw.forward, g_mw.forward + 3, out); };
    h.battleParty = [] { return g_mw.battleParty; };
    h.henchmen = [] { return g_mw.henchmen; };
    // Hero numbers start at 1, and 0 means there is no hero of that number. With heroes {41, 42},
    // number 2 gives 42 and number 3 gives 0.
    h.activeHero = [](u32 n) { return n >= 1 && n <= g_mw.heroes.size() ? g_mw.heroes[n - 1] : 0u; };
    h.heroFlag = [](u32 n, float out[2]) {
        if (n < 1 || n > g_mw.heroes.size() || n > 3) return false;
        out[0] = g_mw.heroFlags[n - 1][0], out[1] = g_mw.heroFlags[n - 1][1];
        return true;
    };
    h.partyFlag = [](float out[2]) { out[0] = g_mw.partyFlag[0], out[1] = g_mw.partyFlag[1]; };
    h.activeQuest = [](i32*, float*) { return false; };
    h.queryAgents = [](u32 mask, std::vector<u32>* ids) {
        auto it = g_mw.agentsByMask.find(mask);
        // The list is emptied even when the mask has no entry, so the caller never keeps ids from
        // an earlier query.
        ids->clear();
        if (it != g_mw.agentsByMask.end()) *ids = it->second;
    };
    h.agentPoint = [](u32 a, float out[2]) {
        auto it = g_mw.agentPoints.find(a);
        if (it == g_mw.agentPoints.end()) return false;
        out[0] = it->second.first, out[1] = it->second.second;
        return true;
    };
    h.agentColor = [](u32) { return 0xFF00FF00u; };
    h.agentName = [](u32) -> const char16_t* { return nullptr; };
    h.mapImage = [](u32, CompassDxtImage* out) {
        if (!g_mw.imageOk) return false;
        out->width = g_mw.imageW, out->height = g_mw.imageH;
        // A DXT1 block covers 4 x 4 texels in 8 bytes, so a 600 x 300 image gets 150 x 75 x 8 =
        // 90000 bytes. The tests on this host check how the image is divided, not its picture, so
        // one filler byte is enough.
        out->blocks.assign(size_t(g_mw.imageW / 4) * (g_mw.imageH / 4) * 8, 0x11);
        return true;
    };
    h.markers = &kMwMarkers;
    h.broadcast = [](u32 code, uptr value) {
        // The value is the address of two words owned by the sender. Both are copied here, since
        // the test looks at them only after the call has returned.
        const u32* r = reinterpret_cast<const u32*>(value);
        g_mw.broadcasts.push_back({code, {r[0], r[1]}});
    };
    return h;
}

// Notes what the map window tells its parent.
struct MwNote {
    u32 code;
    float x, y;
};
std::vector<MwNote> g_mwNotes;
// Procedure of the holder frame that is the parent of the test windows. It records drop
// notifications and still passes each message on to the default procedure.
u32 MwParentProc(const FrameMsg* msg, uptr value, uptr out) {
    // For other messages the value need not be a notification at all. The pointer is read only
    // after the code test on the left of the && has held.
    const auto* n = reinterpret_cast<const FrameNotify*>(value);
    // The frame system's own notifications (created, destroyed, ...) are not the window's.
    if (msg->code == FRAME_MSG_CHILD_NOTIFY && n->code == GM_MAP_WINDOW_NOTIFY_DROP) {
        // A notification without a point is recorded as infinity, which cannot be mistaken for a
        // drop at game point (0, 0).
        const float* p = reinterpret_cast<const float*>(n->arg);
        g_mwNotes.push_back({n->code, p ? p[0] : kMwInf, p ? p[1] : kMwInf});
    }
    return FrameDefaultProc(msg, value, out);
}

// Game units of a world-map point of the fake map (game rect -4800..4800, map rect from (50, 150)).
float GameX(float wx) { return (wx - 50) * 96 - 4800; }
// The y axis is flipped: world-map y grows downwards and game y upwards. 150 gives 4800, 200 gives
// 0 and 250 gives -4800, at 96 game units to one world-map unit.
float GameY(float wy) { return 4800 - (wy - 150) * 96; }

// Fixture with a fake game world and a holder frame in which the windows are opened. Positions are
// given in world-map units and stored in game units. Messages are handed to the window one by one,
// so a test decides exactly which input and how much time the window sees.
class GmMapWindowTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        // The context may still exist from an earlier test. It is created only when absent and
        // reset in either case, so that no state passes from one test to the next.
        if (!GmContextExistsForTest()) GmContextCreate();
        GmContextReset(GmContextGet());
        g_mw = MwWorld{};
        g_mwNotes.clear();
        m_host = MwHost();
        // The host is set by address and is a member of this fixture. It has to be in place before
        // a window opens, and TearDown has to take it out before the fixture goes.
        GmMapWindowSetHostForTest(&m_host);
        m_holder = FrameCreate(parent, 0, 0, MwParentProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {1280, 1024};
        FrameSetRect(m_holder, pos, size);
        Step();
    }
    void TearDown() override {
        // The windows go while the host is still set, since they may call it as they close. The
        // validity check is needed because a test may already have destroyed a window itself.
        for (u32 f : m_windows)
            if (FrameIsValid(f)) FrameDestroy(f);
        Step();
        GmMapWindowSetHostForTest(nullptr);
        CtlFixture::TearDown();
    }
    void PlaceAgent(float wx, float wy) {
        scope.fake.position[0] = GameX(wx);
        scope.fake.position[1] = GameY(wy);
    }
    // The default 200 x 100 pixel frame is what most worked numbers below rest on: at zoom 1 a
    // pointer x of 1 lies 100 world-map units from the centre, and a pointer y of 1 lies 50.
    u32 Open(u32 style = 0, float w = 200, float h = 100, float x = 100, float y = 100) {
        const u32 f = Make(GmMapWindowProc, 0, style, x, y, w, h, m_holder);
        m_windows.push_back(f);
        return f;
    }
    // The state is a copy, but its view and layer list point into the live window. What View
    // returns can therefore be changed by a test and must not be used once the window is
    // destroyed.
    GmMapWindowState State(u32 f) {
        GmMapWindowState s{};
        EXPECT_TRUE(GmMapWindowGetStateForTest(f, &s));
        return s;
    }
    GmMapWindowView& View(u32 f) { return *State(f).view; }
    u32 Deliver(u32 f, u32 code, const void* value) {
        return GmMapWindowDeliverForTest(f, code, reinterpret_cast<uptr>(value), 0);
    }
    // One frame for the window alone, with the seconds passed as the message's value. A dt of 0
    // runs the frame's steps without letting any time go by.
    void Tick(u32 f, float dt = 0.016f) { Deliver(f, FRAME_MSG_DRAW_BEGIN, &dt); }
    // Pointer x and y run from -1 to 1 over the frame, with y upwards. In the tests word0 carries
    // the wheel distance, held the buttons that are down and mods the modifier keys.
    void Mouse(u32 f, u32 code, float x, float y, u32 held = 0, u32 mods = 0, u32 flag = 0, u32 word0 = 0) {
        const FrameMouseMsg m{word0, flag, x, y, 0, held, mods};
        Deliver(f, code, &m);
    }
    template <class T>
    T* Layer(u32 f, u32 i) {
        // Layer 0 is the local map. Layer 1 is the flag layer when the window has one, otherwise
        // the marker layer, so a test has to know which case it has set up. An index past the end
        // gives null.
        const auto* layers = State(f).layers;
        return i < layers->size() ? (*layers)[i] : nullptr;
    }

    GmMapFakeScope scope;
    GmMapWindowHost m_host{};
    u32 m_holder = 0;
    std::vector<u32> m_windows;
};

TEST_F(GmMapWindowTest, StyleBit1024GivesTheInsetWhichCentresOnTheCurrentMap) {
    PlaceAgent(110, 210);
    const u32 window = Open(0);
    // 0x700 contains bit 0x400, which is 1024, along with two further style bits. The bit makes
    // this window the inset.
    const u32 inset = Open(0x700);
    EXPECT_TRUE(View(window).IsWindow());
    EXPECT_FALSE(View(inset).IsWindow());
    EXPECT_EQ(View(inset).Zoom(), 1.0f);
    // The inset ignores the point: the middle of the current map's rect {50, 150, 150, 250}.
    const float p[2] = {9, 9};
    // The point (9, 9) lies far from the current map, so a result that used it could not pass for
    // the map's middle.
    View(inset).SetTarget(p, true);
    EXPECT_EQ(View(inset).centre[0], 100);
    EXPECT_EQ(View(inset).centre[1], 200);
    // The window looks at the player, clamped into the world's bounds.
    EXPECT_EQ(View(window).target[0], 110);
    EXPECT_EQ(View(window).target[1], 210);
    const u32* b = View(window).bounds;
    EXPECT_EQ(b[2], 8192u);
    EXPECT_EQ(b[3], 9216u);
}

TEST_F(GmMapWindowTest, MouseToViewToGame) {
    const u32 f = Open(0);
    GmMapWindowView& v = View(f);
    v.size[0] = 200, v.size[1] = 100;
    // The zoom is set through this function and not in the view, which only reads it back through
    // Zoom().
    GmMapWindowStoreZoom(2);
    v.centre[0] = 500, v.centre[1] = 300;
    v.mapRect[0] = 400, v.mapRect[1] = 250;
    const float mouse[2] = {0.5f, -0.5f};
    float view[2], game[2];
    // The pointer offset is scaled by half the frame and divided by the zoom: 500 + 0.5 x 100 / 2
    // = 525. For y the sign turns, because pointer y points up: 300 + 0.5 x 50 / 2 = 312.5.
    v.MouseToView(mouse, view);
    EXPECT_EQ(view[0], 525);
    EXPECT_EQ(view[1], 312.5f);
    const float gameRect[4] = {-1000, 0, 0, 5000};
    // x counts from the game rect's left edge and y down from its top: (525 - 400) x 96 - 1000 =
    // 11000, and 5000 - (312.5 - 250) x 96 = -1000.
    v.ViewToGame(view, gameRect, game);
    EXPECT_EQ(game[0], 11000);
    EXPECT_EQ(game[1], -1000);
}

// A notch is 120 and changes the zoom by 0.5, within 1 and 3.5. The zoom is not lost with the
// window: the next one opened starts from it.
TEST_F(GmMapWindowTest, WheelNotchesZoomByHalfWithinLimitsAndTheNextWindowKeepsIt) {
    const u32 f = Open(0);
    EXPECT_EQ(View(f).Zoom(), 1.0f);
    Mouse(f, FRAME_MSG_WHEEL, 0, 0, 0, 0, 0, 120);
    EXPECT_EQ(View(f).Zoom(), 1.5f);
    // Ten more notches would reach 6.5, so the result is the upper limit.
    for (int i = 0; i < 10; ++i) Mouse(f, FRAME_MSG_WHEEL, 0, 0, 0, 0, 0, 120);
    EXPECT_EQ(View(f).Zoom(), 3.5f);
    // A turn towards the user is a negative distance carried in an unsigned word. The window has
    // to read it as signed: -240 is two notches, from 3.5 down to 2.5.
    Mouse(f, FRAME_MSG_WHEEL, 0, 0, 0, 0, 0, u32(-240));
    EXPECT_EQ(View(f).Zoom(), 2.5f);
    for (int i = 0; i < 10; ++i) Mouse(f, FRAME_MSG_WHEEL, 0, 0, 0, 0, 0, u32(-120));
    EXPECT_EQ(View(f).Zoom(), 1.0f);
    Mouse(f, FRAME_MSG_WHEEL, 0, 0, 0, 0, 0, 240);
    FrameDestroy(f);
    Step();
    const u32 next = Open(0);
    EXPECT_EQ(View(next).Zoom(), 2.0f);
}

TEST_F(GmMapWindowTest, FullyRevealedMapOpensAtTwoAndAHalfWithItsOwnImage) {
    g_mw.revealed = true;
    g_mw.imageOk = true;
    g_mw.imageW = 600, g_mw.imageH = 300;
    const u32 f = Open(0);
    EXPECT_EQ(View(f).Zoom(), 2.5f);
    // Both rects: {0, 0, 9600 / 96, 9600 / 96}.
    EXPECT_EQ(View(f).mapRect[2], 100u);
    EXPECT_EQ(View(f).bounds[3], 100u);
    const GmMapLocalState local = GmMapLayerLocalState(Layer<GmMapWindowLayer>(f, 0));
    EXPECT_TRUE(local.hasModel);
    // 600 x 300 texels are 150 x 75 blocks. At 64 blocks to a texture, rounded up, that takes 3
    // columns and 2 rows.
    EXPECT_EQ(local.columns, 3u);
    EXPECT_EQ(local.rows, 2u);
    Tick(f);
    EXPECT_TRUE(GmMapLayerLocalState(Layer<GmMapWindowLayer>(f, 0)).hasEdge);
}

TEST_F(GmMapWindowTest, ImagesThatAreNotDxt1OrTooLargeGiveNoModel) {
    g_mw.revealed = true;
    // With imageOk false the host gives no image at all. The window must still open and draw a
    // frame, without a model and without an edge.
    const u32 f = Open(0);
    EXPECT_FALSE(GmMapLayerLocalState(Layer<GmMapWindowLayer>(f, 0)).hasModel);
    Tick(f);
    EXPECT_FALSE(GmMapLayerLocalState(Layer<GmMapWindowLayer>(f, 0)).hasEdge);
    g_mw.imageOk = true;
    // 4100 / 4 = 1025 blocks, one more than the 16 x 64 = 1024 that sixteen textures hold.
    g_mw.imageW = 4100, g_mw.imageH = 256;  // 17 textures across
    const u32 g = Open(0);
    EXPECT_FALSE(GmMapLayerLocalState(Layer<GmMapWindowLayer>(g, 0)).hasModel);
}

// The view follows the player when one frame's movement exceeds a threshold between 0.019 and
// 0.021 world-map units. Dragging suspends this, and the wait starts again while the drag goes on,
// so the delay runs down only after the release.
TEST_F(GmMapWindowTest, FollowsMovesAboveTheThresholdAndWaitsAfterADrag) {
    PlaceAgent(110, 210);
    const u32 f = Open(0);
    GmMapWindowView& v = View(f);
    const float start = v.target[0];
    // 0.019 world-map units a frame: the view stays.
    for (int i = 0; i < 5; ++i) {
        // The movement is compared with the frame before, not with the last point followed: five
        // steps of 0.019 add up to 0.095, well above the threshold, and the view still stays.
        scope.fake.position[0] += 0.019f * 96;
        Tick(f);
    }
    EXPECT_EQ(v.target[0], start);
    scope.fake.position[0] += 0.021f * 96;
    Tick(f);
    EXPECT_NEAR(v.target[0], State(f).lastPlayer[0], 1e-4f);
    EXPECT_GT(v.target[0], start);
    // A drag: after it nothing follows for 1 s.
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 0, 0);
    ASSERT_TRUE(State(f).dragging);
    // 96 game units are one world-map unit, far above the threshold. Without the drag the view
    // would follow at once.
    scope.fake.position[0] += 96;
    Tick(f);
    EXPECT_EQ(State(f).followDelay, 1.0f);
    Mouse(f, FRAME_MSG_MOUSE_UP, 0, 0);
    const float held = v.target[0];
    scope.fake.position[0] += 96;
    // Half of the second has passed, so this move is not followed. The next tick uses up the rest,
    // and only a move made after that is followed again.
    Tick(f, 0.5f);
    EXPECT_EQ(v.target[0], held);
    Tick(f, 0.5f);
    scope.fake.position[0] += 96;
    Tick(f, 0.1f);
    EXPECT_NEAR(v.target[0], State(f).lastPlayer[0], 1e-4f);
}

// While observing, the view stays as long as the player is inside a slightly shrunk view, and
// otherwise goes straight to the player's point. The size of a single step does not matter here.
TEST_F(GmMapWindowTest, ObservingFollowsOnlyOutsideTheShrunkViewAndWaitsSixSeconds) {
    scope.fake.observing = true;
    PlaceAgent(1000, 1000);
    const u32 f = Open(0);
    GmMapWindowView& v = View(f);
    ASSERT_EQ(v.size[0], 200);
    // Half sizes 100 x 50, margin 12.5: inside while |dx| < 87.5 and |dy| < 37.5.
    v.centre[0] = v.target[0] = 1000, v.centre[1] = v.target[1] = 1000;
    PlaceAgent(1080, 1030);
    // Ticks of 0 s keep the centre and the delay from changing with time, so the distances and the
    // 6 s can be compared exactly. Here dx is 80 and dy 30, both inside.
    Tick(f, 0);
    EXPECT_EQ(v.target[0], 1000);
    PlaceAgent(1090, 1030);
    // dx is now 90, beyond 87.5. One axis outside is enough, since dy is still 30.
    Tick(f, 0);
    EXPECT_EQ(v.target[0], 1090);
    // Dragging while observing: 6 s even when the player stands still.
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 0.9f, 0.9f);
    Tick(f, 0);
    EXPECT_EQ(State(f).followDelay, 6.0f);
}

// The window judges kinds other than 0 as not its own and leaves the answer alone. For kind 0 it
// answers 1 or 0 by whether the point under the pointer lies in the current map.
TEST_F(GmMapWindowTest, DropsOfKindZeroInsideTheMapRectGoToTheParent) {
    PlaceAgent(100, 200);
    const u32 f = Open(0);
    GmMapWindowView& v = View(f);
    v.centre[0] = 100, v.centre[1] = 200;  // the middle of the map: game (0, 0)
    struct Case {
        float x, y;
        u32 kind;
        i32 accept;
    } cases[] = {{0, 0, 0, 1}, {0, 0, 1, 77}, {1, 0, 0, 0}};
    for (const Case& c : cases) {
        // 77 is an answer the window never gives, so it shows that nothing was written. In the
        // third case x = 1 lies at 100 + 100 = 200, past the map's right edge at 150, and the
        // answer becomes 0.
        i32 accept = 77;
        FrameDragMsg d{c.x, c.y, c.kind, nullptr, reinterpret_cast<std::intptr_t>(&accept), 0, 0};
        Deliver(f, FRAME_MSG_DRAG_OVER, &d);
        EXPECT_EQ(accept, c.accept) << c.x << " kind " << c.kind;
    }
    FrameDragMsg d{0, 0, 0, nullptr, 0, 0, 0};
    Deliver(f, FRAME_MSG_DROP, &d);
    // The index below is only valid with exactly one note. Its point (0, 0) is the middle of the
    // map in game units, not the pointer position, although both read as zeros.
    ASSERT_EQ(g_mwNotes.size(), 1u);
    EXPECT_EQ(g_mwNotes[0].code, 6u);
    EXPECT_EQ(g_mwNotes[0].x, 0);
    EXPECT_EQ(g_mwNotes[0].y, 0);
    // Outside the map rect, and on its max edge: nothing, and no acceptance.
    v.centre[0] = 50 + 100;  // game x 4800 at the centre: the max edge
    i32 accept = 77;
    FrameDragMsg edge{0, 0, 0, nullptr, reinterpret_cast<std::intptr_t>(&accept), 0, 0};
    // The max edge is exclusive: game x 4800 belongs to no point of the map any more, so hovering
    // there is refused and the drop is not reported.
    Deliver(f, FRAME_MSG_DRAG_OVER, &edge);
    EXPECT_EQ(accept, 0);
    Deliver(f, FRAME_MSG_DROP, &edge);
    v.centre[0] = 500;
    Deliver(f, FRAME_MSG_DROP, &edge);
    EXPECT_EQ(g_mwNotes.size(), 1u);
    FrameDragMsg other{0, 0, 2, nullptr, 0, 0, 0};
    v.centre[0] = 100;
    Deliver(f, FRAME_MSG_DROP, &other);
    EXPECT_EQ(g_mwNotes.size(), 1u);
}

TEST_F(GmMapWindowTest, NoCurrentMapGivesNoLayerAndAcceptsNoDrop) {
    // With this id the window finds no current map. It still opens, but it is not valid and has no
    // layers.
    scope.fake.mapId = 877;
    const u32 f = Open(0);
    EXPECT_FALSE(State(f).valid);
    EXPECT_TRUE(State(f).layers->empty());
    i32 accept = 77;
    FrameDragMsg d{0, 0, 0, nullptr, reinterpret_cast<std::intptr_t>(&accept), 0, 0};
    Deliver(f, FRAME_MSG_DRAG_OVER, &d);
    EXPECT_EQ(accept, 0);
    Deliver(f, FRAME_MSG_DROP, &d);
    EXPECT_TRUE(g_mwNotes.empty());
    // A frame has to pass without a map and without layers. There is nothing to compare
    // afterwards, only that the call returns.
    Tick(f);
}

TEST_F(GmMapWindowTest, DeveloperCtrlShiftMovesStraightThereAndAsksNoLayer) {
    PlaceAgent(100, 200);
    g_mw.developer = true;
    // Placed at game (0, 0), which is world point (100, 200) and so the centre set below. It is
    // added before Open so that the marker layer has it from the start.
    g_mw.markers[1] = {1, 0, 0, 0, 1, 0, nullptr};  // under the pointer
    const u32 f = Open(0);
    View(f).centre[0] = 100, View(f).centre[1] = 200;
    // Modifier 2 is Ctrl and 4 is Shift. With both held the press is turned into a game point
    // before any layer is asked; otherwise the marker under the pointer would have taken it.
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 0, 0, 0, 2 | 4);
    ASSERT_EQ(g_mw.moves.size(), 1u);
    EXPECT_EQ(g_mw.moves[0].first, 0);
    EXPECT_EQ(g_mw.moves[0].second, 0);
    EXPECT_FALSE(State(f).dragging);
    // Ctrl alone: the marker layer takes the press (handled, no drag, no move).
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 0, 0, 0, 2);
    EXPECT_EQ(g_mw.moves.size(), 1u);
    EXPECT_FALSE(State(f).dragging);
    // Elsewhere: a drag with its cursor until the button comes up.
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 0.9f, 0.9f);
    EXPECT_TRUE(State(f).dragging);
    const FrameCursor* c = FrCursorShownForTest();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->hotSpot[0], 6u);
    EXPECT_EQ(c->hotSpot[1], 6u);
    Mouse(f, FRAME_MSG_MOUSE_UP, 0.9f, 0.9f);
    EXPECT_FALSE(State(f).dragging);
}

TEST_F(GmMapWindowTest, DraggingPansAndTheMiddleButtonZooms) {
    PlaceAgent(1000, 1000);
    const u32 f = Open(0);
    GmMapWindowView& v = View(f);
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 0, 0);
    // The map moves with the pointer, so the centre moves the opposite way: 1000 - 0.5 x 100 =
    // 950. In y it is 1000 + 0.5 x 50 = 1025, as world-map y grows downwards.
    Mouse(f, FRAME_MSG_MOUSE_MOVE, 0.5f, 0.5f, 1);
    // Half a frame right and up: the centre moves 50 left and 25 down the screen.
    EXPECT_EQ(v.centre[0], 950);
    EXPECT_EQ(v.centre[1], 1025);
    // With the middle button held, vertical movement changes the zoom. Moving down lowers it, and
    // it is already at its smallest value.
    Mouse(f, FRAME_MSG_MOUSE_MOVE, 0.5f, -0.5f, 2);
    EXPECT_EQ(v.Zoom(), 1.0f);  // clamped
    // The movement counts from the last position, -0.5, and may end outside the frame. Moving up
    // raises the zoom.
    Mouse(f, FRAME_MSG_MOUSE_MOVE, 0.5f, 1.5f, 2);
    EXPECT_EQ(v.Zoom(), 1.5f);
}

TEST_F(GmMapWindowTest, ArrowFollowsThePlayerTurnsWithTheCameraAndKeepsItsLastPoint) {
    PlaceAgent(110, 210);
    g_mw.forward[0] = 3, g_mw.forward[1] = 4;
    const u32 f = Open(0);
    FrameSetOpacity(f, 0.5f);
    // Two notches take the zoom from 1 to 2. The arrow is scaled by 1 / zoom, which gives the 0.5
    // below and keeps its size on the screen.
    Mouse(f, FRAME_MSG_WHEEL, 0, 0, 0, 0, 0, 240);
    Tick(f);
    GmMapWindowArrow a = State(f).arrow;
    EXPECT_NEAR(a.x, 110, 1e-4f);
    EXPECT_NEAR(a.y, 210, 1e-4f);
    // The camera's forward (3, 4) has length 5 and is scaled to length 1: 0.6 and 0.8.
    EXPECT_FLOAT_EQ(a.f[0], 0.6f);
    EXPECT_FLOAT_EQ(a.f[1], 0.8f);
    EXPECT_EQ(a.scale, 0.5f);
    // Half opacity is 0.5 x 255 = 127.5, cut down to 127 and not rounded.
    EXPECT_EQ(a.alpha, 127u);
    EXPECT_EQ(a.file, GM_MAP_WINDOW_ARROW);
    // No agent and no focus marker: the last point; a forward of no length: the last direction.
    scope.fake.hasView = false;
    g_mw.forward[0] = 0.01f, g_mw.forward[1] = 0.01f;
    Tick(f);
    a = State(f).arrow;
    EXPECT_NEAR(a.x, 110, 1e-4f);
    EXPECT_FLOAT_EQ(a.f[0], 0.6f);
    // The focus marker stands in for the agent.
    g_mw.markers[5] = {5, GameX(120), GameY(220), 0, 1, 0, nullptr};
    // Only now, without an agent, does the focus marker count. Its position is looked up by id in
    // each frame, so it works although the marker was added after the window opened.
    g_mw.focusMarker = 5;
    Tick(f);
    EXPECT_NEAR(State(f).arrow.x, 120, 1e-4f);
}

TEST_F(GmMapWindowTest, ObservingTheArrowStandsOnTheCameraTarget) {
    scope.fake.observing = true;
    PlaceAgent(110, 210);
    // While observing, the arrow takes its place from the camera target, converted from game
    // units. The agent stands elsewhere, at (110, 210), so the two sources cannot be confused.
    g_mw.cameraTarget[0] = GameX(130), g_mw.cameraTarget[1] = GameY(140);
    const u32 f = Open(0);
    Tick(f);
    EXPECT_EQ(State(f).arrow.file, GM_MAP_WINDOW_ARROW_OBSERVING);
    EXPECT_NEAR(State(f).arrow.x, 130, 1e-4f);
    EXPECT_NEAR(State(f).arrow.y, 140, 1e-4f);
}

// Flag 0 is the party's and flag n belongs to hero number n. A flag close to a visible marker uses
// the lower half of its texture, v0 0.5, instead of the upper half.
TEST_F(GmMapWindowTest, FlagsTakeTheSecondRowNearAVisibleMarkerAndStay32Pixels) {
    scope.fake.instanceType = 1;
    ConstMission& row = scope.fake.Row(1);
    // Both world rects are made equal, so the positions convert the same way whichever of them the
    // window uses for this instance type.
    std::copy(row.worldRect, row.worldRect + 4, row.worldRect2);
    g_mw.heroes = {41, 42};
    g_mw.markers[3] = {3, 0, 0, 0, 1, 0, nullptr};  // visible at game (0, 0)
    // The marker stands at x 0. At 383 game units the party's flag counts as near it, and at 385
    // the second hero's no longer does, so the limit lies between the two.
    g_mw.partyFlag[0] = 383, g_mw.partyFlag[1] = 0;
    g_mw.heroFlags[1][0] = 385, g_mw.heroFlags[1][1] = 0;
    const u32 f = Open(0);
    // Heroes are present in this instance type, so the flag layer exists and takes index 1 in
    // front of the markers.
    GmMapWindowLayer* flags = Layer<GmMapWindowLayer>(f, 1);
    ASSERT_NE(flags, nullptr);
    EXPECT_TRUE(GmMapLayerFlagState(flags, 0).visible);
    EXPECT_EQ(GmMapLayerFlagState(flags, 0).v0, 0.5f);
    EXPECT_FALSE(GmMapLayerFlagState(flags, 1).visible);  // the first hero has no flag
    EXPECT_TRUE(GmMapLayerFlagState(flags, 2).visible);
    EXPECT_EQ(GmMapLayerFlagState(flags, 2).v0, 0.0f);
    // A hero's flag goes to its place in the active-hero order; others change nothing.
    struct {
        u32 agent;
        float x, y;
    } move{41, GameX(120), GameY(230)};
    // The message carries the agent, then x and y. Agent 41 comes first in the active-hero list,
    // so its flag is number 1, which had no position until now.
    Deliver(f, 0x1000009d, &move);
    EXPECT_TRUE(GmMapLayerFlagState(flags, 1).visible);
    EXPECT_NEAR(GmMapLayerFlagState(flags, 1).x, 120, 1e-4f);
    move.agent = 99;
    // 99 is no active hero, so there is no place for its flag. The free flag 3 must not be used
    // for it.
    Deliver(f, 0x1000009d, &move);
    EXPECT_FALSE(GmMapLayerFlagState(flags, 3).visible);
    Mouse(f, FRAME_MSG_WHEEL, 0, 0, 0, 0, 0, 480);
    // Four notches take the zoom from 1 to 3, and the scale of 1 / 3 keeps the flag the same size
    // in pixels.
    EXPECT_EQ(GmMapLayerFlagState(flags, 0).scale, 1 / 3.0f);
    // An unset or NaN position hides the flag.
    const float unset[2] = {kMwInf, kMwInf}, nan[2] = {std::nanf(""), 0};
    Deliver(f, 0x1000009e, unset);
    EXPECT_FALSE(GmMapLayerFlagState(flags, 0).visible);
    // The flag is already hidden by the unset position, and a NaN must not bring it back. NaN
    // needs a test of its own, since it does not compare equal to infinity.
    Deliver(f, 0x1000009e, nan);
    EXPECT_FALSE(GmMapLayerFlagState(flags, 0).visible);
}

// Flags need instance type 1 and somebody to command. One hero is enough; henchmen count only in a
// battle party, as the second and fourth cases show: both have 2 henchmen and differ in the battle
// party alone.
TEST_F(GmMapWindowTest, NoFlagsOutsideCombatOrWithoutHeroesAndHenchmen) {
    struct Case {
        u32 instance;
        bool battle;
        u32 henchmen;
        bool hero;
        bool flags;
    } cases[] = {{0, true, 2, true, false}, {1, true, 2, false, true}, {1, true, 0, false, false},
                 {1, false, 2, false, false}, {1, false, 0, true, true}};
    for (const Case& c : cases) {
        scope.fake.instanceType = c.instance;
        g_mw.battleParty = c.battle, g_mw.henchmen = c.henchmen;
        g_mw.heroes = c.hero ? std::vector<u32>{41} : std::vector<u32>{};
        const u32 f = Open(0);
        // The local map and the markers are always there in these cases, which makes two layers.
        // The flag layer is the third.
        EXPECT_EQ(State(f).layers->size(), c.flags ? 3u : 2u) << c.instance << c.battle << c.henchmen << c.hero;
    }
}

class GmMapWindowMarkersTest : public GmMapWindowTest {
protected:
    void Explore(u32 column, u32 row) {
        // Cell (3, 6) in a grid 64 cells wide is bit 6 x 64 + 3 = 387, which is bit 3 of word 12.
        const u32 i = row * g_mw.exploredW + column;
        g_mw.explored[i / 32] |= 1u << (i % 32);
    }
    // Index 1 is the marker layer only while there is no flag layer. These tests have neither
    // heroes nor henchmen, so that holds.
    GmMapWindowLayer* Markers(u32 f) { return Layer<GmMapWindowLayer>(f, 1); }
};

// A marker in an unexplored cell is kept in the table but not shown. A cell covers 32 world-map
// units: 100 / 32 gives column 3 and 200 / 32 gives row 6.
TEST_F(GmMapWindowMarkersTest, UnexploredMarkersWaitForTheirCell) {
    g_mw.exploredW = 64, g_mw.exploredH = 64;
    g_mw.explored.assign(64 * 64 / 32, 0);
    // World (100, 200): cell (3, 6). No compass bit: shown here all the same.
    g_mw.markers[2] = {2, GameX(100), GameY(200), 0, 0, 0, nullptr};
    const u32 f = Open(0);
    Tick(f);
    GmMapMarkerState s = GmMapLayerMarkerState(Markers(f), 2);
    EXPECT_TRUE(s.inTable);
    EXPECT_FALSE(s.visible);
    EXPECT_EQ(s.alpha, 0u);
    Explore(3, 6);
    // Setting the bit alone does not change the markers already listed. This message makes the
    // layer test their cells again, and the next frame brings the alpha up.
    Deliver(f, 0x1000008d, nullptr);
    Tick(f);
    s = GmMapLayerMarkerState(Markers(f), 2);
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.alpha, 255u);
    // Words that end early read as clear.
    g_mw.markers[4] = {4, GameX(100), GameY(150 + 40 * 32), 0, 0, 0, nullptr};
    // World y 1430 lies in row 44, bit 44 x 64 + 3 = 2819 of word 88. The bit is set before the
    // words are cut to four, so the missing word alone, not a clear bit, hides the marker.
    Explore(3, 44);
    g_mw.explored.resize(4);
    // This message carries the marker's id as the value itself, not as an address. The layer then
    // reads that one marker again.
    Deliver(f, 0x1000008e, reinterpret_cast<const void*>(uptr(4)));
    EXPECT_FALSE(GmMapLayerMarkerState(Markers(f), 4).visible);
}

TEST_F(GmMapWindowMarkersTest, PagesOfSixteenAndRebuildsAtThirtyTwoPixels) {
    for (u32 id = 1; id <= 17; ++id) g_mw.markers[id] = {id, GameX(100 + id), GameY(200), 0, 1, 0, nullptr};
    const u32 f = Open(0);
    Tick(f);
    EXPECT_EQ(GmMapLayerMarkerPages(Markers(f)), 2u);
    // Cells count from 0 and sixteen fill a page, so the seventeenth marker gets cell 16, the
    // first on the second page.
    EXPECT_EQ(GmMapLayerMarkerState(Markers(f), 17).cell, 16u);
    EXPECT_EQ(GmMapLayerMarkerState(Markers(f), 1).halfSize, 16);
    const u32 before = GmMapLayerMarkerRebuilds(Markers(f));
    Tick(f);
    EXPECT_EQ(GmMapLayerMarkerRebuilds(Markers(f)), before);  // nothing invalidated
    Mouse(f, FRAME_MSG_WHEEL, 0, 0, 0, 0, 0, 240);
    Tick(f);
    // The zoom changes the size of every marker, so each of the two pages is rebuilt once. The
    // half size in world-map units drops from 16 to 8, because 8 x 2 is again 16 pixels.
    EXPECT_EQ(GmMapLayerMarkerRebuilds(Markers(f)), before + 2);
    EXPECT_EQ(GmMapLayerMarkerState(Markers(f), 1).halfSize, 8);
    // A marker the character module dropped turns invisible.
    g_mw.markers.erase(3);
    // The erased marker can no longer be looked up when the message arrives. Its entry stays in
    // the table and is only switched off.
    Deliver(f, 0x1000008e, reinterpret_cast<const void*>(uptr(3)));
    Tick(f);
    EXPECT_FALSE(GmMapLayerMarkerState(Markers(f), 3).visible);
    EXPECT_EQ(GmMapLayerMarkerState(Markers(f), 3).alpha, 0u);
}

// 64 pages of 16 cells hold 1024 markers. The six beyond that keep their table entries but get no
// cell, shown by 0xFFFFFFFF.
TEST_F(GmMapWindowMarkersTest, TheAtlasHoldsAThousandAndTwentyFourCells) {
    for (u32 id = 1; id <= 1030; ++id) g_mw.markers[id] = {id, GameX(100), GameY(200), 0, 1, 0, nullptr};
    const u32 f = Open(0);
    EXPECT_EQ(GmMapLayerMarkerPages(Markers(f)), 64u);
    EXPECT_EQ(GmMapLayerMarkerState(Markers(f), 1024).cell, 1023u);
    EXPECT_EQ(GmMapLayerMarkerState(Markers(f), 1025).cell, 0xFFFFFFFFu);
    // Drawing has to skip the markers without a cell, whose number must not be used as an index
    // into the pages.
    Tick(f);
}

TEST_F(GmMapWindowMarkersTest, ClicksWithinThirteenPixelsAskToObserveTheMarker) {
    PlaceAgent(100, 200);
    g_mw.markers[9] = {9, GameX(105), GameY(200), 0, 1, 0, nullptr};
    g_mw.markers[300] = {300, GameX(95), GameY(200), 0, 1, 0, nullptr};
    const u32 f = Open(0);
    GmMapWindowView& v = View(f);
    v.centre[0] = 100, v.centre[1] = 200;
    // Zoom 1, 200 px wide: x 0.12 is 12 px right of the centre, 7 units from marker 9.
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 0.12f, 0);
    EXPECT_TRUE(g_mw.observed.empty());  // not observing: handled, nothing sent
    EXPECT_FALSE(State(f).dragging);
    scope.fake.observing = true;
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 0.12f, 0);
    ASSERT_EQ(g_mw.observed.size(), 1u);
    EXPECT_EQ(g_mw.observed[0], 9u);
    // An id above 255 does not fit the request: not sent, still handled.
    Mouse(f, FRAME_MSG_MOUSE_DOWN, -0.1f, 0);
    EXPECT_EQ(g_mw.observed.size(), 1u);
    EXPECT_FALSE(State(f).dragging);
    // 14 px from the nearest: a drag.
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 0.19f, 0);
    EXPECT_TRUE(State(f).dragging);
}

class GmMapWindowAgentsTest : public GmMapWindowTest {
protected:
    void SetUp() override {
        GmMapWindowTest::SetUp();
        scope.fake.observing = true;
        scope.fake.agent = 7;
        // Only the query of this one dot group finds agents, so each of them is listed once and
        // not again for every group.
        g_mw.agentsByMask[COMPASS_DOT_GROUPS[4].mask] = {7, 8, 9};
        g_mw.agentPoints[7] = {GameX(100), GameY(200)};
        g_mw.agentPoints[8] = {GameX(104), GameY(200)};
        g_mw.agentPoints[9] = {std::nanf(""), 0};
    }
    // The agents layer is the last one and exists only while observing, which SetUp switches on
    // before a window is opened.
    GmMapWindowLayer* Agents(u32 f) { return State(f).layers->back(); }
};

TEST_F(GmMapWindowAgentsTest, DotsRingAndClicks) {
    PlaceAgent(100, 200);
    const u32 f = Open(0);
    View(f).centre[0] = 100, View(f).centre[1] = 200;
    Tick(f, 0);
    // The frame may have moved the centre towards the target. It is set again so that the pointer
    // offsets below are measured from a known point.
    View(f).centre[0] = 100, View(f).centre[1] = 200;
    GmMapAgentsState s = GmMapLayerAgentsState(Agents(f));
    ASSERT_NE(s.dots, nullptr);
    EXPECT_EQ(s.dots->ids.size(), 2u);  // the NaN point is skipped
    // Four vertices for each of the two dots. The layer's y is the negated world-map y, as the
    // ring at -200 shows.
    EXPECT_EQ(s.dots->vertices.size(), 8u);
    EXPECT_TRUE(s.dots->ring.shown);
    EXPECT_EQ(s.dots->ring.x, 100);
    EXPECT_EQ(s.dots->ring.y, -200);
    EXPECT_EQ(s.dots->ring.scale, 21);
    EXPECT_EQ(s.dots->vertices[1].x - s.dots->vertices[0].x, 14);
    // Agent 8 only has no view: the controlled agent 7 is the one within reach.
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 0.05f, 0);
    ASSERT_EQ(g_mw.broadcasts.size(), 1u);
    EXPECT_EQ(g_mw.broadcasts[0].first, GM_MAP_AGENT_CLICKED);
    EXPECT_EQ(g_mw.broadcasts[0].second, (std::vector<u32>{6, 7}));
    // The same press with the message's flag set sends 3 instead of 6 as the first word. The agent
    // does not change.
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 0.05f, 0, 0, 0, 1);
    EXPECT_EQ(g_mw.broadcasts[1].second, (std::vector<u32>{3, 7}));
    // The camera's follow message after the click leaves the view; the next one re-targets.
    GmMapWindowView& v = View(f);
    v.target[0] = 500;
    // The two clicks above are answered by one ignored message, not two. The target of 500 is a
    // value no agent has, so it shows whether the view was turned back to the player at 100.
    Deliver(f, 0x10000022, nullptr);
    EXPECT_EQ(v.target[0], 500);
    Deliver(f, 0x10000022, nullptr);
    EXPECT_EQ(v.target[0], 100);
}

// ---- The window over the landed modules: placed agent views, a test map, image files ----------------

// Work the frame task runs at its next frame's start (the task's property set is its own).
std::function<void()> g_mwInTask;
u32 MwTaskHookProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_DRAW_BEGIN && g_mwInTask) {
        // The work is taken out and the variable emptied before the call, so it runs once only.
        // The explicit null is needed because a moved-from function is not certain to be empty,
        // and InTask checks that it is.
        const std::function<void()> work = std::move(g_mwInTask);
        g_mwInTask = nullptr;
        work();
    }
    return FrameDefaultProc(msg, value, out);
}

// The agents live in a property set of the test's own, whose agent context the test's and the frame
// task's sets borrow while the test runs.
class GmMapWindowLandedTest : public GmMapWindowTest {
protected:
    void SetUp() override {
        GmMapWindowTest::SetUp();
        AgPropRegister();
        PropSet* previous = PropGetCurrent();
        m_agentSet = PropSetCreate(0);
        // The placed agents are created while their own set is current, so their context lands
        // there. The slot's value is read before the previous set comes back.
        PropSetCurrent(m_agentSet);
        placed = std::make_unique<AvPlacedAgents>();
        void* agents = PropGetValue(PROP_SLOT_AGENT);
        PropSetCurrent(previous);
        // The slot's own value is kept so that TearDown can put it back. Until then this set and
        // the agents' set share one agent context.
        m_ownAgents = PropGetValue(PROP_SLOT_AGENT);
        PropSetValue(PROP_SLOT_AGENT, agents);
        FrameSubscribe(FrameCreate(parent, 0, 0, MwTaskHookProc, 0, nullptr), FRAME_MSG_DRAW_BEGIN);
        // The frame task has a property set of its own, so the same exchange has to be made from
        // inside the task. Its old value is kept as well.
        InTask([this, agents] {
            m_taskAgents = PropGetValue(PROP_SLOT_AGENT);
            PropSetValue(PROP_SLOT_AGENT, agents);
        });
        // The agent views', the map's and the image files' answers are the landed ones.
        const GmMapWindowHost landed = GmMapWindowDefaultHost();
        // The base SetUp has already set m_host and it is not set again, so these replacements
        // count on the window reading the host through that pointer.
        m_host.queryAgents = landed.queryAgents;
        m_host.agentPoint = landed.agentPoint;
        m_host.mapImage = landed.mapImage;
        // The map answers stay the fake's, except for those about agents' views and positions and
        // the map's rect, which come from the default host.
        m_mapHost = GmMapFakeHost();
        const GmMapHost map = GmMapDefaultHost();
        m_mapHost.agentHasView = map.agentHasView;
        m_mapHost.agentPosition = map.agentPosition;
        m_mapHost.mapRect = map.mapRect;
        GmMapSetHostForTest(&m_mapHost);
        // The current map has the fakes' game rect unless a test installs another.
        MapTestInstallDefault(scope.fake.mapRect);
    }
    // The order matters: first the windows, which still ask about agents, then the map, then the
    // placed agents. The agents' set is destroyed only after both borrowing sets have their own
    // context back, and the base TearDown comes last.
    void TearDown() override {
        for (u32 f : m_windows)
            if (FrameIsValid(f)) FrameDestroy(f);
        Step();
        if (MapGetCurrent()) MapSetCurrent(nullptr);
        // The views go in the task, whose set holds the test's clock.
        InTask([this] {
            placed.reset();
            PropSetValue(PROP_SLOT_AGENT, m_taskAgents);
        });
        PropSetValue(PROP_SLOT_AGENT, m_ownAgents);
        PropSetDestroy(m_agentSet);
        GmMapWindowTest::TearDown();
    }
    void InTask(std::function<void()> work) {
        // One step runs one frame, in which the hook does the work. It is finished when InTask
        // returns, so the work may use the caller's variables.
        g_mwInTask = std::move(work);
        Step();
        EXPECT_FALSE(g_mwInTask) << "the frame task did not run";
    }
    void InAgents(const std::function<void()>& work) {
        PropSet* was = PropGetCurrent();
        PropSetCurrent(m_agentSet);
        work();
        PropSetCurrent(was);
    }
    // The agent stands at game point (x, y) with a view that answers the queries of `type`'s bits.
    void PlaceView(u32 agent, u32 type, float x, float y) {
        InAgents([&] {
            placed->Place(agent, x, y, 0, 80);
            // The view that came with placing the agent is removed first, so the one added below
            // is its only view and the agent answers to the given type bits alone.
            placed->RemoveView(agent);
            auto* view = new AvTestView(agent, type);
            view->SetPositionForTest(x, y, 0);
            AvManagerAddView(view);
        });
    }
    // The current map's image: a DXT1 (or DXT5) texture file of w x h texels, every block the same.
    void WriteImage(u32 id, u32 w, u32 h, bool dxt1 = true) {
        u32 pixels[16];
        for (u32 i = 0; i < 16; ++i) pixels[i] = (i % 4 + i / 4) % 2 ? 0xFF6C8040u : 0xFFC0A070u;
        // The encoder reports how many words a block takes: two for DXT1 and four for DXT5.
        u32 block[IMG_DXT_MAX_WORDS] = {}, words = 0;
        ImgDxtEncodeBlock(block, &words, pixels, dxt1 ? IMG_DXT_TYPE_OPAQUE : IMG_DXT_TYPE_INTERP,
                          IMG_DXT_MODE_STRAIGHT);
        std::vector<u8> blocks;
        // Width and height have to be multiples of 4, or the last texels would get no block. Each
        // word is written lowest byte first.
        for (u32 b = 0; b < (w / 4) * (h / 4); ++b)
            for (u32 i = 0; i < words; ++i)
                for (u32 k = 0; k < 4; ++k) blocks.push_back(u8(block[i] >> (8 * k)));
        void* level = blocks.data();
        Array<u8> file;
        ASSERT_TRUE(ImgAtexWriteAtex(&level, dxt1 ? IMG_FMT_DXT1 : IMG_FMT_DXT5, ImgSize{w, h}, 1, &file));
        ASSERT_TRUE(archive.Write(id, file.Data(), file.Count()));
        // Points the current map's row at the new file. This has to happen before the window
        // opens, since the local map's model is already there, or absent, right after Open.
        scope.fake.Row(scope.fake.mapId).minimapFileId = id;
    }

    std::unique_ptr<AvPlacedAgents> placed;
    PropSet* m_agentSet = nullptr;
    // The agent contexts that the test's set and the frame task's set had before the exchange.
    void* m_ownAgents = nullptr;
    void* m_taskAgents = nullptr;
    GmMapHost m_mapHost{};
    OsTestFolder folder{"mapwindowlanded"};
    // Declared after the folder, so it is destroyed first, before the folder its files lie in.
    AvTestArchive archive;
};

TEST_F(GmMapWindowLandedTest, AgentsLayerDrawsThePlacedViewsAndPicksOnlyThoseWithViews) {
    scope.fake.observing = true;
    scope.fake.agent = 7;
    PlaceAgent(100, 200);
    // Bit 0x80000 is only the first (dimmed) group's; bit 0x10 only the fourth (second shape).
    PlaceView(8, 0x80000, GameX(104), GameY(200));
    PlaceView(7, 0x10, GameX(100), GameY(200));
    const u32 f = Open(0);
    View(f).centre[0] = 100, View(f).centre[1] = 200;
    // The frame makes the layer query the agents and build the dots. The centre is set again
    // afterwards for the same reason as in the test on fake agents.
    Tick(f, 0);
    View(f).centre[0] = 100, View(f).centre[1] = 200;
    GmMapAgentsState s = GmMapLayerAgentsState(State(f).layers->back());
    ASSERT_NE(s.dots, nullptr);
    EXPECT_EQ(s.dots->ids, (std::vector<u32>{8, 7}));  // in group order
    EXPECT_TRUE(s.dots->ring.shown);
    EXPECT_EQ(s.dots->ring.x, 100);
    EXPECT_EQ(s.dots->ring.y, -200);
    EXPECT_EQ(s.dots->ring.texU, 0.5f);
    // 5 px right of the middle: agent 8 is nearer.
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 0.05f, 0);
    ASSERT_EQ(g_mw.broadcasts.size(), 1u);
    EXPECT_EQ(g_mw.broadcasts[0].second, (std::vector<u32>{6, 8}));
    // Without its view agent 8 is no longer queried: the controlled agent is the one within reach.
    InAgents([&] { placed->RemoveView(8); });
    // The dots are rebuilt by the frame, so the removed view leaves the list only after this tick.
    Tick(f, 0);
    EXPECT_EQ(GmMapLayerAgentsState(State(f).layers->back()).dots->ids, (std::vector<u32>{7}));
    Mouse(f, FRAME_MSG_MOUSE_DOWN, 0.05f, 0);
    ASSERT_EQ(g_mw.broadcasts.size(), 2u);
    EXPECT_EQ(g_mw.broadcasts[1].second, (std::vector<u32>{6, 7}));
}

TEST_F(GmMapWindowLandedTest, FullyRevealedRectsComeFromTheCurrentMapsBounds) {
    g_mw.revealed = true;
    const float rect[4] = {-2400, -960, 2400, 960};
    MapTestInstallDefault(rect);
    const u32 f = Open(0);
    // The map names no picture of its own (file 0): the local map has nothing to draw.
    EXPECT_FALSE(GmMapLayerLocalState(Layer<GmMapWindowLayer>(f, 0)).hasModel);
    // {0, 0, floor(4800 / 96), floor(1920 / 96)} for both.
    const u32 want[4] = {0, 0, 50, 20};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(View(f).mapRect[i], want[i]) << i;
        EXPECT_EQ(View(f).bounds[i], want[i]) << i;
    }
    // A drop inside the map's bounds goes to the parent at its game point; one past them (zoom 2.5:
    // 36 units right of the middle) does not.
    View(f).centre[0] = 25, View(f).centre[1] = 10;
    View(f).size[0] = 200, View(f).size[1] = 100;
    for (const float x : {0.0f, 0.9f}) {
        FrameDragMsg drop{x, 0, 0, nullptr, 0, 0, 0};
        Deliver(f, FRAME_MSG_DROP, &drop);
    }
    ASSERT_EQ(g_mwNotes.size(), 1u);
    EXPECT_EQ(g_mwNotes[0].x, 0.0f);  // the middle of the map's rect
    EXPECT_EQ(g_mwNotes[0].y, 0.0f);
}

TEST_F(GmMapWindowLandedTest, LocalMapImageIsReadFromItsTextureFile) {
    // The archive has to be open before WriteImage can store a file in it.
    ASSERT_TRUE(archive.Open(folder.path));
    g_mw.revealed = true;
    WriteImage(70600, 512, 256);
    const u32 f = Open(0);
    const GmMapLocalState local = GmMapLayerLocalState(Layer<GmMapWindowLayer>(f, 0));
    EXPECT_TRUE(local.hasModel);
    // 512 x 256 texels are 128 x 64 blocks, exactly two textures side by side with nothing left
    // over.
    EXPECT_EQ(local.columns, 2u);
    EXPECT_EQ(local.rows, 1u);
    // A DXT5 file is not cut: no model.
    WriteImage(70601, 256, 256, false);
    const u32 g = Open(0);
    EXPECT_FALSE(GmMapLayerLocalState(Layer<GmMapWindowLayer>(g, 0)).hasModel);
}

}  // namespace
