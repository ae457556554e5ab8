// Mip generation: the level loop, the averaging rules and the block filters.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMip.h"

namespace {

// Holds one zero-filled buffer per level and the pointer array that ImgGenerateMips takes. The
// pointers refer to the buffers in bytes, so those must not be resized afterwards, and a copied
// Levels would still point into the first one.
struct Levels {
    std::vector<std::vector<u8>> bytes;
    std::vector<void*> pointers;
    Levels(u32 format, ImgSize size, u32 count) {
        for (u32 i = 0; i < count; ++i) bytes.emplace_back(ImgCalcLevelBytes(format, size, i), 0);
        for (auto& l : bytes) pointers.push_back(l.data());
    }
};

TEST(ImgMipTest, ThinChainsHalveOneSideOnly) {
    const struct {
        ImgSize size;
        u32 op;
    } cases[] = {{{1, 8}, IMG_MIP_HALVE_HEIGHT}, {{8, 1}, IMG_MIP_HALVE_WIDTH}, {{8, 8}, IMG_MIP_HALVE_BOTH}};
    for (const auto& c : cases) {
        Levels l(IMG_FMT_L_8, c.size, 4);
        for (u32 k = 0; k < 8; ++k) l.bytes[0][k] = u8(k * 10);
        // One counter per halving kind, indexed by the op value. Three new levels from a side of 8
        // mean three halvings (4, 2, 1), all of the same kind for each of these shapes.
        u32 counts[3] = {};
        ImgMipSetCounter(counts);
        ImgGenerateMips(l.pointers.data(), IMG_FMT_L_8, c.size, nullptr, 1, 4);
        // The counter points at a local array, so it must be detached before the array goes out of
        // scope.
        ImgMipSetCounter(nullptr);
        EXPECT_EQ(counts[c.op], 3u) << c.op;
        if (c.op != IMG_MIP_HALVE_BOTH) {
            EXPECT_EQ(l.bytes[1][0], 5);  // (0 + 10 + 1) / 2
            // Rounding up happens at each step: 0, 10, 20 to 70 become 5, 25, 45, 65, then 15, 55,
            // then (15 + 55 + 1) / 2 = 35.
            EXPECT_EQ(l.bytes[3][0], 35);
        }
    }
}

TEST(ImgMipTest, AveragingRules) {
    const ImgMipFilter* argb = ImgMipFind(IMG_FMT_ARGB_8888);
    // Alphas 0, 0, 0, 255: the opaque colour, alpha 63.
    const u32 weighted[4] = {0x00102030, 0x00405060, 0x00708090, 0xFFAABBCC};
    // Colours are weighted by alpha, so the three clear pixels add nothing. The alpha itself is
    // cut, not rounded: 255 / 4 gives 63.
    EXPECT_EQ(ImgMipAverage(argb, weighted, 4), 0x3FAABBCCu);
    // Equal alphas: rounded plain average.
    const u32 equal[4] = {0x80000001, 0x80000002, 0x80000002, 0x80000002};
    // Blue is (1 + 2 + 2 + 2 + 2) / 4 = 2; without the added half it would be 1.
    EXPECT_EQ(ImgMipAverage(argb, equal, 4), 0x80000002u);
    const ImgMipFilter* a1555 = ImgMipFind(IMG_FMT_ARGB_1555);
    const u32 two[4] = {0x8000 | 10, 0x8000 | 13, 31, 31};
    // Two opaque pixels of four are enough for an opaque result. The colour comes from these alone
    // and is cut: (10 + 13) / 2 = 11, with the clear 31s left out.
    EXPECT_EQ(ImgMipAverage(a1555, two, 4), 0x8000u | 11);
    const u32 one[4] = {0x8000 | 10, 31, 31, 31};
    // One opaque pixel of four clears the alpha bit, yet the colour is still taken from that
    // pixel. In the pair below, one of two is half and stays opaque.
    EXPECT_EQ(ImgMipAverage(a1555, one, 4), 10u);
    const u32 pair[2] = {31, 0x8000 | 7};
    EXPECT_EQ(ImgMipAverage(a1555, pair, 2), 0x8000u | 7);
    // 565 green is a six-bit field of its own.
    const ImgMipFilter* rgb565 = ImgMipFind(IMG_FMT_RGB_565);
    const u32 greens[2] = {63 << 5, 0};
    // (63 + 0 + 1) / 2 = 32, which needs all six bits of the field.
    EXPECT_EQ(ImgMipAverage(rgb565, greens, 2), 32u << 5);
    for (u32 f : {IMG_FMT_P_8, IMG_FMT_R_32F, IMG_FMT_VU_88, IMG_FMT_DXTN}) EXPECT_EQ(ImgMipFind(f), nullptr);
}

TEST(ImgMipTest, WholeWordAveragesMatchTheRuleOfEachGroup) {
    // 32-bit halvings average whole words where the alphas agree: every group, with or without
    // equal alphas and with sums at both ends, matches the filter's own rule.
    constexpr u32 W = 16, H = 8;
    std::mt19937 random(17);
    for (u32 format : {IMG_FMT_ARGB_8888, IMG_FMT_XRGB_8888}) {
        std::vector<u32> src(W * H);
        for (u32 k = 0; k < src.size(); ++k) {
            // Numbers the 2 x 2 groups from 0 to 31, so all four pixels of a group share the
            // choices below. Alpha goes by threes and colour by fives, and 32 groups cover all 15
            // pairings, including full white (sum 1020 per channel) and black under equal and
            // mixed alphas.
            const u32 group = (k / W / 2) * (W / 2) + (k % W) / 2;
            const u32 alpha = group % 3 == 0 ? random() & 0xFF000000 : (group % 3 == 1 ? 0xFF000000 : 0);
            const u32 color = group % 5 == 0 ? 0xFFFFFF : (group % 5 == 1 ? 0 : random() & 0xFFFFFF);
            src[k] = alpha | color;
        }
        std::vector<u8> bytes(src.size() * 4), out(W / 2 * H / 2 * 4);
        // The pixels are written in a fixed byte order, so the test means the same on any machine.
        for (u32 k = 0; k < src.size(); ++k) LeWrite32(&bytes[k * 4], src[k]);
        const ImgMipFilter* f = ImgMipFind(format);
        // The size passed is that of the smaller level, 8 x 4; the result is read back below as
        // rows without gaps.
        ImgMipHalve(f, IMG_MIP_HALVE_BOTH, out.data(), 0, {W / 2, H / 2}, bytes.data(), 0);
        for (u32 y = 0; y < H / 2; ++y)
            for (u32 x = 0; x < W / 2; ++x) {
                const u32 group[4] = {src[2 * y * W + 2 * x], src[2 * y * W + 2 * x + 1],
                                      src[(2 * y + 1) * W + 2 * x], src[(2 * y + 1) * W + 2 * x + 1]};
                EXPECT_EQ(LeRead32(&out[(y * W / 2 + x) * 4]), ImgMipAverage(f, group, 4)) << x << " " << y;
            }
    }
}

TEST(ImgMipTest, SmallBlockLevelsAreWholeBlocks) {
    // 4 x 4 DXT1 down to 2 x 2 and 1 x 1: each a full block from the one block above.
    Levels l(IMG_FMT_DXT1, {4, 4}, 3);
    u32 block[2];
    ImgDxtMakeSolidBlock(block, 0xFF00FF00u, false);
    LeWrite32(&l.bytes[0][0], block[0]);
    LeWrite32(&l.bytes[0][4], block[1]);
    ImgGenerateMips(l.pointers.data(), IMG_FMT_DXT1, {4, 4}, nullptr, 1, 3);
    for (u32 i = 1; i < 3; ++i) {
        ASSERT_EQ(l.bytes[i].size(), 8u);
        u32 pixels[16];
        ImgDxtDecodeBlock(pixels, l.bytes[i].data(), IMG_DXT_TYPE_ONE_BIT, IMG_DXT_MODE_STRAIGHT);
        u32 top[16];
        ImgDxtDecodeBlock(top, l.bytes[0].data(), IMG_DXT_TYPE_ONE_BIT, IMG_DXT_MODE_STRAIGHT);
        // Compared with the decoded top block rather than the colour put in, so any loss from the
        // first encoding does not matter.
        for (u32 p : pixels) EXPECT_EQ(p, top[0]) << i;
    }
}

TEST(ImgMipTest, FirstEqualToEndChangesNothing) {
    Levels l(IMG_FMT_ARGB_8888, {4, 4}, 2);
    l.bytes[1].assign(l.bytes[1].size(), 0x5A);
    for (u8& b : l.bytes[0]) b = 0xFF;
    // The end is exclusive, so the range from 1 to 1 is empty. Had level 1 been written, it would
    // hold 0xFF from level 0 instead of the marker.
    ImgGenerateMips(l.pointers.data(), IMG_FMT_ARGB_8888, {4, 4}, nullptr, 1, 1);
    EXPECT_EQ(l.bytes[1][0], 0x5A);
}

TEST(ImgMipTest, FormatsWithoutFilterGoThroughArgb) {
    // VU 88: a parent of one value averages to that value.
    Levels l(IMG_FMT_VU_88, {2, 2}, 2);
    for (u32 k = 0; k < 4; ++k) LeWrite16(&l.bytes[0][2 * k], 0x1020);
    ImgGenerateMips(l.pointers.data(), IMG_FMT_VU_88, {2, 2}, nullptr, 1, 2);
    EXPECT_EQ(LeRead16(&l.bytes[1][0]), 0x1020);
}

TEST(ImgMipDeathTest, MisuseIsAFailedCheck) {
    // The 4 x 4 P 8 buffers also serve the L 8 and R 32F calls below: L 8 has the same byte count,
    // and one R 32F pixel takes 4 of the 16 bytes.
    Levels l(IMG_FMT_P_8, {4, 4}, 3), odd(IMG_FMT_L_8, {3, 4}, 2);
    EXPECT_EXIT(ImgGenerateMips(l.pointers.data(), IMG_FMT_P_8, {4, 4}, nullptr, 1, 2),
                testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgGenerateMips(l.pointers.data(), IMG_FMT_R_32F, {1, 1}, nullptr, 1, 2),
                testing::ExitedWithCode(1), "");
    // Level 0 has no parent to average, so the first level must be at least 1.
    EXPECT_EXIT(ImgGenerateMips(l.pointers.data(), IMG_FMT_L_8, {4, 4}, nullptr, 0, 2),
                testing::ExitedWithCode(1), "");
    // A side of 3 is refused; the chains generated above all have power-of-two sides.
    EXPECT_EXIT(ImgGenerateMips(odd.pointers.data(), IMG_FMT_L_8, {3, 4}, nullptr, 1, 2),
                testing::ExitedWithCode(1), "");
}

}  // namespace
