// The grid walk: entry from outside, the y-first rule at corners, rows counted from the top, the
// window, bounded walks on any input, and agreement with a plain voxel traversal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "Engine/Services/GridWalk.h"

namespace {

using Cells = std::vector<std::pair<u32, u32>>;

Cells Walk(GridWalk* w, u32 began, u32 limit = 1000) {
    Cells cells;
    if (!began) return cells;
    cells.push_back({w->column, w->row});
    while (cells.size() < limit && GridWalkStep(w)) cells.push_back({w->column, w->row});
    return cells;
}

Cells Segment(GridWalk* w, float x0, float y0, float x1, float y1) {
    const float from[2] = {x0, y0}, to[2] = {x1, y1};
    return Walk(w, GridWalkBegin(w, from, to));
}

// Four columns of 100 over (0, 0)-(400, 100).
class GridWalkRowTest : public testing::Test {
protected:
    void SetUp() override { GridWalkConstruct(&m_w, {0, 0, 400, 100}, 4, 1); }
    GridWalk m_w;
};

TEST_F(GridWalkRowTest, EntersFromOutsideAndLeavesAtTheFarEnd) {
    EXPECT_EQ(Segment(&m_w, -10, 50, 1000, 50), (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_FLOAT_EQ(m_w.point[0], 400);
    // A length that ends inside column 1 ends there.
    EXPECT_EQ(Segment(&m_w, -10, 50, 150, 50), (Cells{{0, 0}, {1, 0}}));
    // Too short to reach the grid, or pointing away: no first cell.
    EXPECT_EQ(Segment(&m_w, -10, 50, -5, 50), Cells{});
    EXPECT_EQ(Segment(&m_w, -10, 50, -20, 50), Cells{});
    // Walking left from inside.
    EXPECT_EQ(Segment(&m_w, 350, 50, -50, 50), (Cells{{3, 0}, {2, 0}, {1, 0}, {0, 0}}));
    const float from[2] = {250, 50}, to[2] = {-50, 50};
    ASSERT_EQ(GridWalkBegin(&m_w, from, to), 1u);
    ASSERT_EQ(GridWalkStep(&m_w), 1u);
    const PartitionRect r = GridWalkGetCellRect(&m_w);
    EXPECT_EQ(r.minX, 100);
    EXPECT_EQ(r.maxX, 200);
    EXPECT_EQ(r.minY, 0);
    EXPECT_EQ(r.maxY, 100);
    // A zero direction inside the grid has its cell and goes nowhere.
    EXPECT_EQ(Segment(&m_w, 250, 50, 250, 50), (Cells{{2, 0}}));
    EXPECT_EQ(Segment(&m_w, 500, 50, 500, 50), Cells{});
}

// Three by three cells of 100 over (0, 0)-(300, 300); row 0 is the top.
class GridWalkSquareTest : public testing::Test {
protected:
    void SetUp() override { GridWalkConstruct(&m_w, {0, 0, 300, 300}, 3, 3); }
    GridWalk m_w;
};

TEST_F(GridWalkSquareTest, RowsCountDownAndCornersStepInYFirst) {
    // Up means row - 1.
    EXPECT_EQ(Segment(&m_w, 150, 50, 150, 290), (Cells{{1, 2}, {1, 1}, {1, 0}}));
    // Through the corner (200, 200): first up, then across to the diagonal cell.
    EXPECT_EQ(Segment(&m_w, 150, 150, 250, 250), (Cells{{1, 1}, {1, 0}, {2, 0}}));
    // Down-left through (100, 100): first down, then left.
    EXPECT_EQ(Segment(&m_w, 150, 150, 50, 50), (Cells{{1, 1}, {1, 2}, {0, 2}}));
    // Along the row boundary y = 200 the start's floor puts the walk in row 1, the row below, and
    // it only steps in x.
    EXPECT_EQ(Segment(&m_w, 50, 200, 290, 200), (Cells{{0, 1}, {1, 1}, {2, 1}}));
    // A point on the far edge clamps into the last cell.
    EXPECT_EQ(Segment(&m_w, 300, 150, 250, 150), (Cells{{2, 1}}));
}

TEST_F(GridWalkSquareTest, WindowedWalks) {
    const float from[2] = {50, 150}, right[2] = {1, 0}, left[2] = {-1, 0};
    // The window covers columns 0 and 1 of row 1: the unbounded walk stops at its edge.
    const PartitionRect window = {10, 110, 190, 190};
    EXPECT_EQ(Walk(&m_w, GridWalkBeginWindow(&m_w, from, right, window)), (Cells{{0, 1}, {1, 1}}));
    EXPECT_EQ(m_w.windowX0, 0u);
    EXPECT_EQ(m_w.windowX1, 2u);
    EXPECT_EQ(m_w.windowY0, 1u);
    EXPECT_EQ(m_w.windowY1, 2u);
    // A first cell outside the window: no walk.
    const float outside[2] = {250, 150};
    EXPECT_EQ(Walk(&m_w, GridWalkBeginWindow(&m_w, outside, left, window)), Cells{});
    // From outside the grid, the unbounded walk enters it.
    const float far[2] = {-1000, 150};
    EXPECT_EQ(Walk(&m_w, GridWalkBeginWindow(&m_w, far, right, {-1e9f, -1e9f, 1e9f, 1e9f})),
              (Cells{{0, 1}, {1, 1}, {2, 1}}));
}

// Non-finite input gives no first cell; whatever the input, a walk ends within columns + rows + 2
// steps.
TEST_F(GridWalkSquareTest, AnyInputEndsOrIsRefused) {
    const float inf = INFINITY, nan = NAN;
    const float points[][2] = {{nan, 50}, {50, nan}, {inf, 50}, {-inf, 50}, {50, -inf}};
    const float dirs[][2] = {{nan, 0}, {inf, 0}, {1, inf}, {-inf, -inf}};
    const float good[2] = {50, 50}, unit[2] = {1, 0};
    for (const auto& p : points) {
        EXPECT_EQ(GridWalkBeginDir(&m_w, p, unit, 100), 0u);
        EXPECT_EQ(GridWalkBeginWindow(&m_w, p, unit, {0, 0, 300, 300}), 0u);
        EXPECT_EQ(GridWalkBegin(&m_w, p, good), 0u);
        EXPECT_EQ(GridWalkBegin(&m_w, good, p), 0u);
    }
    for (const auto& d : dirs) {
        EXPECT_EQ(GridWalkBeginDir(&m_w, good, d, 100), 0u);
        EXPECT_EQ(GridWalkBeginWindow(&m_w, good, d, {0, 0, 300, 300}), 0u);
    }
    EXPECT_EQ(GridWalkBeginDir(&m_w, good, unit, nan), 0u);
    EXPECT_EQ(GridWalkBeginDir(&m_w, good, unit, inf), 0u);
    EXPECT_EQ(GridWalkBeginWindow(&m_w, good, unit, {nan, 0, 300, 300}), 0u);
    // A window of infinities is the whole grid; a direction that is not a unit still ends.
    const float skew[2] = {3, 0.5f};
    EXPECT_LE(Walk(&m_w, GridWalkBeginWindow(&m_w, good, skew, {-inf, -inf, inf, inf})).size(), 3u + 3u + 2u);
    const float tiny[2] = {1e-30f, -1e-30f};
    EXPECT_LE(Walk(&m_w, GridWalkBeginWindow(&m_w, good, tiny, {-inf, -inf, inf, inf})).size(), 3u + 3u + 2u);
    const float huge[2] = {-3e38f, 3e38f};
    EXPECT_LE(Walk(&m_w, GridWalkBeginDir(&m_w, good, huge, 1e38f)).size(), 3u + 3u + 2u);
}

// The cells of a segment as a plain voxel traversal finds them, in double precision. Rows count
// down from the top. Returns false when the segment passes too near a corner or ends too near an
// edge for the two to be compared.
bool Voxels(double minX, double maxY, double w, double h, u32 cols, u32 rows, double x0, double y0, double x1,
            double y1, Cells* out) {
    const double eps = 1e-3;
    out->clear();
    const double dx = x1 - x0, dy = y1 - y0;
    // Enter the grid: clip the segment to the rectangle (parametric).
    double t0 = 0, t1 = 1;
    const double maxX = minX + w * cols, minY = maxY - h * rows;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - minX, maxX - x0, y0 - minY, maxY - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return true;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
    }
    if (t0 > t1) return true;
    const double sx = x0 + t0 * dx, sy = y0 + t0 * dy;
    long col = std::clamp<long>(long(std::floor((sx - minX) / w)), 0, long(cols) - 1);
    long row = std::clamp<long>(long(std::floor((maxY - sy) / h)), 0, long(rows) - 1);
    out->push_back({u32(col), u32(row)});
    for (;;) {
        // Distances (in t) to the next vertical and horizontal lines.
        double tx = INFINITY, ty = INFINITY;
        if (dx > 0) tx = (minX + (col + 1) * w - x0) / dx;
        if (dx < 0) tx = (minX + col * w - x0) / dx;
        if (dy > 0) ty = (maxY - row * h - y0) / dy;
        if (dy < 0) ty = (maxY - (row + 1) * h - y0) / dy;
        const double t = std::min(tx, ty);
        if (t > 1) {
            // Ends inside this cell: not too near the side it was heading for.
            if (std::min(tx, ty) < 1 + eps / std::hypot(dx, dy)) return false;
            return true;
        }
        if (std::fabs(tx - ty) * std::hypot(dx, dy) < eps) return false;
        if (ty <= tx)
            row += dy > 0 ? -1 : 1;
        else
            col += dx > 0 ? 1 : -1;
        if (col < 0 || row < 0 || col >= long(cols) || row >= long(rows)) return true;
        out->push_back({u32(col), u32(row)});
    }
}

TEST(GridWalkRandomTest, AgreesWithAVoxelTraversal) {
    GridWalk w;
    const u32 cols = 13, rows = 9;
    const float minX = -500, maxY = 800, cw = 96, ch = 72;
    GridWalkConstruct(&w, {minX, maxY - ch * rows, minX + cw * cols, maxY}, cols, rows);
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> xs(minX - 300, minX + cw * cols + 300), ys(maxY - ch * rows - 300, maxY + 300);
    u32 compared = 0, nonEmpty = 0;
    for (int i = 0; i < 100000; ++i) {
        const float x0 = xs(rng), y0 = ys(rng), x1 = xs(rng), y1 = ys(rng);
        Cells want;
        if (!Voxels(minX, maxY, cw, ch, cols, rows, x0, y0, x1, y1, &want)) continue;
        const Cells got = Segment(&w, x0, y0, x1, y1);
        ASSERT_EQ(got, want) << "segment " << i << ": (" << x0 << ", " << y0 << ") - (" << x1 << ", " << y1 << ")";
        ++compared;
        nonEmpty += !want.empty();
    }
    EXPECT_GT(compared, 95000u);
    EXPECT_GT(nonEmpty, 30000u);
}

}  // namespace
