/*
 * Builds obstacle grids from circles and asks them whether a point lies in an obstacle and where a
 * moving circle first touches one. The helpers wrap the builder, the point test, the byte writer
 * and the ray around plain values. Contains and Ray pass EXTENT on each call, so they fit grids
 * built with that same extent. Other tests send the byte form through the reader, whole and
 * damaged, and push the builder past its limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/Path/PathApi.h"

namespace {

// Four columns and two rows of 1024-unit cells; row 0 is the upper one.
constexpr PartitionRect EXTENT = {0, 0, 4096, 2048};

PathObstacleGrid Build(std::vector<MathCircle> circles, const PartitionRect& extent = EXTENT) {
    PathObstacleGrid g;
    PathObstacleBuild(extent, circles.data(), u32(circles.size()), &g);
    return g;
}

bool Contains(const PathObstacleGrid& g, float x, float y) {
    const float p[2] = {x, y};
    return PathObstacleContains(&g, EXTENT, p);
}

std::vector<u8> Write(const PathObstacleGrid& g) {
    Array<u8> out;
    PathObstacleWrite(&g, &out);
    return std::vector<u8>(out.begin(), out.end());
}

struct Hit {
    float t, cx, cy, r;
};
// The returned t counts lengths of the direction vector, so it is a distance only when that has
// length 1. The centre array starts uninitialised, which means PathObstacleRay has to fill it on a
// miss as well.
Hit Ray(const PathObstacleGrid& g, float ox, float oy, float dx, float dy, float radius,
        const PartitionRect& window = EXTENT) {
    const float o[2] = {ox, oy}, d[2] = {dx, dy};
    Hit h{};
    float c[2];
    h.t = PathObstacleRay(&g, EXTENT, o, d, radius, window, c, &h.r);
    h.cx = c[0];
    h.cy = c[1];
    return h;
}

TEST(PathObstacle, ACircleAcrossACellBorderIsFoundFromTheOtherSide) {
    // The circle covers x 1010 to 1030 and crosses the cell border at 1024. It is filed in both
    // cells so that a lookup from either side finds it: (1025, 1500) is 5 from the centre but
    // belongs to cell 1.
    const PathObstacleGrid g = Build({{1020, 1500, 10}});
    ASSERT_EQ(g.columns, 4u);
    ASSERT_EQ(g.rows, 2u);
    EXPECT_EQ(g.cells[0].count, 1u);
    EXPECT_EQ(g.cells[1].count, 1u);
    EXPECT_EQ(g.cells[4].count, 0u);  // the margin box stays above y 1024
    EXPECT_TRUE(Contains(g, 1025, 1500));
    EXPECT_TRUE(Contains(g, 1015, 1500));
}

TEST(PathObstacle, PointTestsAtTheCircleAndTheExtentBorder) {
    // Both borders are exclusive. A point 10 from the centre is outside a radius of 10, and (0,
    // 1000) fails although it is the second circle's centre, because it lies on the extent's edge.
    // (4090, 2040) is 10 from the corner circle's centre and off the edge, so it passes.
    const PathObstacleGrid g = Build({{500, 500, 10}, {0, 1000, 50}, {4096, 2048, 50}});
    const struct {
        float x, y;
        bool inside;
    } cases[] = {
        {509.99f, 500, true}, {510, 500, false}, {500, 490, false}, {500, 500, true},
        {0, 1000, false},     {1, 1000, true},   {4096, 2040, false}, {4090, 2048, false}, {4090, 2040, true},
        {-1, 1000, false},    {NAN, 500, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Contains(g, c.x, c.y), c.inside) << c.x << ", " << c.y;
}

TEST(PathObstacle, WriteThenReadGivesTheGridByteForByte) {
    // The first circle reaches two cells and is stored twice, since a cell names its records as
    // one run. The second, at y 200, is in the lower row: cell 1 * 4 + 2 = 6, record 2. Records
    // start at byte 6 + 8 * 3 = 30.
    const PathObstacleGrid g = Build({{1020, 1500, 10}, {2500, 200, 2.5f}});
    const std::vector<u8> bytes = Write(g);
    // Per cell a count byte and a u16 first index; per record three floats.
    ASSERT_EQ(bytes.size(), 6u + 3 * 8 + 12 * 3);
    EXPECT_EQ(LeRead16(&bytes[0]), 4);
    EXPECT_EQ(LeRead16(&bytes[2]), 2);
    EXPECT_EQ(LeRead16(&bytes[4]), 3);
    EXPECT_EQ(bytes[6 + 3 * 1], 1);                  // cell 1 holds one record
    EXPECT_EQ(LeRead16(&bytes[6 + 3 * 1 + 1]), 1);   // the second one
    EXPECT_EQ(bytes[6 + 3 * 6], 1);                  // cell 6: row 1, column 2
    EXPECT_EQ(LeRead16(&bytes[6 + 3 * 6 + 1]), 2);
    EXPECT_EQ(LeReadF32(&bytes[30 + 24]), 2500.0f);
    EXPECT_EQ(LeReadF32(&bytes[30 + 28]), 200.0f);
    EXPECT_EQ(LeReadF32(&bytes[30 + 32]), 2.5f);
    PathObstacleGrid back;
    const u8* cursor = bytes.data();
    ASSERT_TRUE(PathObstacleRead(&cursor, bytes.data() + bytes.size(), &back));
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
    EXPECT_EQ(Write(back), bytes);
    EXPECT_TRUE(Contains(back, 1025, 1500));
}

TEST(PathObstacle, ReadRefusesShortAndInconsistentGrids) {
    const std::vector<u8> good = Write(Build({{1020, 1500, 10}}));
    for (size_t n = 0; n < good.size(); ++n) {
        PathObstacleGrid g;
        const u8* cursor = good.data();
        EXPECT_FALSE(PathObstacleRead(&cursor, good.data() + n, &g)) << n;
        // A refused read leaves no half-filled grid behind.
        EXPECT_EQ(g.cells.Count() + g.records.Count() + g.columns + g.rows, 0u);
    }
    // The grid has two records: a count of 3 overruns them from index 0, and a first index of 2
    // overruns them with a count of 1.
    const struct {
        const char* what;
        u32 offset;
        u8 value;
    } cases[] = {
        {"count past the records", 6, 3},
        {"first index past the records", 7, 2},
        {"negative radius", 6 + 24 + 11, 0x80},
        {"non-finite x", 6 + 24 + 3, 0x7F},
    };
    for (const auto& c : cases) {
        std::vector<u8> bad = good;
        bad[c.offset] = c.value;
        // One byte is not enough here: 1020 is stored as 00 00 7F 44, and turning its last two
        // bytes into 80 7F makes it infinity.
        if (c.offset == 6 + 24 + 3) bad[c.offset - 1] = 0x80;
        PathObstacleGrid g;
        const u8* cursor = bad.data();
        EXPECT_FALSE(PathObstacleRead(&cursor, bad.data() + bad.size(), &g)) << c.what;
    }
}

TEST(PathObstacle, MovingCircleContacts) {
    const PathObstacleGrid g = Build({{300, 500, 10}, {200, 500, 10}, {1300, 500, 10}, {500, 1500, 20}});
    // Overlapping and moving toward it: stopped at once.
    Hit h = Ray(g, 510, 1500, -1, 0, 5);
    EXPECT_EQ(h.t, 0);
    EXPECT_EQ(h.cx, 500);
    EXPECT_EQ(h.cy, 1500);
    EXPECT_EQ(h.r, 20);
    // Overlapping and moving away: not stopped by it.
    EXPECT_EQ(Ray(g, 510, 1500, 1, 0, 5).t, INFINITY);
    // Two in the first cell: the nearer contact, in units of |d|.
    h = Ray(g, 100, 500, 2, 0, 0);
    // The nearer circle begins at x 190, 90 away, which is 45 steps of 2; the one at 300 would
    // give 95.
    EXPECT_FLOAT_EQ(h.t, 45);
    EXPECT_EQ(h.cx, 200);
    EXPECT_EQ(h.r, 10);
    // Nothing in the first cell: the next cell's obstacle.
    h = Ray(g, 100, 800, 0.6f, -0.8f, 0);
    EXPECT_EQ(h.t, INFINITY);
    h = Ray(g, 1100, 500, 1, 0, 0);
    EXPECT_FLOAT_EQ(h.t, 190);
    EXPECT_EQ(h.cx, 1300);
    // Outside the window nothing is looked at.
    EXPECT_EQ(Ray(g, 100, 500, 1, 0, 0, PartitionRect{2048, 0, 4096, 2048}).t, INFINITY);
}

TEST(PathObstacle, ALaterCellIsNotExaminedOnceAContactWasFound) {
    // Hand-made grid: the first cell holds a far obstacle, the second a nearer one.
    std::vector<u8> b = {4, 0, 2, 0, 2, 0};
    // Cell 4 names the circle at x 900, and cell 5 the one at x 300, which by position belongs in
    // cell 4. The walk ends in the cell of its first contact, at 900 - 5 - 100 = 795, and misses
    // the contact at 195. Stopping early thus relies on obstacles being filed in the cells they
    // reach.
    const u8 cells[8][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {0, 0, 0}};
    for (const auto& c : cells) b.insert(b.end(), c, c + 3);
    for (float f : {900.0f, 500.0f, 5.0f, 300.0f, 500.0f, 5.0f}) {
        u8 w[4];
        LeWriteF32(w, f);
        b.insert(b.end(), w, w + 4);
    }
    PathObstacleGrid g;
    const u8* cursor = b.data();
    ASSERT_TRUE(PathObstacleRead(&cursor, b.data() + b.size(), &g));
    const Hit h = Ray(g, 100, 500, 1, 0, 0);
    EXPECT_FLOAT_EQ(h.t, 795);
    EXPECT_EQ(h.cx, 900);
}

TEST(PathObstacle, AZeroDirectionMeetsNothing) {
    const PathObstacleGrid g = Build({{500, 500, 10}});
    // Starting inside an obstacle does not count as a contact without a direction toward it. A
    // miss reports an infinite centre and radius 0.
    const Hit h = Ray(g, 500, 500, 0, 0, 5);
    EXPECT_EQ(h.t, INFINITY);
    EXPECT_EQ(h.cx, INFINITY);
    EXPECT_EQ(h.cy, INFINITY);
    EXPECT_EQ(h.r, 0);
}

TEST(PathObstacle, BuilderSkipsWhatItCannotPlace) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PathObstacleGrid g = Build({{500, 500, 0},
                                      {500, 500, -1},
                                      {nan, 500, 5},
                                      {500, INFINITY, 5},
                                      {500, 500, INFINITY},
                                      {-500, 500, 10},
                                      {500, 5000, 10}});
    EXPECT_EQ(g.columns, 4u);
    EXPECT_EQ(g.records.Count(), 0u);
    // A bad circle is left out and the grid still stands; a bad extent gives no grid at all. A
    // side of 1e12 would need nearly a billion columns, far more than the u16 of the byte form
    // holds.
    for (const PartitionRect bad : {PartitionRect{0, 0, 0, 100}, PartitionRect{0, 0, NAN, 100},
                                    PartitionRect{0, 0, 1e12f, 1e12f}}) {
        LogCapture log;
        const PathObstacleGrid none = Build({{1, 1, 1}}, bad);
        EXPECT_EQ(none.cells.Count(), 0u);
        EXPECT_EQ(log.s_lines.size(), 1u);
    }
}

TEST(PathObstacle, RecordsPastWhatTheByteFormHoldsAreDroppedWithOneLine) {
    LogCapture log;
    std::vector<MathCircle> circles(300, MathCircle{512, 1536, 1});
    PathObstacleGrid g = Build(circles);
    EXPECT_EQ(g.cells[0].count, 255u);
    EXPECT_EQ(g.records.Count(), 255u);
    ASSERT_EQ(log.s_lines.size(), 1u);
    EXPECT_EQ(log.s_lines[0].level, 1);
    // 300 cells of 220 circles each: the total stops at 65,535.
    log.Take();
    circles.clear();
    const PartitionRect big = {0, 0, 20 * 1024, 15 * 1024};
    // 220 circles stay below a cell's limit of 255, so this build meets the limit on the total
    // instead: 300 * 220 = 66,000.
    for (u32 cell = 0; cell < 300; ++cell)
        for (u32 i = 0; i < 220; ++i) circles.push_back({(cell % 20) * 1024 + 512.0f, (cell / 20) * 1024 + 512.0f, 1});
    g = Build(circles, big);
    EXPECT_EQ(g.records.Count(), PATH_OBSTACLE_RECORDS_MAX);
    EXPECT_EQ(log.s_lines.size(), 1u);
    EXPECT_EQ(Write(g).size(), 6u + 3 * 300 + 12 * PATH_OBSTACLE_RECORDS_MAX);
}

}  // namespace
