// Colour adjustment: the matrix operations, fixed-point application per pixel format, the endpoint
// transform of DXT blocks and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/tests/ImgTestUtil.h"

namespace {

// Applies ImgAdjust to small levels in memory and compares the stored words with results worked
// out by hand or through the DXT codec. Matrices start as the identity and are shaped by the
// matrix helpers or by writing m directly: three rows of four in the order blue, green, red, each
// with its offset last, in units of 0 to 255. AdjustPixels and AdjustOne carry the uncompressed
// formats and AdjustDxt1 a single block, while the other tests build their levels themselves.
// ImgAdjust works in place, so the helpers build a fresh level for every call.
ImgColorMatrix Identity() {
    ImgColorMatrix m;
    ImgColorMatrixIdentity(&m);
    return m;
}

// One level of pixels given as words of the format's byte count.
std::vector<u8> AdjustPixels(u32 format, const std::vector<u32>& pixels, const ImgColorMatrix& m) {
    const u32 bytes = ImgFmtGetBitsPerPixel(format) / 8;
    // The four spare zero bytes serve AdjustOne, which reads 32 bits even from a one-byte pixel
    // and checks the byte after the pixel for overruns.
    std::vector<u8> level(pixels.size() * bytes + 4, 0);
    for (size_t k = 0; k < pixels.size(); ++k) {
        u8 word[4];
        // Little-endian order puts the low bytes first, so copying only the first `bytes` of them
        // keeps the whole value of a shorter pixel.
        LeWrite32(word, pixels[k]);
        std::copy(word, word + bytes, &level[k * bytes]);
    }
    void* levels[1] = {level.data()};
    ImgAdjust(levels, format, {u32(pixels.size()), 1}, 1, &m);
    return level;
}

u32 AdjustOne(u32 format, u32 pixel, const ImgColorMatrix& m) {
    const std::vector<u8> out = AdjustPixels(format, {pixel}, m);
    const u32 bytes = ImgFmtGetBitsPerPixel(format) / 8;
    EXPECT_EQ(out[bytes], 0) << "wrote past the pixel";
    // Bytes above a short pixel are masked off. Four bytes need their own case, since shifting a
    // 32-bit 1 by 32 is undefined.
    return LeRead32(out.data()) & (bytes == 4 ? 0xFFFFFFFF : (1u << (8 * bytes)) - 1);
}

TEST(ImgAdjTest, BrightnessAndContrast) {
    ImgColorMatrix bright = Identity();
    // Brightness 0.25 adds 64 to each colour: 200 reaches 264 and clamps to 255, 10 gives 74 and 0
    // gives 64.
    ImgColorMatrixBrightnessContrast(&bright, 0.25f, 1.0f);
    EXPECT_EQ(AdjustOne(IMG_FMT_ARGB_8888, Argb(0x33, 200, 10, 0), bright), Argb(0x33, 255, 74, 64));
    ImgColorMatrix contrast = Identity();
    // Contrast pivots on 128: 64 gives 2 x 64 - 128 = 0, 128 stays, and 200 gives 272, clamped to
    // 255.
    ImgColorMatrixBrightnessContrast(&contrast, 0.0f, 2.0f);
    EXPECT_EQ(AdjustOne(IMG_FMT_XRGB_8888, Argb(0x7F, 64, 128, 200), contrast), Argb(0x7F, 0, 128, 255));
    // Per channel: blue, green and red rows each with their own offset.
    ImgColorMatrix channels = Identity();
    ImgColorMatrixChannelBrightness(&channels, 0.25f, 0.0f, -0.25f, 1.0f);
    // Blue gains 64, green nothing and red loses 64, so 0x80 becomes 0xC0, 0x80 and 0x40.
    EXPECT_EQ(AdjustOne(IMG_FMT_RGB_888, 0x808080, channels), 0x4080C0u);
}

TEST(ImgAdjTest, AppendAppliesTheOperationAfterTheMatrix) {
    // Scale red by 2, then add 10: red 50 gives 110, not 120.
    ImgColorMatrix m = Identity();
    ImgColorMatrixChannelScale(&m, 1.0f, 1.0f, 2.0f);
    ImgColorMatrix add = Identity();
    add.m[11] = 10.0f;
    // The first argument is the operation, the second the matrix that is updated in place.
    ImgColorMatrixAppend(&add, &m);
    EXPECT_EQ(AdjustOne(IMG_FMT_ARGB_8888, Argb(1, 50, 0, 0), m), Argb(1, 110, 0, 0));
    // The other order: offsets are scaled too.
    ImgColorMatrix n = Identity();
    n.m[11] = 10.0f;
    ImgColorMatrixChannelScale(&n, 1.0f, 1.0f, 2.0f);
    // The scale multiplies the whole red row, offset included: 10 x 2 = 20, hence 50 x 2 + 20 =
    // 120 below.
    EXPECT_FLOAT_EQ(n.m[11], 20.0f);
    EXPECT_EQ(AdjustOne(IMG_FMT_ARGB_8888, Argb(1, 50, 0, 0), n), Argb(1, 120, 0, 0));
}

TEST(ImgAdjTest, HueSaturationValue) {
    ImgColorMatrix same = Identity();
    ImgColorMatrixHsv(&same, 0.0f, 1.0f, 1.0f);
    const ImgColorMatrix identity = Identity();
    for (u32 k = 0; k < 12; ++k) EXPECT_NEAR(same.m[k], identity.m[k], 1e-6) << k;
    // Truncation of 0.9999998 x 65536 can take one step off a channel.
    std::vector<u32> pixels;
    for (u32 v = 0; v < 256; v += 5) pixels.push_back(Argb(v, v, 255 - v, v ^ 0xA5));
    const std::vector<u8> out = AdjustPixels(IMG_FMT_ARGB_8888, pixels, same);
    for (size_t k = 0; k < pixels.size(); ++k) {
        const u32 got = LeRead32(&out[4 * k]);
        EXPECT_EQ(got >> 24, pixels[k] >> 24);
        for (u32 shift = 0; shift < 24; shift += 8)
            EXPECT_LE(std::abs(i32(got >> shift & 0xFF) - i32(pixels[k] >> shift & 0xFF)), 1) << k;
    }
    // Saturation 0: the grey (b + g + r) / 3, times the value.
    for (const float value : {1.0f, 0.5f}) {
        ImgColorMatrix grey = Identity();
        // At saturation 0 the hue of 0.7 must not show. Red 200, green 100 and blue 30 give 330 /
        // 3 = 110, or 55 at value 0.5.
        ImgColorMatrixHsv(&grey, 0.7f, 0.0f, value);
        for (const u32 p : {Argb(9, 200, 100, 30), Argb(0, 255, 255, 255), Argb(0, 0, 90, 0)}) {
            const u32 got = AdjustOne(IMG_FMT_ARGB_8888, p, grey);
            const float expected = float((p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF)) / 3.0f * value;
            for (u32 shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(float(got >> shift & 0xFF), expected, 1.0f) << std::hex << p;
        }
    }
}

TEST(ImgAdjTest, AlphaAndUnusedBitsStay) {
    const u32 p = Argb(0x80, 0xFF, 0x80, 0);
    EXPECT_EQ(AdjustOne(IMG_FMT_ARGB_8888, p, Identity()), p);
    ImgColorMatrix black = Identity();
    ImgColorMatrixChannelScale(&black, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(AdjustOne(IMG_FMT_ARGB_8888, p, black), 0x80000000u);
    struct Case {
        u32 format, in, out;
    };
    // Scaling by 0 leaves just the alpha bits: the top nibble of 0xA123, bit 15 of 0x8421, the
    // high byte of 0xC377.
    const Case cases[] = {
        {IMG_FMT_ARGB_4444, 0xA123, 0xA000}, {IMG_FMT_ARGB_1555, 0x8421, 0x8000},
        {IMG_FMT_ARGB_1555, 0x7FFF, 0x0000}, {IMG_FMT_RGB_555, 0xFFFF, 0x0000},  // bit 15 written 0
        {IMG_FMT_AL_88, 0xC377, 0xC300},     {IMG_FMT_AL_44, 0xC7, 0xC0},
        {IMG_FMT_RGB_565, 0xFFFF, 0x0000},   {IMG_FMT_L_8, 0x99, 0x00},
    };
    for (const Case& c : cases) EXPECT_EQ(AdjustOne(c.format, c.in, black), c.out) << c.format;
    // The identity keeps every code of every 16-bit format (RGB 555 loses only bit 15).
    for (const u32 format : {IMG_FMT_ARGB_4444, IMG_FMT_ARGB_1555, IMG_FMT_RGB_565, IMG_FMT_RGB_555})
        for (u32 w = 0; w < 0x10000; w += 0x0AB) {
            // The step of 171 samples 384 words per format; being odd, it varies the low bits as
            // well.
            const u32 expected = format == IMG_FMT_RGB_555 ? w & 0x7FFF : w;
            ASSERT_EQ(AdjustOne(format, w, Identity()), expected) << format << " " << w;
        }
}

TEST(ImgAdjTest, LuminanceFormatsStoreTheResultsLuminance) {
    // Red scaled by 0: grey 100 becomes (0 x 14443 + 100 x 46649 + 100 x 4701) >> 16 = 78.
    ImgColorMatrix noRed = Identity();
    // The three weights sum to 65793, so an unchanged grey keeps its value: 255 x 65793 >> 16 =
    // 255. Only the missing red share darkens the result.
    ImgColorMatrixChannelScale(&noRed, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(AdjustOne(IMG_FMT_L_8, 100, noRed), 78u);
    EXPECT_EQ(AdjustOne(IMG_FMT_AL_8, 100, noRed), 78u);
    EXPECT_EQ(AdjustOne(IMG_FMT_AL_88, 0x5564, noRed), 0x554Eu);
    // AL 44: 0x6 widens to 102, gives 79, narrows to 5.
    EXPECT_EQ(AdjustOne(IMG_FMT_AL_44, 0x96, noRed), 0x95u);
}

// Matrices from user numbers: huge and NaN coefficients clamp before scaling.
TEST(ImgAdjTest, HugeAndNanCoefficientsClamp) {
    // Coefficients clamp to the range of 16.16 fixed point, about -32768 to 32768. A product with
    // 255 then nears 2^39, so the row sums need more than 32 bits.
    ImgColorMatrix m = Identity();
    m.m[0] = std::numeric_limits<float>::quiet_NaN();  // blue from blue: 0
    m.m[3] = 1e30f;                                    // blue's offset: the largest
    m.m[5] = -std::numeric_limits<float>::infinity();  // green from green: the smallest
    m.m[6] = 3e9f;                                     // green from red
    m.m[10] = 32767.0f;
    m.m[11] = -32768.0f;
    // Green: -32768 x 0x10000 x 255 + 32767 x 0x10000 x 255 < 0: clamped to 0.
    EXPECT_EQ(AdjustOne(IMG_FMT_ARGB_8888, Argb(1, 255, 255, 0), m), Argb(1, 255, 0, 255));
    // A black pixel shows the offsets alone: blue's huge one gives 255, red's -32768 gives 0, and
    // green has none.
    EXPECT_EQ(AdjustOne(IMG_FMT_ARGB_8888, Argb(1, 0, 0, 0), m), Argb(1, 0, 0, 255));
}

// ---- DXT endpoints -----------------------------------------------------------------------------------

struct ColorHalf {
    // c0 and c1 are RGB 565 endpoints, and indices holds two bits per texel, the first texel
    // lowest. In DXT1, c0 above c1 selects four colours; otherwise there are three and index 3 is
    // transparent.
    u32 c0, c1, indices;
};

ColorHalf AdjustDxt1(ColorHalf in, const ImgColorMatrix& m) {
    u8 block[8];
    LeWrite16(block, u16(in.c0));
    LeWrite16(block + 2, u16(in.c1));
    LeWrite32(block + 4, in.indices);
    void* levels[1] = {block};
    ImgAdjust(levels, IMG_FMT_DXT1, {4, 4}, 1, &m);
    return {LeRead16(block), LeRead16(block + 2), LeRead32(block + 4)};
}

void ExpectHalf(const ColorHalf& got, const ColorHalf& expected) {
    EXPECT_EQ(got.c0, expected.c0);
    EXPECT_EQ(got.c1, expected.c1);
    EXPECT_EQ(got.indices, expected.indices);
}

// Red 31 and 0 exchanged: 1 - red in the red row.
ImgColorMatrix InvertRed() {
    ImgColorMatrix m = Identity();
    // Elements 10 and 11 are red's factor from red and red's offset, so red becomes 255 - red.
    m.m[10] = -1.0f;
    m.m[11] = 255.0f;
    return m;
}

// Swapping endpoints in four-colour mode flips the low bit of each index. 0x1B holds indices 3, 2,
// 1, 0 from the lowest bits up; 0x4E holds 2, 3, 0, 1.
TEST(ImgAdjTest, Dxt1EndpointsKeepTheirMode) {
    // Four colours whose endpoints cross: swapped, indices 0 <-> 1 and 2 <-> 3.
    ExpectHalf(AdjustDxt1({0xF800, 0x0000, 0x1B1B1B1B}, InvertRed()), {0xF800, 0x0000, 0x4E4E4E4E});
    // Endpoints that become equal: every index 0, never 3.
    ImgColorMatrix flat = Identity();
    ImgColorMatrixChannelScale(&flat, 0.0f, 0.0f, 0.0f);
    // Equal endpoints select the three-colour mode, where an index 3 left in place would turn
    // opaque texels transparent.
    ExpectHalf(AdjustDxt1({0xF800, 0x07E0, 0xFFFFFFFF}, flat), {0, 0, 0});
    // Three colours: the index-3 texels stay 3 whatever the matrix; 0 and 1 trade places when the
    // endpoints swap or meet; the midpoint 2 stays.
    ExpectHalf(AdjustDxt1({0x0000, 0xF800, 0xE4E4E4E4}, InvertRed()), {0x0000, 0xF800, 0xE1E1E1E1});
    // 0xE4 holds indices 0, 1, 2, 3 and 0xE1 holds 1, 0, 2, 3: only the two endpoint indices trade
    // places.
    ExpectHalf(AdjustDxt1({0x0000, 0xF800, 0xE4E4E4E4}, flat), {0, 0, 0xE1E1E1E1});
    ExpectHalf(AdjustDxt1({0x0000, 0xF800, 0xE4E4E4E4}, Identity()), {0x0000, 0xF800, 0xE4E4E4E4});
}

TEST(ImgAdjTest, Dxt2To5ColourHalvesKeepTheLargerEndpointFirst) {
    for (u32 format = IMG_FMT_DXT2; format <= IMG_FMT_DXT5; ++format) {
        u8 block[32];
        for (u32 b = 0; b < 2; ++b) {
            LeWrite64(block + 16 * b, 0x0123456789ABCDEF);
            LeWrite16(block + 16 * b + 8, 0xF800);
            // The first block's endpoints cross under InvertRed and must be swapped back; the
            // second block's are equal and both become 0.
            LeWrite16(block + 16 * b + 10, b ? 0xF800 : 0x0000);
            LeWrite32(block + 16 * b + 12, 0x1B1B1B1B);
        }
        void* levels[1] = {block};
        const ImgColorMatrix m = InvertRed();
        // 8 x 4 pixels are two blocks side by side, 16 bytes each with the alpha half first.
        ImgAdjust(levels, format, {8, 4}, 1, &m);
        EXPECT_EQ(LeRead64(block), 0x0123456789ABCDEFu) << "alpha half untouched";
        EXPECT_EQ(LeRead16(block + 8), 0xF800u);
        EXPECT_EQ(LeRead16(block + 10), 0x0000u);
        EXPECT_EQ(LeRead32(block + 12), 0x4E4E4E4Eu);
        EXPECT_EQ(LeRead64(block + 16), 0x0123456789ABCDEFu);
        EXPECT_EQ(LeRead32(block + 24), 0u) << "equal endpoints";
        EXPECT_EQ(LeRead32(block + 28), 0u);
    }
}

TEST(ImgAdjTest, DxtlIsDecodedAndEncodedAgain) {
    u32 pixels[16], words[IMG_DXT_MAX_WORDS], n = 0;
    for (u32 k = 0; k < 16; ++k) pixels[k] = Argb(255, 16 * k, 255 - 16 * k, 128);
    ImgDxtEncodeBlock(words, &n, pixels, IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_NORMALISED);
    u8 block[16];
    for (u32 w = 0; w < 4; ++w) LeWrite32(block + 4 * w, words[w]);
    // The expected block: decoded, each pixel scaled by the matrix, encoded.
    u32 decoded[16];
    ImgDxtDecodeBlock(decoded, block, IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_NORMALISED);
    // Integer halving matches the matrix exactly, since 0.5 is 32768 in 16.16 and v x 32768 >> 16
    // equals v / 2.
    for (u32& p : decoded) p = (p & 0xFF000000) | ((p >> 16 & 0xFF) / 2) << 16 | (p & 0xFFFF);
    // Encoding is lossy, so the expected words must take the same decode, scale and encode path as
    // ImgAdjust.
    ImgDxtEncodeBlock(words, &n, decoded, IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_NORMALISED);
    ImgColorMatrix half = Identity();
    ImgColorMatrixChannelScale(&half, 1.0f, 1.0f, 0.5f);
    void* levels[1] = {block};
    ImgAdjust(levels, IMG_FMT_DXTL, {4, 4}, 1, &half);
    for (u32 w = 0; w < 4; ++w) EXPECT_EQ(LeRead32(block + 4 * w), words[w]) << w;
}

// Every level, each half the size above (never below 1 or one block), tight.
TEST(ImgAdjTest, EveryLevelOfAChain) {
    const ImgSize size{8, 2};
    void* image = ImgMemAlloc(IMG_FMT_L_8, size, 4);
    void* const* levels = ImgLevels(image);
    // The levels are 8 x 2, 4 x 1, 2 x 1 and 1 x 1; the height stops at 1 while the width goes on
    // halving.
    const u32 pixels[4] = {16, 4, 2, 1};
    for (u32 i = 0; i < 4; ++i) std::fill_n(static_cast<u8*>(levels[i]), pixels[i], 10);
    ImgColorMatrix m = Identity();
    ImgColorMatrixBrightnessContrast(&m, 0.25f, 1.0f);
    ImgAdjust(levels, IMG_FMT_L_8, size, 4, &m);
    for (u32 i = 0; i < 4; ++i)
        for (u32 k = 0; k < pixels[i]; ++k) EXPECT_EQ(static_cast<u8*>(levels[i])[k], 74) << i << " " << k;
    MemFree(image);
}

TEST(ImgAdjTest, KernelsExactlyForTheFormatsWithColour) {
    const u32 without[] = {IMG_FMT_R_32F, IMG_FMT_A_8,  IMG_FMT_P_8,
                           IMG_FMT_VU_88, IMG_FMT_DXTA, IMG_FMT_DXTN};
    u32 count = 0;
    for (u32 f = 0; f < IMG_FMT_COUNT; ++f) {
        const bool has = std::find(std::begin(without), std::end(without), f) == std::end(without);
        EXPECT_EQ(ImgAdjustHas(f), has) << f;
        count += has;
    }
    // The loop expects a kernel for any format not listed above, so this fixed total makes an
    // added format fail until the test is updated.
    EXPECT_EQ(count, 17u);
    // The loop would have demanded a kernel for IMG_FMT_NONE, so its value must lie outside 0 to
    // IMG_FMT_COUNT - 1.
    EXPECT_FALSE(ImgAdjustHas(IMG_FMT_NONE));
}

// A refusal ends the process with code 1, so each call runs in a child process of GoogleTest's;
// the empty pattern accepts any message.
TEST(ImgAdjDeathTest, RefusalsChangeNothing) {
    u8 level[64] = {};
    void* levels[1] = {level};
    const ImgColorMatrix m = Identity();
    for (const u32 f : {IMG_FMT_R_32F, IMG_FMT_A_8, IMG_FMT_P_8, IMG_FMT_VU_88, IMG_FMT_DXTA, IMG_FMT_DXTN})
        EXPECT_EXIT(ImgAdjust(levels, f, {4, 4}, 1, &m), testing::ExitedWithCode(1), "") << f;
    // Zero levels and a null matrix are refused even for a format that has a kernel.
    EXPECT_EXIT(ImgAdjust(levels, IMG_FMT_ARGB_8888, {4, 4}, 0, &m), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgAdjust(levels, IMG_FMT_ARGB_8888, {4, 4}, 1, nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
