// The map's own queries on a current map whose components the test puts in place: a height grid
// rising eastwards and the path planes of a bridge.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapQueryInternal.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PeApi.h"
#include "Engine/Map/Path/tests/support/PathRouteTestMaps.h"
#include "Engine/Map/Path/tests/support/PeFakeEngine.h"
#include "Engine/Map/Terrain/tests/TrnQueryFixture.h"
#include "Tools/ContentKit/MapTestMap.h"

namespace {

// Exercises the map's public queries for altitude, paths, sight, picking, surface kinds and detail
// settings. The MapApiTest fixture installs a bare current map and points its record at a small
// terrain and a two-plane bridge path that the fixture itself owns. Many expected values come from
// asking the terrain or path component directly, so the tests pin how the map layer clamps,
// forwards and falls back rather than the component's own arithmetic. The remaining tests need no
// installed map: they check pure helpers, process-wide settings, and what the calls answer when
// there is no current map.
constexpr float MAP_RECT[4] = {0, 0, 960, 960};
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// z falls 10 units a sample eastwards.
float EastRise(u32 x, u32) {
    // Up is negative z throughout, so falling z makes the ground rise to the east. Samples lie 96
    // units apart: x = 480 is sample 5, at z = -50.
    return -10.0f * float(x);
}

PathPosition At(float x, float y, u32 plane = 0) {
    return {x, y, plane, nullptr};
}

class MapApiTest : public testing::Test {
protected:
    void SetUp() override {
        record = MapTestInstallBare(MAP_RECT);
        world.Create(1, 1, EastRise);
        // The record borrows the fixture's terrain and, below, its path, so both must outlive
        // their use through the map.
        record->terrain = &world.terrain;
        path = PathTestImport(PathTestBridge());
        // A fatal failure here skips the test body, but TearDown still runs, so it has to cope
        // with a path that was not set.
        ASSERT_TRUE(path);
        record->path = path.get();
    }
    void TearDown() override {
        // The borrowed pointers are dropped before the record is removed, while the fixture
        // members they point to still exist.
        record->terrain = nullptr;
        record->path = nullptr;
        MapTestRemoveBare();
    }
    // The reference altitude, asked of the terrain itself. The tests compare it exactly, so the
    // map layer must pass on the same point and radius.
    float Terrain(float x, float y, float radius = 0) {
        float z = 0;
        EXPECT_TRUE(TrnQueryAltitude(&world.terrain, TrnDisc{x, y, radius}, &z, nullptr));
        return z;
    }
    // Every sample takes ground entry 0 (the grid's tiles start uncleared), sample (x, y) entry 1.
    void GroundEntries(const std::vector<u32>& types, u32 x, u32 y) {
        // The type table and the byte table get the same number of entries, so an entry index
        // stored in a sample is good for both.
        TrnMapSetGroundTypes(&world.terrain.map, u32(types.size()), types.data());
        const std::vector<u8> bytes(types.size(), 0);
        TrnMapSetGroundBytes(&world.terrain.map, u32(bytes.size()), bytes.data());
        // A grid has one more sample than its count along each axis, hence the inclusive bounds.
        for (u32 j = 0; j <= world.terrain.countY; ++j)
            for (u32 i = 0; i <= world.terrain.countX; ++i)
                *TrnGridSampleAt(&world.terrain.map.ground, i, j) = 0;
        *TrnGridSampleAt(&world.terrain.map.ground, x, y) = 1;
    }
    MapRecord* record = nullptr;
    trntest::GridWorld world;
    PathTestComponent path;
};

TEST_F(MapApiTest, OutOfMapPointsAreLoggedAndClampedOneUnitInside) {
    LogCapture log;
    float z = 1234;
    float normal[3] = {};
    // The point is 50 units past the east edge, so x = 1010 is pulled back to 960 - 1 = 959. The
    // query still succeeds, and the log shows the point as it was passed in.
    EXPECT_EQ(MapQueryAltitude(MapGroundPoint{960 + 50, 480, 0, 0}, &z, 0, normal), 1u);
    EXPECT_EQ(z, Terrain(959, 480));
    EXPECT_EQ(log.Take(),
              u"2 MapQueryAltitude() invalid params point=(1010.000000,480.000000,0) "
              u"mapRect=(0.000000,0.000000,960.000000,960.000000)\n");
    // Inside the map nothing is logged; the normal of a slope leans west.
    EXPECT_EQ(MapQueryAltitude(MapGroundPoint{480, 480, 0, 0}, &z, 0, normal), 1u);
    EXPECT_EQ(z, Terrain(480, 480));
    EXPECT_LT(normal[0], 0.0f);
    EXPECT_EQ(log.Take(), u"");
    // Each side clamps on its own axis.
    struct Case {
        // The last two fields are the clamped point: a low side goes to 0 + 1 and a high side to
        // 960 - 1, while a coordinate already inside is kept.
        float x, y, cx, cy;
    } cases[] = {{-5, 100, 1, 100}, {100, -5, 100, 1}, {100, 2000, 100, 959}, {-1e6f, -1e6f, 1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(MapGetAltitude(MapGroundPoint{c.x, c.y, 0, 0}, 0), Terrain(c.cx, c.cy))
            << c.x << " " << c.y;
    }
}

TEST_F(MapApiTest, PropPlanesWithoutSurfaceFailAndUnknownPlanesTakeTheGroundAnswer) {
    struct Case {
        u32 plane, result;
        bool upright;  // normal (0, 0, -1) rather than the slope's
    } cases[] = {
        {1, 0, true},     // prop 3's plane, but no props: the prop surface fails
        {2, 1, false},    // past the bridge's two planes: the ground
        {999, 1, false},  // likewise
    };
    for (const Case& c : cases) {
        LogCapture log;
        float z = 0;
        float normal[3] = {};
        // Plane 1 returns 0 and yet leaves usable output: z holds the ground height and the normal
        // points straight up. Callers that ignore the result still get the terrain's altitude.
        EXPECT_EQ(MapQueryAltitude(MapGroundPoint{200, 50, c.plane, 0}, &z, 0, normal), c.result) << c.plane;
        EXPECT_EQ(z, Terrain(200, 50));
        // The exact comparison separates the two cases because the ground is tilted: with a fall
        // of 10 over 96 units, a unit normal has z of about -0.995.
        EXPECT_EQ(normal[2] == -1.0f, c.upright) << c.plane;
        EXPECT_EQ(MapGetAltitude(MapGroundPoint{200, 50, c.plane, 0}, 0), Terrain(200, 50));
        const PathPosition at = At(200, 50, c.plane);
        MapGetSurfaceNormal(&at, normal, 50);
        EXPECT_EQ(normal[2] == -1.0f, c.upright) << c.plane;
    }
    // Without an out value the terrain's result stands.
    EXPECT_EQ(MapQueryAltitude(MapGroundPoint{200, 50, 1, 0}, nullptr, 0, nullptr), 1u);
}

TEST_F(MapApiTest, TheOutsideMeshAnswersInsteadOfTerrainAndPlanes) {
    PeFake& fake = PeFakeInstall();
    static const u8 BODY[3] = {1, 2, 3};
    PeObject* engine = PeCreateFromData(BODY, 3);
    ASSERT_TRUE(PeHasMesh(engine));
    record->pathEngine = engine;
    fake.height = 75;
    const float xy[2] = {2000, 50};
    float expect = 0;
    // The expected height is read from the engine directly, so the test doesn't depend on how the
    // fake's 75 turns into a map z.
    ASSERT_TRUE(PeQueryAltitude(engine, xy, &expect));
    LogCapture log;
    float z = 0;
    float normal[3] = {1, 1, 1};
    // Outside the map rectangle, on a prop plane: the mesh alone answers, nothing is clamped.
    EXPECT_EQ(MapQueryAltitude(MapGroundPoint{2000, 50, 1, 0}, &z, 0, normal), 1u);
    EXPECT_EQ(z, expect);
    EXPECT_EQ(normal[0], 0.0f);
    EXPECT_EQ(normal[2], -1.0f);
    EXPECT_EQ(log.Take(), u"");
    // Forgets the altitude calls, so what is recorded below must come from the path search.
    fake.calls.clear();
    const PathPosition start = At(10, 50), goal = At(90, 50);
    PathPosition out[4];
    u32 count = 0;
    MapFindPath(&start, &goal, 1000, 4, &count, out);
    EXPECT_FALSE(fake.calls.empty());
    // The order matters: the record lets go of the engine first, then the engine is destroyed
    // while the fake is still installed, and the fake goes last.
    record->pathEngine = nullptr;
    PeDestroy(engine);
    PeFakeRemove();
}

TEST_F(MapApiTest, TerrainAltitudeIsRecordedAndAMissAnswersZero) {
    // The call record is shared state, so it is emptied first to make the count of 1 mean this
    // call alone.
    MapCallsForTest().clear();
    EXPECT_EQ(MapGetTerrainAltitude(MapGroundPoint{300, 400, 2, 0}, 0), Terrain(300, 400));
    ASSERT_EQ(MapCallsForTest().size(), 1u);
    EXPECT_STREQ(MapCallsForTest()[0].name, "MapGetTerrainAltitude");
    // The record's general fields are reused here: a holds the plane and seconds holds the x
    // coordinate. Plane 2 is recorded but has no effect on the altitude.
    EXPECT_EQ(MapCallsForTest()[0].a, 2u);
    EXPECT_EQ(MapCallsForTest()[0].seconds, 300.0f);
    LogCapture log;
    // Far outside the terrain: no failed check, a level-2 line and 0.
    EXPECT_EQ(MapGetTerrainAltitude(MapGroundPoint{-90000, 5, 0, 0}, 0), 0.0f);
    ASSERT_EQ(LogCapture::s_lines.size(), 1u);
    EXPECT_EQ(LogCapture::s_lines[0].level, 2);
}

TEST_F(MapApiTest, NonFiniteInputIsRefusedAtTheDoor) {
    float z = 5;
    EXPECT_EQ(MapQueryAltitude(MapGroundPoint{NAN_F, 5, 0, 0}, &z, 0, nullptr), 0u);
    // A refused altitude query overwrites the output with 0, while the refused sight query further
    // down leaves its fraction untouched.
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(MapGetAltitude(MapGroundPoint{5, INFINITY, 0, 0}, 0), 0.0f);
    EXPECT_EQ(MapGetTerrainAltitude(MapGroundPoint{NAN_F, NAN_F, 0, 0}, 0), 0.0f);
    const PathPosition bad = At(NAN_F, 50), good = At(50, 50);
    // The answer for no path is the limit plus one, 100 + 1, so a caller can tell it from a path
    // that just fits the limit. It holds with the bad point on either side and with the straight
    // flag on or off.
    EXPECT_EQ(MapGetPathLength(&bad, &good, 100, 0), 101.0f);
    EXPECT_EQ(MapGetPathLength(&good, &bad, 100, 1), 101.0f);
    PathPosition out[4];
    u32 count = 9;
    MapFindPath(&good, &bad, 100, 4, &count, out);
    EXPECT_EQ(count, 0u);
    const float nanDirection[2] = {NAN_F, 1};
    MapWalkDirection(&good, nanDirection, 1, 4, &count, out);
    EXPECT_EQ(count, 0u);
    // No room for a waypoint: none.
    const float east[2] = {10, 0};
    // The count is set to 9 again so that the 0 checked below has to be written by the call.
    count = 9;
    MapWalkDirection(&good, east, 1, 0, &count, out);
    EXPECT_EQ(count, 0u);
    count = 9;
    MapFindPath(&good, &good, 100, 0, &count, out);
    EXPECT_EQ(count, 0u);
    const float from[3] = {0, 0, -1000}, to[3] = {NAN_F, 0, 1000};
    float fraction = 0.25f;
    EXPECT_EQ(MapQuerySight(from, to, MAP_SIGHT_TERRAIN, &fraction, 0), 0u);
    EXPECT_EQ(fraction, 0.25f);
    EXPECT_FALSE(MapIsPointPathable(&bad));
    EXPECT_FALSE(MapIsPointOnPathMap(&bad));
}

TEST_F(MapApiTest, PathLengthIgnoresArgumentOrder) {
    struct Case {
        PathPosition a, b;
        float maxDistance;
        u32 straight;
        float expect;
    } cases[] = {
        // Close on one plane: the distance, no search (the two points lie on no trapezoid).
        {At(700, 700), At(700.5f, 700), 1000, 0, 0.5f},
        {At(700, 700), At(700, 701), 1000, 0, 1.0f},
        // Off every plane: no waypoint, the cap.
        {At(50, 50), At(700, 700), 1000, 0, 1001.0f},
        // Over the bridge and down to the far box, past a short limit: capped.
        {At(50, 50), At(350, 50), 100, 0, 101.0f},
        // The straight line asks nothing of the planes.
        {At(50, 50), At(350, 90), 1000, 1, std::sqrt(300.0f * 300.0f + 40.0f * 40.0f)},
        {At(50, 50), At(350, 50), 100, 1, 101.0f},
    };
    for (const Case& c : cases) {
        const float ab = MapGetPathLength(&c.a, &c.b, c.maxDistance, c.straight);
        // The tolerance is relative, half a percent: about 1.5 units on the 302.65 of the slanted
        // line, but 0.0025 on the half-unit distance.
        EXPECT_NEAR(ab, c.expect, c.expect * 0.005f) << c.a.x << " " << c.b.x;  // the fast root
        // Swapping the ends must give the identical float, which holds only if both orders go
        // through the same computation.
        EXPECT_EQ(MapGetPathLength(&c.b, &c.a, c.maxDistance, c.straight), ab);
    }
    // Across the bridge's portal, in both orders.
    const PathPosition ground = At(50, 50), bridge = At(200, 50, 1);
    const float across = MapGetPathLength(&ground, &bridge, 1000, 0);
    // The two points are 150 apart in a straight line, so no route can be shorter; the 0.01 allows
    // for rounding. Staying below 1001 shows that a route was found rather than the cap returned.
    EXPECT_GE(across, 150.0f - 0.01f);
    EXPECT_LT(across, 1001.0f);
    EXPECT_EQ(MapGetPathLength(&bridge, &ground, 1000, 0), across);
}

TEST_F(MapApiTest, WalkDirectionForwardsTheUnitDirectionAndHalfAUnitMore) {
    const PathPosition start = At(10, 50);
    PathPosition out[8];
    u32 count = 0;
    const float none[2] = {0, 0};
    // A zero direction has no unit vector, so it needs its own answer: one waypoint at the start,
    // not an empty path.
    MapWalkDirection(&start, none, 1, 8, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].x, 10.0f);
    EXPECT_EQ(out[0].y, 50.0f);
    const float directions[2][2] = {{30, 40}, {200, 0}};
    for (const float* d : directions) {
        MapWalkDirection(&start, d, 1, 8, &count, out);
        PathPosition expect[8];
        u32 expectCount = 0;
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        const float unit[2] = {d[0] / length, d[1] / length};
        // The vector's length is also the distance to walk. {30, 40} has length 50, so the path
        // component gets the direction {0.6, 0.8} and the distance 50.5.
        PathWalkDirection(path.get(), &start, unit, length + 0.5f, 1, 8, &expectCount, expect);
        ASSERT_EQ(count, expectCount) << d[0];
        for (u32 i = 0; i < count; ++i) {
            EXPECT_EQ(out[i].x, expect[i].x);
            EXPECT_EQ(out[i].y, expect[i].y);
            EXPECT_EQ(out[i].plane, expect[i].plane);
        }
    }
}

TEST_F(MapApiTest, FindPathTakesTheStraightWalkToTheGoalOrElseTheSearch) {
    PathPosition out[8];
    u32 count = 0;
    // A clear line ends exactly on the goal.
    const PathPosition start = At(10, 50), goal = At(90.25f, 60.5f);
    // The goal has fractional coordinates and is compared exactly, so the last waypoint must be
    // the goal itself, not a point computed along the walk.
    MapFindPath(&start, &goal, 1000, 8, &count, out);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(out[count - 1].x, goal.x);
    EXPECT_EQ(out[count - 1].y, goal.y);
    EXPECT_EQ(out[count - 1].plane, 0u);
    for (u32 i = 0; i + 1 < count; ++i)
        EXPECT_FALSE(out[i].x == goal.x && out[i].y == goal.y) << "a trailing duplicate stayed";
    // Start = goal: the goal alone.
    MapFindPath(&goal, &goal, 1000, 8, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].x, goal.x);
    EXPECT_EQ(out[0].y, goal.y);
    // A wall in the way: the search answers, here with nothing.
    const PathPosition walled = At(350, 50);
    MapFindPath(&start, &walled, 1000, 8, &count, out);
    PathPosition expect[8];
    u32 expectCount = 99;
    const float to[2] = {350, 50};
    // Repeats the search straight on the path component with the same limits. The starting 99
    // makes sure that the reference count is really written.
    PathFindPath(path.get(), &start, to, 0, 1000, 8, &expectCount, expect);
    EXPECT_EQ(count, expectCount);
    // Up the bridge: the search finds the portal.
    const PathPosition up = At(200, 50, 1);
    MapFindPath(&start, &up, 1000, 8, &count, out);
    ASSERT_GE(count, 1u);
    // The start is on plane 0 and the goal on plane 1, so ending on plane 1 means that the route
    // changed planes on its way.
    EXPECT_EQ(out[count - 1].plane, 1u);
}

TEST_F(MapApiTest, PathableAndOnPathMapAskThePlanes) {
    // The wall point shares its x and y with the bridge point of the other tests. On plane 0 it
    // isn't pathable, so the plane is part of the question.
    const PathPosition inside = At(50, 50), wall = At(200, 50), far = At(700, 700);
    EXPECT_TRUE(MapIsPointPathable(&inside));
    EXPECT_FALSE(MapIsPointPathable(&wall));
    EXPECT_TRUE(MapIsPointOnPathMap(&inside));
    EXPECT_FALSE(MapIsPointOnPathMap(&far));
}

TEST_F(MapApiTest, SightOfAPointOrAcrossTheGround) {
    const float a[3] = {500, 500, -8000};
    float fraction = 0.75f;
    // A segment of no length blocks nothing, even with the terrain flag set, and the caller's
    // fraction is kept.
    EXPECT_EQ(MapQuerySight(a, a, MAP_SIGHT_TERRAIN, &fraction, 0), 0u);
    EXPECT_EQ(fraction, 0.75f);
    // Down through the ground: without flag 0x10 nothing blocks (no sight data), with it the ground.
    const float b[3] = {500, 500, 8000};
    EXPECT_EQ(MapQuerySight(a, b, 0, &fraction, 0), 0u);
    EXPECT_EQ(fraction, 0.75f);
    float t = 0;
    ASSERT_TRUE(TrnSegmentIntersect(&world.terrain, Vec3{a[0], a[1], a[2]}, Vec3{b[0], b[1], b[2]}, &t));
    // The ground at x = 500 is at z = -52.1, about 0.497 of the way from -8000 to 8000. The result
    // must equal the terrain's own intersection exactly.
    EXPECT_EQ(MapQuerySight(a, b, MAP_SIGHT_TERRAIN, &fraction, 0), 1u);
    EXPECT_EQ(fraction, t);
    // An unknown blocker id changes nothing (and needs no sight data).
    MapSetSightBlocker(12345, 1);
}

TEST_F(MapApiTest, RayPicksReportTheTerrainOrNothing) {
    const float origin[3] = {480, 480, -5000}, down[3] = {0, 0, 1}, up[3] = {0, 0, -1};
    float hit[3] = {};
    u32 plane = 7;
    // Positive z points down, so this ray starts high above the ground and meets it near z = -50.
    ASSERT_EQ(MapPickRay(origin, down, hit, &plane), 1u);
    EXPECT_EQ(plane, 0u);
    EXPECT_EQ(hit[0], 480.0f);
    EXPECT_NEAR(hit[2], Terrain(480, 480), 0.5f);
    plane = 7;
    // The earlier hit left 480 and a height in the other two elements, so the zeros below show
    // that a miss clears the whole point and the plane.
    hit[0] = 1;
    EXPECT_EQ(MapPickRay(origin, up, hit, &plane), 0u);
    EXPECT_EQ(plane, 0u);
    EXPECT_EQ(hit[0], 0.0f);
    EXPECT_EQ(hit[1], 0.0f);
    EXPECT_EQ(hit[2], 0.0f);
    // No props: nothing to pick, the distance stays.
    float distance = 100;
    u32 index = 9;
    // A prop miss clears the index but keeps the distance, which was passed in as 100.
    EXPECT_EQ(MapPickPropIndex(origin, down, &distance, &index), 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(distance, 100.0f);
}

TEST(MapSurfaceKind, FileFlagsAndGroundTypesGiveTheFootstepKind) {
    struct Case {
        // The order of the tests on the flags shows in the mixed values: 0x100 wins over 0x10
        // (0x110 gives 28), and 0x10 wins over 0x80 (0x90 gives 40). Other flags give 0.
        u32 flags, kind;
    } props[] = {{0x110, 28}, {0x100, 28}, {0x10, 40}, {0x90, 40}, {0x80, 12}, {0x0, 0}, {0x1, 0}};
    for (const Case& c : props) EXPECT_EQ(MapSurfaceKindOfFlags(c.flags), c.kind) << std::hex << c.flags;
    // Here the flags field carries a ground type. The kind is the type masked with 0x3C, or 4 when
    // nothing remains: 0x48 gives 8, 0x43 gives 0 and so 4, and 0x7F gives 0x3C.
    Case ground[] = {{0x41, 4}, {0x48, 8}, {0x00, 4}, {0x3C, 0x3C}, {0x43, 4}, {0x7F, 0x3C}};
    for (const Case& c : ground) EXPECT_EQ(MapSurfaceKindOfGround(c.flags), c.kind) << std::hex << c.flags;
}

TEST_F(MapApiTest, SurfaceKindOnTheGroundComesFromTheNearestSamplesGroundType) {
    // Sample (5, 27) lies at (480, 480).
    GroundEntries({0x41, 0x48}, 5, 27);
    struct Case {
        float x, y;
        u32 plane, kind;
    } cases[] = {
        {480, 480, 0, 8},  // 0x48 & 0x3C
        {500, 470, 0, 8},  // nearest sample still (5, 27)
        {192, 864, 0, 4},  // 0x41 & 0x3C is 0: plain ground
        {480, 480, 7, 8},  // a plane past the path planes takes the ground
    };
    for (const Case& c : cases) {
        const PathPosition at = At(c.x, c.y, c.plane);
        EXPECT_EQ(MapGetSurfaceKind(&at), c.kind) << c.x << " " << c.y << " " << c.plane;
    }
}

TEST_F(MapApiTest, TerrainIteratorsStartAtTheRectAndRefuseABadOne) {
    GroundEntries({0x41, 0x48}, 2, 3);
    // The rectangle is first x, first y, end x, end y, with the ends exclusive. Starting at column
    // 2 puts the first height at -10 * 2 = -20, and the ground iterator starts on the one sample
    // that was given entry 1.
    const u32 rect[4] = {2, 3, 6, 4};
    TileGridIter heights{};
    ASSERT_EQ(MapTerrainSampleIterBegin(&heights, rect), 1u);
    ASSERT_NE(heights.cells, nullptr);
    EXPECT_EQ(heights.x, 2u);
    EXPECT_EQ(heights.y, 3u);
    EXPECT_EQ(heights.cells[0], -20.0f);
    EXPECT_EQ(heights.cells[1], -30.0f);
    TiledGridIter grounds{};
    ASSERT_EQ(MapTerrainGroundIterBegin(&grounds, rect), 1u);
    ASSERT_NE(grounds.cells, nullptr);
    EXPECT_EQ(grounds.cells[0], 1);
    EXPECT_EQ(grounds.cells[1], 0);
    // The last sample row and column (count + 1) are still inside; an empty band is no fault.
    const u32 edge = world.terrain.countX + 1, edgeY = world.terrain.countY + 1;
    const u32 good[][4] = {{0, 0, edge, edgeY}, {4, 0, 4, 5}};
    for (const auto& r : good) {
        EXPECT_EQ(MapTerrainSampleIterBegin(&heights, r), 1u) << r[0] << " " << r[2];
        EXPECT_EQ(MapTerrainGroundIterBegin(&grounds, r), 1u) << r[0] << " " << r[2];
    }
    LogCapture log;
    // The first two have an end before their start and the next two run one past the edge. The
    // last has equal x ends and so is empty, but being empty doesn't excuse a start outside the
    // grid.
    const u32 bad[][4] = {{3, 0, 2, 1},
                          {0, 5, 1, 4},
                          {0, 0, edge + 1, 1},
                          {0, 0, 1, edgeY + 1},
                          {0xFFFFFFFF, 0, 0xFFFFFFFF, 1}};
    for (const auto& r : bad) {
        // A refused begin must reset the iterator, so a leftover run of 7 would show up as a stale
        // state.
        heights.run = grounds.run = 7;
        EXPECT_EQ(MapTerrainSampleIterBegin(&heights, r), 0u) << r[0] << " " << r[2];
        EXPECT_EQ(heights.grid, nullptr);
        EXPECT_EQ(heights.run, 0u);
        EXPECT_EQ(MapTerrainGroundIterBegin(&grounds, r), 0u) << r[0] << " " << r[2];
        EXPECT_EQ(grounds.grid, nullptr);
        EXPECT_EQ(grounds.run, 0u);
    }
    // Both iterators are tried on the five rectangles, and a refusal logs one line: 2 * 5 = 10.
    EXPECT_EQ(LogCapture::s_lines.size(), 2 * std::size(bad));
    for (const LogCapture::Line& l : LogCapture::s_lines) EXPECT_EQ(l.level, 2);
}

TEST_F(MapApiTest, TerrainPickShortensTheDistanceToTheGround) {
    // The ground at x = 100 lies at z = -10 * 100 / 96; a ray straight down from z = -2000 meets it.
    const float down[3] = {0, 0, 1};
    const float origin[3] = {100, 500, -2000};
    float length = 5000;
    // On a hit the length is shortened to the distance travelled: from z = -2000 to the ground at
    // about -10.4 that is some 1989.6 of the 5000 allowed.
    ASSERT_EQ(MapPickTerrain(origin, down, &length), 1u);
    // The pick meets the drawn triangles, which the altitude's interpolation follows within a unit.
    EXPECT_NEAR(origin[2] + length, Terrain(100, 500), 0.5f);
    // Too short to reach it, pointing away, or non-finite: no hit and the length kept.
    struct Case {
        float origin[3], direction[3], length;
    } misses[] = {
        {{100, 500, -2000}, {0, 0, 1}, 500},
        {{100, 500, -2000}, {0, 0, -1}, 5000},
        {{NAN_F, 500, -2000}, {0, 0, 1}, 5000},
        {{100, 500, -2000}, {0, 0, 1}, NAN_F},
    };
    for (const Case& c : misses) {
        float l = c.length;
        EXPECT_EQ(MapPickTerrain(c.origin, c.direction, &l), 0u) << c.origin[0] << " " << c.direction[2];
        // NaN is unequal to itself, so the check for a kept length would fail for that case even
        // if the value was untouched.
        if (!std::isnan(c.length)) {
            EXPECT_EQ(l, c.length);
        }
    }
}

TEST_F(MapApiTest, SurfaceNormalOnAPropPlaneIsStraightUp) {
    float normal[3] = {};
    const PathPosition onBridge = At(200, 50, 1), ground = At(480, 480);
    MapGetSurfaceNormal(&onBridge, normal, 50);
    EXPECT_EQ(normal[0], 0.0f);
    EXPECT_EQ(normal[2], -1.0f);
    MapGetSurfaceNormal(&ground, normal, 50);
    // The slope rises to the east, so its normal leans west; this tells the ground's answer apart
    // from the upright one above.
    EXPECT_LT(normal[0], 0.0f);
    // A plane without a prop (none in this map) has kind 0.
    EXPECT_EQ(MapGetSurfaceKind(&onBridge), 0u);
}

TEST(MapDetailPrefs, ReflectionAlsoSetsTheTerrainAndTextureDetailIsTheTerrains) {
    // These settings outlive the test, so the reflection, terrain and texture values are saved
    // here and put back at the end.
    const u32 reflection = MapGetDetailPref(MAP_DETAIL_REFLECTION);
    const u32 setting = TrnPrefsGet(TRN_PREF_TERRAIN_SETTING);
    const u32 texture = TrnPrefsGet(TRN_PREF_TEXTURE_DETAIL);
    MapSetDetailPref(MAP_DETAIL_REFLECTION, 3);
    EXPECT_EQ(MapGetDetailPref(MAP_DETAIL_REFLECTION), 3u);
    EXPECT_EQ(TrnPrefsGet(TRN_PREF_TERRAIN_SETTING), 3u);
    EXPECT_EQ(MapGetDetailPref(MAP_DETAIL_TEXTURE), TrnPrefsGet(TRN_PREF_TEXTURE_DETAIL));
    {
        // The capture takes the line that the refused value logs, and the inner scope ends it
        // before the following calls.
        LogCapture log;
        MapSetDetailPref(MAP_DETAIL_TEXTURE, 9);  // refused by the terrain's range check
    }
    EXPECT_EQ(MapGetDetailPref(MAP_DETAIL_TEXTURE), texture);
    MapSetDetailPref(MAP_DETAIL_TEXTURE, 1);
    EXPECT_EQ(MapGetDetailPref(MAP_DETAIL_TEXTURE), 1u);
    MapSetDetailPref(MAP_DETAIL_DRAW, 1);
    EXPECT_EQ(MapGetDetailPref(MAP_DETAIL_DRAW), 1u);
    MapSetDetailPref(7, 1);  // ignored
    EXPECT_EQ(MapGetDetailPref(MAP_DETAIL_DRAW), 1u);
    EXPECT_EQ(MapGetDetailPref(MAP_DETAIL_REFLECTION), 3u);
    MapSetDetailPref(MAP_DETAIL_DRAW, 0);
    // Setting the reflection also writes the terrain setting, so the terrain's saved value has to
    // be restored after this line, or it would be overwritten.
    MapSetDetailPref(MAP_DETAIL_REFLECTION, reflection);
    TrnPrefsSet(TRN_PREF_TERRAIN_SETTING, setting);
    TrnPrefsSet(TRN_PREF_TEXTURE_DETAIL, texture);
}

TEST(MapPathTexture, GridsScaleIntoRedWhereBlocked) {
    struct Case {
        u32 gw, gh, w, h;
        u8 fill;
        u16 pixel;
    } cases[] = {
        {3, 5, 8, 8, 1, 0x7800}, {3, 5, 8, 8, 0, 0}, {1, 1, 4, 4, 1, 0x7800}, {4, 4, 4, 4, 1, 0x7800}};
    for (const Case& c : cases) {
        std::vector<u8> grid(c.gw * c.gh, c.fill);
        // The output starts as 0xFFFF, which matches none of the expected pixels, so a pixel that
        // was left unwritten fails.
        std::vector<u16> out(c.w * c.h, 0xFFFF);
        MapBuildPathTexture(grid.data(), c.gw, c.gh, c.w, c.h, out.data());
        for (u16 p : out) ASSERT_EQ(p, c.pixel) << c.gw << "x" << c.gh;
    }
    // One blocked column of two: the sample half-way mixes half of it; the last column repeats.
    const u8 grid[2] = {0, 1};
    u16 out[4] = {};
    MapBuildPathTexture(grid, 2, 1, 4, 1, out);
    EXPECT_EQ(out[0], 0u);
    // Half a blocked cell has weight 128 of 256: 128 * 256 * 15 >> 16 is 7.5 cut to 7, placed in
    // the red bits from bit 11 up. A fully blocked cell gives 15 << 11 = 0x7800.
    EXPECT_EQ(out[1], u16(((128u * 256 * 15) >> 16) << 11));
    EXPECT_EQ(out[2], 0x7800u);
    EXPECT_EQ(out[3], 0x7800u);
}

TEST(MapDevCommands, OccluderPlanesOnlyLog) {
    LogCapture log;
    MapToggleOccluderPlanes();
    EXPECT_EQ(log.Take(), u"0 Occlusion plane rendering is only enabled for Dev. build versions.\n");
}

TEST(MapWithoutMap, EveryEntryAnswersEmptyAndLogsOncePerEntry) {
    // Removes the current map, so the calls below must answer without a terrain, path or prop to
    // ask.
    MapSetCurrent(nullptr);
    LogCapture log;
    // The first round collects the warnings, and the second repeats the same calls to show that an
    // entry stays quiet once it has warned.
    for (int round = 0; round < 2; ++round) {
        float z = 3;
        EXPECT_EQ(MapQueryAltitude(MapGroundPoint{1, 1, 0, 0}, &z, 0, nullptr), 0u);
        EXPECT_EQ(z, 0.0f);
        EXPECT_EQ(MapGetTerrainAltitude(MapGroundPoint{1, 1, 0, 0}, 0), 0.0f);
        const PathPosition a = At(1, 1), b = At(50, 1);
        // With no map the answer is again the limit plus one, 10 + 1, so a caller sees the same
        // result as for an unreachable goal.
        EXPECT_EQ(MapGetPathLength(&a, &b, 10, 0), 11.0f);
        PathPosition out[2];
        u32 count = 5;
        MapFindPath(&a, &b, 10, 2, &count, out);
        EXPECT_EQ(count, 0u);
        const float from[3] = {0, 0, 0}, to[3] = {1, 1, 1};
        float fraction = 0.5f;
        EXPECT_EQ(MapQuerySight(from, to, MAP_SIGHT_TERRAIN, &fraction, 0), 0u);
        u32 plane = 3;
        float hit[3] = {1, 1, 1};
        EXPECT_EQ(MapPickRay(from, to, hit, &plane), 0u);
        float length = 40;
        EXPECT_EQ(MapPickTerrain(from, to, &length), 0u);
        EXPECT_EQ(length, 40.0f);
        const u32 rect[4] = {0, 0, 2, 2};
        TileGridIter heights{};
        // The braces already zero the iterator, so a nonzero run is planted to prove that the
        // failing call resets it.
        heights.run = 7;
        EXPECT_EQ(MapTerrainSampleIterBegin(&heights, rect), 0u);
        EXPECT_EQ(heights.grid, nullptr);
        EXPECT_EQ(heights.run, 0u);
        TiledGridIter grounds{};
        grounds.run = 7;
        EXPECT_EQ(MapTerrainGroundIterBegin(&grounds, rect), 0u);
        EXPECT_EQ(grounds.cells, nullptr);
        EXPECT_EQ(grounds.run, 0u);
        EXPECT_EQ(MapGetSurfaceKind(&a), 0u);
        EXPECT_EQ(MapGetPropModelFileName(0), nullptr);
        EXPECT_EQ(MapGetWaterLevel(), 0.0f);
        // These calls return nothing to compare; what is tested is that they come back without a
        // map.
        MapEnvFade(1, 2, 0.5f);
        MapEnvFireworksStop();
        const float zero[5] = {};
        MapPropSetColorAdjust(4, zero);
        MapPropPlaySequence(4, 1, 0);
        MapSetSightBlocker(4, 2);
        MapSetPropPlaneEnabled(4, 0, 1);
        MapTogglePathTexture();
        MapApplyDetailPrefs();
        EXPECT_TRUE(MapIsPathDataCurrent());
        if (round == 0) {
            EXPECT_GE(LogCapture::s_lines.size(), 10u);
            for (const LogCapture::Line& l : LogCapture::s_lines) EXPECT_EQ(l.level, 1);
            // Take empties the captured log, so the check in the second round sees just the lines
            // of that round.
            log.Take();
        } else {
            EXPECT_EQ(log.Take(), u"") << "the second round logs nothing";
        }
    }
}

}  // namespace
