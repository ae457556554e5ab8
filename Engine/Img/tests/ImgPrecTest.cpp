// Channel precision tables and 4-bit alpha tables.
#include <gtest/gtest.h>

#include <span>

#include "Engine/Img/ImgAlpha.h"
#include "Engine/Img/ImgPrec.h"

namespace {

// The test holds no expectations of its own: it passes when both checks return.
TEST(ImgPrecTest, SelfChecksPass) {
    ImgPrecSelfCheck();
    ImgAlphaSelfCheck();
}

TEST(ImgPrecTest, EndsAndNamedEntries) {
    // Code 0 takes the four inputs 0 to 3, code 31 the five inputs 251 to 255. With the formula
    // tested below, input 3 gives 4 x 31 + 128 = 252, which shifts down to 0, and input 4 gives
    // 283, which shifts down to 1.
    for (u32 v = 0; v <= 3; ++v) EXPECT_EQ(IMG_PREC_8_TO_5[v], 0u) << v;
    EXPECT_EQ(IMG_PREC_8_TO_5[4], 1u);
    EXPECT_EQ(IMG_PREC_8_TO_5[250], 30u);
    for (u32 v = 251; v <= 255; ++v) EXPECT_EQ(IMG_PREC_8_TO_5[v], 31u) << v;
    EXPECT_EQ(IMG_PREC_5_TO_8[16], 132u);
    EXPECT_EQ(IMG_PREC_5_TO_8[31], 255u);
    EXPECT_EQ(IMG_PREC_4_TO_8[15], 255u);
    EXPECT_EQ(IMG_PREC_6_TO_8[63], 255u);
}

// A widening table and the table that leads back. `narrow` is indexed with values taken from
// `widen`, so it needs an entry for the largest of them.
struct Pair {
    std::span<const u32> widen;
    std::span<const u32> narrow;
};

// Every code widened and narrowed again is itself.
TEST(ImgPrecTest, NarrowingAWidenedCodeGivesTheCode) {
    const Pair pairs[] = {
        {IMG_PREC_4_TO_8, IMG_PREC_8_TO_4}, {IMG_PREC_5_TO_8, IMG_PREC_8_TO_5},
        {IMG_PREC_6_TO_8, IMG_PREC_8_TO_6}, {IMG_PREC_4_TO_5, IMG_PREC_5_TO_4},
        {IMG_PREC_4_TO_6, IMG_PREC_6_TO_4}, {IMG_PREC_5_TO_6, IMG_PREC_6_TO_5},
    };
    for (const Pair& p : pairs)
        for (u32 v = 0; v < p.widen.size(); ++v)
            EXPECT_EQ(p.narrow[p.widen[v]], v) << p.widen.size() << " " << v;
}

// The 8-bit narrowing equals the kernels' ((x + 1)(2^n - 1) + 128) >> 8 and differs from
// round-to-nearest at a few inputs.
TEST(ImgPrecTest, EightBitNarrowingIsNotRoundToNearest) {
    struct Case {
        std::span<const u32> table;
        u32 bits;
        u32 differences;
    };
    const Case cases[] = {{IMG_PREC_8_TO_4, 4, 8}, {IMG_PREC_8_TO_5, 5, 16}, {IMG_PREC_8_TO_6, 6, 32}};
    for (const Case& c : cases) {
        const u32 top = (1u << c.bits) - 1;
        u32 differences = 0;
        for (u32 x = 0; x < 256; ++x) {
            EXPECT_EQ(c.table[x], ((x + 1) * top + 128) >> 8) << c.bits << " " << x;
            // For x = 4 at 5 bits the table holds 283 >> 8 = 1 while rounding gives 503 / 510 = 0,
            // so this input counts as one of the 16.
            differences += c.table[x] != (2 * x * top + 255) / 510;  // floor(x top / 255 + 1/2)
        }
        EXPECT_EQ(differences, c.differences) << c.bits;
    }
}

TEST(ImgAlphaTest, ProductRows) {
    for (u32 c = 0; c < 256; ++c) {
        EXPECT_EQ(IMG_ALPHA_PRODUCT[15][c], c);
        EXPECT_EQ(IMG_ALPHA_PRODUCT[0][c], 0u);
        // Complementary weights must add back to c exactly, so one row of a pair takes the
        // remainder of the other: for c = 1, row 7 holds 1 and row 8 holds 0.
        for (u32 w = 0; w < 16; ++w)
            EXPECT_EQ(IMG_ALPHA_PRODUCT[w][c] + IMG_ALPHA_PRODUCT[15 - w][c], c) << w << " " << c;
    }
    EXPECT_EQ(IMG_ALPHA_PRODUCT[8][255], 136u);
    EXPECT_EQ(IMG_ALPHA_PRODUCT[7][1], 1u);
    EXPECT_EQ(IMG_ALPHA_PRODUCT[8][1], 0u);
    EXPECT_EQ(IMG_ALPHA_PRODUCT[7][255], 119u);
}

TEST(ImgAlphaTest, NibblesFillTheAlphaByte) {
    EXPECT_EQ(IMG_ALPHA_NIBBLE[0], 0u);
    EXPECT_EQ(IMG_ALPHA_NIBBLE[1], 0x11000000u);
    // The nibble fills both halves of the byte, 8 x 17 = 0x88, which sits in bits 24 to 31.
    EXPECT_EQ(IMG_ALPHA_NIBBLE[8], 0x88000000u);
    EXPECT_EQ(IMG_ALPHA_NIBBLE[15], 0xFF000000u);
}

}  // namespace
