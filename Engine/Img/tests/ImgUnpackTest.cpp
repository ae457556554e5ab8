// Image unpackers: the two alpha rules on ARGB 8888 pixels and on DXT5 alpha halves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgDxt.h"

namespace {

// The 16 alphas a DXT5 block decodes to.
std::vector<u32> BlockAlphas(const u8* block) {
    const u32 half[2] = {LeRead32(block), LeRead32(block + 4)};
    u32 pixels[16] = {};
    ImgDxtDecodeAlphaInterp(pixels, half);
    std::vector<u32> out;
    for (u32 p : pixels) out.push_back(p >> 24);
    return out;
}

TEST(ImgUnpackTest, ArgbAlphaFollowsTheKeyAndColourStays) {
    struct Case {
        u8 alpha;
        u8 key1;
        u8 key0;
    };
    const Case cases[] = {{0, 0, 0},     {1, 2, 0},       {127, 254, 0},  {128, 255, 0},
                          {129, 255, 2}, {200, 255, 144}, {255, 255, 254}};
    for (const Case& c : cases)
        for (u32 key : {0u, 1u}) {
            u8 px[4] = {0x11, 0x22, 0x33, c.alpha};
            void* level = px;
            ImgUnpackLevels(&level, IMG_FMT_ARGB_8888, {1, 1}, 1, key);
            EXPECT_EQ(px[3], key ? c.key1 : c.key0) << int(c.alpha) << " key " << key;
            EXPECT_EQ(px[0], 0x11);
            EXPECT_EQ(px[1], 0x22);
            EXPECT_EQ(px[2], 0x33);
        }
}

// Every pixel of every level, each level half the one above and never below 1.
TEST(ImgUnpackTest, EveryLevelIsUnpacked) {
    std::vector<std::vector<u32>> levels = {std::vector<u32>(5 * 3, 0x40ABCDEF),
                                            std::vector<u32>(2 * 1, 0x40ABCDEF),
                                            std::vector<u32>(1, 0x40ABCDEF)};
    std::vector<void*> ptrs;
    for (auto& l : levels) ptrs.push_back(l.data());
    ImgUnpackLevels(ptrs.data(), IMG_FMT_ARGB_8888, {5, 3}, 3, 1);
    for (const auto& l : levels)
        for (u32 p : l) EXPECT_EQ(p, 0x80ABCDEFu);
}

TEST(ImgUnpackTest, Dxt5UniformBlocksMapExactly) {
    struct Case {
        u8 alpha;
        u32 key;
        u32 want;
    };
    const Case cases[] = {{127, 1, 254}, {127, 0, 0}, {200, 0, 144}, {200, 1, 255}, {64, 1, 128}};
    for (const Case& c : cases) {
        u8 block[16] = {};
        u32 half[2];
        ImgDxtMakeAlphaBlock(half, c.alpha);
        LeWrite32(block, half[0]);
        LeWrite32(block + 4, half[1]);
        void* level = block;  // a 1 x 1 level is one block
        ImgUnpackLevels(&level, IMG_FMT_DXT5, {1, 1}, 1, c.key);
        EXPECT_EQ(BlockAlphas(block), std::vector<u32>(16, c.want)) << int(c.alpha) << " key " << c.key;
    }
}

// Graded blocks come back within the encoder's rounding of the rule; the colour half stays byte for
// byte, and a first endpoint of 0 leaves the block as it is, six-value blocks included.
TEST(ImgUnpackTest, Dxt5BlocksKeepColourAndFirstEndpointZero) {
    std::mt19937 rng(3);
    constexpr u32 BLOCKS = 4 * 3;  // a 13 x 9 level
    for (u32 key : {0u, 1u}) {
        std::vector<u8> level(BLOCKS * 16);
        for (u8& b : level) b = u8(rng());
        level[5 * 16] = 0;  // a0 = 0 < a1: six values and 0, 255
        level[6 * 16] = 0, level[6 * 16 + 1] = 0;
        level[7 * 16] = 0, level[7 * 16 + 1] = 200;
        const std::vector<u8> before = level;
        void* p = level.data();
        ImgUnpackLevels(&p, IMG_FMT_DXT5, {13, 9}, 1, key);
        for (u32 b = 0; b < BLOCKS; ++b) {
            const u8* was = &before[b * 16];
            const u8* now = &level[b * 16];
            EXPECT_EQ(std::memcmp(was + 8, now + 8, 8), 0) << b;
            if (was[0] == 0) {
                EXPECT_EQ(std::memcmp(was, now, 8), 0) << b;
                continue;
            }
            const std::vector<u32> a = BlockAlphas(was), got = BlockAlphas(now);
            for (u32 i = 0; i < 16; ++i) {
                const u32 want = key ? (a[i] < 128 ? 2 * a[i] : 255) : (a[i] >= 128 ? 2 * (a[i] - 128) : 0);
                EXPECT_LE(std::abs(int(got[i]) - int(want)), 20)
                    << "block " << b << " texel " << i << " key " << key;
            }
        }
    }
}

TEST(ImgUnpackTest, OnlyArgb8888AndDxt5HaveUnpackers) {
    for (u32 format = 0; format < IMG_FMT_COUNT; ++format)
        for (u32 key : {0u, 1u})
            EXPECT_EQ(ImgUnpackHas(format, key), format == IMG_FMT_ARGB_8888 || format == IMG_FMT_DXT5)
                << format;
    EXPECT_FALSE(ImgUnpackHas(IMG_FMT_ARGB_8888, 2));
    u8 block[16] = {};
    void* level = block;
    EXPECT_DEATH(ImgUnpackLevels(&level, IMG_FMT_DXT1, {4, 4}, 1, 1), "");
    EXPECT_DEATH(ImgUnpackLevels(&level, IMG_FMT_ARGB_8888, {1, 1}, 1, 2), "");
}

}  // namespace
