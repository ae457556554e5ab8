// The terrain outline: classification of the triangle grid, marks, the flood, tracing, the
// simplification and the shuffle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Services/GridWalk.h"

namespace {

// The distance between neighbouring samples in world units, and so the side of a grid cell.
constexpr float CELL = 96.0f;

// A height field of w x h samples whose north-west sample stands at (minX, maxY).
struct Field {
    u32 w, h;
    float minX = 0, maxY;
    std::vector<float> z;
    // maxY is chosen so that the last row of samples lies at y = 0: 8 rows put the first one at 7
    // x 96 = 672.
    Field(u32 w_, u32 h_, float fill = 0)
        : w(w_), h(h_), maxY(CELL * float(h_ - 1)), z(size_t(w_) * h_, fill) {}
    // Row-major, with row 0 in the north, so y falls as r grows.
    float& At(u32 r, u32 c) { return z[size_t(r) * w + c]; }
    // The world point of the centre of grid cell (i, j): cell (i, j) has sample (j - 1, i - 1) as its
    // north-west corner.
    std::pair<float, float> CellCentre(u32 i, u32 j) const {
        // With 8 x 8 samples, cell (4, 4) has its centre at (96 x 3.5, 672 - 96 x 3.5) = (336,
        // 336).
        return {minX + CELL * (float(i) - 0.5f), maxY - CELL * (float(j) - 0.5f)};
    }
};

// Seeds and portals are flat lists of x, y pairs, which is why the helpers pass half their size as
// the point count. Two portal points in a row make one edge, so a portal takes four floats.
struct Inputs {
    u32 level = 0;
    u32 flags = 0;
    std::vector<float> seeds;
    std::vector<float> portals;
};

// Returns the classified triangles. With flood left false the grid shows the classification and
// marks alone, before any seed has spread.
std::vector<PathFloodTri> Grid(const Field& f, const Inputs& in, bool flood = false) {
    const u32 counts[2] = {f.w, f.h};
    const float corner[2] = {f.minX, f.maxY};
    Array<PathFloodTri> grid;
    EXPECT_TRUE(PathFloodGrid(in.level, counts, f.z.data(), corner, in.flags, u32(in.seeds.size() / 2),
                              in.seeds.data(), u32(in.portals.size() / 2), in.portals.data(), flood, &grid));
    return std::vector<PathFloodTri>(grid.begin(), grid.end());
}

// Runs the whole outline. Without ok a failure fails the test; a caller that passes ok judges the
// result itself.
std::vector<PathBuildSegment> Outline(const Field& f, const Inputs& in, bool* ok = nullptr) {
    const u32 counts[2] = {f.w, f.h};
    const float corner[2] = {f.minX, f.maxY};
    Array<PathBuildSegment> out;
    const bool r = PathFloodOutline(in.level, counts, f.z.data(), corner, in.flags, u32(in.seeds.size() / 2),
                                    in.seeds.data(), u32(in.portals.size() / 2), in.portals.data(), &out);
    if (ok)
        *ok = r;
    else
        EXPECT_TRUE(r);
    return std::vector<PathBuildSegment>(out.begin(), out.end());
}

const PathFloodTri& Tri(const std::vector<PathFloodTri>& g, const Field& f, u32 i, u32 j, u32 odd) {
    // The grid has a ring of one cell around the field, hence w + 2 columns, and two triangles per
    // cell. For w = 8, cell (3, 3) with odd = 1 is at 3 x 20 + 6 + 1 = 67.
    return g[size_t(j) * 2 * (f.w + 2) + 2 * i + odd];
}

std::string Narrow(const std::u16string& s) {
    // Cuts each code unit to a char, which is enough to print plain ASCII log text in a failure
    // message.
    return std::string(s.begin(), s.end());
}

using Key = std::tuple<double, double, double, double>;
// Compares segments by their end points alone.
Key KeyOf(const PathBuildSegment& s) {
    return {s.ux, s.uy, s.lx, s.ly};
}

std::multiset<Key> Keys(const std::vector<PathBuildSegment>& v) {
    // A multiset, because the outline comes out shuffled and a loop may be traced more than once:
    // order must not matter, but repeats must count.
    std::multiset<Key> k;
    for (const PathBuildSegment& s : v) k.insert(KeyOf(s));
    return k;
}

// Connected groups of segments sharing end points.
u32 LoopCount(const std::vector<PathBuildSegment>& v) {
    // Union-find over end points. Points join only when both coordinates are exactly equal, so a
    // tiny gap between two segments would show up as an extra group.
    std::map<std::pair<double, double>, u32> id;
    std::vector<u32> parent;
    const auto node = [&](double x, double y) {
        // A new point gets the next number and starts as its own parent.
        auto [it, added] = id.try_emplace({x, y}, u32(parent.size()));
        if (added) parent.push_back(it->second);
        return it->second;
    };
    const auto root = [&](u32 n) {
        while (parent[n] != n) n = parent[n] = parent[parent[n]];
        return n;
    };
    // node may grow the parent vector. The right side of an assignment is evaluated first since
    // C++17, so the element on the left is looked up after both end points have been added.
    for (const PathBuildSegment& s : v) parent[root(node(s.ux, s.uy))] = root(node(s.lx, s.ly));
    std::set<u32> roots;
    for (u32 n = 0; n < parent.size(); ++n) roots.insert(root(n));
    return u32(roots.size());
}

}  // namespace

TEST(PathFlood, LevelGroundIsOpenInsideASealedBorderAndGivesOneLoopAlongIt) {
    Field f(8, 8);
    const std::vector<PathFloodTri> g = Grid(f, {});
    const u32 C = f.w + 2, R = f.h + 2;
    for (u32 j = 0; j < R; ++j)
        for (u32 i = 0; i < C; ++i)
            for (u32 odd = 0; odd < 2; ++odd) {
                const PathFloodTri& t = Tri(g, f, i, j, odd);
                const bool border = i == 0 || j == 0 || i == C - 1 || j == R - 1;
                // The border ring carries a quarter turn as its angle, the level ground inside it
                // zero.
                EXPECT_EQ(border ? 1.5707964f : 0.0f, t.angle) << i << "," << j;
                EXPECT_EQ(border ? 0x01u : 0u, t.flags) << i << "," << j;
            }

    const auto [sx, sy] = f.CellCentre(4, 4);
    const std::vector<PathBuildSegment> out = Outline(f, {0, 0, {sx, sy}, {}});
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(1u, LoopCount(out));
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    std::map<std::pair<double, double>, int> degree;
    for (const PathBuildSegment& s : out) {
        EXPECT_EQ(0, s.plane);
        EXPECT_EQ(PATH_PORTAL_NONE, s.portal);
        // The u end is the upper one; on a level segment it is the one further right.
        EXPECT_TRUE(s.uy > s.ly || (s.uy == s.ly && s.ux > s.lx));
        EXPECT_EQ(s.lx - s.ux, s.dx);
        EXPECT_EQ(s.ly - s.uy, s.dy);
        for (auto [x, y] : {std::pair{s.ux, s.uy}, std::pair{s.lx, s.ly}}) {
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            ++degree[{x, y}];
        }
    }
    // The inside of the border ring: the height field's own rectangle.
    EXPECT_EQ(0.0, x0);
    // Inner cells run from 1 to 8, and cell 8 ends at 8 x 96 = 768, one cell past the last sample
    // at 672. To the south the loop likewise reaches 672 - 768 = -96.
    EXPECT_EQ(CELL * 8, x1);
    EXPECT_EQ(f.maxY - CELL * 8, y0);
    EXPECT_EQ(f.maxY, y1);
    // Every end point is shared by exactly two segment ends, so the loop is closed and does not
    // branch.
    for (const auto& [p, n] : degree) EXPECT_EQ(2, n) << p.first << "," << p.second;
}

TEST(PathFlood, ClassificationFollowsSlopeDepthAndWater) {
    struct Case {
        u32 level, water;
        // Heights count downwards: a positive value is a depth. A base of -1000 keeps the sloped
        // cases well clear of the depth rule, since even a rise of 110 over 7 columns only reaches
        // -230.
        float rise, base;  // height = base + rise x sample column
        u32 flags;
    };
    // The slope is atan(rise / 96). A rise of 80 gives 39.8 degrees, blocked at level 0 but open
    // at level 2, where 90 (43.2 degrees) is steep and 110 (48.9 degrees) is blocked.
    const Case cases[] = {
        {0, 0, 60, -1000, PATH_FLOOD_STEEP},    // 32 degrees
        {0, 0, 80, -1000, PATH_FLOOD_BLOCKED},  // 40 degrees
        {2, 0, 80, -1000, 0},
        {2, 0, 90, -1000, PATH_FLOOD_STEEP},  // 43 degrees
        {2, 0, 110, -1000, PATH_FLOOD_BLOCKED},
        {0, 1, 110, 0, 0},                  // water: a first corner at or above 0 is open, however steep
        {0, 0, 0, 50, PATH_FLOOD_BLOCKED},  // every corner deeper than 40
        {0, 1, 0, 50, 0},
        {0, 1, 0, -50, 0},
        {0, 0, 0, 40, 0},                         // 40 itself is not deeper than 40
        {0, 1, 110, -10000, PATH_FLOOD_BLOCKED},  // below 0 the water flag does not help
    };
    for (const Case& c : cases) {
        Field f(8, 8);
        for (u32 r = 0; r < f.h; ++r)
            for (u32 col = 0; col < f.w; ++col) f.At(r, col) = c.base + c.rise * float(col);
        const std::vector<PathFloodTri> g = Grid(f, {c.level, c.water, {}, {}});
        const float angle = std::atan(c.rise / CELL);
        // The height depends on the column alone, so both triangles of the cell lie in one plane
        // and must agree in angle and flags.
        for (u32 odd = 0; odd < 2; ++odd) {
            const PathFloodTri& t = Tri(g, f, 3, 3, odd);
            EXPECT_EQ(c.flags, t.flags) << c.level << " " << c.water << " " << c.rise << " " << c.base;
            EXPECT_NEAR(angle, t.angle, 0.01f) << c.rise;
        }
    }
}

TEST(PathFlood, TheLastColumnAndRowCopyTheirNeighbours) {
    Field f(6, 5);
    // Quadratic in both directions, so that neighbouring cells differ in slope. The largest height
    // is 80 + 175 - 500 = -245, which keeps depth out of the result.
    for (u32 r = 0; r < f.h; ++r)
        for (u32 c = 0; c < f.w; ++c) f.At(r, c) = float(r * r * 5 + c * c * 7) - 500.0f;
    const std::vector<PathFloodTri> g = Grid(f, {});
    const u32 C = f.w + 2, R = f.h + 2;
    for (u32 j = 1; j <= R - 2; ++j)
        for (u32 odd = 0; odd < 2; ++odd) {
            // The last inner row has no samples to its south and takes its angles from the row
            // above. In the corner cell both copies apply, so its source lies one column and one
            // row back.
            const u32 from = j == R - 2 ? R - 3 : j;
            EXPECT_EQ(Tri(g, f, C - 3, from, odd).angle, Tri(g, f, C - 2, j, odd).angle) << j;
        }
    for (u32 i = 1; i <= C - 2; ++i)
        for (u32 odd = 0; odd < 2; ++odd) {
            EXPECT_EQ(Tri(g, f, i, R - 3, odd).angle, Tri(g, f, i, R - 2, odd).angle) << i;
            EXPECT_EQ(Tri(g, f, i, R - 3, odd).flags, Tri(g, f, i, R - 2, odd).flags) << i;
        }
    // Not every cell alike, or the copies would prove nothing.
    EXPECT_NE(Tri(g, f, 2, 2, 0).angle, Tri(g, f, 3, 2, 0).angle);
}

TEST(PathFlood, SteepGroundIsEnteredOnlyInGentleSteps) {
    // Cell slopes by grid column (degrees); the seed stands on the flat west part.
    struct Case {
        std::vector<float> slopes;  // cells 6 onwards
        bool reachesEast;
    };
    // In the first case the slope climbs 20, 31.5, 33, 34 degrees, and the flood follows it. In
    // the second it jumps from flat ground straight to 33 degrees, and the flood must stop
    // although the slopes beyond are no steeper.
    const Case cases[] = {
        {{20, 31.5f, 33, 34, 34, 34, 34, 34, 34, 34, 34}, true},
        {{33, 34, 34, 34, 34, 34, 34, 34, 34, 34, 34}, false},
    };
    for (const Case& c : cases) {
        Field f(16, 6);
        for (u32 r = 0; r < f.h; ++r) {
            float z = -10000;  // below the depth that blocks
            f.At(r, 0) = z;
            for (u32 col = 1; col < f.w; ++col) {
                const u32 cell = col;  // the cell between samples col - 1 and col
                const float deg = cell >= 6 ? c.slopes[cell - 6] : 0.0f;
                // Adds up the slope of each cell to get sample heights: a 20 degree cell raises
                // the value by 96 x 0.364, about 35. The whole ramp adds less than 700, so z stays
                // far below 0.
                z += CELL * std::tan(deg * 3.14159265f / 180.0f);
                f.At(r, col) = z;
            }
        }
        const auto [sx, sy] = f.CellCentre(2, 3);
        const std::vector<PathFloodTri> g = Grid(f, {0, 0, {sx, sy}, {}}, true);
        for (u32 i = 1; i <= 5; ++i) EXPECT_TRUE(Tri(g, f, i, 3, 0).flags & PATH_FLOOD_FILLED) << i;
        // Cell 8 is steep in both cases, so whether it gets filled depends on how the flood
        // arrives there, not on its class.
        EXPECT_TRUE(Tri(g, f, 8, 3, 1).flags & PATH_FLOOD_STEEP);
        for (u32 i = 8; i <= 14; ++i)
            EXPECT_EQ(c.reachesEast, (Tri(g, f, i, 3, 1).flags & PATH_FLOOD_FILLED) != 0) << i;
    }
}

TEST(PathFlood, BlockedAndOutsideSeedsFloodNothingButEarlierLoopsAreTracedAgain) {
    Field f(8, 8);
    const auto [sx, sy] = f.CellCentre(4, 4);
    const std::vector<PathBuildSegment> once = Outline(f, {0, 0, {sx, sy}, {}});
    ASSERT_FALSE(once.empty());
    // Half a cell west of the first sample is the centre of grid column 0, which is inside the
    // grid but sealed.
    const float onBorder[2] = {f.minX - 48, sy};  // grid column 0: sealed
    const float outside[2] = {f.minX - 500, sy};
    for (const float* second : {onBorder, outside}) {
        LogCapture log;
        // The first seed floods as before; the second adds nothing, yet a tracing pass runs for it
        // too and finds the same filled region again.
        const std::vector<PathBuildSegment> twice = Outline(f, {0, 0, {sx, sy, second[0], second[1]}, {}});
        std::multiset<Key> expect = Keys(once);
        for (const PathBuildSegment& s : once) expect.insert(KeyOf(s));
        EXPECT_EQ(expect, Keys(twice));
        const bool logged = log.All().find(u"1 Terrain outline: seed") != std::u16string::npos;
        // Only the seed off the grid is reported; the one on the sealed border is passed over
        // silently.
        EXPECT_EQ(second == outside, logged) << Narrow(log.All());
    }
}

TEST(PathFlood, TwoSeedsInSeparateRegionsGiveTheFirstRegionsLoopsTwice) {
    Field f(16, 8);
    // Samples 7 to 9 lie at depth 100. Cells 8 and 9 have all corners deeper than 40, and cells 7
    // and 10 drop 100 over 96 units, about 46 degrees, so both kinds of blocking close the gap.
    for (u32 r = 0; r < f.h; ++r)
        for (u32 c = 7; c <= 9; ++c) f.At(r, c) = 100;  // a deep trench splits the field
    const auto [ax, ay] = f.CellCentre(3, 4);
    const auto [bx, by] = f.CellCentre(13, 4);
    const std::vector<PathBuildSegment> a = Outline(f, {0, 0, {ax, ay}, {}});
    const std::vector<PathBuildSegment> b = Outline(f, {0, 0, {bx, by}, {}});
    const std::vector<PathBuildSegment> both = Outline(f, {0, 0, {ax, ay, bx, by}, {}});
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // After the first seed only region a is filled and traced. After the second both regions are,
    // so a appears twice and b once.
    std::multiset<Key> expect = Keys(a);
    for (const PathBuildSegment& s : a) expect.insert(KeyOf(s));
    for (const PathBuildSegment& s : b) expect.insert(KeyOf(s));
    EXPECT_EQ(expect, Keys(both));
    EXPECT_EQ(2 * a.size() + b.size(), both.size());
}

TEST(PathFlood, PortalAndSeedCellsAreOpenOnACliffAndMarkTheirSurroundings) {
    Field f(12, 12);
    // 200 over 96 units is about 64 degrees, so without the marks no cell would be open.
    for (u32 r = 0; r < f.h; ++r)
        for (u32 c = 0; c < f.w; ++c) f.At(r, c) = 200.0f * float(c);  // a cliff everywhere
    // A portal edge along the row of cell centres j = 3 from cell 3 to cell 5; a seed in cell (9, 9).
    const auto [px, py] = f.CellCentre(3, 3);
    const auto [qx, qy] = f.CellCentre(5, 3);
    const auto [sx, sy] = f.CellCentre(9, 9);
    // No flood is run, so the flags compared below come from classification and marks only.
    const std::vector<PathFloodTri> g = Grid(f, {0, 0, {sx, sy}, {px, py, qx, qy}});
    struct Expect {
        u32 i, j, flags;
    };
    // The reach is two cells along both axes: (7, 3) is two from the edge's end at (5, 3) and
    // marked, (8, 3) is three away and not. Diagonals count the same, as (1, 1) and (11, 11) show.
    // Marked surroundings keep 0x01; only the cells on the edge and under the seed lose it.
    const Expect cells[] = {
        {3, 3, 0x30}, {4, 3, 0x30},   {5, 3, 0x30},                // on the portal edge
        {7, 3, 0x21}, {3, 5, 0x21},   {1, 1, 0x21},                // within two cells
        {8, 3, 0x01}, {3, 6, 0x01},                                // beyond
        {9, 9, 0x30}, {11, 11, 0x21}, {6, 9, 0x01}, {0, 3, 0x01},  // the border is sealed after the marks
    };
    for (const Expect& e : cells)
        for (u32 odd = 0; odd < 2; ++odd)
            EXPECT_EQ(e.flags, Tri(g, f, e.i, e.j, odd).flags) << e.i << "," << e.j;
    // The open cells' angles stay those of the cliff.
    EXPECT_NEAR(std::atan(200.0f / CELL), Tri(g, f, 4, 3, 0).angle, 0.01f);
}

TEST(PathFlood, ChordsAcrossAProtectedCellNearThePointsAreRejected) {
    // A loop on a 10 x 10 grid of 96-unit cells (rows count down from y = 960), the filled side on
    // its right: its south side has a slight dent outwards that a chord would skip.
    const PartitionRect rect{0, 0, 960, 960};
    // The last point repeats the first to close the loop. Only the dent's point carries the flags
    // under test.
    const auto loop = [](u32 nearFlags) {
        return std::vector<PathOutlinePoint>{{144, 144, 0}, {144, 864, 0}, {864, 864, 0},
                                             {864, 144, 0}, {576, 144, 0}, {480, 120, nearFlags},
                                             {384, 144, 0}, {144, 144, 0}};
    };
    struct Case {
        u32 nearFlags;
        bool protect;
        u32 kept;
    };
    // Five points are the four corners and the repeated first one, so the dent is gone; eight
    // means nothing was dropped. Rejecting the chord takes both conditions together: the point
    // flagged as near and the crossed cell protected.
    const Case cases[] = {
        {0, false, 5}, {PATH_FLOOD_NEAR, false, 5}, {0, true, 5}, {PATH_FLOOD_NEAR, true, 8}};
    for (const Case& c : cases) {
        // Ten cells per row with two triangles each make 20 entries a row. Row 8 covers y from 192
        // down to 96 and column 5 covers x from 480 to 576, so the chord at y = 144 passes through
        // the cell flagged below, and both its triangles are marked.
        std::vector<PathFloodTri> grid(10 * 10 * 2, PathFloodTri{0, 0});
        if (c.protect) {
            // The cell (5, 8) that the chord over the dent crosses.
            grid[8 * 20 + 2 * 5].flags = grid[8 * 20 + 2 * 5 + 1].flags =
                PATH_FLOOD_PROTECTED | PATH_FLOOD_NEAR;
        }
        GridWalk walk;
        GridWalkConstruct(&walk, rect, 10, 10);
        std::vector<PathOutlinePoint> p = loop(c.nearFlags);
        // Simplifies the points in place and returns how many remain at the front of the array.
        const u32 kept = PathFloodSimplify(p.data(), u32(p.size()), &walk, grid.data(), 10);
        EXPECT_EQ(c.kept, kept) << c.nearFlags << " " << c.protect;
        if (kept == 8) {
            // With all points kept, the dent still stands at its old index.
            EXPECT_EQ(480.0f, p[5].x);
            EXPECT_EQ(120.0f, p[5].y);
        }
    }
}

TEST(PathFlood, SmallLoopsCollapse) {
    GridWalk walk;
    GridWalkConstruct(&walk, {0, 0, 960, 960}, 10, 10);
    std::vector<PathFloodTri> grid(200, PathFloodTri{0, 0});
    // One open triangle: the chord from its first point back to itself is accepted.
    std::vector<PathOutlinePoint> tri = {{192, 480, 0}, {288, 480, 0}, {192, 384, 0}, {192, 480, 0}};
    // A result of 0 means that the loop is dropped altogether.
    EXPECT_EQ(0u, PathFloodSimplify(tri.data(), u32(tri.size()), &walk, grid.data(), 10));
    std::vector<PathOutlinePoint> two = {{0, 0, 0}, {96, 0, 0}};
    EXPECT_EQ(0u, PathFloodSimplify(two.data(), 2, &walk, grid.data(), 10));
    // A square cell comes back along its first side: it collapses instead of leaving two equal
    // points in a row.
    std::vector<PathOutlinePoint> square = {
        {96, 96, 0}, {96, 192, 0}, {192, 192, 0}, {192, 96, 0}, {96, 96, 0}};
    EXPECT_EQ(0u, PathFloodSimplify(square.data(), u32(square.size()), &walk, grid.data(), 10));
}

TEST(PathFlood, TheShuffleDependsOnlyOnTheCount) {
    const auto shuffled = [](u32 n) {
        Array<PathBuildSegment> a;
        // Each segment carries its original index in ux, so the order after the shuffle can be
        // read back.
        for (u32 i = 0; i < n; ++i) a.Push(PathBuildSegment{double(i), 0, 0, 0, 0, 0, 0, 0});
        PathFloodShuffle(&a);
        std::vector<u32> order;
        for (const PathBuildSegment& s : a) order.push_back(u32(s.ux));
        return order;
    };
    const std::vector<u32> ten = shuffled(10);
    EXPECT_EQ(ten, shuffled(10));
    std::vector<u32> sorted = ten;
    std::sort(sorted.begin(), sorted.end());
    // The sorted result must be 0 to 9 again: nothing lost and nothing doubled.
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(i, sorted[i]);
    EXPECT_NE(sorted, ten);
    std::vector<u32> eleven = shuffled(11);
    // Takes the extra element 10 out of the order for eleven. Were the count not part of the
    // shuffle, the other ten could stand in the same order as before; the check below demands that
    // they do not.
    eleven.erase(std::remove(eleven.begin(), eleven.end(), 10u), eleven.end());
    EXPECT_NE(ten, eleven);
    EXPECT_TRUE(shuffled(0).empty());
    EXPECT_EQ(std::vector<u32>{0}, shuffled(1));
}

TEST(PathFlood, TheSameTerrainGivesTheSameSegmentsInTheSameOrder) {
    Field f(24, 20);
    // Heights stay within 30 either way, so no corner is deeper than 40, and the waves are gentle
    // enough to leave an uneven but open field.
    for (u32 r = 0; r < f.h; ++r)
        for (u32 c = 0; c < f.w; ++c)
            f.At(r, c) = 30.0f * std::sin(float(r) * 0.7f) * std::cos(float(c) * 0.4f);
    const auto [sx, sy] = f.CellCentre(10, 10);
    const Inputs in{0, 0, {sx, sy}, {f.minX + 500, f.maxY - 300, f.minX + 700, f.maxY - 900}};
    const std::vector<PathBuildSegment> a = Outline(f, in);
    const std::vector<PathBuildSegment> b = Outline(f, in);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    // Compared index by index, unlike the multiset checks above, because here the order is part of
    // what must repeat.
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(KeyOf(a[i]), KeyOf(b[i])) << i;
}

TEST(PathFlood, BadGridsAndPointsAreRefusedOrSkipped) {
    Field f(8, 8);
    const auto [sx, sy] = f.CellCentre(4, 4);
    struct Case {
        u32 w, h;
        float minX, maxY;
        std::vector<float> seeds, portals;
        bool ok;
    };
    const float nan = std::nanf("");
    // Bad counts, an odd number of portal points and a corner that is not a number or lies too far
    // out refuse the whole call. Bad single points are merely skipped, and a field of one sample
    // is still accepted.
    const Case cases[] = {
        {8, 8, 0, f.maxY, {sx, sy}, {1, 2, 3, 4, 5, 6}, false},  // an odd portal point count
        {0, 8, 0, f.maxY, {sx, sy}, {}, false},
        {8, 0, 0, f.maxY, {sx, sy}, {}, false},
        {8, 8, nan, f.maxY, {sx, sy}, {}, false},
        {8, 8, 0, 3.0e6f, {sx, sy}, {}, false},
        {8, 8, 0, f.maxY, {nan, sy, 1e30f, -1e30f}, {nan, 0, 5, 5}, true},  // skipped points
        {1, 1, 0, 0, {0, 0}, {}, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // A count of 0 still gets one sample, so the height pointer handed over is valid and the
        // refusal can only come from the count.
        Field g(std::max(c.w, 1u), std::max(c.h, 1u));
        const u32 counts[2] = {c.w, c.h};
        const float corner[2] = {c.minX, c.maxY};
        Array<PathBuildSegment> out;
        // A segment placed in the output beforehand shows that a refused call leaves the array as
        // it was.
        out.Push(PathBuildSegment{1, 2, 3, 4, 2, 2, 0, PATH_PORTAL_NONE});
        const bool ok = PathFloodOutline(0, counts, g.z.data(), corner, 0, u32(c.seeds.size() / 2),
                                         c.seeds.data(), u32(c.portals.size() / 2), c.portals.data(), &out);
        EXPECT_EQ(c.ok, ok) << c.w << " " << c.h << Narrow(log.All());
        if (!ok) {
            ASSERT_EQ(1u, out.Count());
            EXPECT_EQ(1.0, out[0].ux);
            EXPECT_NE(std::u16string::npos, log.All().find(u"2 Failure: terrain outline"));
        }
    }
}
