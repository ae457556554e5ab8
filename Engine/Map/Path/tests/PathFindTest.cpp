/*
 * Checks how a point is located among the trapezoids of small hand-written planes, first by the
 * exact descent, then by the buffered one that also accepts a trapezoid close by, and then by
 * PathLocate, which joins the two and snaps the result. Load imports the planes into the
 * component, and the Exact and Buffered helpers wrap a point for the two searches. The buffered
 * search keeps its visited set in the component, so the tests check that it is empty again after a
 * call. The trapezoid helpers for snapping, containment and distance are tested on literals
 * without a component.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/Path/PathApi.h"
#include "Tools/ContentKit/PathTestWriter.h"

namespace {

// A split at (0, 0) whose children are boxes far from it: the exact descent answers without a
// containment test, so the box tells which child was taken.
PathTestPlane PointSplit() {
    PathTestPlane p;
    p.traps = {PathTestBox(1000, 1000, 1100, 1100), PathTestBox(-1100, -1100, -1000, -1000)};
    p.vertices = {0, 0};
    p.rootKind = PATH_NODE_POINT;
    // The entry is a vertex index, the child for points above it and the child for points below.
    // Trapezoid 0 answers for above, trapezoid 1 for below.
    p.points = {{0, PATH_LINK_TRAP + 0, PATH_LINK_TRAP + 1}};
    p.trapNodes = {0, 1};
    return p;
}

PathTestPlane LineSplit() {
    PathTestPlane p = PointSplit();
    // The line runs from vertex 0 at (0, 100) to vertex 1 at (0, 0), so x = -1 goes to the left
    // child and x = 1 to the right one.
    p.vertices = {0, 100, 0, 0};
    p.rootKind = PATH_NODE_LINE;
    p.points.clear();
    p.lines = {{0, 1, PATH_LINK_TRAP + 1, PATH_LINK_TRAP + 0}};  // left, right
    return p;
}

// The box (0, 0)-(100, 100) right of the line x = 0; left of it is a hole.
PathTestPlane BoxRightOfHole() {
    PathTestPlane p;
    p.traps = {PathTestBox(0, 0, 100, 100)};
    p.vertices = {0, 100, 0, 0};
    p.rootKind = PATH_NODE_LINE;
    // An empty link on the left makes the exact descent end with no trapezoid for x < 0.
    p.lines = {{0, 1, PATH_LINK_NONE, PATH_LINK_TRAP + 0}};
    p.trapNodes = {0};
    return p;
}

class PathFindTest : public testing::Test {
protected:
    void Load(std::vector<PathTestPlane> planes) {
        component = PathTestImport(PathTestSetOf(std::move(planes)));
        ASSERT_TRUE(component);
    }
    const PathTrapezoid* Trap(u32 plane, u32 i) const { return &component->set->maps[plane].traps[i]; }
    PathTrapezoid* Exact(float x, float y, u32 plane = 0) {
        const PathPosition p{x, y, plane, nullptr};
        return FindTrapezoid(component.get(), &p);
    }
    PathTrapezoid* Buffered(float x, float y, u32 plane = 0) {
        const PathPosition p{x, y, plane, nullptr};
        PathTrapezoid* t = FindBufferTrapezoid(component.get(), &p);
        // Checked on each call because the set belongs to the component and outlives the search.
        EXPECT_EQ(component->visited.count, 0u);
        return t;
    }
    PathTestComponent component;
};

TEST_F(PathFindTest, ExactDescentBreaksTiesTowardAboveAndRight) {
    Load({PointSplit(), LineSplit()});
    const struct {
        float x, y;
        u32 plane, trap;
    } cases[] = {
        {0, 0, 0, 0},   {1, 0, 0, 0},  {-1, 0, 0, 1}, {0, 1, 0, 0}, {0, -1, 0, 1},  // point node
        {0, 50, 1, 0},  {1, 50, 1, 0}, {-1, 50, 1, 1},                             // line node
    };
    for (const auto& c : cases) EXPECT_EQ(Exact(c.x, c.y, c.plane), Trap(c.plane, c.trap)) << c.x << ", " << c.y;
    // Two planes are loaded, so plane 2 is out of range and both searches must answer null.
    EXPECT_EQ(Exact(0, 0, 2), nullptr);
    EXPECT_EQ(Buffered(0, 0, 2), nullptr);
}

TEST_F(PathFindTest, AHoleLocatesNothingExactlyAndTheNearestWithinFiftyBuffered) {
    Load({BoxRightOfHole()});
    EXPECT_EQ(Exact(50, 50), Trap(0, 0));
    EXPECT_EQ(Exact(-1, 50), nullptr);
    EXPECT_EQ(Buffered(-1, 50), Trap(0, 0));
    // The reach is exclusive: at x = -49 the box is 49 away and found, at x = -50 it is exactly 50
    // away and not found.
    EXPECT_EQ(Buffered(-49, 50), Trap(0, 0));
    EXPECT_EQ(Buffered(-50, 50), nullptr);
    EXPECT_EQ(Buffered(-30, 130), Trap(0, 0));  // 42 units from the corner
}

TEST_F(PathFindTest, LocateSnapsPointsJustOutsideOntoTheBoundary) {
    Load({BoxRightOfHole()});
    // The last case measures from (-30, 130). The top wall's end (0, 100) is at squared distance
    // 1800, the inset side's end (0.01, 100) at about 1800.6, so the wall wins and x becomes 0
    // rather than 0.01.
    const struct {
        float x, y;
        bool found;
        float outX, outY;
    } cases[] = {
        {50, 50, true, 50, 50},         // inside: unchanged
        {-49, 50, true, 0.01f, 50},     // onto the inset left side
        {-50, 50, false, -50, 50},      // too far: unchanged
        {-30, 130, true, 0, 100},       // the top wall's end beats the inset side
    };
    for (const auto& c : cases) {
        const PathPosition in{c.x, c.y, 0, nullptr};
        PathPosition out{};
        PathTrapezoid* t = PathLocate(component.get(), &in, &out);
        EXPECT_EQ(t != nullptr, c.found) << c.x << ", " << c.y;
        // On a miss the output still carries the input point and plane, with a null trapezoid.
        EXPECT_EQ(out.trap, t);
        EXPECT_EQ(out.plane, 0u);
        EXPECT_FLOAT_EQ(out.x, c.outX) << c.x << ", " << c.y;
        EXPECT_FLOAT_EQ(out.y, c.outY) << c.x << ", " << c.y;
        EXPECT_EQ(component->visited.count, 0u);
    }
}

TEST(PathTrap, SnapInsetsTheSidesOnlyWhenTheWallsAreWideEnough) {
    // The last six numbers are upper left x, upper right x, upper y, lower left x, lower right x
    // and lower y.
    const PathTrapezoid wide{0, {}, {}, PATH_PORTAL_NONE, PATH_PORTAL_NONE, 0, 100, 100, 0, 100, 0};
    // Only 0.015 wide: insets of 0.01 from both sides would cross, so the points land on the sides
    // themselves.
    const PathTrapezoid narrow{0, {}, {}, PATH_PORTAL_NONE, PATH_PORTAL_NONE, 0, 0.015f, 100, 0, 0.015f, 0};
    const struct {
        const PathTrapezoid* trap;
        float x, y, outX, outY;
    } cases[] = {
        {&wide, -10, 50, 0.01f, 50},  {&wide, 110, 50, 99.99f, 50}, {&wide, 50, 120, 50, 100},
        {&wide, 50, -5, 50, 0},       {&wide, -10, 120, 0, 100},    {&narrow, -10, 50, 0, 50},
        {&narrow, 10, 50, 0.015f, 50},
    };
    for (const auto& c : cases) {
        const float p[2] = {c.x, c.y};
        float out[2];
        PathTrapSnap(p, c.trap, out);
        EXPECT_FLOAT_EQ(out[0], c.outX) << c.x << ", " << c.y;
        EXPECT_FLOAT_EQ(out[1], c.outY) << c.x << ", " << c.y;
    }
}

TEST(PathTrap, EdgesAreNotInsideButAtDistanceZero) {
    // A slanted trapezoid: left side from (10, 100) to (0, 0), right side from (90, 100) to (100, 0).
    const PathTrapezoid t{0, {}, {}, PATH_PORTAL_NONE, PATH_PORTAL_NONE, 10, 90, 100, 0, 100, 0};
    // At y = 50 the left side is at x = 5. The point (4, 50) is 1 away horizontally but about
    // 0.995 at right angles to the slant, which squares to 0.99. Points on the slanted sides count
    // as inside, points on the top or bottom wall do not.
    const struct {
        float x, y;
        bool inside;
        float distSq;
    } cases[] = {
        {50, 50, true, 0},   {50, 100, false, 0}, {50, 0, false, 0},     {5, 50, true, 0},
        {4, 50, false, 0.99f}, {50, 103, false, 9}, {95, 50, true, 0},    {110, 0, false, 100},
    };
    for (const auto& c : cases) {
        const float p[2] = {c.x, c.y};
        EXPECT_EQ(PathTrapContains(p, &t), c.inside) << c.x << ", " << c.y;
        // The tolerance grows with the distance: 0.05 at zero, 2.05 for an expected 100.
        EXPECT_NEAR(PathTrapDistSq(p, &t), c.distSq, 0.05f + c.distSq * 0.02f) << c.x << ", " << c.y;
    }
}

TEST_F(PathFindTest, BufferedDescentStopsAtATrapezoidWhoseEdgeHoldsThePoint) {
    // A split at y = 100 between a box below and a box above; the point lies on their shared wall.
    PathTestPlane p;
    p.traps = {PathTestBox(0, 0, 100, 100), PathTestBox(0, 100, 100, 200)};
    // The vertex lies at x = -1, so the point (50, 100), level with it, is to its right and the
    // tie sends it to the upper box.
    p.vertices = {-1, 100};
    p.rootKind = PATH_NODE_POINT;
    p.points = {{0, PATH_LINK_TRAP + 1, PATH_LINK_TRAP + 0}};
    p.trapNodes = {0, 1};
    Load({p});
    const float at[2] = {50, 100};
    EXPECT_FALSE(PathTrapContains(at, Trap(0, 1)));
    EXPECT_EQ(PathTrapDistSq(at, Trap(0, 1)), 0);
    EXPECT_EQ(Buffered(50, 100), Trap(0, 1));
    // Both boxes are within 50 units of this point and the next, so the answer has to follow the
    // side of the split, not merely some box in reach.
    EXPECT_EQ(Buffered(50, 149), Trap(0, 1));
    EXPECT_EQ(Buffered(50, 51), Trap(0, 0));
}

TEST_F(PathFindTest, CyclicGraphsEndAtTheStepGuardWithAWarning) {
    // Line node 0 is its own child on both sides.
    PathTestPlane cycle = BoxRightOfHole();
    // With x = 5 the exact descent takes the right link back to node 0 for good; only its step
    // count can end it.
    cycle.lines = {{0, 1, 0, 0}};
    // 25,000 point nodes at one point, each twice the parent of the next: the buffered descent pops
    // every node twice.
    PathTestPlane chain;
    chain.vertices = {0, 0};
    chain.rootKind = PATH_NODE_POINT;
    const u32 n = PATH_FIND_STEP_LIMIT / 2;
    for (u32 i = 0; i + 1 < n; ++i) chain.points.push_back({0, PATH_LINK_POINT + i + 1, PATH_LINK_POINT + i + 1});
    chain.points.push_back({0, PATH_LINK_NONE, PATH_LINK_NONE});
    Load({cycle, chain});
    LogCapture log;
    EXPECT_EQ(Exact(5, 50, 0), nullptr);
    EXPECT_EQ(log.Take(), u"1 Path: FindTrapezoid loop count exceeded\n");
    EXPECT_EQ(Buffered(5, 50, 0), nullptr);  // the visited set ends the cycle
    EXPECT_EQ(Buffered(-5, 50, 0), nullptr);
    EXPECT_EQ(log.Take(), u"");
    // The point equals every vertex of the chain, so each tie leads on to the next node.
    const PathPosition in{0, 0, 1, nullptr};
    PathPosition out{};
    EXPECT_EQ(PathLocate(component.get(), &in, &out), nullptr);
    EXPECT_EQ(out.trap, nullptr);
    // Giving up at the guard has to empty the visited set as well.
    EXPECT_EQ(component->visited.count, 0u);
    // The order of the two messages shows that PathLocate tries the exact descent first and turns
    // to the buffered one when that yields nothing.
    EXPECT_EQ(log.Take(),
              u"1 Path: FindTrapezoid loop count exceeded\n1 Path: FindBufferTrapezoid loop count exceeded\n");
}

}  // namespace
