// The DXT5 alpha sampler.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgApi.h"

namespace {

// A DXT5 level whose every block has end alphas {block number, 255} and whose pixel p has code
// p % 8, so that a sample names both its block and its pixel.
std::vector<u8> Level(ImgSize size) {
    // Partial blocks count as whole ones: a width of 6 gives two blocks per row.
    const u32 blocks = ((size.width + 3) / 4) * ((size.height + 3) / 4);
    std::vector<u8> bits(blocks * 16, 0);
    for (u32 b = 0; b < blocks; ++b) {
        u64 half = b | 255 << 8;
        // The codes start at bit 16, behind the two end alphas, and 16 codes of 3 bits fill the 8
        // bytes exactly. The shift reaches 61, so it must be done in 64 bits.
        for (u32 p = 0; p < 16; ++p) half |= u64{p % 8} << (16 + 3 * p);
        LeWrite64(&bits[b * 16], half);
    }
    return bits;
}

// The levels come from the library's own function, so these tests check which block and pixel are
// addressed and not the interpolation.
u32 Expected(u32 block, u32 pixel) {
    u32 levels[8];
    ImgDxtAlphaLevels(levels, block, 255);
    return levels[pixel % 8];
}

TEST(ImgSampleTest, CornersAndTheBlockOfAWidthNotAMultipleOfFour) {
    struct Case {
        ImgSize size;
        float u, v;
        u32 block, pixel;
    };
    // A point scales by size - 1. In 6 x 8, (1, 1) is texel (5, 7): block 1 x 2 + 1 = 3, and pixel
    // 3 x 4 + 1 = 13 inside it.
    const Case cases[] = {
        {{8, 8}, 0, 0, 0, 0},     {{8, 8}, 1, 1, 3, 15},
        {{6, 8}, 1, 1, 3, 5 + 8},  // (5, 7): two blocks per row, block 3 at byte 48
        {{6, 8}, 0.5f, 0, 0, 2},   // x = floor(5 x 0.5) = 2
        {{5, 3}, 1, 1, 1, 8},      // (4, 2)
        {{1, 1}, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<u8> bits = Level(c.size);
        const float point[2] = {c.u, c.v};
        EXPECT_EQ(ImgSampleDxt5Alpha(bits.data(), IMG_FMT_DXT5, c.size, point), Expected(c.block, c.pixel))
            << c.size.width << " x " << c.size.height << " at " << c.u << ", " << c.v;
    }
}

// Each EXPECT_EXIT runs its call in a child process, so one failed check does not stop the rest. A
// single argument is wrong in each call.
TEST(ImgSampleDeathTest, MisuseIsAFailedCheck) {
    const std::vector<u8> bits = Level({8, 8});
    const float inside[2] = {0.5f, 0.5f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EXIT(ImgSampleDxt5Alpha(nullptr, IMG_FMT_DXT5, {8, 8}, inside), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgSampleDxt5Alpha(bits.data(), IMG_FMT_DXT3, {8, 8}, inside), testing::ExitedWithCode(1),
                "");
    EXPECT_EXIT(ImgSampleDxt5Alpha(bits.data(), IMG_FMT_DXT5, {0, 8}, inside), testing::ExitedWithCode(1),
                "");
    // NaN compares false with everything, so a check that looks for values below 0 or above 1
    // would let it pass.
    for (const auto& point : {std::array<float, 2>{-0.01f, 0.5f}, std::array<float, 2>{0.5f, 1.01f},
                              std::array<float, 2>{nan, 0.5f}, std::array<float, 2>{0.5f, nan}})
        EXPECT_EXIT(ImgSampleDxt5Alpha(bits.data(), IMG_FMT_DXT5, {8, 8}, point.data()),
                    testing::ExitedWithCode(1), "");
}

}  // namespace
