// Zones: the BSP's point, disc and segment answers against plain geometry, the coverage squares and
// the streaming cells read from them.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Map/tests/support/ZnTestBuild.h"

namespace {

// Even-odd containment, the plain answer the tree must give.
bool PlainInside(const std::vector<Vec2>& v, Vec2 p) {
    // The first pass pairs vertex 0 with the last vertex, so the closing edge is counted too. The
    // strict comparison on both ends counts a vertex level with the point once per crossing and
    // skips horizontal edges, which keeps the division from meeting zero.
    bool inside = false;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        if ((v[i].y > p.y) != (v[j].y > p.y) &&
            p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
            inside = !inside;
    }
    return inside;
}

float PlainEdgeDistSq(const std::vector<Vec2>& v, Vec2 p) {
    // Starting at infinity lets the first edge always win; an empty polygon would return infinity.
    float best = INFINITY;
    // The modulo joins the last vertex back to the first, so the closing edge is measured as well.
    for (size_t i = 0; i < v.size(); ++i)
        best = std::min(best, MathDistSqPointSegment2d(p, v[i], v[(i + 1) % v.size()]));
    return best;
}

// A star: concave, so the tree splits edges.
std::vector<Vec2> Star(float cx, float cy, float r0, float r1, u32 points) {
    // Even indices take r0 and odd ones r1, giving twice as many vertices as points: 7 points make
    // 14 vertices. The negative angle makes the order clockwise with y up, starting at (cx + r0,
    // cy).
    std::vector<Vec2> v;
    for (u32 i = 0; i < 2 * points; ++i) {
        const double a = -3.14159265358979323846 * double(i) / double(points);
        const float r = (i & 1) ? r1 : r0;
        v.push_back({cx + r * float(std::cos(a)), cy + r * float(std::sin(a))});
    }
    return v;
}

TEST(ZnZoneTest, TheSamePolygonBuildsTheSameTreeAfterOtherZones) {
    // Zone b holds two other zones first, so the star's nodes land at different absolute indices
    // there. The build has to depend on the polygon alone and not on what the set already
    // contains.
    const std::vector<Vec2> star = Star(300, -200, 900, 350, 7);
    ZnTestZones a, b;
    const IZones::Zone* first = a.Zone(0, star);
    b.Zone(0, ZnTestCircle(-2000, 1000, 500, 12));
    b.Zone(0, Star(1000, 1000, 600, 200, 5));
    const IZones::Zone* later = b.Zone(0, star);
    // Counting from the root to the end of the array only works because the zone was the last one
    // built in its set.
    const u32 count = a.set.nodes.Count() - u32(first->bspRoot);
    ASSERT_EQ(b.set.nodes.Count() - u32(later->bspRoot), count);
    EXPECT_GT(count, star.size());  // concave: some edges were split
    for (u32 i = 0; i < count; ++i) {
        const IZones::BspNode& x = a.set.nodes[u32(first->bspRoot) + i];
        const IZones::BspNode& y = b.set.nodes[u32(later->bspRoot) + i];
        // Exact float equality is intended: the same input must give bit-for-bit repeatable
        // splits, not merely close ones.
        EXPECT_EQ(x.x, y.x);
        EXPECT_EQ(x.y, y.y);
        EXPECT_EQ(x.dx, y.dx);
        EXPECT_EQ(x.dy, y.dy);
        // Child links are indices into the shared node array, so they are compared relative to
        // each zone's root. Negative links carry no node and are folded to -1 before comparing.
        EXPECT_EQ(x.front < 0 ? -1 : x.front - first->bspRoot, y.front < 0 ? -1 : y.front - later->bspRoot);
        EXPECT_EQ(x.back < 0 ? -1 : x.back - first->bspRoot, y.back < 0 ? -1 : y.back - later->bspRoot);
    }
}

TEST(ZnZoneTest, TheTreeStartsAtTheFirstShuffledEdgeAndEndsWithTheClosingEdge) {
    const std::vector<Vec2> v = ZnTestCircle(0, 0, 1000, 9);
    // The open edges 0..7 shuffled by the generator seeded with 0, over the open edges only.
    RandomPm gen;
    RandomPmSeed(&gen, 0);
    u32 order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // Each position swaps with a draw from all eight, in ascending order, so exactly eight numbers
    // are taken. Another shuffle range or draw order would predict a different root edge.
    for (u32 p = 0; p < 8; ++p) std::swap(order[p], order[RandomPmNext(&gen) % 8]);
    ZnTestZones z;
    const IZones::Zone* zone = z.Zone(0, v);
    const IZones::BspNode& root = z.set.nodes[u32(zone->bspRoot)];
    // A node starts at the first vertex of its edge, and edge k runs from v[k] to v[k + 1], so the
    // shuffled index names the vertex directly.
    EXPECT_EQ(root.x, v[order[0]].x);
    EXPECT_EQ(root.y, v[order[0]].y);
    // Convex: nothing splits, one node per edge, the closing edge last.
    ASSERT_EQ(z.set.nodes.Count() - u32(zone->bspRoot), 9u);
    // The closing edge runs from v[8] back to v[0] and takes no part in the shuffle, so its place
    // does not depend on the generator.
    const IZones::BspNode& last = z.set.nodes.Last();
    EXPECT_EQ(last.x, v[8].x);
    EXPECT_EQ(last.dx, v[0].x - v[8].x);
    EXPECT_EQ(last.dy, v[0].y - v[8].y);
}

TEST(ZnZoneTest, PointsOnAnEdgeGoBackAndSoAreOutside) {
    ZnTestZones z;
    const IZones::Zone* zone = z.Zone(0, ZnTestRect(0, 0, 1000, 1000));
    // Containment is strict: the left and top edges themselves count as outside, while a hundredth
    // of a unit inward is enough to be inside.
    EXPECT_FALSE(ZnZoneContainsPoint(&z.set, zone, {0, 500}));
    EXPECT_FALSE(ZnZoneContainsPoint(&z.set, zone, {500, 1000}));
    EXPECT_TRUE(ZnZoneContainsPoint(&z.set, zone, {0.01f, 500}));
    EXPECT_FALSE(ZnZoneContainsPoint(&z.set, zone, {-0.01f, 500}));
}

TEST(ZnZoneTest, PointsAgreeWithThePlainTestOnAConcavePolygon) {
    const std::vector<Vec2> star = Star(0, 0, 1000, 300, 9);
    ZnTestZones z;
    const IZones::Zone* zone = z.Zone(0, star);
    RandomPm gen;
    RandomPmSeed(&gen, 17);
    u32 inside = 0;
    for (u32 i = 0; i < 4000; ++i) {
        // Draws between 0 and 1 spread over -1200 to 1200, 200 past the star's tips, so both
        // answers occur. Braces evaluate left to right, so x is drawn before y and the sequence is
        // repeatable.
        const Vec2 p = {RandomPmFloat(&gen) * 2400 - 1200, RandomPmFloat(&gen) * 2400 - 1200};
        // The limit is a squared distance, so 0.01 skips points within 0.1 units of an edge, where
        // rounding could settle the two methods differently.
        if (PlainEdgeDistSq(star, p) < 0.01f) continue;  // too near an edge to call
        const bool expected = PlainInside(star, p);
        inside += expected;
        ASSERT_EQ(ZnZoneContainsPoint(&z.set, zone, p), expected) << p.x << ", " << p.y;
    }
    // Guards against a run that hardly samples the interior. The star covers about 16% of the
    // sampled square, so some 640 of the 4000 points should fall inside.
    EXPECT_GT(inside, 400u);
}

TEST(ZnZoneTest, DiscsAgreeWithThePlainEdgeTestOnAHundredVertexPolygon) {
    const std::vector<Vec2> poly = ZnTestCircle(100, -50, 1000, 100);
    ZnTestZones z;
    const IZones::Zone* zone = z.Zone(0, poly);
    RandomPm gen;
    RandomPmSeed(&gen, 5);
    u32 accepted = 0;
    for (u32 i = 0; i < 3000; ++i) {
        // The offsets centre the samples on the polygon at (100, -50), again with 200 units of
        // margin on each side.
        const Vec2 p = {RandomPmFloat(&gen) * 2400 - 1100, RandomPmFloat(&gen) * 2400 - 1250};
        const float r = RandomPmFloat(&gen) * 200;
        const float d2 = PlainEdgeDistSq(poly, p);
        if (std::fabs(d2 - r * r) < 1.0f) continue;
        // A disc fits when its centre is inside and no edge is nearer than its radius. Both
        // conditions are needed, since a small disc far outside also keeps clear of the edges.
        const bool expected = PlainInside(poly, p) && d2 >= r * r;
        accepted += expected;
        ASSERT_EQ(ZnZoneContainsDisc(&z.set, zone, p, r), expected) << p.x << ", " << p.y << " r " << r;
    }
    EXPECT_GT(accepted, 500u);
}

struct DiscCase {
    Vec2 centre;
    float radius;
    bool inside;
};

TEST(ZnZoneTest, DiscsTouchingAnEdgeFromInsideAreRefused) {
    ZnTestZones z;
    const IZones::Zone* zone = z.Zone(0, ZnTestRect(0, 0, 1000, 1000));
    // At (500, 5) radius 10 reaches y = -5 and is refused, while at (20, 20) radius 19 leaves one
    // unit to spare. The disc at (-5, 500) meets no edge but has its centre outside. Radius 0
    // reduces to the point test.
    const DiscCase cases[] = {
        {{500, 5}, 10, false},  {{500, 995}, 10, false},  {{3, 500}, 4, false},
        {{998, 998}, 5, false}, {{500, 500}, 100, true},  {{20, 20}, 19, true},
        {{-5, 500}, 1, false},  {{500, 500}, 600, false}, {{500, 500}, 0, true},
    };
    for (const DiscCase& c : cases)
        EXPECT_EQ(ZnZoneContainsDisc(&z.set, zone, c.centre, c.radius), c.inside)
            << c.centre.x << ", " << c.centre.y << " r " << c.radius;
}

// The segment runs from origin to origin + delta, so delta is not an end point. The first flag is
// the expected return value, the second the expected output through the pointer.
struct SegmentCase {
    Vec2 origin, delta;
    bool touches, wholly;
};

TEST(ZnZoneTest, SegmentsTellTouchingFromWhollyInside) {
    ZnTestZones z;
    const IZones::Zone* zone = z.Zone(0, Star(0, 0, 1000, 400, 5));
    const SegmentCase cases[] = {
        {{-100, 0}, {200, 0}, true, true},         // around the centre
        {{-2000, 0}, {4000, 0}, true, false},      // through the whole star
        {{-2000, 2000}, {4000, 0}, false, false},  // far above
        {{0, 0}, {0, 3000}, true, false},          // from inside out
    };
    for (const SegmentCase& c : cases) {
        // Starts as the opposite of the expected answer, so a call that leaves the output
        // unwritten fails, including when the segment misses the zone.
        bool wholly = !c.wholly;
        EXPECT_EQ(ZnZoneTestSegment(&z.set, zone, c.origin, c.delta, &wholly), c.touches) << c.origin.x;
        EXPECT_EQ(wholly, c.wholly) << c.origin.x;
    }
}

TEST(ZnZoneTest, SquaresClassifyInsidePartlyAndOutside) {
    ZnTestZones z;
    const IZones::Zone* zone = z.Zone(0, ZnTestRect(100, 100, 1000, 1900));
    // The arguments are the square's low corner in world units, and a square is 192 wide. The one
    // at 960 spans to 1152 and crosses the edge at x = 1000; the one at -192 ends at 0, short of
    // the zone.
    EXPECT_EQ(ZnZoneClassifySquare(&z.set, zone, 384, 384), ZN_COVER_INSIDE);
    EXPECT_EQ(ZnZoneClassifySquare(&z.set, zone, 960, 384), ZN_COVER_PARTLY);
    EXPECT_EQ(ZnZoneClassifySquare(&z.set, zone, 0, 0), ZN_COVER_PARTLY);
    EXPECT_EQ(ZnZoneClassifySquare(&z.set, zone, 5000, 5000), ZN_COVER_OUTSIDE);
    EXPECT_EQ(ZnZoneClassifySquare(&z.set, zone, -192, 384), ZN_COVER_OUTSIDE);
    // The stored cells say the same.
    EXPECT_EQ(ZnZoneCoverageAt(&z.set, zone, 2, 2), ZN_COVER_INSIDE);
    // Here the arguments are square indices: 5 * 192 = 960, the same square as above. Index 40
    // lies beyond the stored rectangle and reads as outside.
    EXPECT_EQ(ZnZoneCoverageAt(&z.set, zone, 5, 2), ZN_COVER_PARTLY);
    EXPECT_EQ(ZnZoneCoverageAt(&z.set, zone, 40, 2), ZN_COVER_OUTSIDE);
}

TEST(ZnZoneTest, AZoneInsideOneSquareCoversNothing) {
    ZnTestZones z;
    // The rectangle sits within square 1, which spans 192 to 384 on both axes, so no square corner
    // falls inside it. The row is still stored four squares wide, hence 1 to 5.
    const IZones::Zone* zone = z.Zone(0, ZnTestRect(210, 210, 370, 370));
    EXPECT_EQ(zone->coverageX0, 1);
    EXPECT_EQ(zone->coverageX1, 5);
    EXPECT_EQ(zone->coverageY1 - zone->coverageY0, 1);
    // Square 1 reads as outside although the zone lies in it, so stored coverage alone cannot show
    // that such a small zone is absent.
    for (i32 i = zone->coverageX0; i < zone->coverageX1; ++i)
        EXPECT_EQ(ZnZoneCoverageAt(&z.set, zone, i, 1), ZN_COVER_OUTSIDE) << i;
    EXPECT_EQ(ZnZoneCellCoverage(&z.set, zone, 1, 1, 1), ZN_COVER_OUTSIDE);
}

TEST(ZnZoneTest, CoverageRowsArePaddedToFourSquaresWithTheFirstInTheTopBits) {
    ZnTestZones z;
    const u32 before = z.set.coverage.Count();
    const IZones::Zone* zone = z.Zone(0, ZnTestRect(10, 10, 950, 380));
    EXPECT_EQ(zone->coverageOffset, before);
    EXPECT_EQ(zone->coverageX0, 0);
    EXPECT_EQ(zone->coverageX1, 8);  // 5 squares wide, stored 8
    EXPECT_EQ(zone->coverageY0, 0);
    EXPECT_EQ(zone->coverageY1, 2);
    // Eight squares at two bits each take 2 bytes, and there are two rows.
    ASSERT_EQ(z.set.coverage.Count() - before, 4u);  // 2 bytes per row
    const u8* row = z.set.coverage.Data() + before;
    EXPECT_EQ(row[0] >> 6, ZN_COVER_PARTLY);
    // The second byte holds squares 4 to 7. Square 4 is real and sits in the top two bits, so the
    // mask leaves just the three padding squares, which must be zero.
    EXPECT_EQ(row[1] & 0x3F, 0);  // the widening squares
    EXPECT_EQ(ZnZoneCoverageAt(&z.set, zone, 4, 1), ZN_COVER_PARTLY);
    // A second zone's cells follow the first's.
    const IZones::Zone* next = z.Zone(0, ZnTestRect(-500, -500, -10, -10));
    EXPECT_EQ(next->coverageOffset, before + 4);
}

TEST(ZnZoneTest, APolygonClippedAwayByTheMapGetsNoSquares) {
    ZnTestZones z;
    z.Zone(0, ZnTestRect(0, 0, 500, 500));
    const u32 before = z.set.coverage.Count();
    // An empty coverage rectangle still records the current end of the bytes as its offset, but
    // adds nothing, so a later zone would begin at the same place.
    const IZones::Zone* zone = z.Zone(0, ZnTestRect(7000, 7000, 8000, 8000));
    EXPECT_EQ(zone->coverageOffset, before);
    EXPECT_EQ(zone->coverageX1 - zone->coverageX0, 0);
    EXPECT_EQ(zone->coverageY1 - zone->coverageY0, 0);
    EXPECT_EQ(z.set.coverage.Count(), before);
    EXPECT_EQ(ZnZoneCellCoverage(&z.set, zone, 0, 40, 40), ZN_COVER_OUTSIDE);
}

struct CellCase {
    u32 level;
    i32 cx, cy;
    u32 coverage;
};

TEST(ZnZoneTest, StreamingCellsReadTheirSquaresWithFloorDivision) {
    ZnTestZones z;
    // Squares x -4..3, y -1..0: (-1, 0) inside, (0, 0) partly, the rest outside.
    const u8 bytes[] = {0x00, 0x00, 0x03, 0x40};
    // Rows are 2 bytes, lowest y first. In row 0, 0x03 puts 3 (inside) in the fourth square, x =
    // -1, and 0x40 puts 1 (partly) in the fifth, x = 0.
    ZnZoneSetCoverageBytes(&z.set, 4, bytes);
    const i32 rect[] = {-4, -1, 4, 1};
    // The temporary vertex vector dies at the end of this statement, so the zone set must not keep
    // the pointer.
    const IZones::Zone* zone =
        ZnZoneCreate(&z.set, 0, 4, ZnTestRect(-768, -192, 768, 192).data(), 0, 0, 0, rect);
    // A level 0 cell is half a square wide, level 1 one square, and each further level doubles.
    // Level 0 cells -1 and -2 both floor to square -1 and give 3; truncation would send cell -1 to
    // square 0 and give 1. Larger cells that mix values give 1.
    const CellCase cases[] = {
        {0, -1, 0, 3}, {0, -2, 0, 3},  {0, 0, 0, 1},  {0, 1, 0, 1},   {0, -3, 0, 0}, {0, 2, 0, 0},
        {0, 0, -1, 0}, {0, -1, -2, 0}, {0, -1, 1, 3}, {1, -1, 0, 3},  {1, 0, 0, 1},  {2, -1, 0, 1},
        {2, 0, 0, 1},  {2, -1, -1, 0}, {3, -1, 0, 1}, {1, -1, -1, 0}, {4, 0, 0, 1},  {1, 9, 9, 0},
    };
    for (const CellCase& c : cases)
        EXPECT_EQ(ZnZoneCellCoverage(&z.set, zone, c.level, c.cx, c.cy), c.coverage)
            << "level " << c.level << " cell " << c.cx << ", " << c.cy;
}

TEST(ZnZoneTest, ACellPastTheCoverageRectangleIsOnlyPartlyCovered) {
    ZnTestZones z;
    // Each 0xFF is one row of four squares, all inside. Both zones below use offset 0 and so read
    // the same bytes.
    const u8 bytes[] = {0xFF, 0xFF, 0xFF, 0xFF};
    ZnZoneSetCoverageBytes(&z.set, 4, bytes);
    const i32 rect[] = {0, 0, 4, 4};
    const IZones::Zone* zone = ZnZoneCreate(&z.set, 0, 4, ZnTestRect(0, 0, 768, 768).data(), 0, 0, 0, rect);
    EXPECT_EQ(ZnZoneCellCoverage(&z.set, zone, 3, 0, 0), ZN_COVER_INSIDE);
    const i32 half[] = {0, 0, 4, 2};
    const IZones::Zone* cut = ZnZoneCreate(&z.set, 0, 4, ZnTestRect(0, 0, 768, 384).data(), 0, 0, 0, half);
    // A level 3 cell spans 4 by 4 squares, but this rectangle has only two rows. The missing rows
    // count as outside, so the cell drops to partly, while the 2 by 2 cell at level 2 still fits.
    EXPECT_EQ(ZnZoneCellCoverage(&z.set, cut, 3, 0, 0), ZN_COVER_PARTLY);
    EXPECT_EQ(ZnZoneCellCoverage(&z.set, cut, 2, 0, 0), ZN_COVER_INSIDE);
}

TEST(ZnZoneTest, CoverageOffsetsPastTheBytesReadAsOutside) {
    ZnTestZones z;
    const i32 rect[] = {0, 0, 4, 4};
    // No coverage bytes were added, yet the rectangle is not empty, so the rectangle test alone
    // would let the read through. The offset must be checked against the byte count too.
    const IZones::Zone* zone =
        ZnZoneCreate(&z.set, 0, 4, ZnTestRect(0, 0, 768, 768).data(), 0, 0, 1000, rect);
    EXPECT_EQ(ZnZoneCellCoverage(&z.set, zone, 3, 0, 0), ZN_COVER_OUTSIDE);
}

TEST(ZnZoneTest, ZonesHoldTheirDefinitionsUntilCleared) {
    ZnTestZones z;
    z.Def(ZnTestSimpleDef(3, 5));
    z.Def(ZnTestSimpleDef(4, 5));
    const IZones::Zone* zone = z.Zone(3, ZnTestRect(0, 0, 500, 500), 9, -120.0f);
    // The zone points at the registered definition itself, and creating it takes one reference.
    EXPECT_EQ(zone->def, ZnDefFind(&z.defs, 3));
    EXPECT_EQ(zone->def->refCount, 1u);
    EXPECT_EQ(zone->seed, 9u);
    EXPECT_EQ(zone->waterLevel, -120.0f);
    EXPECT_EQ(zone->node.word1, 0xFFFFFFFFu);
    EXPECT_EQ(zone->firstVertex, 0u);
    EXPECT_EQ(ZnZoneSetGetVertices(&z.set).Count(), 4u);
    // The partition finds it.
    PartitionQueryRect(&z.set.partition, PartitionRectToCells(&z.set.partition, {0, 0, 10, 10}));
    EXPECT_EQ(z.set.partition.result.Count(), 1u);
    ZnZoneSetTrim(&z.set);
    EXPECT_EQ(z.set.nodes.Capacity(), z.set.nodes.Count());
    // Clearing ends the zone's life, so the checks after it look definitions up by id instead of
    // going through the zone pointer.
    ZnZoneSetClear(&z.set);
    EXPECT_EQ(z.set.zones.Count(), 0u);
    // The purge ran before the release: the unused one is gone, the held one waits for the next.
    EXPECT_EQ(ZnDefFind(&z.defs, 4), nullptr);
    ASSERT_NE(ZnDefFind(&z.defs, 3), nullptr);
    EXPECT_EQ(ZnDefFind(&z.defs, 3)->refCount, 0u);
    // Definition 8 was not added here, and creating a zone from it must stop the process. The
    // death test runs the call in a child process, leaving this set untouched.
    EXPECT_DEATH(z.Zone(8, ZnTestRect(0, 0, 500, 500)), "");
}

TEST(ZnZoneTest, TheTerrainAndEnvironmentGoToTheZoneSet) {
    auto* zones = new ZnZones();
    // The cast only yields a recognisable non-null address. It does not point at a terrain, so
    // nothing may dereference it while it is set.
    ZnSetTerrain(zones, reinterpret_cast<TrnTerrain*>(zones));
    ZnSetEnvironment(zones, &zones->map);
    EXPECT_EQ(zones->zoneSet.terrain, reinterpret_cast<TrnTerrain*>(zones));
    EXPECT_EQ(ZnGetTerrain(zones), reinterpret_cast<TrnTerrain*>(zones));
    EXPECT_EQ(zones->zoneSet.environment, &zones->map);
    // A null zone container is accepted by both calls: the setter does nothing and the getter
    // returns null.
    ZnSetTerrain(nullptr, nullptr);
    EXPECT_EQ(ZnGetTerrain(nullptr), nullptr);
    delete zones;
}

TEST(ZnZoneTest, DegeneratePolygonsBuildAndAnswer) {
    ZnTestZones z;
    const std::vector<Vec2> shapes[] = {
        {{0, 0}, {0, 0}, {0, 500}, {500, 500}, {500, 500}, {500, 0}},  // repeated vertices
        {{0, 0}, {100, 0}, {200, 0}, {300, 0}},                        // collinear
        {{0, 0}, {500, 500}, {500, 0}, {0, 500}},                      // a bow tie
        {{0, 0}, {0, 0}, {0, 0}},                                      // one point
    };
    // The point and disc results are discarded because these shapes have no single agreed answer;
    // what matters is that building and querying finish.
    for (const std::vector<Vec2>& v : shapes) {
        const IZones::Zone* zone = z.Zone(0, v);
        for (const Vec2 p : {Vec2{250, 250}, Vec2{0, 0}, Vec2{-50, 100}}) {
            (void)ZnZoneContainsPoint(&z.set, zone, p);
            (void)ZnZoneContainsDisc(&z.set, zone, p, 10);
        }
        EXPECT_LE(ZnZoneCellCoverage(&z.set, zone, 1, 1, 1), ZN_COVER_INSIDE);
    }
    // Repeated vertices change nothing of the square's answer.
    EXPECT_TRUE(ZnZoneContainsDisc(&z.set, z.set.zones[0], {250, 250}, 100));
    // The point lies on the line itself, and points on an edge are outside.
    EXPECT_FALSE(ZnZoneContainsPoint(&z.set, z.set.zones[1], {150, 0}));
}

TEST(ZnZoneTest, TooFewVerticesIsAFailedCheck) {
    ZnTestZones z;
    // Two vertices fail while the single-point shape with three builds, so the check is on the
    // vertex count and not on the area.
    const Vec2 two[] = {{0, 0}, {1, 1}};
    EXPECT_DEATH(ZnZoneCreate(&z.set, 0, 2, two, 0, 0, ZN_COVERAGE_COMPUTE, nullptr), "");
}

}  // namespace
