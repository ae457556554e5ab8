// Texture files written and read back over whole chains of every block format and awkward sizes,
// and the settling of the colour constant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/tests/ImgTestUtil.h"

namespace {

// Writes random and structured mip chains as texture files, walks the chunks, loads the file again
// and compares it with the source. LayoutOf tells FillLevel where each format keeps its alpha and
// colour halves, and KindOf decides both what a block is filled with and how strictly it is
// compared. Blocks left random must return byte for byte, while halves that the writer may recode
// are compared by decoded colour. A separate pair of tests encodes and decodes solid colours
// repeatedly until they stop changing.
struct Layout {
    u32 words;      // per block
    int alphaWord;  // first word of the alpha half, or -1
    int colorWord;  // first word of the colour half, or -1
    bool explicitAlpha;
};

Layout LayoutOf(GrPixelFormat format) {
    const u32 flags = ImgFmtGetFlags(format);
    const bool alpha = (flags & (IMG_FMT_FLAG_ALPHA_GRADED | IMG_FMT_FLAG_DXTN)) || format == IMG_FMT_DXTL;
    const bool color = (flags & (IMG_FMT_FLAG_COLOR | IMG_FMT_FLAG_DXTN)) != 0;
    // Sixteen pixels at b bits fill b / 2 words of 32 bits: 2 words at 4 bits, 4 at 8. Colour
    // starts at word 2 when an alpha half precedes it, otherwise at word 0.
    return {ImgFmtGetBitsPerPixel(format) / 2, alpha ? 0 : -1, color ? (alpha ? 2 : 0) : -1,
            format == IMG_FMT_DXT2 || format == IMG_FMT_DXT3};
}

enum Pattern : u32 { RANDOM, STRUCTURED };

// Structured blocks cycle through: random, transparent (DXT1), uniform alpha, solid colour, both.
u32 KindOf(u32 block) {
    return block % 5;
}

void FillLevel(u8* level, u32 blocks, GrPixelFormat format, Pattern pattern, std::mt19937& rng) {
    const Layout l = LayoutOf(format);
    for (u32 b = 0; b < blocks; ++b) {
        u8* block = level + b * l.words * 4;
        // Every block starts random, so halves that its kind does not touch keep arbitrary
        // content.
        for (u32 w = 0; w < l.words; ++w) LeWrite32(block + w * 4, u32(rng()));
        if (pattern == RANDOM) continue;
        // The kind changes with every block and pick with every fifth, so the combinations repeat
        // after 15 blocks.
        const u32 kind = KindOf(b), pick = (b / 5) % 3;
        if (kind == 1 && format == IMG_FMT_DXT1) {
            // Colour 0 is pick, at most 2, and colour 1 is 0xFFFF. That order selects three
            // colours, where index 3, set for all texels below, is transparent.
            LeWrite32(block, 0xFFFF0000 | pick);  // colour 1 at least colour 0
            LeWrite32(block + 4, 0xFFFFFFFF);
        }
        if ((kind == 2 || kind == 4) && l.alphaWord >= 0) {
            u32 half[2];
            if (l.explicitAlpha) {
                // Picks 0, 1 and 2 give the 4-bit alphas 0, 1 and 15, and the multiplication
                // copies the value into all eight nibbles of a word.
                half[0] = half[1] = (pick + (pick == 2 ? 13 : 0)) * 0x11111111u;
            } else {
                ImgDxtMakeAlphaBlock(half, pick == 0 ? 0 : pick == 1 ? 77 : 255);
            }
            LeWrite32(block + l.alphaWord * 4, half[0]);
            LeWrite32(block + l.alphaWord * 4 + 4, half[1]);
        }
        if ((kind == 3 || kind == 4) && l.colorWord >= 0) {
            static const u32 COLORS[3] = {0xFF3366CC, 0xFF10F0A0, 0xFF808080};
            u32 solid[2];
            ImgDxtMakeSolidBlock(solid, COLORS[pick], format == IMG_FMT_DXT1);
            LeWrite32(block + l.colorWord * 4, solid[0]);
            LeWrite32(block + l.colorWord * 4 + 4, solid[1]);
        }
    }
}

u32 BlocksOf(ImgSize size, u32 level) {
    // Sides stop at 1 and partial blocks count whole: 5 x 3 takes 2 x 1 blocks at level 0 and one
    // block at level 1.
    const u32 w = std::max(size.width >> level, 1u), h = std::max(size.height >> level, 1u);
    return ((w + 3) / 4) * ((h + 3) / 4);
}

std::vector<u32> Decoded(void* const* levels, GrPixelFormat format, ImgSize size, u32 level) {
    // Rounding the sides up to whole blocks also compares texels outside the picture: 5 x 3 is
    // decoded as 8 x 4.
    const ImgSize s{((std::max(size.width >> level, 1u) + 3) & ~3u),
                    ((std::max(size.height >> level, 1u) + 3) & ~3u)};
    std::vector<u32> pixels(size_t(s.width) * s.height);
    void* const dest[1] = {pixels.data()};
    const void* const src[1] = {levels[level]};
    GrImageBlt(dest, nullptr, IMG_FMT_ARGB_8888, src, nullptr, format, s, 1, 0);
    return pixels;
}

bool Near(u32 a, u32 b) {
    if ((a >> 24) == 0 && (b >> 24) == 0) return true;  // both transparent: colour unseen
    // A difference of 8 is about one step of a 5-bit channel, 255 / 31.
    for (u32 shift = 0; shift < 32; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 8) return false;
    return true;
}

TEST(ImgAtexRoundTripTest, EveryFormatAndSizeComesBack) {
    const ImgSize sizes[] = {{1, 1}, {4, 4}, {5, 3}, {64, 64}, {256, 64}, {256, 256}};
    for (u32 f = IMG_FMT_DXT1; f <= IMG_FMT_DXTN; ++f) {
        const GrPixelFormat format = f;
        const Layout l = LayoutOf(format);
        for (const ImgSize size : sizes) {
            for (const Pattern pattern : {RANDOM, STRUCTURED}) {
                SCOPED_TRACE(testing::Message() << "format " << f << " size " << size.width << "x"
                                                << size.height << " pattern " << pattern);
                const u32 levels = ImgCalcLevelCount(size);
                void* image = GrImageAlloc(format, size, 0);
                // The seed depends only on the case, so a failure repeats with the same data.
                std::mt19937 rng(f * 1000 + size.width + size.height + pattern);
                for (u32 i = 0; i < levels; ++i)
                    FillLevel(static_cast<u8*>(ImgLevels(image)[i]), BlocksOf(size, i), format, pattern, rng);
                Array<u8> out;
                ASSERT_TRUE(ImgAtexWriteAtex(ImgLevels(image), format, size, levels, &out));
                // Chunks: never above the plain level + 8; nothing coded means planes from offset 0.
                u32 pos = ATEX_HEAD;
                for (u32 i = 0; i < levels; ++i) {
                    const u32 plain = BlocksOf(size, i) * l.words * 4;
                    // A chunk starts with its size, which includes these 8 bytes of head, and then
                    // its flags.
                    const u32 chunk = LeRead32(out.Data() + pos), flags = LeRead32(out.Data() + pos + 4);
                    EXPECT_LE(chunk, plain + 8) << i;
                    // Smaller levels may hold too few uniform halves to be coded at all; a 5 x 3
                    // level has just two blocks.
                    if (pattern == STRUCTURED && i == 0 && BlocksOf(size, 0) >= 16) {
                        EXPECT_NE(flags, 0u);
                    }
                    if (pattern == RANDOM) {
                        EXPECT_EQ(flags, 0u) << i;
                        EXPECT_EQ(chunk, plain + 8) << i;
                    }
                    pos += chunk;
                }
                // The chunks must fill the file exactly, with nothing after the last.
                EXPECT_EQ(pos, out.Count());
                void* back = nullptr;
                u32 gotLevels = 0;
                ASSERT_EQ(GrImageLoadFromMemory(out.Count(), out.Data(), &back, nullptr, nullptr, nullptr,
                                                &gotLevels),
                          1u);
                ASSERT_EQ(gotLevels, levels);
                for (u32 i = 0; i < levels; ++i) {
                    const u8* a = static_cast<const u8*>(ImgLevels(image)[i]);
                    const u8* b = static_cast<const u8*>(ImgLevels(back)[i]);
                    const u32 blocks = BlocksOf(size, i), bytes = l.words * 4;
                    bool structuredSeen = false;
                    for (u32 k = 0; k < blocks; ++k) {
                        // Kind 0 is the one kind left wholly random, so its bytes may not change
                        // even next to coded blocks.
                        const bool mayBeReplaced = pattern == STRUCTURED && KindOf(k) != 0;
                        structuredSeen |= mayBeReplaced;
                        if (!mayBeReplaced) {
                            EXPECT_EQ(std::memcmp(a + k * bytes, b + k * bytes, bytes), 0)
                                << "level " << i << " block " << k;
                        }
                    }
                    // DXTN skips the decoded comparison, so only its kind 0 blocks are checked
                    // here.
                    if (!structuredSeen || format == IMG_FMT_DXTN) continue;
                    // Replaced halves show (nearly) what they replaced.
                    const std::vector<u32> want = Decoded(ImgLevels(image), format, size, i);
                    const std::vector<u32> got = Decoded(ImgLevels(back), format, size, i);
                    u32 far = 0;
                    // Counting the far pixels gives one failure per level instead of one per
                    // pixel.
                    for (size_t p = 0; p < want.size(); ++p) far += Near(want[p], got[p]) ? 0 : 1;
                    EXPECT_EQ(far, 0u) << "level " << i;
                }
                GrImageFree(back);
                GrImageFree(image);
            }
        }
    }
}

// The colour of a uniform colour half: its palette entry for the index every texel uses.
u32 UniformColour(const u32 block[2]) {
    u32 palette[4];
    ImgDxtColorPalette(palette, block[0], 0xFF);
    // The lowest two bits are the first texel's index, which stands for the whole block only
    // because all indices are equal.
    return palette[block[1] & 3];
}

// Encodes a colour, reads back what the block shows and feeds that in again. The result is how
// often the colour changed: 0 if the block shows it exactly, 17 if it never settles, which fails
// the bound of 3.
u32 SettleRounds(u32 colour, bool threeColor) {
    for (u32 round = 0;; ++round) {
        u32 block[2];
        ImgDxtMakeSolidBlock(block, colour, threeColor);
        // The comparison covers the whole word, so alpha is forced to the 0xFF that the starting
        // colour carries.
        const u32 shown = UniformColour(block) | 0xFF000000;
        if (shown == colour || round > 16) return round;
        colour = shown;
    }
}

void CheckSettling(u32 step) {
    u32 worst = 0;
    for (u32 r = 0; r < 256; r += step)
        for (u32 g = 0; g < 256; g += step)
            for (u32 b = 0; b < 256; b += step)
                for (const bool three : {false, true})
                    worst = std::max(worst, SettleRounds(0xFF000000 | r << 16 | g << 8 | b, three));
    EXPECT_LE(worst, 3u);
}

// The constant of the colour section settles through the decoded colour in a few rounds.
TEST(ImgAtexRoundTripTest, ColourConstantSettlesWithinThreeRounds) {
    // Step 7 takes 37 values per channel, 0 to 252: 37 x 37 x 37 colours in two modes, about
    // 101,000 runs.
    CheckSettling(7);
}

// Every colour in both modes: run once by hand (about a minute), not in the suite.
TEST(ImgAtexRoundTripTest, DISABLED_ColourConstantSettlesForEveryColour) {
    // GoogleTest skips names that start with DISABLED_ unless told to run them. Step 1 means 2^25
    // runs.
    CheckSettling(1);
}

}  // namespace
