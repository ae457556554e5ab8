/*
 * Loads small maps made of boxes, runs route searches on them and checks both the explored nodes
 * and the waypoints written. Search runs a complete search and asserts that no state is left
 * behind. Explore does the exploring half and leaves nodes, parents and entry points readable, so
 * PathSearchReset has to come before the next search. Random mazes are compared with a
 * breadth-first walk written here, and the last group tests the funnel, which turns a chain of
 * trapezoids into corner points.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <deque>
#include <random>
#include <set>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/tests/support/PathRouteTestMaps.h"

using IPath::PathNode;

namespace {

// Holds one imported map and the latest results. Load replaces the map, so pointers from Trap are
// good until the next Load.
class PathRouteTest : public testing::Test {
protected:
    void Load(std::vector<PathTestPlane> planes) {
        component = PathTestImport(PathTestSetOf(std::move(planes)));
        ASSERT_TRUE(component);
    }
    PathTrapezoid* Trap(u32 plane, u32 i) const { return &component->set->maps[plane].traps[i]; }
    u32 Search(float x, float y, float gx, float gy, u32 gplane = 0, float maxCost = 1e6f, u32 max = 256,
               u32 plane = 0) {
        const PathPosition start{x, y, plane, nullptr};
        // Starts at a value that no test expects, so an early return that forgets to write the
        // count shows up.
        u32 count = 99;
        PathSearch(component.get(), &start, gx, gy, gplane, maxCost, max, &count, out);
        ExpectEmpty();
        return count;
    }
    void Explore(float x, float y, float gx, float gy, u32 gplane = 0, float maxCost = 1e6f) {
        const PathPosition start{x, y, 0, nullptr};
        PathSearchExplore(component.get(), &start, gx, gy, gplane, maxCost, &result);
    }
    void ExpectEmpty() const {
        for (u32 w : component->trapWords) ASSERT_EQ(w, 0u);
        EXPECT_EQ(PriQCount(&component->open), 0u);
        EXPECT_EQ(component->searchNodes.Count(), 0u);
    }
    PathTestComponent component;
    PathPosition out[256] = {};
    PathSearchResult result{};
};

// A box on plane 0 whose right side is a portal to a box on plane 1; an isolated box on plane 0
// lies under the far end of plane 1.
std::vector<PathTestPlane> Bridge(u8 side = 0) {
    // The gap from x 100 to 300 on plane 0 leaves the portal as the one way out of the first box.
    // Both portal ends get the same side value, so PATH_PORTAL_NEVER closes it from either plane.
    PathTestPlane a = PathTestRowsPlane({{0, 100, {{0, 100}, {300, 400}}}});
    PathTestPlane b = PathTestRowsPlane({{0, 100, {{100, 400}}}});
    a.traps[0].rightPortal = 0;
    a.portalList = {0};
    a.portals = {{1, 0, 1, 7, side}};
    b.traps[0].leftPortal = 0;
    b.portalList = {0};
    b.portals = {{1, 0, 0, 7, side}};
    return {a, b};
}

TEST_F(PathRouteTest, StartAndGoalInOneTrapezoidGiveTheGoal) {
    Load({PathTestRowsPlane({{0, 100, {{0, 100}}}})});
    ASSERT_EQ(Search(10, 10, 80, 90), 1u);
    EXPECT_EQ(std::make_pair(out[0].x, out[0].y), std::make_pair(80.0f, 90.0f));
    EXPECT_EQ(out[0].trap, Trap(0, 0));
    ASSERT_EQ(Search(10, 10, 80, 120), 1u);  // just outside: snapped
    EXPECT_EQ(std::make_pair(out[0].x, out[0].y), std::make_pair(80.0f, 100.0f));
    const float bad[] = {NAN, INFINITY};
    // A non-finite start, goal or maximum cost gives no points, where a finite goal outside the
    // box was snapped to it.
    for (float v : bad) {
        EXPECT_EQ(Search(v, 10, 80, 90), 0u);
        EXPECT_EQ(Search(10, 10, v, 90), 0u);
        EXPECT_EQ(Search(10, 10, 80, 90, 0, v), 0u);
    }
    EXPECT_EQ(Search(500, 500, 80, 90), 0u);  // start not located
}

TEST_F(PathRouteTest, AGoalBehindTheEntryCrossesAtTheBlend) {
    // Start bottom left, goal bottom right: the way runs up through the wide row and down again.
    Load({PathTestRowsPlane({{0, 100, {{0, 100}, {200, 300}}}, {100, 200, {{0, 300}}}})});
    Explore(50, 90, 250, 50);
    ASSERT_EQ(result.end, PATH_SEARCH_GOAL);
    const PathNode* up = PathSearchNodeOf(component.get(), Trap(0, 2));
    ASSERT_TRUE(up);
    // The entry mixes the start's x, 50, with the opening's end on the goal's side, 100, at about
    // nine to one: 45 + 10 = 55. The comparison is exact, and the weight itself is pinned below as
    // the third float above 0.1f.
    EXPECT_EQ(up->entry.x, 0.9f * 50 + PATH_BLEND_FAR * 100);
    EXPECT_EQ(up->entry.y, 100);
    EXPECT_EQ(PATH_BLEND_FAR, std::nextafter(std::nextafter(std::nextafter(0.1f, 1.0f), 1.0f), 1.0f));
    PathSearchReset(component.get());
    ASSERT_EQ(Search(50, 90, 250, 50), 3u);
    EXPECT_EQ(std::make_pair(out[0].x, out[0].y), std::make_pair(100.0f, 100.0f));
    EXPECT_EQ(std::make_pair(out[1].x, out[1].y), std::make_pair(200.0f, 100.0f));
    EXPECT_EQ(std::make_pair(out[2].x, out[2].y), std::make_pair(250.0f, 50.0f));
}

TEST_F(PathRouteTest, ARouteBeyondTheMaxCostEndsInTheStraightWalk) {
    Load({PathTestRowsPlane({{0, 100, {{0, 100}, {200, 300}}}, {100, 200, {{0, 300}}}})});
    // The way round is about 222 long (51 to the first corner, 100 along the wall, 71 to the
    // goal), far beyond the limit of 100.
    Explore(50, 90, 250, 50, 0, 100);
    EXPECT_EQ(result.end, PATH_SEARCH_STRAIGHT);
    EXPECT_EQ(PathSearchNodeOf(component.get(), Trap(0, 1)), nullptr);  // never opened
    PathSearchReset(component.get());
    ASSERT_EQ(Search(50, 90, 250, 50, 0, 100), 1u);
    PathPosition walk[4];
    u32 count = 0;
    const PathPosition start{50, 90, 0, nullptr};
    Vec2 dir;
    // The fallback has to match a plain walk toward the goal: along (200, -40) from (50, 90) it
    // meets the wall at x 100, after 50 across and 10 down.
    Vec2FastNormalize(&dir, Vec2{200, -40});
    PathDirWalk(component.get(), &start, dir.x, dir.y, 100, 1, 4, &count, walk);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::make_pair(out[0].x, out[0].y), std::make_pair(walk[0].x, walk[0].y));
    EXPECT_EQ(out[0].x, 100);
}

TEST_F(PathRouteTest, AGoalUnderAReachedPlaneEndsOnThatPlane) {
    Load(Bridge());
    // The goal names plane 0, where (350, 50) lies in the isolated box that no link reaches. Plane
    // 1's box covers the same point, so the search accepts the goal there. The first waypoint is
    // the crossing and already carries the new plane.
    ASSERT_EQ(Search(50, 50, 350, 50), 2u);
    EXPECT_EQ(out[0].plane, 1u);
    EXPECT_EQ(std::make_pair(out[0].x, out[0].y), std::make_pair(100.0f, 50.0f));
    EXPECT_EQ(out[1].plane, 1u);
    EXPECT_EQ(out[1].trap, Trap(1, 0));
    EXPECT_EQ(std::make_pair(out[1].x, out[1].y), std::make_pair(350.0f, 50.0f));
}

TEST_F(PathRouteTest, SwitchedOffPlanesAndNeverPortalsAreNotCrossed) {
    // Round 0 disables the target plane and round 1 closes both portal ends; in either case plane
    // 1's box must not be opened.
    for (int c = 0; c < 2; ++c) {
        Load(Bridge(c == 0 ? 0 : PATH_PORTAL_NEVER));
        if (c == 0) component->mapFlags[1] = PATH_MAP_DISABLED;
        Explore(50, 50, 350, 50);
        EXPECT_EQ(result.end, PATH_SEARCH_STRAIGHT);
        EXPECT_EQ(PathSearchNodeOf(component.get(), Trap(1, 0)), nullptr);
        PathSearchReset(component.get());
    }
}

TEST_F(PathRouteTest, AnEqualEstimateTakesTheNewParentAndAWorseOneDoesNot) {
    // Two ways up to the top row, mirror images or not.
    const struct {
        float rightStart, entryX;
        u32 parent;
    } cases[] = {{110, 110, 2}, {120, 90, 1}};
    // Trapezoids are numbered row by row: 1 is the middle row's left box, 2 its right one, 3 the
    // top. Ends at x 90 and 110 are both 10 off the straight line at x 100, so the estimates tie
    // and the way through 2 takes over. A right box starting at 120 is 20 off and worse, so parent
    // 1 and entry 90 stay.
    for (const auto& c : cases) {
        Load({PathTestRowsPlane(
            {{0, 100, {{0, 200}}}, {100, 200, {{0, 90}, {c.rightStart, 200}}}, {200, 300, {{0, 200}}}})});
        Explore(100, 50, 100, 250);
        ASSERT_EQ(result.end, PATH_SEARCH_GOAL);
        const PathNode* top = PathSearchNodeOf(component.get(), Trap(0, 3));
        EXPECT_EQ(top->parent, PathSearchNodeOf(component.get(), Trap(0, c.parent)));
        EXPECT_EQ(top->entry.x, c.entryX);
        PathSearchReset(component.get());
    }
}

TEST_F(PathRouteTest, EqualKeysLeaveTheOpenListInTheSiftOrder) {
    Load({PathTestRowsPlane({{0, 100, {{0, 100}}}})});
    PriQ<float, true>* q = &component->open;
    // The queue finds the link inside an item by a byte offset, which has to be set before the
    // first insert.
    if (q->m_nodeOffset == PRIQ_OFFSET_UNSET) PriQSetIndex(q, PRIQ_NODE_OFFSET(PathNode, link));
    PathNode nodes[5] = {};
    // Key 0 outranks -1, so node 3 leaves first. The four equal keys come out as 0, 1, 4, 2,
    // neither in insertion order nor in reverse, so another heap that is just as valid would fail
    // here.
    const float keys[5] = {-1, -1, -1, 0, -1};
    for (u32 i = 0; i < 5; ++i) {
        nodes[i].link.m_key = keys[i];
        PriQInsert(q, &nodes[i]);
    }
    // Insert moves up only past strictly smaller keys; removal takes the right child only when
    // strictly greater and stops above an equal one.
    std::vector<int> order;
    while (PriQCount(q)) order.push_back(int(static_cast<PathNode*>(PriQPop(q)) - nodes));
    EXPECT_EQ(order, (std::vector<int>{3, 0, 1, 4, 2}));
}

// Breadth-first over neighbours and usable portals, with the search's rules for crossing.
std::set<const PathTrapezoid*> Reachable(const PathComponent* c, PathTrapezoid* from, u32 plane) {
    // A trapezoid enters this set when it is queued, not when it is taken, so loops in the map
    // cannot queue it twice.
    std::set<const PathTrapezoid*> seen{from};
    std::deque<std::pair<PathTrapezoid*, u32>> todo{{from, plane}};
    while (!todo.empty()) {
        auto [t, p] = todo.front();
        todo.pop_front();
        auto visit = [&](PathTrapezoid* n, u32 np) {
            if (n && seen.insert(n).second) todo.push_back({n, np});
        };
        for (PathTrapezoid* n : t->upper) visit(n, p);
        for (PathTrapezoid* n : t->lower) visit(n, p);
        for (int side = 0; side < 2; ++side) {
            const u16 index = side ? t->rightPortal : t->leftPortal;
            if (index == PATH_PORTAL_NONE) continue;
            // Portal indexes count within a plane, which is why the plane number travels with the
            // trapezoid. A disabled plane bars entry by portal; the plane of the start itself is
            // not tested.
            const PathPortal& portal = c->set->maps[p].portals[index];
            if (!portal.pair || (portal.side & PATH_PORTAL_NEVER) || (c->mapFlags[portal.targetPlane] & 1))
                continue;
            for (u32 i = 0; i < portal.pair->trapCount; ++i) {
                PathTrapezoid* n = portal.pair->traps[i];
                // Trapezoids on the two sides of a portal connect when their heights overlap, and
                // a single shared y is enough.
                if (std::fmin(t->topY, n->topY) >= std::fmax(t->bottomY, n->bottomY))
                    visit(n, portal.targetPlane);
            }
        }
    }
    return seen;
}

// Three random mazes side by side, each joined to the next by a portal along their shared border.
std::vector<PathTestPlane> RandomPlanes(std::mt19937& rng, u32 rows, u32 columns, u32 openPercent) {
    std::vector<PathTestPlane> planes;
    const float size = 10, width = columns * size;
    for (u32 k = 0; k < 3; ++k) {
        std::vector<PathTestRow> r = PathTestRandomRows(rng, rows, columns, k * width, size, openPercent);
        planes.push_back(PathTestRowsPlane(r));
    }
    // The middle plane is joined twice: its portal 0 leads to plane 0 and its portal 1 to plane 2.
    for (u32 k = 0; k + 1 < 3; ++k) {
        PathTestPlane &a = planes[k], &b = planes[k + 1];
        const float border = (k + 1) * width;
        // Drawn once for both ends; about one border in four gets a portal that may not be
        // crossed.
        const u8 side = rng() % 4 == 0 ? PATH_PORTAL_NEVER : 0;
        auto join = [&](PathTestPlane& p, bool right, u32 target, u16 id) {
            // The list start and portal index are taken before anything is appended, so the
            // entries of one portal stay contiguous and its count is the growth of the list. About
            // a third of the trapezoids on the border are left out at random.
            const u16 first = u16(p.portalList.size()), index = u16(p.portals.size());
            for (u32 i = 0; i < p.traps.size(); ++i) {
                PathTestTrap& t = p.traps[i];
                if ((right ? t.topRightX : t.topLeftX) != border || rng() % 3 == 0) continue;
                (right ? t.rightPortal : t.leftPortal) = index;
                p.portalList.push_back(i);
            }
            p.portals.push_back({u16(p.portalList.size() - first), first, u16(target), id, side});
        };
        join(a, true, k + 1, u16(k));
        join(b, false, k, u16(k));
    }
    return planes;
}

struct Located {
    PathTrapezoid* trap;
    u32 plane;
};

TEST_F(PathRouteTest, RandomMazesMatchBreadthFirstAndKeepRoutesWalkable) {
    std::mt19937 rng(20261215);
    u32 routes = 0;
    for (u32 maze = 0; maze < 12; ++maze) {
        Load(RandomPlanes(rng, 12, 12, 70));
        // Mazes 0, 3, 6 and 9 have their third plane switched off, so the comparison covers planes
        // that may not be entered too.
        if (maze % 3 == 0) component->mapFlags[2] = PATH_MAP_DISABLED;
        std::vector<Located> all;
        for (u32 p = 0; p < 3; ++p)
            for (u32 i = 0; i < component->set->maps[p].trapCount; ++i) all.push_back({Trap(p, i), p});
        for (u32 q = 0; q < 25; ++q) {
            const Located s = all[rng() % all.size()], g = all[rng() % all.size()];
            const float sx = (s.trap->topLeftX + s.trap->topRightX) / 2,
                        sy = (s.trap->topY + s.trap->bottomY) / 2;
            const float gx = (g.trap->topLeftX + g.trap->topRightX) / 2,
                        gy = (g.trap->topY + g.trap->bottomY) / 2;
            const PathPosition start{sx, sy, s.plane, nullptr};
            PathSearchExplore(component.get(), &start, gx, gy, g.plane, FLT_MAX, &result);
            const bool reached = Reachable(component.get(), s.trap, s.plane).count(g.trap) != 0;
            // Reachable contains its own start, so PATH_SEARCH_SAME counts as reached. With any
            // other end, breadth-first must have failed as well.
            EXPECT_EQ(result.end == PATH_SEARCH_GOAL || result.end == PATH_SEARCH_SAME, reached)
                << maze << " " << q;
            // The polyline through the entry points bounds the funnel's route.
            float chain = 0;
            // Sums the way from the goal back to the start through the parents. This has to happen
            // before the reset, which gives up the nodes.
            if (result.end == PATH_SEARCH_GOAL) {
                float x = gx, y = gy;
                for (const PathNode* n = result.node; n; n = n->parent) {
                    chain += std::hypot(x - n->entry.x, y - n->entry.y);
                    x = n->entry.x;
                    y = n->entry.y;
                }
            }
            PathSearchReset(component.get());
            ExpectEmpty();
            const u32 count = Search(sx, sy, gx, gy, g.plane, FLT_MAX, 256, s.plane);
            // This result still comes from Explore, since Search writes to out. A fallback walk
            // need not reach the goal, so its points are not checked further.
            if (result.end != PATH_SEARCH_GOAL) continue;
            ++routes;
            ASSERT_GT(count, 0u);
            EXPECT_EQ(std::make_pair(out[count - 1].x, out[count - 1].y), std::make_pair(gx, gy));
            float length = 0, x = sx, y = sy;
            // A waypoint names the plane entered at that point, so the leg leading up to it is
            // checked on the plane before, and this variable moves on afterwards.
            u32 plane = s.plane;
            for (u32 i = 0; i < count; ++i) {
                const float dx = out[i].x - x, dy = out[i].y - y;
                length += std::hypot(dx, dy);
                // Samples strictly inside a leg lie on walkable trapezoids of the plane it runs on
                // (a leg may run along a wall).
                for (int k = 1; k < 16; ++k) {
                    const float at[2] = {x + dx * k / 16, y + dy * k / 16};
                    const PathMap& m = component->set->maps[plane];
                    bool walkable = false;
                    for (u32 t = 0; t < m.trapCount && !walkable; ++t) {
                        const PathTrapezoid& b = m.traps[t];  // a box
                        walkable = b.bottomLeftX - 1e-3f <= at[0] && at[0] <= b.bottomRightX + 1e-3f &&
                                   b.bottomY - 1e-3f <= at[1] && at[1] <= b.topY + 1e-3f;
                    }
                    EXPECT_TRUE(walkable) << maze << " " << q << " " << i << " " << at[0] << ", " << at[1];
                }
                x = out[i].x;
                y = out[i].y;
                plane = out[i].plane;
            }
            // Pulling the chain tight can shorten it but not lengthen it; the factor and the
            // offset leave room for rounding.
            EXPECT_LE(length, chain * 1.0001f + 0.01f) << maze << " " << q;
        }
    }
    // Keeps the test from passing without having checked enough routes: more than 50 of the 300
    // queries must reach a goal in another trapezoid.
    EXPECT_GT(routes, 50u);
}

TEST_F(PathRouteTest, ThousandRandomSearchesLeaveTheStateEmptyAndRepeat) {
    std::mt19937 rng(7);
    Load(RandomPlanes(rng, 10, 10, 75));
    std::vector<std::vector<std::pair<float, float>>> first;
    for (int pass = 0; pass < 2; ++pass) {
        // Seeded again for each pass, so both ask the same 500 questions of the same component; a
        // different answer would mean that one search influenced another.
        std::mt19937 q(11);
        for (u32 i = 0; i < 500; ++i) {
            // The three mazes are 100 wide each and lie side by side, so x / 100 gives the plane:
            // 250 is on plane 2. A point may fall into a wall, and such a search has to repeat as
            // well.
            const float sx = float(q() % 3000) / 10, sy = float(q() % 1000) / 10;
            const float gx = float(q() % 3000) / 10, gy = float(q() % 1000) / 10;
            const u32 count = Search(sx, sy, gx, gy, u32(gx / 100), 400, 16, u32(sx / 100));
            std::vector<std::pair<float, float>> route;
            for (u32 k = 0; k < count; ++k) route.push_back({out[k].x, out[k].y});
            if (pass == 0)
                first.push_back(route);
            else
                EXPECT_EQ(route, first[i]) << i;
        }
    }
}

// ---- The funnel ----

TEST_F(PathRouteTest, AStraightCorridorWritesOnlyTheGoal) {
    // The five openings lie exactly above one another with the goal in sight through them, so
    // crossing them adds no waypoint.
    std::vector<PathTestRow> rows;
    for (u32 r = 0; r < 6; ++r) rows.push_back({r * 100.0f, (r + 1) * 100.0f, {{0, 100}}});
    Load({PathTestRowsPlane(rows)});
    ASSERT_EQ(Search(50, 50, 60, 550), 1u);
    EXPECT_EQ(std::make_pair(out[0].x, out[0].y), std::make_pair(60.0f, 550.0f));
}

TEST_F(PathRouteTest, OneCornerWritesItsVertexThenTheGoal) {
    Load({PathTestRowsPlane({{0, 100, {{0, 300}}}, {100, 200, {{200, 300}}}})});
    ASSERT_EQ(Search(50, 50, 250, 150), 2u);
    EXPECT_EQ(std::make_pair(out[0].x, out[0].y), std::make_pair(200.0f, 100.0f));
    EXPECT_EQ(std::make_pair(out[1].x, out[1].y), std::make_pair(250.0f, 150.0f));
    ASSERT_EQ(Search(50, 50, 250, 150, 0, 1e6f, 1), 1u);  // only the first point written survives
    EXPECT_EQ(std::make_pair(out[0].x, out[0].y), std::make_pair(200.0f, 100.0f));
}

TEST_F(PathRouteTest, APortalOnAStraightLineWritesTheCrossingOnTheNewPlane) {
    Load(Bridge());
    // No turn is needed, but the change of plane has to be written. The line rises 20 over 200, so
    // at x 100 it has reached 40 + 5 = 45.
    ASSERT_EQ(Search(50, 40, 250, 60, 1), 2u);
    EXPECT_EQ(out[0].plane, 1u);
    EXPECT_FLOAT_EQ(out[0].x, 100);
    EXPECT_NEAR(out[0].y, 45, 1e-4f);
    EXPECT_EQ(out[1].plane, 1u);
    EXPECT_EQ(std::make_pair(out[1].x, out[1].y), std::make_pair(250.0f, 60.0f));
}

TEST_F(PathRouteTest, APortalSeenEdgeOnNeitherTightensNorCloses) {
    // The top opening's left end lies on the funnel's right side (from the start through the first
    // opening's right end), by a hair or by a unit.
    const struct {
        float hair;
        u32 count;
    } cases[] = {{0.0001f, 1}, {1, 3}};
    // The diagonal from (50, 50) to (250, 250) touches (100, 100) and (200, 200). An opening that
    // starts 0.0001 further right still counts as on the line, and the goal alone is written. If
    // it starts at 201, a straight leg to (201, 200) would cross y 100 at about 100.33, outside
    // the first opening, so both corners are needed.
    for (const auto& c : cases) {
        Load({PathTestRowsPlane(
            {{0, 100, {{0, 100}}}, {100, 200, {{0, 300}}}, {200, 300, {{200 + c.hair, 300}}}})});
        ASSERT_EQ(Search(50, 50, 250, 250), c.count) << c.hair;
        if (c.count == 3) {
            EXPECT_EQ(std::make_pair(out[0].x, out[0].y), std::make_pair(100.0f, 100.0f));
            EXPECT_EQ(std::make_pair(out[1].x, out[1].y), std::make_pair(201.0f, 200.0f));
        }
        EXPECT_EQ(std::make_pair(out[c.count - 1].x, out[c.count - 1].y), std::make_pair(250.0f, 250.0f));
    }
}

TEST_F(PathRouteTest, TheFunnelGuardEndsTheWalkWithWhatWasWritten) {
    // Every step of a straight corridor advances one trapezoid: 3001 of them trip the guard.
    for (u32 boxes : {3000u, 3002u}) {
        std::vector<PathTestRow> rows;
        for (u32 r = 0; r < boxes; ++r) rows.push_back({float(r), float(r + 1), {{0, 100}}});
        Load({PathTestRowsPlane(rows)});
        LogCapture log;
        const u32 count = Search(50, 0.5f, 50, boxes - 0.5f);
        if (boxes == 3000) {
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(log.Take(), u"");
        } else {
            EXPECT_EQ(count, 0u);
            // The line gives x and y as raw float bits: 0x42480000 is 50, 0x3f000000 is 0.5 and
            // 0x453b9800 is the goal's 3001.5.
            EXPECT_NE(log.Take().find(u"1 PathFind: map=0 (0x42480000,0x3f000000,0) (0x42480000,0x453b9800,0)"),
                      std::u16string::npos);
        }
    }
}

TEST_F(PathRouteTest, ABrokenChainKeepsTheWaypointsWritten) {
    // Right, up and back left: the first turn's corner is written before the last link.
    Load({PathTestRowsPlane(
              {{0, 100, {{0, 300}}}, {100, 200, {{200, 300}}}, {200, 300, {{0, 300}}}, {300, 400, {{0, 100}}}}),
          PathTestRowsPlane({{0, 100, {{1000, 1100}}}})});
    Explore(50, 50, 50, 350);
    ASSERT_EQ(result.end, PATH_SEARCH_GOAL);
    // Reverse the chain as the search does, then point the last link at a stranger.
    PathNode* prev = nullptr;
    // Afterwards parent leads toward the goal, from trapezoid 0 through 1 and 2 to 3, so the node
    // of trapezoid 2 holds the last link.
    for (PathNode* n = result.node; n;) {
        PathNode* next = n->parent;
        n->parent = prev;
        prev = n;
        n = next;
    }
    PathNode* middle = PathSearchNodeOf(component.get(), Trap(0, 2));
    PathNode stranger{};
    // Plane 1 has no portal in this map, so no step from trapezoid 2 can lead to this one.
    stranger.entry = {1050, 50, 1, Trap(1, 0)};
    const PathNode* goalNode = middle->parent;
    middle->parent = &stranger;
    LogCapture log;
    u32 count = 0;
    PathChainWalk(component.get(), &result.start, &result.goal, 16, &count, out);
    // Put back before the reset, so that no node of the component still points at the local one.
    middle->parent = const_cast<PathNode*>(goalNode);
    PathSearchReset(component.get());
    EXPECT_EQ(log.Take(), u"1 Next pathing trapezoid not found\n");
    // Seen from (50, 50), the second opening's right end (300, 200) rises 150 over 250, steeper
    // than the corner (200, 100) with 50 over 150. The funnel closes on that corner at the second
    // opening, one link before the break.
    ASSERT_EQ(count, 1u);  // the corner before the break
    EXPECT_EQ(std::make_pair(out[0].x, out[0].y), std::make_pair(200.0f, 100.0f));
}

}  // namespace
