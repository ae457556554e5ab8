/*
 * Checks the world map's geometry and map rules against numbers worked out by hand: conversions
 * between game, world-map and pixel coordinates, the rect and point chosen for a map, the moving
 * viewport, and the status, port, side and fog rules. Where a rule depends on game state, the test
 * sets fields of the fake and the function under test reads them through the installed host. The
 * viewport tests keep their state in a local GmMapViewport instead, which gets its size first,
 * then a target or zoom, and is then stepped or asked for its rect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Game/Map/GmMapGeometry.h"
#include "Game/Map/tests/GmMapFake.h"

namespace {

// googletest builds a new fixture for each test, so rows and the cached player position do not
// carry over. The scope is declared before f because members are initialised in that order and f
// refers into it.
class GmMapGeometryTest : public ::testing::Test {
protected:
    GmMapFakeScope scope;
    GmMapFake& f = scope.fake;
};

// The way back is given no rect, so it has to find the current map's own; row 4 holds the same
// numbers as the local rect for that reason.
TEST_F(GmMapGeometryTest, GameAndWorldMapPointsConvertBothWays) {
    f.mapId = 4;
    f.Row(4);  // outpost rect (50, 150, 150, 250)
    const u32 rect[4] = {50, 150, 150, 250};
    for (const float p : {-4800.0f, -1234.5f, 0.0f, 777.25f, 4800.0f}) {
        const float game[2] = {p, -p * 0.5f};
        float world[2], back[2];
        GmMapGameToWorld(rect, game, world);
        GmMapWorldToGame(world, back);
        // The fake's map is 9600 game units across and the rect 100, so one world-map unit is 96
        // game units. Dividing by 96 makes the tolerance a hundredth of a world-map unit.
        EXPECT_NEAR(back[0] / 96, game[0] / 96, 0.01) << p;
        EXPECT_NEAR(back[1] / 96, game[1] / 96, 0.01) << p;
    }
    // The map's max y is the rect's top; world-map y grows the other way.
    const float corner[2] = {-4800, 4800};
    float world[2];
    GmMapGameToWorld(rect, corner, world);
    EXPECT_FLOAT_EQ(world[0], 50);
    EXPECT_FLOAT_EQ(world[1], 150);
    // An empty rect (compared unsigned) gives its top-left corner for every position.
    const u32 empties[][4] = {{50, 150, 50, 250}, {50, 150, 150, 150}, {60, 150, 50, 250}, {0xFFFFFFFF, 1, 2, 3}};
    // The last rect is empty only when compared unsigned: read as signed, its left edge would be
    // -1, to the left of 2, and the rect would have a width.
    for (const auto& e : empties) {
        for (const float p : {0.0f, 1e6f, -3.0f}) {
            const float game[2] = {p, p};
            GmMapGameToWorld(e, game, world);
            EXPECT_EQ(world[0], float(e[0]));
            EXPECT_EQ(world[1], float(e[1]));
        }
    }
}

// The view spans 400 x 200 units on 800 x 400 pixels, two pixels a unit. World point (300, 250) is
// 200 units from the left and 150 from the bottom, hence pixel (400, 300). Mouse coordinates run
// from -1 to 1 on both axes.
TEST_F(GmMapGeometryTest, PixelsAndWorldMapPoints) {
    const float v[4] = {100, 200, 500, 400};
    float out[2];
    GmMapScreenToWorld(v, 800, 400, 0, 0, out);
    EXPECT_FLOAT_EQ(out[0], 100);
    EXPECT_FLOAT_EQ(out[1], 400);  // pixel row 0 shows the rect's bottom
    GmMapScreenToWorld(v, 800, 400, 800, 400, out);
    EXPECT_FLOAT_EQ(out[0], 500);
    EXPECT_FLOAT_EQ(out[1], 200);
    GmMapWorldToScreen(v, 800, 400, 300, 250, out);
    EXPECT_FLOAT_EQ(out[0], 400);
    EXPECT_FLOAT_EQ(out[1], 300);
    float mouse[2] = {-1, 1};
    GmMapMouseToPixels(mouse, 800, 400);
    EXPECT_FLOAT_EQ(mouse[0], 0);
    EXPECT_FLOAT_EQ(mouse[1], 400);
}

// The left edge of the result names its source: 50 is worldRect, 40 is worldRect2. Instance type 0
// takes worldRect first and type 1 worldRect2; an all-zero rect gives way to the other one, and
// two zero rects give zeros.
TEST_F(GmMapGeometryTest, MapRectFallsBackToTheOtherRect) {
    struct Case {
        u32 instanceType;
        bool outpostZero, instanceZero;
        u32 wantLeft;
    } cases[] = {{0, false, false, 50}, {0, true, false, 40}, {1, false, false, 40}, {3, false, true, 50},
                 {0, true, true, 0},    {2, true, true, 0}};
    for (const Case& c : cases) {
        ConstMission& r = f.Row(9);
        // Row 9 serves every case, so it is filled anew before parts of it are zeroed. Assigning
        // through the reference changes the row the host returns.
        r = GmMapFake::PlainRow();
        if (c.outpostZero) r.worldRect[0] = r.worldRect[1] = r.worldRect[2] = r.worldRect[3] = 0;
        if (c.instanceZero) r.worldRect2[0] = r.worldRect2[1] = r.worldRect2[2] = r.worldRect2[3] = 0;
        f.instanceType = c.instanceType;
        u32 out[4];
        GmMapGetMapRect(9, out);
        EXPECT_EQ(out[0], c.wantLeft) << c.instanceType << c.outpostZero << c.instanceZero;
    }
    // No icon position: the centre of the rect; none at all: (0, 0).
    ConstMission& r = f.Row(9);
    r = GmMapFake::PlainRow();
    float p[2];
    GmMapGetMapPosition(9, p);
    EXPECT_EQ(p[0], 100);
    EXPECT_EQ(p[1], 200);
    // An icon at (0, 0) counts as no icon. The rect's centre is (50 + 150) / 2 = 100 and (150 +
    // 250) / 2 = 200, the same point the icon had.
    r.worldX = r.worldY = 0;
    f.instanceType = 0;
    GmMapGetMapPosition(9, p);
    EXPECT_EQ(p[0], 100);
    EXPECT_EQ(p[1], 200);
    for (int i = 0; i < 4; ++i) r.worldRect[i] = r.worldRect2[i] = 0;
    GmMapGetMapPosition(9, p);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
}

// Infinity in both coordinates is the answer for no marker. It comes back for no quest map, an
// empty current rect, a map of another world, and a map with neither icon nor rect.
TEST_F(GmMapGeometryTest, MarkerPosition) {
    const u32 current[4] = {0, 0, 500, 500};
    const u32 empty[4] = {10, 10, 10, 500};
    float p[2];
    GmMapGetMarkerPosition(current, GM_MAP_NONE, p);
    EXPECT_TRUE(std::isinf(p[0]) && std::isinf(p[1]));
    GmMapGetMarkerPosition(current, 0xFFFFFFFF, p);  // from the server: no record is read
    EXPECT_TRUE(std::isinf(p[0]));
    GmMapGetMarkerPosition(empty, 5, p);
    EXPECT_TRUE(std::isinf(p[0]));
    f.Row(5).worldId = 1;
    GmMapGetMarkerPosition(current, 5, p);
    EXPECT_TRUE(std::isinf(p[0]));
    f.Row(5).worldId = 0;
    GmMapGetMarkerPosition(current, 5, p);
    // The marker stands 35 units above the icon: 200 - 35 = 165, as world-map y grows downward.
    EXPECT_EQ(p[0], 100);
    EXPECT_EQ(p[1], 165);
    ConstMission& r = f.Row(5);
    r.worldX = r.worldY = 0;
    const u32 rect[4] = {10, 20, 31, 41};
    for (int i = 0; i < 4; ++i) r.worldRect[i] = rect[i];
    // Without an icon the rect's centre is used as it is, with no 35 unit lift, and halved in
    // integers: (10 + 31) / 2 = 20 and (20 + 41) / 2 = 30.
    GmMapGetMarkerPosition(current, 5, p);
    EXPECT_EQ(p[0], 20);
    EXPECT_EQ(p[1], 30);
    // Halving of unsigned words: a sum past 2^32 wraps.
    r.worldRect[0] = 0xFFFFFFF0u, r.worldRect[2] = 0x20;
    // 0xFFFFFFF0 + 0x20 wraps to 0x10, whose half is 8. Adding in floats or in 64 bits would give
    // a different point.
    GmMapGetMarkerPosition(current, 5, p);
    EXPECT_EQ(p[0], float(0x10u >> 1));
    for (int i = 0; i < 4; ++i) r.worldRect[i] = r.worldRect2[i] = 0;
    GmMapGetMarkerPosition(current, 5, p);
    EXPECT_TRUE(std::isinf(p[0]));
}

TEST_F(GmMapGeometryTest, PlayerPositionKeepsItsCache) {
    f.mapId = 4;
    // The map's least x and greatest y, which fall on the rect's top-left corner (50, 150).
    f.position[0] = -4800, f.position[1] = 4800;
    float p[2];
    GmMapGetPlayerPosition(p);
    EXPECT_EQ(p[0], 50);
    EXPECT_EQ(p[1], 150);
    // Without a view the last point stays.
    f.hasView = false;
    // If this position were read, x would become 50 + 4800 / 96 = 100; 50 shows that the cached
    // point was returned.
    f.position[0] = 0;
    GmMapGetPlayerPosition(p);
    EXPECT_EQ(p[0], 50);
    // Outside its world's bounds the current map's icon stands for the player.
    GmMapSetCurrentMapOutside(true);
    GmMapGetPlayerPosition(p);
    EXPECT_EQ(p[0], 100);
    EXPECT_EQ(p[1], 200);
    GmMapSetCurrentMapOutside(false);
    // Observing gives (0, 0) even though an earlier point is cached.
    f.observing = true;
    GmMapGetPlayerPosition(p);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
}

// ---- Viewport ---------------------------------------------------------------------------------------

GmMapViewport Viewport(float w, float h) {
    GmMapViewport vp;
    GmMapViewportInit(&vp, 0);  // bounds 0, 0, 8192, 9216
    // The size decides how near the bounds the centre may come: for 800 x 600 it stays 400 units
    // from the sides and 300 from the top and bottom.
    GmMapViewportSetSize(&vp, w, h);
    return vp;
}

TEST_F(GmMapGeometryTest, ViewportStepWithoutTimeChangesNothing) {
    GmMapViewport vp = Viewport(800, 600);
    const float target[2] = {2000, 3000};
    GmMapViewportSetTarget(&vp, target, false);
    // A velocity other than zero, so that a step which cleared or damped it would show.
    vp.centre.velocity[0] = 12, vp.centre.velocity[1] = -3;
    const GmMapViewport before = vp;
    EXPECT_EQ(GmMapViewportStep(&vp, 0), 0u);
    EXPECT_EQ(vp.centre.current[0], before.centre.current[0]);
    EXPECT_EQ(vp.centre.current[1], before.centre.current[1]);
    EXPECT_EQ(vp.centre.velocity[0], 12);
    EXPECT_EQ(vp.centre.velocity[1], -3);
}

// Only x has a way to go, since the target's y is the current one. The longest step makes omega *
// dt 1.6, and even the shortest adds up to 8 seconds over 2000 steps, long enough to settle.
TEST_F(GmMapGeometryTest, ViewportSpringNeverOvershoots) {
    for (const float dt : {0.004f, 0.016f, 0.05f, 0.2f}) {
        GmMapViewport vp = Viewport(800, 600);
        const float start = vp.centre.current[0];
        const float target[2] = {7000, vp.centre.current[1]};
        GmMapViewportSetTarget(&vp, target, false);
        float last = start;
        for (int i = 0; i < 2000; ++i) {
            GmMapViewportStep(&vp, dt);
            // The small allowance is for float rounding near the target; the upper limit has none,
            // so passing 7000 by the least amount fails.
            EXPECT_GE(vp.centre.current[0], last - 1e-3f) << dt;
            EXPECT_LE(vp.centre.current[0], 7000.0f) << dt;
            last = vp.centre.current[0];
        }
        EXPECT_NEAR(last, 7000, 0.5) << dt;
    }
}

TEST_F(GmMapGeometryTest, ViewportStepMatchesTheHornerSpring) {
    GmMapViewport vp = Viewport(800, 600);
    const float target[2] = {1000, 2000};
    GmMapViewportSetTarget(&vp, target, false);
    const float c = vp.centre.current[0], t = vp.centre.target[0], v = vp.centre.velocity[0];
    const float dt = 0.033f, omega = 8, x = omega * dt;
    // The polynomial stands for exp(x), so e approximates exp(-x) in a critically damped spring: x
    // = 8 * 0.033 = 0.264 gives about 0.768. The results are compared exactly, so the order of the
    // operations matters here as well as in the step.
    const float e = 1 / (x * (x * (x * 0.16666667f + 0.5f) + 1) + 1);
    const float change = c - t, temp = (v + omega * change) * dt;
    GmMapViewportStep(&vp, dt);
    EXPECT_EQ(vp.centre.current[0], t + (change + temp) * e);
    EXPECT_EQ(vp.centre.velocity[0], (v - omega * temp) * e);
    // Settled: the rect stays valid.
    GmMapViewportGetRect(&vp);
    // The centre rests on its target with no velocity, so the step has nothing to move and returns
    // 1.
    vp.centre.current[0] = vp.centre.target[0], vp.centre.current[1] = vp.centre.target[1];
    vp.centre.velocity[0] = vp.centre.velocity[1] = 0;
    EXPECT_EQ(GmMapViewportStep(&vp, dt), 1u);
}

// Half the view is 400 x 300, so the centre may run from 400 to 8192 - 400 = 7792 and from 300 to
// 9216 - 300 = 8916. Both limits are themselves allowed.
TEST_F(GmMapGeometryTest, ViewportClampsTheTarget) {
    GmMapViewport vp = Viewport(800, 600);
    struct Case {
        float x, y, wantX, wantY;
    } cases[] = {{0, 0, 400, 300}, {10000, 10000, 7792, 8916}, {3000, 4000, 3000, 4000}, {400, 300, 400, 300}};
    for (const Case& c : cases) {
        const float p[2] = {c.x, c.y};
        // Passing true moves the current centre along with the target; passing false moves the
        // target alone and leaves the way there to the step.
        GmMapViewportSetTarget(&vp, p, true);
        EXPECT_EQ(vp.centre.target[0], c.wantX) << c.x;
        EXPECT_EQ(vp.centre.target[1], c.wantY) << c.y;
        EXPECT_EQ(vp.centre.current[0], c.wantX) << c.x;
    }
    // Bounds narrower than the view: the bounds' centre on that axis, whatever was asked.
    const u32 narrow[4] = {100, 0, 700, 9216};
    GmMapViewportSetBounds(&vp, narrow);
    const float p[2] = {5000, 5000};
    GmMapViewportSetTarget(&vp, p, false);
    // The bounds are 600 wide and the view 800, so x is (100 + 700) / 2 = 400. The height still
    // has room, so y stays as asked.
    EXPECT_EQ(vp.centre.target[0], 400);
    EXPECT_EQ(vp.centre.target[1], 5000);
    // A target equal to the centre changes nothing, not even a target outside the bounds.
    GmMapViewportGetRect(&vp);
    // Written directly, past the clamp: 123 survives only if the call returns before it assigns or
    // clamps a target.
    vp.centre.target[0] = 123;
    const float same[2] = {vp.centre.current[0], vp.centre.current[1]};
    GmMapViewportSetTarget(&vp, same, false);
    EXPECT_EQ(vp.centre.target[0], 123);
    EXPECT_EQ(vp.valid, 1u);
}

TEST_F(GmMapGeometryTest, ViewportRectFollowsTheZoom) {
    GmMapViewport vp = Viewport(800, 600);
    const float p[2] = {2000, 3000};
    GmMapViewportSetTarget(&vp, p, true);
    // Zoom 0: the bounds fitted by height (the view is wider than tall), centred on the bounds.
    const float* r = GmMapViewportGetRect(&vp);
    EXPECT_FLOAT_EQ((r[0] + r[2]) / 2, 4096);
    EXPECT_FLOAT_EQ((r[1] + r[3]) / 2, 4608);
    EXPECT_FLOAT_EQ(r[3] - r[1], 9216);
    // 800 * 9216 / 600 = 12288 units, more than the 8192 of the bounds, so the whole-world view
    // reaches 2048 units past them on either side.
    EXPECT_FLOAT_EQ(r[2] - r[0], 800 * 9216.0f / 600);
    // Zoom 1: w x h units around the centre, one unit per pixel.
    GmMapViewportSetZoom(&vp, 1);
    // The rect is asked for again after each change of zoom or size, as it follows from both. At
    // zoom 1 it is 2000 +- 400 by 3000 +- 300, in the order left, top, right, bottom.
    r = GmMapViewportGetRect(&vp);
    EXPECT_FLOAT_EQ(r[0], 1600);
    EXPECT_FLOAT_EQ(r[1], 2700);
    EXPECT_FLOAT_EQ(r[2], 2400);
    EXPECT_FLOAT_EQ(r[3], 3300);
    EXPECT_FLOAT_EQ(GmMapViewportGetScale(&vp), 1);
    // A view taller than wide fits by width.
    GmMapViewportSetZoom(&vp, 0);
    GmMapViewportSetSize(&vp, 300, 900);
    r = GmMapViewportGetRect(&vp);
    // 300 / 900 is less than 8192 / 9216, so width is the limiting side and the view's height
    // exceeds the bounds.
    EXPECT_FLOAT_EQ(r[2] - r[0], 8192);
}

// ---- Classification --------------------------------------------------------------------------------

TEST_F(GmMapGeometryTest, StatusBits) {
    // The wanted value is a sum of the bits 1, 2 and 4. A quest map of type 2 or 3 keeps bit 4
    // while locked, and flag 0x10000 stands in for the unlocked bit. Types 14 and 17 ignore the
    // quest: 14 gives nothing and 17 only bit 2.
    struct Case {
        const char* what;
        u32 type, flags;
        bool unlocked, placed, quest;
        u32 want;
    } cases[] = {
        {"plain", 3, 0, true, true, false, 7},
        {"never available", 3, 0x20, true, true, false, 0},
        {"never available quest map", 3, 0x20, true, true, true, 4},
        {"locked", 3, 0, false, true, false, 0},
        {"locked quest map", 3, 0, false, true, true, 4},
        {"locked port", 3, 0x10000, false, true, false, 7},
        {"unplaced", 3, 0, true, false, false, 0},
        {"type 2", 2, 0, true, true, false, 4},
        {"type 2 unplaced", 2, 0, true, false, false, 4},
        {"type 2 locked", 2, 0, false, true, false, 0},
        {"type 2 locked quest", 2, 0, false, true, true, 4},
        {"type 14", 14, 0, true, true, true, 0},
        {"type 17", 17, 0, true, true, true, 2},
        {"type 18 unplaced", 18, 0, true, false, false, 0},
        {"type 18", 18, 0x10000, false, true, false, 2},
    };
    for (const Case& c : cases) {
        ConstMission& r = f.Row(30);
        r = GmMapFake::PlainRow();
        r.mapType = c.type;
        r.flags = c.flags;
        // Only the icon is cleared and both rects stay, so it is the icon that decides whether a
        // map is placed.
        if (!c.placed) r.worldX = r.worldY = 0;
        f.unlocked.clear();
        if (c.unlocked) f.unlocked.insert(30);
        f.questMap = c.quest ? 30 : GM_MAP_NONE;
        EXPECT_EQ(GmMapGetStatus(30), c.want) << c.what;
    }
    // A proxy takes the status of the map it stands for.
    ConstMission& proxy = f.Row(31);
    proxy.flags = GM_MAP_FLAG_PROXY;
    proxy.parentMapId = 30;
    proxy.mapType = 3;
    // Row 31's own type 3 would give 7. Following the parent gives 0 for type 14 and 2 for type
    // 17. Row 30 still has flag 0x10000 from the last case.
    f.Row(30).mapType = 14;
    f.unlocked = {30, 31};
    EXPECT_EQ(GmMapGetStatus(31), 0u);
    f.Row(30).mapType = 17;
    EXPECT_EQ(GmMapGetStatus(31), 2u);
    // A quest map from the server beyond the table is none.
    f.questMap = 5000;
    // The fake has a row for every id, so 5000 is turned down by the range test and not by a
    // missing record.
    EXPECT_EQ(GmMapGetQuestMapId(), GM_MAP_NONE);
}

// The list starts with a 99 that no expected result contains, so the call has to empty it before
// adding ports.
std::vector<u32> Ports(u32 world) {
    Array<u32> list{64};
    list.Push(99);
    GmMapGetPortList(world, &list);
    return std::vector<u32>(list.Data(), list.Data() + list.Count());
}

TEST_F(GmMapGeometryTest, PortList) {
    // The port rows start with maps 0, 10, 20, 30, 40, 50.
    f.unlocked = {0, 10, 30, 50};
    f.observing = true;
    EXPECT_TRUE(Ports(0).empty());
    f.observing = false;
    // Ports come from the last row to the first, with map 0 at the end.
    EXPECT_EQ(Ports(0), (std::vector<u32>{50, 30, 10, 0}));
    f.unlocked = {0};
    EXPECT_TRUE(Ports(1).empty());  // row 0 only follows another port
    // Map 857 joins when an entry shares its world and its bit is set.
    f.unlocked = {20, 857};
    f.Row(857).worldId = 2;
    f.Row(20).worldId = 2;
    // Map 0 is listed here without its own unlocked bit, because port 20 is there before it. Map
    // 857 is added after the rows, so it follows map 0.
    EXPECT_EQ(Ports(0), (std::vector<u32>{20, 0, 857}));
    // World 5 matches neither port 20 on world 2 nor map 0 on world 0, so 857 stays out although
    // it is unlocked.
    f.Row(857).worldId = 5;
    EXPECT_EQ(Ports(0), (std::vector<u32>{20, 0}));
    f.Row(857).worldId = 2;
    f.unlocked = {20};
    EXPECT_EQ(Ports(0), (std::vector<u32>{20, 0}));
    // A PvP-only character: row 0 without the unlocked test, nothing on world 3.
    f.pvp = true;
    f.unlocked.clear();
    EXPECT_EQ(Ports(0), (std::vector<u32>{0}));
    EXPECT_TRUE(Ports(3).empty());
}

// On world 2 a side of 0 or 1 is final: the thresholds in those two cases would have chosen the
// opposite side. Side 4 compares the faction value with guildHeld, giving 0 from the threshold up
// and 1 below it; a threshold of 0 leaves it at 4.
TEST_F(GmMapGeometryTest, FactionSide) {
    struct Case {
        const char* what;
        u32 world, side, threshold, value, want;
    } cases[] = {
        {"another world", 1, 0, 0, 0, 4},
        {"side 0", 2, 0, 1000, 0, 0},
        {"side 1", 2, 1, 1000, 5000, 1},
        {"no threshold", 2, 4, 0, 0, 4},
        {"below the threshold", 2, 4, 1000, 999, 1},
        {"at the threshold", 2, 4, 1000, 1000, 0},
        {"unsigned compare", 2, 4, 1000, 0x80000000u, 0},
    };
    for (const Case& c : cases) {
        ConstMission& r = f.Row(40);
        r.worldId = c.world;
        r.mapValue1 = c.side;
        r.guildHeld = c.threshold;
        f.faction = c.value;
        // In the last case 0x80000000 would be negative if compared signed, fall below 1000 and
        // give side 1.
        EXPECT_EQ(GmMapGetFactionSide(40), c.want) << c.what;
    }
    EXPECT_EQ(GmMapFactionColorIndex(0), 1u);
    EXPECT_EQ(GmMapFactionColorIndex(1), 2u);
    EXPECT_EQ(GmMapFactionColorIndex(4), 5u);
    // Sides 0 and 1 map to side + 1, and a value that is no known side shares index 5 with side 4.
    EXPECT_EQ(GmMapFactionColorIndex(2), 5u);
}

TEST_F(GmMapGeometryTest, FogOnlyInCombatWithoutTheFlag) {
    EXPECT_EQ(GmMapShowsFog(0, 0), 0u);
    EXPECT_EQ(GmMapShowsFog(1, 0), 1u);
    // The flag takes the fog away from an instance type other than 0 too; the call above gives 1
    // with type 1 and no flag.
    EXPECT_EQ(GmMapShowsFog(2, GM_MAP_FLAG_NO_COMBAT_FOG), 0u);
    EXPECT_EQ(GmMapShowsFog(0, GM_MAP_FLAG_NO_COMBAT_FOG), 0u);
}

}  // namespace
