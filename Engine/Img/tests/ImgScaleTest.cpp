// The cubic resampler: its two paths, alpha weighting, clamping and wrapping edges.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Engine/Img/ImgScale.h"

namespace {

TEST(ImgScaleTest, HalvingWithoutOvershootIsTheRoundedAverage) {
    const u32 src[4] = {0xFF000010, 0xFF000020, 0xFF000031, 0xFF000040};  // 2 x 2: every tap wraps
    u32 dest = 0;
    ImgScaleHalf(&dest, src, {2, 2}, 0.0f);
    EXPECT_EQ(dest, 0xFF000028u);  // (16 + 32 + 49 + 64) / 4 = 40.25
}

TEST(ImgScaleTest, OvershootIsClampedAndAlphaWeightsColour) {
    // A sharp edge along a row of 8: p = 0.5 rings past 0 and 255.
    std::vector<u32> edge(8);
    for (u32 x = 0; x < 8; ++x) edge[x] = x < 4 ? 0xFF000000u : 0xFF0000FFu;
    std::vector<u32> out(16);
    ImgScaleCubic(out.data(), {16, 1}, edge.data(), {8, 1}, 0.5f);
    for (u32 v : out) EXPECT_EQ(v >> 24, 0xFFu);
    EXPECT_EQ(out[9] & 0xFF, 0xFFu);  // 273 before the clamp
    EXPECT_EQ(out[6] & 0xFF, 0u);     // below 0 before the clamp
    // All transparent: alpha 0 and the unweighted colour.
    const std::vector<u32> clear(16, 0x00402010u);
    std::vector<u32> half(4);
    ImgScaleImage(half.data(), {2, 2}, clear.data(), {4, 4}, 0.5f);
    for (u32 v : half) EXPECT_EQ(v, 0x00402010u);
    // NaN as p gives defined pixels.
    ImgScaleCubic(half.data(), {2, 2}, clear.data(), {4, 4}, std::numeric_limits<float>::quiet_NaN());
    for (u32 v : half) EXPECT_EQ(v, 0xFFFFFFFFu);
}

TEST(ImgScaleTest, EnlargingWrapsToTheFarEdge) {
    // A 4 x 1 row with only its last pixel lit: the first destination pixel reads it through -1.
    const u32 src[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF0000FF};
    u32 out[8];
    ImgScaleCubic(out, {8, 1}, src, {4, 1}, 0.0f);
    EXPECT_GT(out[0] & 0xFF, 0u);
    EXPECT_EQ(out[3] & 0xFF, 0u);
}

TEST(ImgScaleTest, OnlyAnExactHalvingOfPowersOfTwoTakesTheFastPath) {
    const struct {
        ImgSize dest, src;
        u32 path;
    } cases[] = {{{2, 2}, {4, 4}, 1},
                 {{4, 4}, {4, 4}, 0},
                 {{3, 2}, {6, 4}, 0},
                 {{2, 2}, {4, 6}, 0},
                 {{2, 1}, {4, 2}, 1}};
    for (const auto& c : cases) {
        std::vector<u32> src(c.src.width * c.src.height, 0xFF808080u), dest(c.dest.width * c.dest.height);
        u32 counts[2] = {};
        ImgScaleSetCounter(counts);
        ImgScaleImage(dest.data(), c.dest, src.data(), c.src, 0.5f);
        ImgScaleSetCounter(nullptr);
        EXPECT_EQ(counts[c.path], 1u) << c.dest.width << "x" << c.dest.height;
        for (u32 v : dest) EXPECT_EQ(v, 0xFF808080u);
    }
}

}  // namespace
