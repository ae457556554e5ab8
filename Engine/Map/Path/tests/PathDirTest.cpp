#include <gtest/gtest.h>

#include <cmath>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/tests/support/PathRouteTestMaps.h"

namespace {

class PathDirTest : public testing::Test {
protected:
    void SetUp() override { PathDirResetWarning(); }
    void Load(std::vector<PathTestPlane> planes) {
        component = PathTestImport(PathTestSetOf(std::move(planes)));
        ASSERT_TRUE(component);
    }
    PathTrapezoid* Trap(u32 plane, u32 i) const { return &component->set->maps[plane].traps[i]; }
    u32 Walk(float x, float y, float dx, float dy, float distance, bool stop = true, u32 plane = 0,
             u32 max = 16) {
        const PathPosition start{x, y, plane, nullptr};
        u32 count = 99;
        PathDirWalk(component.get(), &start, dx, dy, distance, stop ? 1 : 0, max, &count, out);
        return count;
    }
    PathTestComponent component;
    PathPosition out[16] = {};
};

PathTestPlane Box() {
    return PathTestRowsPlane({{0, 100, {{0, 100}}}});
}

// The box (0, 0)-(100, 100) on plane 0 whose right side is a portal to (100, 0)-(300, 100) on plane 1.
std::vector<PathTestPlane> TwoPlanes(u8 side = 0, bool paired = true) {
    PathTestPlane a = Box(), b = PathTestRowsPlane({{0, 100, {{100, 300}}}});
    a.traps[0].rightPortal = 0;
    a.portalList = {0};
    a.portals = {{1, 0, 1, 7, side}};
    b.traps[0].leftPortal = 0;
    b.portalList = {0};
    b.portals = {{1, 0, 0, u16(paired ? 7 : 8), side}};
    return {a, b};
}

TEST_F(PathDirTest, AxisDirectionsAreTiltedBeforeWalking) {
    Load({Box()});
    const struct {
        float dx, dy, tx, ty;
    } cases[] = {
        {1, 0, 0.999999f, 0.001f}, {-1, 0, -0.999999f, 0.001f}, {0, 0, -0.999999f, 0.001f},
        {0, 1, 0.001f, 0.999999f}, {0, -1, 0.001f, -0.999999f},
    };
    for (const auto& c : cases) {
        // The wall point lies where the tilted ray leaves the box.
        ASSERT_EQ(Walk(50, 50, c.dx, c.dy, 1000), 1u) << c.dx << ", " << c.dy;
        const float t = std::fmin(c.tx > 0 ? 50 / c.tx : -50 / c.tx, c.ty > 0 ? 50 / c.ty : -50 / c.ty);
        EXPECT_NEAR(out[0].x, 50 + t * c.tx, 1e-3f) << c.dx << ", " << c.dy;
        EXPECT_NEAR(out[0].y, 50 + t * c.ty, 1e-3f) << c.dx << ", " << c.dy;
        EXPECT_FALSE(out[0].x == 50 || out[0].y == 50);
    }
}

TEST_F(PathDirTest, StoppingModeEndsAtTheWallOrAfterTheDistance) {
    Load({Box()});
    EXPECT_EQ(Walk(50, 50, 0.6f, 0.8f, 1000), 1u);
    EXPECT_FLOAT_EQ(out[0].y, 100);
    EXPECT_NEAR(out[0].x, 87.5f, 1e-3f);
    EXPECT_EQ(out[0].trap, Trap(0, 0));
    EXPECT_EQ(Walk(50, 50, 0.6f, 0.8f, 10), 1u);
    EXPECT_NEAR(out[0].x, 56, 1e-4f);
    EXPECT_NEAR(out[0].y, 58, 1e-4f);
}

TEST_F(PathDirTest, StartsAndDistancesOutsideTheRules) {
    Load({Box()});
    const float nan = NAN, inf = INFINITY;
    const struct {
        float x, y, dx, dy, distance;
        u32 count;
    } cases[] = {
        {500, 500, 1, 1, 10, 0},  // not located
        {nan, 50, 1, 1, 10, 0},  {50, inf, 1, 1, 10, 0}, {50, 50, nan, 1, 10, 0},
        {50, 50, 1, inf, 10, 0}, {50, 50, 1, 1, nan, 0}, {50, 50, 1, 1, inf, 0},
        {50, 50, 1, 1, 0, 1},    {50, 50, 1, 1, -30, 1},  // a negative distance counts as none
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Walk(c.x, c.y, c.dx, c.dy, c.distance), c.count) << c.x << " " << c.dx << " " << c.distance;
        if (c.count) {
            EXPECT_EQ(std::make_pair(out[0].x, out[0].y), std::make_pair(50.0f, 50.0f));
        }
    }
    // Distance 0 from just outside: the located, snapped start.
    EXPECT_EQ(Walk(-10, 50, 1, 0, 0), 1u);
    const float outside[2] = {-10, 50};
    float snapped[2];
    PathTrapSnap(outside, Trap(0, 0), snapped);
    EXPECT_EQ(std::make_pair(out[0].x, out[0].y), std::make_pair(snapped[0], snapped[1]));
}

TEST_F(PathDirTest, ACornerIsLeftByTheEdgeMatchingTheDirectionBest) {
    // Above the box a second box; right of it a portal to plane 1.
    std::vector<PathTestPlane> planes = TwoPlanes();
    planes[0] = PathTestRowsPlane({{0, 100, {{0, 100}}}, {100, 200, {{0, 100}}}});
    planes[0].traps[0].rightPortal = 0;
    planes[0].portalList = {0};
    planes[0].portals = {{1, 0, 1, 7, 0}};
    Load(planes);
    // Toward (100, 100) from nearer the top: flatter than the diagonal leaves right (onto plane 1),
    // steeper leaves through the top.
    ASSERT_EQ(Walk(60, 70, 0.8f, 0.6f, 50 + 10), 1u);
    EXPECT_EQ(out[0].plane, 1u);
    EXPECT_EQ(out[0].trap, Trap(1, 0));
    EXPECT_NEAR(out[0].x, 100, 1e-3f);
    EXPECT_NEAR(out[0].y, 100, 1e-3f);
    ASSERT_EQ(Walk(70, 60, 0.6f, 0.8f, 50 + 10), 1u);
    EXPECT_EQ(out[0].plane, 0u);
    EXPECT_EQ(out[0].trap, Trap(0, 1));
}

TEST_F(PathDirTest, TheJunctionOfTwoUpperNeighboursIsEnteredOnTheSideOfTheMove) {
    Load({PathTestRowsPlane({{0, 100, {{0, 200}}}, {100, 200, {{0, 100}, {100, 200}}}})});
    ASSERT_EQ(Walk(50, 50, 1, 1, 80), 1u);
    EXPECT_EQ(out[0].trap, Trap(0, 2));
    ASSERT_EQ(Walk(150, 50, -1, 1, 80), 1u);
    EXPECT_EQ(out[0].trap, Trap(0, 1));
}

TEST_F(PathDirTest, ASidePortalWritesTheCrossingOnTheNewPlane) {
    Load(TwoPlanes());
    ASSERT_EQ(Walk(50, 50, 1, 0, 100), 2u);
    EXPECT_EQ(out[0].plane, 1u);
    EXPECT_FLOAT_EQ(out[0].x, 100);
    EXPECT_EQ(out[1].plane, 1u);
    EXPECT_EQ(out[1].trap, Trap(1, 0));
    EXPECT_NEAR(out[1].x, 150, 1e-3f);
    // Switched off or unpaired, the portal is a wall.
    component->mapFlags[1] = PATH_MAP_DISABLED;
    ASSERT_EQ(Walk(50, 50, 1, 0, 100), 1u);
    EXPECT_EQ(out[0].plane, 0u);
    EXPECT_FLOAT_EQ(out[0].x, 100);
    Load(TwoPlanes(0, false));
    ASSERT_EQ(Walk(50, 50, 1, 0, 100), 1u);
    EXPECT_EQ(out[0].plane, 0u);
}

TEST_F(PathDirTest, SlidingStopsWhereTheWallTurnsBack) {
    Load({Box()});
    // Up the diagonal: along the top to the corner, where the right wall turns back.
    ASSERT_EQ(Walk(50, 50, 0.6f, 0.8f, 1000, false), 2u);
    EXPECT_NEAR(out[0].x, 87.5f, 1e-3f);
    EXPECT_EQ(std::make_pair(out[1].x, out[1].y), std::make_pair(100.0f, 100.0f));
    // The same with distance to spare ends part way along.
    ASSERT_EQ(Walk(50, 50, 0.6f, 0.8f, 62.5f + 5, false), 2u);
    EXPECT_NEAR(out[1].x, 92.5f, 1e-3f);
    EXPECT_FLOAT_EQ(out[1].y, 100);
}

TEST_F(PathDirTest, SlidingBlockedAgainInTheSameTrapezoidEnds) {
    // Into the top wall left of an opening: slide to the opening, climb into it, and stop at its
    // right wall instead of sliding there.
    Load({PathTestRowsPlane({{0, 100, {{0, 100}}}, {100, 200, {{60, 100}}}})});
    ASSERT_EQ(Walk(10, 50, 0.6f, 0.8f, 1000, false), 3u);
    EXPECT_NEAR(out[0].x, 47.5f, 1e-3f);
    EXPECT_EQ(std::make_pair(out[1].x, out[1].y), std::make_pair(60.0f, 100.0f));
    EXPECT_EQ(out[1].trap, Trap(0, 1));
    EXPECT_FLOAT_EQ(out[2].x, 100);
    EXPECT_NEAR(out[2].y, 100 + 40 / 0.6f * 0.8f, 1e-3f);
}

TEST_F(PathDirTest, AWaypointAtTheSamePointOnAnotherPlaneReplacesTheLast) {
    // Into the top-right corner: blocked there on plane 0, then the slide turns through the side
    // portal and stops on plane 1 at the same point.
    std::vector<PathTestPlane> planes = TwoPlanes();
    planes[1].traps[0].leftPortal = PATH_PORTAL_NONE;  // a wall from that side
    Load(planes);
    ASSERT_EQ(Walk(70, 60, 0.6f, 0.8f, 1000, false), 1u);
    EXPECT_EQ(std::make_pair(out[0].x, out[0].y), std::make_pair(100.0f, 100.0f));
    EXPECT_EQ(out[0].plane, 1u);
    EXPECT_EQ(out[0].trap, Trap(1, 0));
}

TEST_F(PathDirTest, TheFiveHundredAndFirstCrossingFailsTheWalkAndLogsOnce) {
    std::vector<PathTestRow> rows;
    for (u32 r = 0; r < 502; ++r) rows.push_back({r * 10.0f, (r + 1) * 10.0f, {{0, 10}}});
    Load({PathTestRowsPlane(rows)});
    LogCapture log;
    EXPECT_EQ(Walk(5, 5, 0, 1, 4990), 1u);  // 499 crossings
    EXPECT_EQ(Walk(5, 5, 0, 1, 5000), 1u);  // the 500th
    EXPECT_EQ(log.Take(), u"");
    EXPECT_EQ(Walk(5, 5, 0, 1, 5008), 0u);
    const char* expected =
        "1 PathDir: map=0 (0x40a00000,0x40a00000,0) (0x3a83126f,0x3f7fffef)  value < 500\n";
    EXPECT_EQ(log.Take(), std::u16string(expected, expected + std::char_traits<char>::length(expected)));
    EXPECT_EQ(Walk(5, 5, 0, 1, 5008), 0u);
    EXPECT_EQ(log.Take(), u"");  // once a run
}

TEST_F(PathDirTest, ATrapezoidWithNoExitEndsTheWalkAsAGuardDoes) {
    Load({PathTestOneTrap(PathTestBox(50, 50, 50, 50))});  // a point: every edge is parallel to the ray
    LogCapture log;
    EXPECT_EQ(Walk(50, 50, 0.6f, 0.8f, 10), 0u);
    EXPECT_NE(log.Take().find(u"value < 500"), std::u16string::npos);
    EXPECT_EQ(Walk(50, 50, 0.6f, 0.8f, 0), 1u);  // nothing to walk: the start
}

}  // namespace
