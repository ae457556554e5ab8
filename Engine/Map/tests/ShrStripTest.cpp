// Shore strips: the vertices and indices one chain gives in one cell.
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/ShrApi.h"

namespace {

const float kCell[4] = {0, 0, 3072, 3072};
const u32 kTex64[2] = {64, 64};

struct Strip {
    Array<ShrVertex> v;
    Array<u16> idx;
    u32 ok = 0;
};

Strip Build(const std::vector<Vec2>& pts, u32 closed, float slope = 1.0f, const u32* tex = kTex64,
            float opacity = 1.0f, const float* rect = kCell) {
    Strip s;
    s.ok = ShrStripBuild(rect, u32(pts.size()), pts.data(), slope, closed, tex, opacity, &s.v, &s.idx);
    return s;
}

u32 Alpha(const ShrVertex& v) {
    return v.colour >> 24;
}

TEST(ShrStripTest, AnOpenPairInsideOneCellHasTransparentEnds) {
    const Strip s = Build({{100, 100}, {300, 100}}, 0, 1.0f, kTex64, 0.5f);
    ASSERT_EQ(s.ok, 1u);
    ASSERT_EQ(s.v.Count(), 4u);
    ASSERT_EQ(s.idx.Count(), 6u);
    const u16 want[6] = {0, 3, 1, 0, 2, 3};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(s.idx[i], want[i]) << i;
    // Line vertices are the odd ones; both ends of an open chain fade out.
    EXPECT_EQ(Alpha(s.v[1]), 0u);
    EXPECT_EQ(Alpha(s.v[3]), 0u);
    EXPECT_EQ(Alpha(s.v[0]), 0u);
    EXPECT_EQ(Alpha(s.v[2]), 0u);
    EXPECT_EQ(s.v[1].colour & 0xFFFFFF, 0xFFFFFFu);
}

TEST(ShrStripTest, AClosedSquareHasFourSegmentsAndAnOpaqueClosingPair) {
    const Strip s = Build({{100, 100}, {300, 100}, {300, 300}, {100, 300}}, 1, 1.0f, kTex64, 0.5f);
    ASSERT_EQ(s.ok, 1u);
    EXPECT_EQ(s.idx.Count(), 4u * 6u);
    ASSERT_EQ(s.v.Count(), 10u);
    for (u32 k = 1; k < 10; k += 2) EXPECT_EQ(Alpha(s.v[k]), 127u) << k;  // floor(0.5 x 255)
    // The closing pair stands on the first point again.
    EXPECT_EQ(s.v[9].x, 100.0f);
    EXPECT_EQ(s.v[9].y, 100.0f);
}

TEST(ShrStripTest, AChainThatLeavesTheCellAndReturnsGivesTwoClosedRuns) {
    // Points 2 lies beyond the cell's max x: segment 2 belongs to the next cell.
    const Strip s = Build({{2800, 100}, {3000, 100}, {3200, 200}, {3000, 300}, {2800, 300}}, 0, 1.0f, kTex64, 1.0f);
    ASSERT_EQ(s.ok, 1u);
    EXPECT_EQ(s.idx.Count(), 3u * 6u);
    ASSERT_EQ(s.v.Count(), 10u);
    // The first run ends on the point outside, opaque (not a chain end).
    EXPECT_EQ(s.v[5].x, 3200.0f);
    EXPECT_EQ(Alpha(s.v[5]), 255u);
    // The second run starts again at point 3 and ends on the chain's last point, transparent.
    EXPECT_EQ(s.v[7].x, 3000.0f);
    EXPECT_EQ(s.v[7].y, 300.0f);
    EXPECT_EQ(Alpha(s.v[7]), 255u);
    EXPECT_EQ(s.v[9].x, 2800.0f);
    EXPECT_EQ(Alpha(s.v[9]), 0u);
    EXPECT_EQ(s.idx[12], 6u);  // the second run's quad starts on its own pair
}

TEST(ShrStripTest, SlopeSetsTheHeightsOfLineAndOuterEdge) {
    const struct {
        float slope, line, outer;
    } cases[] = {{1.0f, 0.0f, 0.0f}, {3.0f, 2.0f, 1.0f}, {0.0f, -1.0f, -0.5f}};
    for (const auto& c : cases) {
        const Strip s = Build({{100, 100}, {300, 100}, {500, 200}}, 0, c.slope);
        ASSERT_EQ(s.ok, 1u);
        for (u32 k = 0; k < s.v.Count(); ++k) EXPECT_EQ(s.v[k].z, k % 2 ? c.line : c.outer) << c.slope << " " << k;
    }
}

TEST(ShrStripTest, The128TexelTextureMakesAStrip109Point7UnitsWide) {
    const u32 tex[2] = {256, 128};
    const Strip s = Build({{100, 100}, {1100, 100}}, 0, 1.0f, tex);
    ASSERT_EQ(s.v.Count(), 4u);
    for (u32 k = 0; k < 4; k += 2) {
        EXPECT_FLOAT_EQ(std::fabs(s.v[k].y - 100.0f), 109.71429f) << k;
        EXPECT_EQ(s.v[k].v, 1.0f);
        EXPECT_EQ(s.v[k + 1].v, 0.0f);
    }
    // u runs 7/6 of a texture width per 6/7 of it... within the approximate square root.
    EXPECT_NEAR(s.v[3].u, 1000.0f * 1.1666666f / 256.0f, 0.005f * 4.557f);
}

TEST(ShrStripTest, NoSegmentInTheCellGivesNoStrip) {
    const float elsewhere[4] = {3072, 0, 6144, 3072};
    EXPECT_EQ(Build({{100, 100}, {3500, 100}}, 0, 1.0f, kTex64, 1.0f, elsewhere).ok, 0u);
    // The segment's first point decides: the second point alone inside adds nothing.
    const Strip s = Build({{100, 100}, {3500, 100}}, 0, 1.0f, kTex64, 1.0f, kCell);
    EXPECT_EQ(s.ok, 1u);
    EXPECT_EQ(s.v.Count(), 4u);
}

TEST(ShrStripTest, MoreSegmentsThanU16IndicesReachGiveNoStrip) {
    std::vector<Vec2> pts;
    for (u32 i = 0; i <= SHR_SEGMENTS_MAX + 1; ++i) pts.push_back({float(i % 3000), float(i / 3000) * 2.0f});
    {
        LogCapture log;
        EXPECT_EQ(Build(pts, 0).ok, 0u);
        ASSERT_EQ(LogCapture::s_lines.size(), 1u);
        EXPECT_EQ(LogCapture::s_lines[0].level, 2);
    }
    pts.resize(SHR_SEGMENTS_MAX + 1);  // exactly the limit still fits
    const Strip s = Build(pts, 0);
    EXPECT_EQ(s.ok, 1u);
    EXPECT_LE(s.v.Count(), 65536u);
}

TEST(ShrStripTest, PointNormalsSmoothOverTheirNeighbours) {
    // A closed triangle smooths over one segment on each side, an open chain over two.
    const std::vector<Vec2> tri = {{0, 0}, {100, 0}, {0, 100}};
    const Vec2 n0 = ShrPointNormal(tri.data(), 3, 1, 0);
    // Segments 2 (0,100)->(0,0) and 0 (0,0)->(100,0): perpendiculars (100, 0) and (0, 100).
    EXPECT_FLOAT_EQ(n0.x, 0.70710677f);
    EXPECT_FLOAT_EQ(n0.y, 0.70710677f);
    EXPECT_EQ(ShrPointNormal(tri.data(), 3, 1, 3).x, n0.x);  // wrapped
    const std::vector<Vec2> back = {{0, 0}, {100, 0}, {0, 0}};
    const Vec2 zero = ShrPointNormal(back.data(), 3, 0, 1);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
}

// Worked out by hand from the strip's steps: an open chain of seven points whose hairpin (points 1
// to 3) turns the smoothed normals against the first three segments, so that their second
// triangles exchange outer vertices one after another (records shared with the next quad move
// along). Texture 7 x 7: the strip is 6 wide and u grows by a sixth of the length. Slope 3, opacity
// 0.5: outer edge at 1, line at 2 with alpha 127.
TEST(ShrStripTest, AFixedSevenPointChainGivesTheWorkedVertices) {
    const std::vector<Vec2> pts = {{0, 0}, {60, 0}, {60, 4}, {0, 4}, {0, 40}, {40, 40}, {40, 80}};
    const u32 tex[2] = {7, 7};
    const float wide[4] = {-1000, -1000, 1000, 1000};
    const Strip s = Build(pts, 0, 3.0f, tex, 0.5f, wide);
    ASSERT_EQ(s.ok, 1u);
    constexpr u32 E = 0x00FFFFFF, L = 0x7FFFFFFF;
    const ShrVertex want[14] = {
        {54.000000f, 0.000000f, 1, E, 10.000000f, 1},  {0.000000f, 0.000000f, 2, E, 0.000000f, 0},
        {54.000000f, 4.000000f, 1, E, 10.666667f, 1},  {60.000000f, 0.000000f, 2, L, 10.000000f, 0},
        {-5.366563f, 1.316718f, 1, E, 20.666667f, 1},  {60.000000f, 4.000000f, 2, L, 10.666667f, 0},
        {-0.399114f, 5.986711f, 1, E, 0.000000f, 1},   {0.000000f, 4.000000f, 2, L, 20.666667f, 0},
        {-5.802447f, 38.473040f, 1, E, 26.666667f, 1}, {0.000000f, 40.000000f, 2, L, 26.666667f, 0},
        {34.690491f, 42.794479f, 1, E, 33.333333f, 1}, {40.000000f, 40.000000f, 2, L, 33.333333f, 0},
        {35.757359f, 84.242641f, 1, E, 40.000000f, 1}, {40.000000f, 80.000000f, 2, E, 40.000000f, 0},
    };
    ASSERT_EQ(s.v.Count(), 14u);
    for (u32 k = 0; k < 14; ++k) {
        EXPECT_NEAR(s.v[k].x, want[k].x, 1e-4f) << k;
        EXPECT_NEAR(s.v[k].y, want[k].y, 1e-4f) << k;
        EXPECT_EQ(s.v[k].z, want[k].z) << k;
        EXPECT_EQ(s.v[k].colour, want[k].colour) << k;
        EXPECT_NEAR(s.v[k].u, want[k].u, 0.005f * want[k].u) << k;  // the approximate square root
        EXPECT_EQ(s.v[k].v, want[k].v) << k;
    }
    const u16 wantIdx[36] = {0, 3, 1, 0, 2, 3, 2, 5,  3,  2, 4,  5,  4,  7,  5,  4,  6,  7,
                             6, 9, 7, 6, 8, 9, 8, 11, 9, 8, 10, 11, 10, 13, 11, 10, 12, 13};
    ASSERT_EQ(s.idx.Count(), 36u);
    for (u32 k = 0; k < 36; ++k) EXPECT_EQ(s.idx[k], wantIdx[k]) << k;
}

}  // namespace
