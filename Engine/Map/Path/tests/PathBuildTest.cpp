/*
 * Tests the path builder from wall segments to a written plane and back. Segments are cut into
 * trapezoids under a search graph, seeds choose which trapezoids stay, portal walls become
 * records, and the result is written as sub-chunks that the importer must accept. Early tests look
 * into the builder's lists, links and graph directly; the later ones import the written bytes and
 * locate points in them. Some failures show when the build runs and others only when the plane is
 * written, so the tests check the two results separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathBuildInternal.h"
#include "Engine/Map/Path/tests/support/PathTestPolygons.h"
#include "Engine/Map/Path/tests/support/PathTestSegments.h"
#include "Tools/ContentKit/PathTestWriter.h"

namespace {

using IPath::IBuild::QueryNodeContainer;
using IPath::IBuild::Trapezoid;

// Owns one builder and one span table for the length of a test. The table is separate from the
// builder because a second plane may have to be built against the same spans.
struct Built {
    PathBuilder b;
    PathSpanTable spans;
    Built() {
        PathBuilderInit(&b);
        PathSpanTableInit(&spans);
    }
    ~Built() {
        PathBuilderFree(&b);
        PathSpanTableFree(&spans);
    }
    // Returns the result of the build, 1 on success and 0 on failure. The null argument is the
    // progress, which these tests leave out.
    u32 Run(const std::vector<PathBuildSegment>& segs, const std::vector<PathSeed>& seeds,
            const std::vector<PathPortalSource>& sources = {}, u32 plane = 0) {
        return PathBuildRun(&b, plane, u32(segs.size()), segs.data(), u32(sources.size()), sources.data(),
                            u32(seeds.size()), seeds.data(), nullptr, &spans);
    }
    // The pointers still belong to the builder's list, so they must not be used after the builder
    // is freed.
    std::vector<Trapezoid*> Traps() {
        std::vector<Trapezoid*> v;
        for (void* e = ListFirst(&b.traps); e; e = ListNext(&b.traps, e))
            v.push_back(static_cast<Trapezoid*>(e));
        return v;
    }
    // Node counts by kind over the graph, each node once.
    std::array<u32, 3> Kinds() {
        std::array<u32, 3> k{};
        std::vector<QueryNodeContainer*> stack, seen;
        if (b.root) stack.push_back(b.root);
        while (!stack.empty()) {
            QueryNodeContainer* n = stack.back();
            stack.pop_back();
            // Nodes can be reached by more than one path, so without this check a shared node
            // would be counted once per path.
            if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
            seen.push_back(n);
            ++k[n->kind];
            if (n->kind != PATH_NODE_TRAP)
                for (QueryNodeContainer* c : n->child)
                    if (c) stack.push_back(c);
        }
        return k;
    }
    // Writing also numbers the graph nodes, which one test uses for its own sake. The bytes are
    // returned even when the write fails, so that a test can look at what was written.
    std::vector<u8> Written(u32* ok = nullptr) {
        Array<u8> out;
        const u32 r = PathPlaneWrite(&b, &out, MAP_CODE_BLOATED);
        if (ok) *ok = r;
        return std::vector<u8>(out.begin(), out.end());
    }
};

// The four walls run around the box counter-clockwise with y pointing up, starting down the left
// side. None of them names a portal.
std::vector<PathBuildSegment> SquareWalls(double x0, double y0, double x1, double y1) {
    return {PathTestSegment(x0, y1, x0, y0), PathTestSegment(x0, y0, x1, y0), PathTestSegment(x1, y0, x1, y1),
            PathTestSegment(x1, y1, x0, y1)};
}

// Wraps a single plane in the smallest set the importer gets here. The result tests false when the
// import fails.
PathTestComponent Import(const std::vector<u8>& plane) {
    PathTestSet s;
    s.rawPlanes = {plane};
    s.propTable = {0};
    return PathTestImport(s);
}

// The body of the idx-th sub-chunk of a written plane, with its stored size.
std::vector<u8> SubChunk(const std::vector<u8>& plane, u32 index, u32* id) {
    const u8* at = plane.data();
    const u8* end = at + plane.size();
    for (u32 i = 0;; ++i) {
        u32 size = 0;
        // The chunk header must be read with the same code that Written passes to the writer.
        // Reading it moves the pointer to the body, so adding the size leads to the next header.
        EXPECT_EQ(MsChunkReadAny(MAP_CODE_BLOATED, &at, end, id, &size), 1u);
        if (i == index) return std::vector<u8>(at, at + size);
        at += size;
    }
}

// The ends at y 10 and y 0 cut the plane into three bands, and the segment splits the middle one,
// which makes four trapezoids. The graph needs one line node for the segment and two point nodes
// for its ends.
TEST(PathBuild, OneSegmentSplitsTheEmptyPlaneInFour) {
    Built t;
    const PathBuildSegment s = PathTestSegment(0, 10, 0, 0);
    PathTrapezoidate(&t.b, 1, &s, nullptr);
    ASSERT_EQ(t.b.failed, 0u);
    EXPECT_EQ(t.b.trapCount, 4u);
    EXPECT_EQ(t.Kinds(), (std::array<u32, 3>{1, 2, 4}));
    const Trapezoid* above = PathLocateBuild(&t.b, 0, 20);
    const Trapezoid* below = PathLocateBuild(&t.b, 0, -20);
    const Trapezoid* left = PathLocateBuild(&t.b, -5, 5);
    const Trapezoid* right = PathLocateBuild(&t.b, 5, 5);
    EXPECT_EQ(above->bottomY, 10);
    EXPECT_EQ(below->topY, 0);
    EXPECT_NE(left, right);
    EXPECT_EQ(left->topRightX, 0);
    EXPECT_EQ(right->topLeftX, 0);
    // Both halves sit between the same walls and link to the outer parts.
    EXPECT_EQ(left->upper[0], above);
    // Where two neighbours share an edge, slot 0 holds the left one and slot 1 the right one, so
    // the links on both sides must name the same pairs.
    EXPECT_EQ(right->upper[0], above);
    EXPECT_EQ(above->lower[0], left);
    EXPECT_EQ(above->lower[1], right);
    EXPECT_EQ(below->upper[0], left);
    EXPECT_EQ(below->upper[1], right);
}

TEST(PathBuild, APieceStartingOnAWallIsNotSplitThere) {
    // The second segment starts at the first one's upper end, which is the top point of the
    // trapezoid right of it: no wall pair (and so no zero-height trapezoid) appears at y 10.
    Built t;
    const std::vector<PathBuildSegment> s = {PathTestSegment(0, 10, 0, 0), PathTestSegment(0, 10, 5, 0)};
    PathTrapezoidate(&t.b, 2, s.data(), nullptr);
    ASSERT_EQ(t.b.failed, 0u);
    for (Trapezoid* tr : t.Traps()) EXPECT_FALSE(tr->topY == 10 && tr->bottomY == 10);
    const Trapezoid* between = PathLocateBuild(&t.b, 1, 5);
    // The trapezoids on either side of the first segment must share one wall object, not two equal
    // ones.
    EXPECT_EQ(between->left, PathLocateBuild(&t.b, -1, 5)->right);
    EXPECT_EQ(between->topY, 10);
    // Four segment ends but three vertices, as both segments start at (0, 10).
    EXPECT_EQ(t.b.vertexCount, 3u);
}

TEST(PathBuild, VertexKeysShareHundredths) {
    struct Case {
        double x0, y0, x1, y1;
        u32 vertices;
    };
    const Case cases[] = {
        {1.001, 2.001, 1.005, 2.003, 1},
        {-0.004, 0.0, 0.004, 0.0, 1},  // truncation gives -0 and +0: one point
        {1.001, 2.0, 1.011, 2.0, 2},
    };
    for (const Case& c : cases) {
        Built t;
        PathVertexAdd(&t.b, c.x0, c.y0);
        PathVertexAdd(&t.b, c.x1, c.y1);
        EXPECT_EQ(t.b.vertexCount, c.vertices) << c.x0;
        // The second point must be found even when it was merged into the first and added no
        // vertex.
        EXPECT_NE(PathVertexFind(&t.b, c.x1, c.y1), nullptr);
    }
}

TEST(PathBuild, ProgressAdvancesPerSegment) {
    // The callback has no captures, so it can reach the list only because the list is static.
    // Being static, the list also has to be cleared before use.
    static std::vector<float> values;
    values.clear();
    MsProgress progress;
    MsProgressInit(
        &progress,
        [](u32 flag, void*, float v) {
            if (flag) values.push_back(v);
        },
        nullptr);
    MsProgressPush(&progress, 0.5f);  // [0, 0.5]
    Built t;
    const std::vector<PathBuildSegment> s = SquareWalls(0, 0, 100, 100);
    PathTrapezoidate(&t.b, 4, s.data(), &progress);
    // Four segments share the pushed half, so each adds 0.5 / 4 = 0.125. These values are exact in
    // binary, which allows a plain comparison.
    EXPECT_EQ(values, (std::vector<float>{0.125f, 0.25f, 0.375f, 0.5f}));
}

// A seed is a point with its plane. The bounds checks alone would still pass if a piece were
// missing, so the areas are summed too: they reach 100 * 100 only if the kept trapezoids fill the
// square without gaps or overlaps.
TEST(PathBuild, ASquareWithASeedKeepsOnlyItsInside) {
    Built t;
    ASSERT_EQ(t.Run(SquareWalls(0, 0, 100, 100), {{50, 50, 0}}), 1u);
    double area = 0;
    for (Trapezoid* tr : t.Traps()) {
        EXPECT_GE(tr->topLeftX, 0);
        EXPECT_LE(tr->topRightX, 100);
        EXPECT_LE(tr->topY, 100);
        EXPECT_GE(tr->bottomY, 0);
        area += (tr->topY - tr->bottomY) *
                ((tr->topRightX - tr->topLeftX) + (tr->bottomRightX - tr->bottomLeftX)) / 2;
    }
    EXPECT_DOUBLE_EQ(area, 100 * 100);
    // Every trapezoid node left in the graph is one of the kept trapezoids.
    std::vector<QueryNodeContainer*> stack{t.b.root};
    const std::vector<Trapezoid*> kept = t.Traps();
    while (!stack.empty()) {
        QueryNodeContainer* n = stack.back();
        stack.pop_back();
        if (n->kind == PATH_NODE_TRAP) {
            EXPECT_NE(std::find(kept.begin(), kept.end(), n->trap), kept.end());
            continue;
        }
        for (QueryNodeContainer* c : n->child)
            if (c) stack.push_back(c);
    }
    // A lookup in a pruned part of the plane ends at a missing child and gives null.
    EXPECT_EQ(PathLocateBuild(&t.b, 150, 50), nullptr);
    EXPECT_NE(PathLocateBuild(&t.b, 50, 50), nullptr);
}

// The outline steps in from x 0 to x 10 at y 50, so two of its corners lie at the same height.
TEST(PathBuild, AZeroHeightSliverIsPrunedAndItsNeighboursJoin) {
    // Two corners at y 50 on the left wall leave a wall pair with nothing between them.
    Built t;
    std::vector<PathBuildSegment> s = {PathTestSegment(0, 100, 0, 50),    PathTestSegment(0, 50, 10, 50),
                                       PathTestSegment(10, 50, 10, 0),    PathTestSegment(10, 0, 100, 0),
                                       PathTestSegment(100, 0, 100, 100), PathTestSegment(100, 100, 0, 100)};
    ASSERT_EQ(t.Run(s, {{50, 50, 0}}), 1u);
    for (Trapezoid* tr : t.Traps()) {
        EXPECT_GT(tr->topY, tr->bottomY);
        for (Trapezoid* u : tr->upper)
            if (u) {
                // Links must hold in both directions. Removing a sliver joins the trapezoids above
                // and below it, and a link mended on one side only would show here.
                EXPECT_TRUE(u->lower[0] == tr || u->lower[1] == tr);
            }
        for (Trapezoid* l : tr->lower)
            if (l) {
                EXPECT_TRUE(l->upper[0] == tr || l->upper[1] == tr);
            }
    }
}

// Without seeds all trapezoids are pruned and the root is null, which still counts as a successful
// build. The counts are eight 32-bit words, all zero, yet the node sub-chunk still holds one
// trapezoid kind byte, and the importer accepts the plane.
TEST(PathBuild, APlaneWithoutSeedsWritesAnEmptyRecordThatImports) {
    Built t;
    ASSERT_EQ(t.Run(SquareWalls(0, 0, 100, 100), {}), 1u);
    EXPECT_EQ(t.b.root, nullptr);
    u32 ok = 0;
    const std::vector<u8> plane = t.Written(&ok);
    EXPECT_EQ(ok, 1u);
    u32 id = 0;
    const std::vector<u8> counts = SubChunk(plane, 0, &id);
    ASSERT_EQ(counts.size(), 32u);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(LeRead32(counts.data() + 4 * i), 0u);
    EXPECT_EQ(SubChunk(plane, 4, &id), std::vector<u8>{PATH_NODE_TRAP});
    EXPECT_TRUE(Import(plane));
}

// The seed lies outside the square, so the unbounded trapezoids around it are kept. The build
// itself succeeds; the infinite bounds are noticed when the plane is written.
TEST(PathBuild, ASeedOutsideEveryOutlineFailsWithInfiniteBounds) {
    LogCapture log;
    Built t;
    ASSERT_EQ(t.Run(SquareWalls(0, 0, 100, 100), {{500, 500, 0}}), 1u);
    u32 ok = 1;
    const std::vector<u8> plane = t.Written(&ok);
    EXPECT_EQ(ok, 0u);
    EXPECT_NE(log.All().find(u"Failure: Infinite trapezoid bounds"), std::u16string::npos);
    u32 id = 0;
    EXPECT_FALSE(SubChunk(plane, 3, &id).empty());  // the trapezoids are still written
}

// Three seeds take 24 bytes, 8 for each.
TEST(PathBuild, OutputSizesAndTheSingleTrapezoidGraph) {
    Built t;
    // No segments: the graph is the one unbounded trapezoid.
    ASSERT_EQ(t.Run({}, {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}}), 1u);
    const std::vector<u8> plane = t.Written();
    u32 id = 0;
    EXPECT_EQ(SubChunk(plane, 1, &id).size(), 24u);
    // SubChunk overwrites the id on each call, so it has to be checked before the next one.
    EXPECT_EQ(id, PATH_PLANE_SEEDS);
    EXPECT_EQ(SubChunk(plane, 4, &id), std::vector<u8>{PATH_NODE_TRAP});
    const std::vector<u8> counts = SubChunk(plane, 0, &id);
    EXPECT_EQ(LeRead32(counts.data() + 12), 0u);  // line nodes
    EXPECT_EQ(LeRead32(counts.data() + 16), 0u);  // point nodes
    EXPECT_EQ(LeRead32(counts.data() + 20), 1u);  // trapezoid nodes
}

TEST(PathBuild, TheBelowSubtreeIsNumberedFirst) {
    Built t;
    const PathBuildSegment s = PathTestSegment(0, 10, 0, 0);
    PathTrapezoidate(&t.b, 1, &s, nullptr);
    // Called for its side effect: the links checked below are assigned while the plane is written.
    t.Written();
    // Root: the point at the upper end; its lower child (point at the lower end) comes before the
    // trapezoid above it.
    ASSERT_EQ(t.b.root->kind, PATH_NODE_POINT);
    EXPECT_EQ(t.b.root->outLink, PATH_LINK_POINT + 0);
    EXPECT_EQ(t.b.root->child[1]->outLink, PATH_LINK_POINT + 1);
    // Child 0 is the side above and child 1 the side below. The lower subtree holds three
    // trapezoids, left, right and below, which take the numbers 0 to 2, so the one above gets 3.
    EXPECT_EQ(t.b.root->child[0]->outLink, PATH_LINK_TRAP + 3);
}

// With no segments there is a single unbounded trapezoid, which the test then gives finite corners
// by hand.
TEST(PathBuild, NarrowedWallsKeepTheirOrder) {
    Built t;
    ASSERT_EQ(t.Run({}, {{1, 1, 0}}), 1u);
    Trapezoid* tr = t.Traps()[0];
    tr->topY = 10;
    tr->bottomY = 0;
    tr->topLeftX = 1.0;
    // One float step below 1, so the top right corner lies just left of the top left one.
    // Narrowing the two separately would keep them crossed, whereas the written values must come
    // out equal.
    tr->topRightX = double(std::nextafter(1.0f, 0.0f));
    tr->bottomLeftX = 0;
    tr->bottomRightX = 5;
    const std::vector<u8> plane = t.Written();
    u32 id = 0;
    const std::vector<u8> traps = SubChunk(plane, 3, &id);
    ASSERT_EQ(traps.size(), 44u);
    EXPECT_EQ(LeReadF32(traps.data() + 28), LeReadF32(traps.data() + 32));
}

// The square with a vertical wall down its middle that carries the given index into the portal
// sources.
std::vector<PathBuildSegment> PortalSquare(u16 portal) {
    std::vector<PathBuildSegment> s = SquareWalls(0, 0, 100, 100);
    s.push_back(PathTestSegment(50, 100, 50, 0, portal));
    return s;
}

// A source names its own plane, the plane it leads to, an id and a side. Here both planes are 0,
// and a seed in each half keeps trapezoids on both sides of the wall. The one source therefore
// gives two records with the same id: the first lists the trapezoids left of the wall in slot 0,
// the second those right of it in slot 1.
TEST(PathBuild, ASamePlanePortalBecomesTwoRecords) {
    Built t;
    ASSERT_EQ(t.Run(PortalSquare(0), {{25, 50, 0}, {75, 50, 0}}, {{0, 0, 7, PATH_PORTAL_FROM_LEFT, {}}}), 1u);
    ASSERT_EQ(t.b.portals.Count(), 2u);
    EXPECT_EQ(t.b.portals[0].id, 7);
    EXPECT_EQ(t.b.portals[1].id, 7);
    EXPECT_EQ(t.b.portals[0].side, PATH_PORTAL_FROM_LEFT);  // the left-hand trapezoids
    // Zero-height slivers along a portal stay (they carry it), so a run may hold more than one.
    EXPECT_GE(t.b.portals[0].count[0], 1u);
    EXPECT_EQ(t.b.portals[0].count[1], 0u);
    EXPECT_EQ(t.b.portals[1].side, PATH_PORTAL_NEVER);
    EXPECT_GE(t.b.portals[1].count[1], 1u);
    EXPECT_EQ(t.b.portals[1].count[0], 0u);
    for (u32 i = 0; i < t.b.portals[1].count[1]; ++i)
        EXPECT_GE(t.b.portalList[t.b.portals[1].first[1] + i]->topLeftX, 50);
    // The right half must refer to the second record, so the stored value is an index into the
    // records, not the portal id or the source index.
    EXPECT_EQ(PathLocateBuild(&t.b, 75, 50)->leftPortal, 1);
}

// When a portal leads to another plane, this plane may hold trapezoids on one side of it only. The
// build itself fails, and the message names the upper end of the portal wall.
TEST(PathBuild, APortalIntoAnotherPlaneWithTrapezoidsOnBothSidesFails) {
    LogCapture log;
    Built t;
    EXPECT_EQ(t.Run(PortalSquare(0), {{25, 50, 0}, {75, 50, 0}}, {{0, 1, 7, PATH_PORTAL_FROM_LEFT, {}}}), 0u);
    EXPECT_NE(log.All().find(u"Failure: Dual-sided portal singleton at (50.000000, 100.000000)"),
              std::u16string::npos);
}

TEST(PathBuild, APortalRunWithAGapKeepsItsUpperPart) {
    // The portal wall at x 50 is cut by a notch, leaving two portal stretches with a gap between.
    Built t;
    std::vector<PathBuildSegment> s = {PathTestSegment(0, 100, 0, 0),       PathTestSegment(0, 0, 50, 0),
                                       PathTestSegment(50, 0, 50, 40, 0),   PathTestSegment(50, 40, 60, 40),
                                       PathTestSegment(60, 40, 60, 60),     PathTestSegment(60, 60, 50, 60),
                                       PathTestSegment(50, 60, 50, 100, 0), PathTestSegment(50, 100, 0, 100)};
    // The region widens to x 60 between y 40 and y 60, so portal wall remains from y 100 to 60 and
    // from y 40 to 0. Both stretches name the same source.
    ASSERT_EQ(t.Run(s, {{25, 50, 0}}, {{0, 1, 7, PATH_PORTAL_FROM_LEFT, {}}}), 1u);
    const PathBuildPortal& p = t.b.portals[0];
    ASSERT_GE(p.count[0], 1u);
    EXPECT_EQ(t.b.portalList[p.first[0]]->topY, 100);
    // A record holds one unbroken run, ordered from top to bottom, so it ends at y 60 where the
    // gap begins.
    EXPECT_EQ(t.b.portalList[p.first[0] + p.count[0] - 1]->bottomY, 60);
}

TEST(PathBuild, TheLaterPlaneIsCutAtTheEarlierPlanesSpan) {
    Built ground;
    // Plane 0: portal wall x 100 from y 0 to 50, trapezoids on its left.
    std::vector<PathBuildSegment> g = {PathTestSegment(0, 50, 0, 0), PathTestSegment(0, 0, 100, 0),
                                       PathTestSegment(100, 0, 100, 50, 0), PathTestSegment(100, 50, 0, 50)};
    // This plane has to be built first, because its run leaves the portal's span, y 0 to 50, in
    // the table that the second build reads.
    ASSERT_EQ(ground.Run(g, {{50, 25, 0}}, {{0, 1, 3, PATH_PORTAL_FROM_LEFT, {}}}, 0), 1u);
    // Plane 1 shares the span table: its portal wall runs higher, to y 100.
    PathBuilder deck;
    PathBuilderInit(&deck);
    std::vector<PathBuildSegment> d = {
        PathTestSegment(100, 100, 100, 0, 0, 1), PathTestSegment(100, 0, 200, 0, 0xFFFF, 1),
        PathTestSegment(200, 0, 200, 100, 0xFFFF, 1), PathTestSegment(200, 100, 100, 100, 0xFFFF, 1)};
    const PathSeed seed{150, 25, 1};
    const PathPortalSource src{1, 0, 3, PATH_PORTAL_FROM_RIGHT, {}};
    // Passing the ground's span table links the two builds; the portals are matched through id 3,
    // which both sources use.
    ASSERT_EQ(PathBuildRun(&deck, 1, u32(d.size()), d.data(), 1, &src, 1, &seed, nullptr, &ground.spans), 1u);
    const Trapezoid* upper = PathLocateBuild(&deck, 150, 75);
    const Trapezoid* lower = PathLocateBuild(&deck, 150, 25);
    EXPECT_EQ(upper->leftPortal, PATH_PORTAL_NONE);
    // The deck's wall reaches y 100 but the ground's span ends at y 50, so the trapezoid beside it
    // is cut there. The upper part loses its portal and the lower part keeps record 0.
    EXPECT_EQ(upper->bottomY, 50);
    EXPECT_EQ(lower->leftPortal, 0);
    ASSERT_GE(deck.portals[0].count[1], 1u);
    for (u32 i = 0; i < deck.portals[0].count[1]; ++i)
        EXPECT_LE(deck.portalList[deck.portals[0].first[1] + i]->topY, 50);
    // Frees the deck's builder alone. The span table belongs to the ground and is freed with it.
    PathBuilderFree(&deck);
}

TEST(PathBuild, APortalRunTooLongForItsRecordFailsThePlane) {
    // Short walls beside a portal cut the trapezoids along it into more than a record can count.
    LogCapture log;
    Built t;
    std::vector<PathBuildSegment> s = {PathTestSegment(0, 2100, 0, 0, 0), PathTestSegment(0, 0, 10, 0),
                                       PathTestSegment(10, 0, 10, 2100), PathTestSegment(10, 2100, 0, 2100)};
    // Each short wall ends at two heights of its own, such as 1 and 1.5 for the first, and a cut
    // at each height runs left to the portal at x 0. The 1030 walls so make about two trapezoids
    // each along the portal, well over the limit. The last wall ends at 2 * 1029 + 1.5 = 2059.5,
    // still inside the outline.
    for (u32 i = 0; i < 1030; ++i) s.push_back(PathTestSegment(5, 2 * i + 1, 6, 2 * i + 1.5));
    ASSERT_EQ(t.Run(s, {{9, 0.5, 0}}, {{0, 1, 4, PATH_PORTAL_FROM_RIGHT, {}}}), 1u);
    // The build accepts the long run and keeps its full count; the limit is enforced when the
    // plane is written.
    EXPECT_GT(t.b.portals[0].count[1], PATH_PORTAL_RUN_MAX);
    u32 ok = 1;
    t.Written(&ok);
    EXPECT_EQ(ok, 0u);
    EXPECT_NE(log.All().find(u"1024 or more"), std::u16string::npos);
}

TEST(PathBuild, NonFiniteCoordinatesFailThePlane) {
    LogCapture log;
    Built t;
    std::vector<PathBuildSegment> s = SquareWalls(0, 0, 100, 100);
    // A single bad coordinate in one wall has to fail the whole build.
    s[2].ux = std::nan("");
    EXPECT_EQ(t.Run(s, {{50, 50, 0}}), 0u);
}

// A box with walls inside it: built, written, imported, and every point of the box away from the
// walls located.
void ExpectWallsRoundTrip(const std::vector<PathBuildSegment>& walls, double x0, double y0, double x1,
                          double y1, u32 probes, u32 seed) {
    std::vector<PathBuildSegment> segs = SquareWalls(x0, y0, x1, y1);
    segs.insert(segs.end(), walls.begin(), walls.end());
    Built t;
    ASSERT_EQ(t.Run(segs, {{x0 + 5, y0 + 5, 0}}), 1u);
    u32 ok = 0;
    const std::vector<u8> plane = t.Written(&ok);
    ASSERT_EQ(ok, 1u);
    PathTestComponent c = Import(plane);
    ASSERT_TRUE(c);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> px(x0, x1), py(y0, y1);
    for (u32 k = 0; k < probes; ++k) {
        const double x = px(rng), y = py(rng);
        bool nearWall = false;
        for (const PathBuildSegment& s : segs) nearWall = nearWall || PathTestDistance(s, x, y) <= 0.05;
        if (nearWall) continue;
        const PathPosition pos{float(x), float(y), 0, nullptr};
        // Both sides of an inner wall are inside the box, so null here means a hole in the
        // trapezoids or a wrong turn in the graph.
        EXPECT_NE(FindTrapezoid(c.get(), &pos), nullptr) << x << ", " << y;
    }
}

// The horizontal wall passes through the vertical one's end; its cut point there comes out a hair
// off 234 and must still name a vertex.
TEST(PathBuild, AWallEndingOnAnotherWallKeepsItsVertex) {
    // The cut lies at t = (234 - 67) / (450 - 67) = 167 / 383, which has no exact binary form. If
    // the x computed from it came out just under 234, truncating to hundredths would give 233.99
    // and miss the vertex stored at 234.00.
    ExpectWallsRoundTrip({PathTestSegment(234, 285, 234, 104), PathTestSegment(67, 104, 450, 104)}, 57, 94, 460,
                         295, 200, 1);
}

// About one in two hundred of these failed to write before every kept cut point had its vertex.
TEST(PathBuild, RandomTJunctionsRoundTripThroughTheImport) {
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> coord(20, 480), step(-150, 150), reach(1, 400);
    // Rejected draws use up tries but don't count as kept, and the cap on tries ends the loop in
    // any case.
    for (u32 kept = 0, tries = 0; kept < 250 && tries < 1000000; ++tries) {
        // A wall on whole coordinates through (px, py), and a second wall that ends there.
        const int px = coord(rng), py = coord(rng), qx = coord(rng), qy = coord(rng);
        int dx = step(rng), dy = step(rng);
        const int k = reach(rng), m = reach(rng);
        if (dx == 0 && dy == 0) continue;
        // Dividing by the common divisor gives the smallest whole step in that direction, so both
        // ends below fall on whole coordinates. A step of (6, 4) becomes (3, 2), and with k = 10
        // the first end is (px - 30, py - 20). Since k and m are at least 1, the shared point lies
        // strictly inside the wall.
        const int g = std::gcd(dx, dy);
        dx /= g, dy /= g;
        const int ax = px - k * dx, ay = py - k * dy, bx = px + m * dx, by = py + m * dy;
        // Keeps the wall clear of the box, which spans 0 to 500, so that it can't cut off a part
        // of it.
        if (std::min({ax, ay, bx, by}) < 1 || std::max({ax, ay, bx, by}) > 499) continue;
        // A zero cross product means that the second wall would lie along the first or have no
        // length, and neither makes a T-junction.
        if ((qx - px) * dy == (qy - py) * dx) continue;
        SCOPED_TRACE(testing::Message() << ax << "," << ay << " " << bx << "," << by << " / " << qx << "," << qy);
        const PathBuildSegment through = PathTestSegment(ax, ay, bx, by), ending = PathTestSegment(qx, qy, px, py);
        // True three times out of four. With the ending wall first, its end is already a vertex
        // when the through wall is cut there; the other order covers a wall that starts on a
        // stored one.
        const bool endingFirst = (rng() & 3) != 0;
        ExpectWallsRoundTrip(endingFirst ? std::vector{ending, through} : std::vector{through, ending}, 0, 0,
                             500, 500, 8, kept++);
        // An ASSERT in the helper returns from the helper only, so the loop has to stop itself.
        if (HasFatalFailure()) return;
    }
}

// What catches most faults: random outlines with holes, built, written, imported and queried.
TEST(PathBuild, RandomPolygonsRoundTripThroughTheImport) {
    for (u32 seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const PathTestPolygons poly = PathTestMakePolygons(seed, 3, 5 + seed % 4, 32);
        Built t;
        ASSERT_EQ(t.Run(poly.segments, {{poly.seedX, poly.seedY, 0}}), 1u);
        u32 ok = 0;
        const std::vector<u8> plane = t.Written(&ok);
        ASSERT_EQ(ok, 1u);
        PathTestComponent c = Import(plane);
        ASSERT_TRUE(c);
        // From here the checks read the imported map, not the builder, so they cover the written
        // bytes and the links restored by the import.
        const PathMap& m = c->set->maps[0];
        double area = 0;
        for (u32 i = 0; i < m.trapCount; ++i) {
            const PathTrapezoid& tr = m.traps[i];
            EXPECT_LE(tr.topLeftX, tr.topRightX);
            EXPECT_LE(tr.bottomLeftX, tr.bottomRightX);
            EXPECT_GE(tr.topY, tr.bottomY);
            area += double(tr.topY - tr.bottomY) *
                    (double(tr.topRightX - tr.topLeftX) + (tr.bottomRightX - tr.bottomLeftX)) / 2;
            for (const PathTrapezoid* u : tr.upper)
                if (u) {
                    EXPECT_TRUE(u->lower[0] == &tr || u->lower[1] == &tr);
                }
            for (const PathTrapezoid* l : tr.lower)
                if (l) {
                    EXPECT_TRUE(l->upper[0] == &tr || l->upper[1] == &tr);
                }
        }
        // The tolerance is relative, one part in a thousand, because the corners were narrowed to
        // floats on the way. Missing or doubled trapezoids of any size would still shift the sum.
        EXPECT_NEAR(area, poly.area, poly.area * 1e-3);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> coord(-poly.half, poly.half);
        for (u32 k = 0; k < 300; ++k) {
            const double x = coord(rng), y = coord(rng);
            bool nearWall = false;
            for (const PathBuildSegment& s : poly.segments)
                nearWall = nearWall || PathTestDistance(s, x, y) <= 0.05;
            // So close to a wall, narrowing could put the point on its other side, and the two
            // answers could differ without a fault.
            if (nearWall) continue;
            const PathPosition pos{float(x), float(y), 0, nullptr};
            // Checked both ways: points inside the outlines must be found, and points in a hole or
            // outside must give null.
            EXPECT_EQ(FindTrapezoid(c.get(), &pos) != nullptr, PathTestInside(poly, x, y)) << x << ", " << y;
        }
    }
}

}  // namespace
