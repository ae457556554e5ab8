// The inverse palette and the palette's transparency.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgPal.h"
#include "Engine/Img/ImgPrec.h"

namespace {

using Palette = std::array<u32, 256>;

// Owns an inverse table from its construction until the end of its scope. Used as a temporary, the
// table lives to the end of the full expression, and the index operator returns a copy of the
// byte, so nothing points into a freed table.
struct Inverse {
    explicit Inverse(const Palette& p) : bytes(ImgPalBuildInverse(p.data())) {}
    ~Inverse() { ImgPalFreeInverse(bytes); }
    u8 operator[](u32 k) const { return bytes[k]; }
    u8* bytes;
};

// The 8-bit channels of an RGB 565 colour.
std::array<u32, 3> Channels(u32 k) {
    return {IMG_PREC_5_TO_8[k >> 11], IMG_PREC_6_TO_8[(k >> 5) & 0x3F], IMG_PREC_5_TO_8[k & 0x1F]};
}

// Squared distance over the three colour channels, alpha left out. The differences are signed
// because either side may be larger; the sum is at most 3 x 255 x 255 = 195075.
u32 Distance(u32 argb, const std::array<u32, 3>& c) {
    const int d[3] = {int((argb >> 16) & 0xFF) - int(c[0]), int((argb >> 8) & 0xFF) - int(c[1]),
                      int(argb & 0xFF) - int(c[2])};
    return u32(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Expects r and b up to 31 and g up to 63. Nothing is masked, so a larger value would spill into
// the next field.
u16 Rgb565(u32 r, u32 g, u32 b) {
    return u16(r << 11 | g << 5 | b);
}

TEST(ImgPalTest, OneOpaqueEntryTakesEveryColour) {
    std::mt19937 random(7);
    Palette p;
    // Clearing the top bit keeps every alpha at 127 or less; entry 77 gets 128, the smallest alpha
    // that counts as opaque.
    for (u32& e : p) e = random() & 0x7FFFFFFF;  // none opaque
    p[77] = 0x80123456;
    Inverse inv(p);
    EXPECT_GE(MemSize(inv.bytes), IMG_PAL_INVERSE_BYTES);
    for (u32 k = 0; k < IMG_PAL_TRANSPARENT; ++k)
        if (inv[k] != 77) {
            ADD_FAILURE() << k << " gives " << int(inv[k]);
            // Stops at the first wrong answer, since a wrong table would otherwise report tens of
            // thousands of lines.
            break;
        }
}

// Within a shared cell the lower index wins; a cell filled from its centre takes the later entry.
TEST(ImgPalTest, TiesRunOppositeWaysInCellsAndInTheFill) {
    Palette p{};
    p[3] = p[9] = 0xFF000000;  // two opaque blacks; the rest transparent black
    Inverse inv(p);
    // Both blacks are equally far from any colour, so only the order of the search decides.
    // Colours near black share a cell with the entries and get 3; white and mid red lie in cells
    // without entries and get 9.
    EXPECT_EQ(inv[Rgb565(0, 0, 0)], 3);
    EXPECT_EQ(inv[Rgb565(1, 2, 1)], 3);
    EXPECT_EQ(inv[Rgb565(31, 63, 31)], 9);
    EXPECT_EQ(inv[Rgb565(16, 0, 0)], 9);
}

TEST(ImgPalTest, TheLastByteIsTheFirstEntryOfSmallestAlpha) {
    Palette p;
    p.fill(0xFFFFFFFF);
    EXPECT_EQ(Inverse(p)[IMG_PAL_TRANSPARENT], 0);
    p[200] = 0x10FFFFFF;
    p[5] = 0x10000000;
    p[9] = 0x10000000;
    // Entries 5, 9 and 200 share alpha 16, and the lowest index wins. Entry 200 has another
    // colour, which plays no part.
    EXPECT_EQ(Inverse(p)[IMG_PAL_TRANSPARENT], 5);
}

// Every answer is an opaque entry, and the nearest one whenever a nearest entry lies within the
// 32-wide span of the colour's cell in every channel.
TEST(ImgPalTest, AnswersAreExactWithinTheCellSpan) {
    std::mt19937 random(1234);
    for (u32 round = 0; round < 2; ++round) {
        Palette p;
        for (u32& e : p) e = random();
        Inverse inv(p);
        u32 checked = 0;
        for (u32 k = 0; k < IMG_PAL_TRANSPARENT; ++k) {
            const auto c = Channels(k);
            ASSERT_GE(p[inv[k]] >> 24, IMG_PAL_OPAQUE_ALPHA) << k;
            const auto withinCell = [&c](u32 e) {
                bool all = true;
                for (u32 ch = 0; ch < 3; ++ch) {
                    // Maps a channel value to one of 15 overlapping cells, each 32 wide and 16
                    // apart. For example 0 gives cell 0 (0 to 31), 132 gives cell 7 (112 to 143)
                    // and 255 gives cell 14 (224 to 255).
                    const u32 v = c[ch], cell = ((v + 8) >> 4) - (v > 7) - (v > 247);
                    const u32 entry = (e >> (16 - 8 * ch)) & 0xFF;
                    all &= entry >= 16 * cell && entry < 16 * cell + 32;
                }
                return all;
            };
            u32 best = ~0u;
            bool inSpan = false;
            for (u32 e : p) {
                if (e >> 24 < IMG_PAL_OPAQUE_ALPHA) continue;
                const u32 d = Distance(e, c);
                // Searches all opaque entries for the true nearest. Where several tie, one of them
                // inside the span is enough to demand an exact answer.
                if (d < best)
                    best = d, inSpan = withinCell(e);
                else if (d == best)
                    inSpan |= withinCell(e);
            }
            if (!inSpan) continue;
            ++checked;
            // Compares distances, not indices, because any of several equally near entries is a
            // right answer.
            ASSERT_EQ(Distance(p[inv[k]], c), best) << "round " << round << " colour " << k;
        }
        // Guards against passing without having tested anything, should no colour meet the span
        // condition.
        EXPECT_GT(checked, 0u);
    }
}

// Without any opaque entry every entry competes by colour alone, as if all were opaque.
TEST(ImgPalTest, APaletteWithoutOpaqueEntriesStillGivesEveryColour) {
    std::mt19937 random(99);
    Palette faint, opaque;
    for (u32 i = 0; i < 256; ++i) {
        // Alphas run from 0 to 127, so no entry counts as opaque. The second palette has the same
        // colours at full alpha and must give the same table apart from the last byte.
        faint[i] = (random() & 0x00FFFFFF) | (random() % 128) << 24;
        opaque[i] = faint[i] | 0xFF000000;
    }
    Inverse a(faint), b(opaque);
    for (u32 k = 0; k < IMG_PAL_TRANSPARENT; ++k) ASSERT_EQ(a[k], b[k]) << k;
    u32 clearest = 0;
    for (u32 i = 1; i < 256; ++i)
        if (faint[i] >> 24 < faint[clearest] >> 24) clearest = i;
    EXPECT_EQ(a[IMG_PAL_TRANSPARENT], clearest);
    EXPECT_EQ(b[IMG_PAL_TRANSPARENT], 0);
}

TEST(ImgPalTest, TransparencyIsAnyAlphaBelow255) {
    Palette p;
    p.fill(0xFF102030);
    EXPECT_FALSE(ImgPalHasAlpha(p.data()));
    // Uses the last entry, so a scan that stops early would miss it; 254 is the highest alpha that
    // still counts as transparency.
    p[255] = 0xFE102030;
    EXPECT_TRUE(ImgPalHasAlpha(p.data()));
    p[255] = 0x00000000;
    EXPECT_TRUE(ImgPalHasAlpha(p.data()));
}

TEST(ImgPalDeathTest, FreeingNoTableIsRefused) {
    EXPECT_EXIT(ImgPalFreeInverse(nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
