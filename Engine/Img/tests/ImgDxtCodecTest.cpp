// The DXT block codec: decoding rules, the encoder's choices, and libsquish as the oracle.
#include <gtest/gtest.h>
#include <squish.h>

#include <cstdlib>
#include <random>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/tests/ImgDxtTestBlocks.h"
#include "Engine/Img/tests/ImgTestUtil.h"

namespace {

// A block of up to four words as the bytes an image holds.
struct DxtBlock {
    u8 b[16] = {};
    explicit DxtBlock(std::initializer_list<u32> words) {
        u32 i = 0;
        for (u32 w : words) LeWrite32(b + 4 * i++, w);
    }
    DxtBlock(const u32* words, u32 count) {
        for (u32 i = 0; i < count; ++i) LeWrite32(b + 4 * i, words[i]);
    }
};

u32 ColorHalf(u32 c0, u32 c1) {
    return c0 | c1 << 16;
}

TEST(ImgDxtDecodeTest, ColourEntriesOfDxt1) {
    struct Case {
        u32 c0, c1, index, want;
    };
    const Case cases[] = {
        {0xFFFF, 0x0000, 2, 0xFFAAAAAA},  // floor((2 x 255 + 0 + 1) / 3) = 170
        {0xFFFF, 0x0000, 3, 0xFF555555},
        {0x1234, 0x1234, 2, 0xFF000000 | 0x1234},  // equal endpoints: three colours
        {0x0000, 0xFFFF, 2, 0xFF808080},
        {0x0000, 0xFFFF, 3, 0x00808080},  // transparent, but the average colour stays
    };
    for (const Case& c : cases) {
        u32 pixels[16];
        ImgDxtDecodeBlock(pixels, DxtBlock{ColorHalf(c.c0, c.c1), c.index * 0x55555555u}.b, 1, 0);
        u32 want = c.want;
        if (c.c0 == 0x1234) {
            u32 palette[4];
            ImgDxtColorPalette(palette, ColorHalf(c.c0, c.c1), 0xFF);
            want = palette[0];
            EXPECT_EQ(palette[3], palette[0] & 0xFFFFFF);
        }
        for (u32 p : pixels) EXPECT_EQ(p, want) << std::hex << c.c0 << " " << c.c1 << " " << c.index;
    }
}

TEST(ImgDxtDecodeTest, EveryColourHalfTestsForThreeColours) {
    // c0 = 0, c1 = 0xFFFF in a DXT3 block: indices 2 and 3 both give the average, alpha from the
    // explicit half (nibbles 0, 1, 2, ... 15).
    const DxtBlock block{0x76543210, 0xFEDCBA98, ColorHalf(0, 0xFFFF), 0xFFFFAAAA};
    u32 pixels[16];
    ImgDxtDecodeBlock(pixels, block.b, 2, 0);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], (17 * i) << 24 | 0x808080) << i;
}

TEST(ImgDxtDecodeTest, InterpolatedAlphaLevels) {
    u32 levels[8];
    ImgDxtAlphaLevels(levels, 255, 0);
    EXPECT_EQ(std::vector<u32>(levels, levels + 8), (std::vector<u32>{255, 0, 219, 182, 146, 109, 73, 36}));
    ImgDxtAlphaLevels(levels, 0, 255);
    EXPECT_EQ(std::vector<u32>(levels, levels + 8), (std::vector<u32>{0, 255, 51, 102, 153, 204, 0, 255}));
    // Through the block: code i at pixel i for the first eight pixels.
    u64 codes = 0;
    for (u32 i = 0; i < 8; ++i) codes |= u64{i} << (3 * i);
    const u64 half = 255 | codes << 16;
    u32 pixels[16];
    ImgDxtDecodeBlock(pixels, DxtBlock{u32(half), u32(half >> 32), 0, 0}.b, 3, 0);
    ImgDxtAlphaLevels(levels, 255, 0);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(pixels[i] >> 24, levels[i]);
}

TEST(ImgDxtDecodeTest, PremultipliedAndNormalisedModes) {
    // Green 12 and 8 (6-bit 3 and 2) in four colours: entry 3 is floor((12 + 16 + 1) / 3) = 9.
    const u32 color = ColorHalf(3 << 5, 2 << 5);
    u32 pixels[16];
    // Nibble 1 (alpha 17) and nibble 0 (alpha 0) on entry 3.
    ImgDxtDecodeBlock(pixels, DxtBlock{0x00000001, 0, color, 0xFFFFFFFF}.b, 2, 1);
    EXPECT_EQ(pixels[0], Argb(17, 0, 135, 0));  // floor((9 x 255 + 8) / 17)
    EXPECT_EQ(pixels[1], Argb(0, 0, 9, 0));     // alpha 0 keeps the stored colour
    // Normalised: factor 255 keeps the colour, 0 gives black, alpha always 255.
    const u32 white = ColorHalf(0xFFFF, 0xF800);
    ImgDxtDecodeBlock(pixels, DxtBlock{255 | 0 << 8 | 0x8 << 16, 0, white, 0}.b, 3, 2);  // pixel 1 code 1
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[1], 0xFF000000u);
    ImgDxtDecodeBlock(pixels, DxtBlock{100 | 100 << 8, 0, ColorHalf(0xFFFF, 0), 0}.b, 3, 2);
    EXPECT_EQ(pixels[5], Argb(255, 100, 100, 100));  // floor((255 x 100 + 128) / 255)
}

TEST(ImgDxtDecodeTest, AlphaHalvesKeepTheColour) {
    u32 pixels[16];
    for (u32 i = 0; i < 16; ++i) pixels[i] = 0x00123456 + i;
    const u32 explicitHalf[2] = {0xFFFFFFFF, 0x11111111};
    ImgDxtDecodeAlphaExplicit(pixels, explicitHalf);
    EXPECT_EQ(pixels[0], 0xFF123456u);
    EXPECT_EQ(pixels[15], 0x11123465u);
    const u32 interpHalf[2] = {40 | 40 << 8, 0};
    ImgDxtDecodeAlphaInterp(pixels, interpHalf);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], (40u << 24) + 0x123456 + i);
}

TEST(ImgDxtDecodeTest, AlphaOnlyModeReadsNoColourHalf) {
    // An 8-byte block: the decoder must not read past it (the sanitiser would say so).
    auto* block = new u8[8];
    LeWrite32(block, 255 | 255 << 8);
    LeWrite32(block + 4, 0);
    u32 pixels[16];
    ImgDxtDecodeBlock(pixels, block, 3, 3);
    for (u32 p : pixels) EXPECT_EQ(p, 0xFF000000u);
    delete[] block;
}

// ---- Encoder ---------------------------------------------------------------------------------------

struct Encoded {
    u32 words[IMG_DXT_MAX_WORDS] = {};
    u32 count = 0;
};

Encoded Encode(const u32 (&pixels)[16], u32 type, u32 mode) {
    Encoded e;
    u32 copy[16];
    std::copy(pixels, pixels + 16, copy);
    ImgDxtEncodeBlock(e.words, &e.count, copy, type, mode);
    return e;
}

void Fill(u32 (&pixels)[16], u32 argb) {
    std::fill(pixels, pixels + 16, argb);
}

TEST(ImgDxtEncodeTest, TransparentEverywhere) {
    struct Case {
        u32 pixel0, c0, c1;
    };
    // Pixel 0's 5:6:5 value c gives c - 1 and c; black gives 0 and 1.
    for (const Case& c :
         {Case{0x7FFFFFFF, 0xFFFE, 0xFFFF}, Case{0x00000000, 0, 1}, Case{0x10FF0000, 0xF7FF, 0xF800}}) {
        u32 pixels[16];
        Fill(pixels, 0x40123456);
        pixels[0] = c.pixel0;
        const Encoded e = Encode(pixels, 1, 0);
        EXPECT_EQ(e.count, 2u);
        EXPECT_EQ(e.words[0], c.c0 | c.c1 << 16) << std::hex << c.pixel0;
        EXPECT_EQ(e.words[1], 0xFFFFFFFFu);
    }
}

TEST(ImgDxtEncodeTest, SolidWhiteAndBlackStopAtTheSeed) {
    struct Case {
        u32 argb, word0, indices;
    };
    for (const Case& c : {Case{0xFFFFFFFF, 0xFFFEFFFF, 0}, Case{0xFF000000, 0x00000001, 0x55555555}}) {
        u32 pixels[16];
        Fill(pixels, c.argb);
        for (u32 type : {0u, 1u}) {
            const Encoded e = Encode(pixels, type, 0);
            EXPECT_EQ(e.words[0], c.word0);
            EXPECT_EQ(e.words[1], c.indices);
        }
        // The seed alone already has error 0.
        ImgDxtYcc ycc[16];
        for (u32 i = 0; i < 16; ++i) ycc[i] = ImgDxtColorToYcc(c.argb);
        u32 seed[2];
        ImgDxtFitEndpoints(seed, ycc, 16, ycc[0], ycc[0]);
        EXPECT_EQ(seed[0] | seed[1] << 16, c.word0);
        EXPECT_EQ(ImgDxtYccToColor(ycc[0]), c.argb & 0xFFFFFF);
    }
}

TEST(ImgDxtEncodeTest, OneBitAlphaUsesThreeColours) {
    std::mt19937 random(7);
    for (u32 round = 0; round < 200; ++round) {
        u32 pixels[16];
        u32 transparent = 0;
        for (u32 i = 0; i < 16; ++i) {
            pixels[i] = random() | 0x80000000;
            if (random() % 3 == 0) pixels[i] &= 0x7FFFFFFF, transparent |= 1u << i;
        }
        if (transparent == 0 || transparent == 0xFFFF) continue;
        const Encoded e = Encode(pixels, 1, 0);
        EXPECT_LT(e.words[0] & 0xFFFF, e.words[0] >> 16);
        for (u32 i = 0; i < 16; ++i) {
            const u32 index = e.words[1] >> (2 * i) & 3;
            if (transparent >> i & 1)
                EXPECT_EQ(index, 3u);
            else
                EXPECT_LT(index, 3u);
        }
    }
}

TEST(ImgDxtEncodeTest, InterpolatedAlphaChoices) {
    struct Case {
        u32 alpha;
        u32 a0, a1, code;
    };
    for (const Case& c : {Case{255, 254, 255, 7}, Case{0, 254, 255, 6}, Case{1, 1, 2, 0}, Case{77, 77, 78, 0},
                          Case{254, 254, 255, 0}}) {
        u32 pixels[16], block[2];
        Fill(pixels, c.alpha << 24 | 0x336699);
        ImgDxtEncodeAlphaInterp(block, pixels);
        const u64 half = block[0] | u64{block[1]} << 32;
        EXPECT_EQ(half & 0xFF, c.a0) << c.alpha;
        EXPECT_EQ(half >> 8 & 0xFF, c.a1) << c.alpha;
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(half >> (16 + 3 * i) & 7, c.code) << c.alpha;
    }
    // 0 and 255 alone: six values (hi = 0 is not above lo = 255), exact ends kept.
    u32 pixels[16], block[2], back[16] = {};
    for (u32 i = 0; i < 16; ++i) pixels[i] = (i & 1 ? 255u : 0u) << 24;
    ImgDxtEncodeAlphaInterp(block, pixels);
    EXPECT_LE(block[0] & 0xFF, (block[0] >> 8) & 0xFF);
    ImgDxtDecodeAlphaInterp(back, block);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(back[i], pixels[i]);
    // A spread ramp takes eight values and every alpha comes back within a level's half width.
    for (u32 i = 0; i < 16; ++i) pixels[i] = (40 + 10 * i) << 24;
    ImgDxtEncodeAlphaInterp(block, pixels);
    EXPECT_GT(block[0] & 0xFF, (block[0] >> 8) & 0xFF);
    ImgDxtDecodeAlphaInterp(back, block);
    for (u32 i = 0; i < 16; ++i) EXPECT_LE(std::abs(int(back[i] >> 24) - int(pixels[i] >> 24)), 11) << i;
}

TEST(ImgDxtEncodeTest, ExplicitAlphaRoundsToNibbles) {
    u32 pixels[16], block[2];
    for (u32 i = 0; i < 16; ++i) pixels[i] = (i * 17) << 24;
    ImgDxtEncodeAlphaExplicit(block, pixels);
    EXPECT_EQ(block[0], 0x76543210u);
    EXPECT_EQ(block[1], 0xFEDCBA98u);
    pixels[0] = 8u << 24;  // floor((15 x 8 + 128) / 255) = 0, 9 gives 1
    pixels[1] = 9u << 24;
    ImgDxtEncodeAlphaExplicit(block, pixels);
    EXPECT_EQ(block[0] & 0xFF, 0x10u);
}

TEST(ImgDxtEncodeTest, NormalisedModeDividesByTheDecodedAlpha) {
    u32 pixels[16], block[IMG_DXT_MAX_WORDS], count = 0;
    Fill(pixels, Argb(0, 100, 50, 25));
    pixels[15] = Argb(0, 0, 0, 0);
    ImgDxtEncodeBlock(block, &count, pixels, 3, 2);
    EXPECT_EQ(count, 4u);
    // Alpha 100 decodes to 100 here, so the colour becomes what multiplies back to the pixel.
    EXPECT_EQ(pixels[0], Argb(100, 255, 128, 64));
    EXPECT_EQ(pixels[15], 0u);
    u32 back[16];
    ImgDxtDecodeBlock(back, DxtBlock(block, 4).b, 3, 2);
    EXPECT_EQ(back[15], 0xFF000000u);
    for (u32 ch = 0; ch < 24; ch += 8)
        EXPECT_LE(std::abs(int(back[0] >> ch & 0xFF) - int(pixels[0] >> ch & 0xFF) * 100 / 255), 3) << ch;
}

TEST(ImgDxtEncodeTest, PremultipliedModeScalesByTheDecodedAlpha) {
    u32 pixels[16], block[IMG_DXT_MAX_WORDS], count = 0;
    Fill(pixels, Argb(128, 200, 100, 50));
    ImgDxtEncodeBlock(block, &count, pixels, 2, 1);
    // Alpha 128 is stored as nibble 8 (136): floor((c x 136 + 128) / 255).
    EXPECT_EQ(pixels[0], Argb(136, 107, 53, 27));
    // Types without an alpha half premultiply by the pixel's own alpha.
    Fill(pixels, Argb(128, 200, 100, 50));
    ImgDxtEncodeBlock(block, &count, pixels, 0, 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(pixels[0], Argb(128, 100, 50, 25));
    // Alpha only: two words, pixels untouched.
    Fill(pixels, Argb(128, 200, 100, 50));
    ImgDxtEncodeBlock(block, &count, pixels, 3, 3);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(pixels[0], Argb(128, 200, 100, 50));
}

TEST(ImgDxtEncodeTest, SearchStopsAtOnceWhenTheSeedIsGoodEnough) {
    std::mt19937 random(11);
    u32 checked = 0;
    for (u32 round = 0; round < 500; ++round) {
        // Nearly flat blocks, so that many seeds are already good enough.
        const u32 base = random() & 0x00F0F0F0;
        u32 pixels[16];
        ImgDxtYcc ycc[16];
        for (u32 i = 0; i < 16; ++i) {
            pixels[i] = 0xFF000000 | (base + (random() & 0x00070707));
            ycc[i] = ImgDxtColorToYcc(pixels[i]);
        }
        ImgDxtYcc lo = ycc[0], hi = ycc[0];
        for (const ImgDxtYcc& c : ycc) {
            lo = {std::min(lo.y, c.y), std::min(lo.cb, c.cb), std::min(lo.cr, c.cr)};
            hi = {std::max(hi.y, c.y), std::max(hi.cb, c.cb), std::max(hi.cr, c.cr)};
        }
        u32 seed[2], rgb[4], indices = 0;
        ImgDxtYcc palette[4];
        i32 sums[3];
        ImgDxtFitEndpoints(seed, ycc, 16, lo, hi);
        ImgDxtBuildPalette(rgb, palette, seed, 16);
        const u32 error = ImgDxtAssignIndices(&indices, sums, pixels, 0xFFFF, 16, rgb, palette);
        u32 endpoints[2], got = 0;
        ImgDxtEncodeColor(endpoints, &got, pixels, 0);
        if (error < 16u << IMG_DXT_GOOD_ERROR_SHIFT) {
            ++checked;
            EXPECT_EQ(endpoints[0], seed[0]);
            EXPECT_EQ(endpoints[1], seed[1]);
            EXPECT_EQ(got, indices);
        } else {
            // Otherwise the search only ever improves on its seed.
            ImgDxtBuildPalette(rgb, palette, endpoints, 16);
            EXPECT_LE(ImgDxtAssignIndices(&got, sums, pixels, 0xFFFF, 16, rgb, palette), error);
        }
    }
    EXPECT_GT(checked, 10u);
}

TEST(ImgDxtEncodeTest, MovesWrapWithinTheirField) {
    const u32 best[2] = {0xFFFF, 0x0000};
    const i32 up[3] = {1, 1, 1}, down[3] = {-1, 0, -1};
    u32 out[2];
    ImgDxtRefineMove(out, best, up, 0, 16);  // blue of c0 + 1 wraps to 0
    EXPECT_EQ(out[0], 0xFFE0u);
    EXPECT_EQ(out[1], 0u);
    ImgDxtRefineMove(out, best, down, 5, 16);  // red of c1 - 1 wraps to 31
    EXPECT_EQ(out[0], 0xFFFFu);
    EXPECT_EQ(out[1], 0xF800u);
    ImgDxtRefineMove(out, best, down, 3, 16);  // a sum of 0 steps down
    EXPECT_EQ(out[1], 0x07E0u);
    // Fewer than 16 counted pixels: ordered c0 < c1.
    ImgDxtRefineMove(out, best, up, 1, 15);
    EXPECT_EQ(out[0], 0x0001u);
    EXPECT_EQ(out[1], 0xFFFFu);
}

TEST(ImgDxtEncodeTest, LumaChromaAndTheLineFit) {
    // Grey round trips exactly; distances weigh luma twice.
    for (u32 v : {0u, 1u, 77u, 128u, 253u, 255u})
        EXPECT_EQ(ImgDxtYccToColor(ImgDxtColorToYcc(v * 0x010101)), v * 0x010101) << v;
    // Not every colour: 1,679 of them, all with a channel of 254 or 255, come back one step off.
    EXPECT_EQ(ImgDxtYccToColor(ImgDxtColorToYcc(0xFEFEFE)), 0xFEFEFFu);
    EXPECT_EQ(ImgDxtColorToYcc(0xFFFFFF).y, 16777215u);
    EXPECT_EQ(ImgDxtColorDistance({10, 20, 30}, {12, 17, 30}), 7u);
    const u32 x[4] = {0, 10, 20, 30}, j[4] = {5, 25, 45, 65};
    u32 out[2];
    ImgDxtLineFit(out, x, j, 4, 0, 30);
    EXPECT_EQ(out[0], 5u);
    EXPECT_EQ(out[1], 65u);
    // Too steep (slope above 100) or flat: the mean at both ends; negative values clamp to 0.
    const u32 steep[4] = {0, 2000, 4000, 6000};
    ImgDxtLineFit(out, x, steep, 4, 0, 30);
    EXPECT_EQ(out[0], 3000u);
    EXPECT_EQ(out[1], 3000u);
    const u32 falling[4] = {60, 40, 20, 0};
    ImgDxtLineFit(out, x, falling, 4, 0, 40);
    EXPECT_EQ(out[0], 60u);
    EXPECT_EQ(out[1], 0u);
}

TEST(ImgDxtEncodeDeathTest, PaletteOrderMustFitTheCount) {
    u32 rgb[4];
    ImgDxtYcc ycc[4];
    const u32 threeColours[2] = {1, 2};
    EXPECT_EXIT(ImgDxtBuildPalette(rgb, ycc, threeColours, 16), testing::ExitedWithCode(1), "");
    u32 block[2] = {};
    EXPECT_EXIT(ImgDxtMakeAlphaBlock(block, 256), testing::ExitedWithCode(1), "");
    u32 pixels[16] = {};
    EXPECT_EXIT(ImgDxtDecodeBlock(pixels, block, 0, 0), testing::ExitedWithCode(1), "");
}

TEST(ImgDxtConstantTest, AlphaBlock) {
    for (u32 a : {0u, 1u, 128u, 255u}) {
        u32 block[2], pixels[16] = {};
        ImgDxtMakeAlphaBlock(block, a);
        EXPECT_EQ(block[0], a | a << 8);
        EXPECT_EQ(block[1], 0u);
        ImgDxtDecodeAlphaInterp(pixels, block);
        for (u32 p : pixels) EXPECT_EQ(p, a << 24);
    }
}

TEST(ImgDxtConstantTest, SolidBlocksOfTheNamedColours) {
    struct Case {
        u32 argb;
        bool three;
        u32 word0, indices;
    };
    const Case cases[] = {
        {0xFFFFFFFF, false, 0xFFFEFFFF, 0},
        {0xFF000000, false, 0x00000001, 0x55555555},
        {0xFFFFFFFF, true, 0xFFFFFFFF, 0xAAAAAAAA},
        {0x00000000, true, 0x00000000, 0xAAAAAAAA},
    };
    for (const Case& c : cases) {
        u32 block[2];
        ImgDxtMakeSolidBlock(block, c.argb, c.three);
        EXPECT_EQ(block[0], c.word0) << std::hex << c.argb;
        EXPECT_EQ(block[1], c.indices);
    }
    // Rounded positions 6 (green 10 lies 6/12 of the way from 8 to 12) and 5 (with red 11, 4/12 of
    // the way from 8 to 16, rounded up from 5.0).
    for (u32 argb : {0x000A00u, 0x0B0A00u}) {
        u32 block[2];
        ImgDxtMakeSolidBlock(block, argb, true);
        EXPECT_LT(block[0] & 0xFFFF, block[0] >> 16) << std::hex << argb;
        EXPECT_EQ(block[1], 0xAAAAAAAAu);
    }
}

// ---- libsquish as the oracle ----------------------------------------------------------------------

// squish works in R, G, B, A bytes.
void ToRgba(u8 rgba[64], const u32 pixels[16]) {
    for (u32 i = 0; i < 16; ++i) {
        rgba[4 * i] = u8(pixels[i] >> 16);
        rgba[4 * i + 1] = u8(pixels[i] >> 8);
        rgba[4 * i + 2] = u8(pixels[i]);
        rgba[4 * i + 3] = u8(pixels[i] >> 24);
    }
}

// Pixels whose colour one of the two binding deviations decides: every index 2 or 3 of a
// three-colour half outside DXT1 and index 3 of a three-colour DXT1 half (its colour only).
bool Deviates(const u8* color, u32 pixel, bool dxt1) {
    const u32 endpoints = LeRead32(color), index = LeRead32(color + 4) >> (2 * pixel) & 3;
    if ((endpoints & 0xFFFF) > (endpoints >> 16)) return false;
    return dxt1 ? index == 3 : index >= 2;
}

void ExpectSame(const u8* block, int flags, u32 format, const char* what, u32 round) {
    const bool dxt1 = format == IMG_FMT_DXT1;
    const ImgDxtCoding coding = ImgDxtGetCoding(format);
    u32 ours[16];
    u8 theirs[64], mine[64];
    ImgDxtDecodeBlock(ours, block, coding.type, coding.mode);
    squish::Decompress(theirs, block, flags);
    ToRgba(mine, ours);
    const u8* color = dxt1 ? block : block + 8;
    for (u32 i = 0; i < 16; ++i) {
        const bool skipColor = Deviates(color, i, dxt1);
        for (u32 ch = 0; ch < 4; ++ch) {
            if (ch < 3 && skipColor) continue;
            EXPECT_LE(std::abs(int(mine[4 * i + ch]) - int(theirs[4 * i + ch])), 1)
                << what << " format " << format << " block " << round << " pixel " << i << " channel " << ch;
        }
    }
}

TEST(ImgDxtOracleTest, BlocksDecodeAlikeBothWays) {
    const struct {
        u32 format;
        int flags;
    } formats[] = {
        {IMG_FMT_DXT1, squish::kDxt1}, {IMG_FMT_DXT3, squish::kDxt3}, {IMG_FMT_DXT5, squish::kDxt5}};
    const std::vector<ImgDxtTestBlock> set = ImgDxtTestBlocks();
    for (const auto& f : formats) {
        const ImgDxtCoding coding = ImgDxtGetCoding(f.format);
        for (u32 round = 0; round < set.size(); ++round) {
            // Ours, decoded by both.
            u32 pixels[16], words[IMG_DXT_MAX_WORDS], count = 0;
            std::copy(set[round].pixels, set[round].pixels + 16, pixels);
            ImgDxtEncodeBlock(words, &count, pixels, coding.type, coding.mode);
            ExpectSame(DxtBlock(words, count).b, f.flags, f.format, "ours", round);
            // Theirs, decoded by both.
            u8 rgba[64], block[16];
            ToRgba(rgba, set[round].pixels);
            for (int fit : {squish::kColourRangeFit, squish::kColourClusterFit}) {
                squish::Compress(rgba, block, f.flags | fit);
                ExpectSame(block, f.flags, f.format, "theirs", round);
            }
            if (HasFailure()) return;
        }
    }
}

}  // namespace
