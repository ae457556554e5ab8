/*
 * Checks how path segments are clipped, one after another, against those a tree already holds, and
 * how ranges of lo and hi values merge. Segments go in through PathBspClipSegment, so the order of
 * the calls decides the result: a call gives a list of cut points, placed by t along the new
 * segment, and a copy trimmed to the part that is kept. Hand-made cases pin down the lists first.
 * Pseudo-random segments then go through a plain tree and one with a grid, which must agree
 * exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/tests/support/PathTestSegments.h"

namespace {

// The earlier segments are clipped in order to fill the tree; the expected list belongs to the
// last segment alone.
struct BspCase {
    const char* name;
    std::vector<PathBuildSegment> earlier;
    PathBuildSegment segment;
    // The value t runs from 0 at the segment's first point to 1 at its second. The vertex value is
    // 0 where the cut falls on an end of an earlier segment and 1 elsewhere. With (0,15)-(0,0)
    // stored, (0,20)-(0,0) is covered from y 15 down, so its list ends at t = (20 - 15) / 20 =
    // 0.25 with vertex 0. An empty list means that nothing of the segment is left.
    std::vector<PathClipPoint> expect;
};

TEST(PathBsp, ClipListsOfTheBasicCases) {
    const BspCase cases[] = {
        {"first segment whole", {}, PathTestSegment(0, 10, 0, 0), {{0, 1}, {1, 1}}},
        {"crossing in the middle",
         {PathTestSegment(0, 10, 0, 0)},
         PathTestSegment(-5, 5, 5, 5),
         {{0, 1}, {0.5, 1}, {1, 1}}},
        {"starts at an earlier end",
         {PathTestSegment(0, 10, 0, 0)},
         PathTestSegment(0, 0, 5, -5),
         {{0, 0}, {1, 1}}},
        {"passes through an earlier end",
         {PathTestSegment(0, 10, 0, 0)},
         PathTestSegment(-4, 14, 4, 6),
         {{0, 1}, {0.5, 0}, {1, 1}}},
        {"touches an earlier middle with its end",
         {PathTestSegment(0, 10, 0, 0)},
         PathTestSegment(0, 5, 5, 5),
         {{0, 1}, {1, 1}}},
        {"covered tail dropped",
         {PathTestSegment(0, 15, 0, 0)},
         PathTestSegment(0, 20, 0, 0),
         {{0, 1}, {0.25, 0}}},
        {"identical", {PathTestSegment(0, 10, 0, 0)}, PathTestSegment(0, 10, 0, 0), {}},
        {"covered by two touching",
         {PathTestSegment(0, 10, 0, 5), PathTestSegment(0, 5, 0, 0)},
         PathTestSegment(0, 10, 0, 0),
         {}},
        {"covered in the middle",
         {PathTestSegment(0, 7, 0, 4)},
         PathTestSegment(0, 10, 0, 0),
         {{0, 1}, {0.3, 0}, {0.6, 0}, {1, 1}}},
        {"parallel apart", {PathTestSegment(1, 10, 1, 0)}, PathTestSegment(0, 10, 0, 0), {{0, 1}, {1, 1}}},
        {"collinear apart", {PathTestSegment(0, 30, 0, 20)}, PathTestSegment(0, 10, 0, 0), {{0, 1}, {1, 1}}},
        {"crossings merge at one t",
         {PathTestSegment(-5, 10, 5, 0), PathTestSegment(5, 10, -5, 0)},
         PathTestSegment(-10, 5, 10, 5),
         {{0, 1}, {0.5, 1}, {1, 1}}},
    };
    for (const BspCase& c : cases) {
        SCOPED_TRACE(c.name);
        PathBsp* bsp = PathBspCreate(0);
        Array<PathClipPoint> clip;
        PathBuildSegment copy;
        // These calls reuse the same list and copy, so a call has to replace the old points rather
        // than append to them, or the count below would be too high.
        for (const PathBuildSegment& e : c.earlier) PathBspClipSegment(bsp, e, &copy, &clip);
        PathBspClipSegment(bsp, c.segment, &copy, &clip);
        // A wrong count must stop the test here, since the loop indexes the expected points by the
        // position in the clip list.
        ASSERT_EQ(clip.Count(), c.expect.size());
        for (u32 i = 0; i < clip.Count(); ++i) {
            EXPECT_DOUBLE_EQ(clip[i].t, c.expect[i].t) << i;
            EXPECT_EQ(clip[i].vertex, c.expect[i].vertex) << i;
        }
        PathBspFree(bsp);
    }
}

// The first segment covers y 15 to 0 of the second, so the stored copy must end at y 15 and its dy
// must shrink with it: 15 - 20 = -5, not the -20 of the segment passed in.
TEST(PathBsp, CoveredTailIsTrimmedFromTheStoredCopy) {
    PathBsp* bsp = PathBspCreate(0);
    Array<PathClipPoint> clip;
    PathBuildSegment copy;
    PathBspClipSegment(bsp, PathTestSegment(0, 15, 0, 0), &copy, &clip);
    PathBspClipSegment(bsp, PathTestSegment(0, 20, 0, 0), &copy, &clip);
    EXPECT_EQ(copy.uy, 20);
    EXPECT_EQ(copy.ly, 15);
    EXPECT_EQ(copy.dy, -5);
    // Collinear with the root: it sits on both sides, trimmed.
    ASSERT_NE(bsp->root->front, nullptr);
    ASSERT_NE(bsp->root->back, nullptr);
    EXPECT_EQ(bsp->root->front->ly, 15);
    EXPECT_EQ(bsp->root->back->uy, 20);
    PathBspFree(bsp);
}

// A fully covered segment gives an empty list and must leave the tree as it was. Were it stored,
// it would hang on both sides of the root, as collinear segments do.
TEST(PathBsp, IdenticalSegmentIsNotAdded) {
    PathBsp* bsp = PathBspCreate(0);
    Array<PathClipPoint> clip;
    PathBuildSegment copy;
    PathBspClipSegment(bsp, PathTestSegment(0, 10, 0, 0), &copy, &clip);
    PathBspClipSegment(bsp, PathTestSegment(0, 10, 0, 0), &copy, &clip);
    EXPECT_EQ(clip.Count(), 0u);
    EXPECT_EQ(bsp->root->front, nullptr);
    EXPECT_EQ(bsp->root->back, nullptr);
    PathBspFree(bsp);
}

TEST(PathBsp, OnlyPiecesOutsideACoveredStretchCount) {
    PathBsp* bsp = PathBspCreate(0);
    Array<PathClipPoint> clip;
    PathBuildSegment copy;
    PathBspClipSegment(bsp, PathTestSegment(0, 7, 0, 4), &copy, &clip);
    PathBspClipSegment(bsp, PathTestSegment(0, 10, 0, 0), &copy, &clip);
    ASSERT_EQ(clip.Count(), 4u);
    EXPECT_FALSE(PathBspPieceCovered(bsp, clip[0].t, clip[1].t));
    EXPECT_TRUE(PathBspPieceCovered(bsp, clip[1].t, clip[2].t));
    EXPECT_FALSE(PathBspPieceCovered(bsp, clip[2].t, clip[3].t));
    PathBspFree(bsp);
}

// Ranges come out sorted and disjoint whatever the order of insertion. In the last case 0.15 to
// 0.55 bridges three ranges: its ends lie inside the first and third, so the result takes 0.1 from
// one and 0.6 from the other. Exact comparison works because a merge picks existing bounds and
// computes no new ones.
TEST(PathBsp, RangesMergeWhenTheyOverlapOrTouch) {
    struct Case {
        std::vector<IPath::RangeEntry> insert;
        std::vector<IPath::RangeEntry> expect;
    };
    const Case cases[] = {
        {{{0.5, 0.6}, {0.1, 0.2}}, {{0.1, 0.2}, {0.5, 0.6}}},
        {{{0.1, 0.3}, {0.2, 0.4}}, {{0.1, 0.4}}},
        {{{0.1, 0.2}, {0.2, 0.3}}, {{0.1, 0.3}}},
        {{{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}, {0.15, 0.55}}, {{0.1, 0.6}}},
    };
    for (const Case& c : cases) {
        Array<IPath::RangeEntry> ranges;
        for (const IPath::RangeEntry& r : c.insert) PathRangeInsert(&ranges, r.lo, r.hi);
        ASSERT_EQ(ranges.Count(), c.expect.size());
        for (u32 i = 0; i < ranges.Count(); ++i) {
            EXPECT_EQ(ranges[i].lo, c.expect[i].lo);
            EXPECT_EQ(ranges[i].hi, c.expect[i].hi);
        }
    }
}

}  // namespace

namespace {

// Clips every segment through a tree and through a grid: lists and stored copies must agree.
void ExpectGridMatchesTree(const std::vector<PathBuildSegment>& segments) {
    PathBsp* tree = PathBspCreate(0);
    PathBsp* grid = PathBspCreate(0);
    // The grid gets the whole segment list before the first clip, while the clipping still adds
    // the segments one by one.
    PathBspUseGrid(grid, segments.data(), u32(segments.size()));
    ASSERT_NE(grid->gridW, 0u);
    Array<PathClipPoint> a, b;
    PathBuildSegment ca{}, cb{};
    for (size_t i = 0; i < segments.size(); ++i) {
        PathBspClipSegment(tree, segments[i], &ca, &a);
        PathBspClipSegment(grid, segments[i], &cb, &b);
        ASSERT_EQ(a.Count(), b.Count()) << "segment " << i;
        for (u32 k = 0; k < a.Count(); ++k) {
            // Compared exactly, not within a tolerance: the grid may change how earlier segments
            // are found, but not the arithmetic of a cut.
            ASSERT_EQ(a[k].t, b[k].t) << "segment " << i << " point " << k;
            ASSERT_EQ(a[k].vertex, b[k].vertex) << "segment " << i << " point " << k;
        }
        // With an empty list nothing was kept, so there is no trimmed copy to compare.
        if (a.IsEmpty()) continue;
        ASSERT_EQ(ca.ux, cb.ux) << i;
        ASSERT_EQ(ca.uy, cb.uy) << i;
        ASSERT_EQ(ca.lx, cb.lx) << i;
        ASSERT_EQ(ca.ly, cb.ly) << i;
    }
    PathBspFree(tree);
    PathBspFree(grid);
}

TEST(PathBsp, GridSearchGivesTheTreesClips) {
    // Lattice points make shared ends, T-junctions, collinear overlaps and repeats common; the
    // wide lattice spreads segments over many cells, the fine one crowds them.
    struct Lattice {
        const char* name;
        int side;
        double step;
        u32 count;
    };
    // The tree keeps a copy of a segment in every leaf it reaches: long segments make it grow fast,
    // so they are few here.
    const Lattice lattices[] = {{"crowded", 6, 1, 200}, {"spread", 60, 1, 300}, {"fine", 40, 0.37, 300},
                                {"long", 200, 3.5, 100}};
    for (const Lattice& l : lattices) {
        SCOPED_TRACE(l.name);
        u32 seed = 12345;
        auto next = [&] {
            // A fixed seed and wrapping 32-bit arithmetic repeat the same segments on each run.
            // The shift by 8 drops the low bits, which have short periods in a generator of this
            // kind.
            seed = seed * 1664525u + 1013904223u;
            return int((seed >> 8) % u32(l.side + 1));
        };
        std::vector<PathBuildSegment> segments;
        while (segments.size() < l.count) {
            const int x0 = next(), y0 = next();
            // Mostly short segments, as outlines are, with a few across the area.
            const bool across = next() % 25 == 0;
            const int x1 = across ? next() : std::clamp(x0 + next() % 7 - 3, 0, l.side);
            const int y1 = across ? next() : std::clamp(y0 + next() % 7 - 3, 0, l.side);
            if (x0 == x1 && y0 == y1) continue;
            segments.push_back(PathTestSegment(x0 * l.step, y0 * l.step, x1 * l.step, y1 * l.step));
        }
        ExpectGridMatchesTree(segments);
    }
}

// The first list spans no width and the second no height, yet the helper still demands a grid with
// a nonzero width. The repeated segment in the second list also takes the path where the clip list
// is empty.
TEST(PathBsp, GridOfOneSegmentOrOnePoint) {
    ExpectGridMatchesTree({PathTestSegment(0, 10, 0, 0)});
    ExpectGridMatchesTree({PathTestSegment(5, 5, 6, 5), PathTestSegment(5, 5, 6, 5)});
}

}  // namespace
