/*
 * Checks the light intensity computed from heights. TrnSampleIntensity turns one sample and its
 * neighbours, passed as centre, up, left, right and down, into a byte for a given sun direction,
 * and TrnIntensityRect does this over a rectangle of a terrain. The LitTerrain tests use the
 * single-sample function as the expected result for the rectangle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Engine/Map/Terrain/TrnApi.h"

namespace {

Vec3 Sun(float elevation) {
    TrnTexSet set;
    TrnTexSetSetSunElevation(&set, elevation);
    return set.sunDirection;
}

}  // namespace

TEST(TrnIntensity, FlatGroundFollowsTheSunsElevation) {
    struct Case {
        float elevation;
        u8 want;
    } cases[] = {{1.5707964f, 255}, {0.0f, 0}, {TRN_SUN_ELEVATION_DEFAULT, 251}};
    // Only height differences matter, so level ground gives the same byte at any height.
    for (const Case& c : cases)
        for (float h : {0.0f, -500.0f, 1234.5f})
            EXPECT_EQ(c.want, TrnSampleIntensity(h, h, h, h, h, Sun(c.elevation))) << c.elevation << " " << h;
    TrnTexSet set;
    TrnTexSetInit(&set);
    EXPECT_EQ(TRN_SUN_ELEVATION_DEFAULT, set.sunElevation);
    // The sun moves in the plane of x and z, with no north-south part.
    EXPECT_EQ(0.0f, set.sunDirection.y);
}

TEST(TrnIntensity, SlopesTowardAndAwayFromTheSun) {
    // At this low elevation the direction is almost wholly along x, so an east-west slope decides
    // the result.
    const Vec3 low = Sun(0.1f);
    // Ground whose height grows east: the normals lean west, away from a sun in the east.
    EXPECT_EQ(0, TrnSampleIntensity(0, 0, -1000, 1000, 0, low));
    // Leaning east, toward it: brighter than flat ground.
    EXPECT_GT(TrnSampleIntensity(0, 0, 50, -50, 0, low), TrnSampleIntensity(0, 0, 0, 0, 0, low));
    // A north-south slope leaves only the z part: dimmer than flat under a high sun.
    EXPECT_LT(TrnSampleIntensity(0, -300, 0, 0, 300, Sun(1.5707964f)), 255);
}

// Heights are file data: a sample or neighbour that is no number, or infinite, is unlit.
TEST(TrnIntensity, NonFiniteHeightsGiveNoLight) {
    // Converting NaN to an integer is undefined in C++, so such heights have to be caught before
    // the result becomes a byte.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Vec3 high = Sun(1.5707964f);
    for (float bad : {nan, inf, -inf}) {
        EXPECT_EQ(0, TrnSampleIntensity(bad, 0, 0, 0, 0, high)) << bad;
        EXPECT_EQ(0, TrnSampleIntensity(0, bad, 0, 0, 0, high)) << bad;
        EXPECT_EQ(0, TrnSampleIntensity(0, 0, 0, bad, 0, high)) << bad;
    }
}

namespace {

// The fixed seed makes the heights repeatable, and the intensity 77 marks samples that were not
// recomputed.
struct LitTerrain : ::testing::Test {
    TrnTerrain terrain{};
    TrnTexSet set{};
    void SetUp() override {
        TrnTerrainInit(&terrain, 0, 96, 64, {0, 0, 96 * 96, 64 * 96}, 0);
        TrnTexSetInit(&set);
        std::mt19937 rng(4);
        for (u32 y = 0; y <= 64; ++y)
            for (u32 x = 0; x <= 96; ++x) {
                *TrnGridSampleAt(&terrain.map.heights.tiles, x, y) = float(rng() % 400);
                *TrnGridSampleAt(&terrain.map.intensity, x, y) = 77;
            }
    }
    void TearDown() override { TrnMapFree(&terrain.map); }
    float H(u32 x, u32 y) { return *TrnGridSampleAt(&terrain.map.heights.tiles, x, y); }
    u8 I(u32 x, u32 y) { return *TrnGridSampleAt(&terrain.map.intensity, x, y); }
};

}  // namespace

TEST_F(LitTerrain, AChunksRectChangesOnlyItsSamples) {
    // Chunk (1, 1) with its shared edges, columns and rows 32 to 64. Row 64 is the closing row,
    // but column 64 still has a right neighbour.
    const TrnRect rect = {32, 32, 65, 65};
    TrnIntensityRect(&set, &terrain, rect);
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 96; ++x) {
            if (!TrnRectContains(rect, x, y)) {
                ASSERT_EQ(77, I(x, y)) << x << "," << y;
                continue;
            }
            const float hd = y < 64 ? H(x, y + 1) : H(x, y);  // the closing row has no row below
            ASSERT_EQ(
                TrnSampleIntensity(H(x, y), H(x, y - 1), H(x - 1, y), H(x + 1, y), hd, set.sunDirection),
                I(x, y))
                << x << "," << y;
        }
}

TEST_F(LitTerrain, EdgeSamplesUseTheirOwnHeightForMissingNeighbours) {
    TrnIntensityRect(&set, &terrain, {0, 0, 97, 65});
    const Vec3& s = set.sunDirection;
    // Row 0 has nothing above it, so the centre height stands in and the slope there is taken as
    // level on that side.
    EXPECT_EQ(TrnSampleIntensity(H(5, 0), H(5, 0), H(4, 0), H(6, 0), H(5, 1), s), I(5, 0));
    EXPECT_EQ(TrnSampleIntensity(H(0, 0), H(0, 0), H(0, 0), H(1, 0), H(0, 1), s), I(0, 0));
    EXPECT_EQ(TrnSampleIntensity(H(96, 64), H(96, 63), H(95, 64), H(96, 64), H(96, 64), s), I(96, 64));
    // 97 columns exist, the closing one included, so a bound of 98 is misuse.
    EXPECT_DEATH(TrnIntensityRect(&set, &terrain, {0, 0, 98, 1}), "");
}
