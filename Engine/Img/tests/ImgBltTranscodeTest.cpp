// Block-to-block kernels: each kind of block into another without going through whole images, the
// transparency of one DXT1 image into another, and the alpha half on its own.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDxt.h"

namespace {

using Block8 = std::array<u8, 8>;
using Block16 = std::array<u8, 16>;

u32 s_encodes = 0;
void CountingEncoder(u32 block[4], u32* words, u32 pixels[16], u32 type, u32 mode) {
    ++s_encodes;
    ImgDxtEncodeBlock(block, words, pixels, type, mode);
}

struct CountEncodes {
    CountEncodes() {
        s_encodes = 0;
        ImgBltSetTranscodeEncoderForTest(CountingEncoder);
    }
    ~CountEncodes() { ImgBltSetTranscodeEncoderForTest(nullptr); }
};

Block8 Color(u32 c0, u32 c1, u32 indices) {
    Block8 b{};
    LeWrite16(&b[0], u16(c0));
    LeWrite16(&b[2], u16(c1));
    LeWrite32(&b[4], indices);
    return b;
}

Block16 Join(u64 alphaHalf, const Block8& color) {
    Block16 b{};
    LeWrite64(&b[0], alphaHalf);
    std::copy(color.begin(), color.end(), b.begin() + 8);
    return b;
}

// An interpolated alpha half of two end values and one code for every pixel.
u64 Interp(u32 v0, u32 v1, u32 code) {
    u64 half = v0 | v1 << 8;
    for (u32 k = 0; k < 16; ++k) half |= u64{code} << (16 + 3 * k);
    return half;
}

// One block through the kernel of the key.
template <size_t OUT, size_t IN>
std::array<u8, OUT> Transcode(u32 dest, u32 src, u32 flags, const std::array<u8, IN>& in,
                              std::array<u8, OUT> out = {}) {
    const ImgBlitter* b = ImgBltFind(dest, src, flags);
    EXPECT_NE(b, nullptr);
    const ImgSize size{4, 4};
    if (b) b->kernel(out.data(), nullptr, nullptr, OUT, in.data(), nullptr, IN, &size);
    return out;
}

Block8 Half(const Block16& b, u32 which) {
    Block8 h{};
    std::copy(b.begin() + 8 * which, b.begin() + 8 * which + 8, h.begin());
    return h;
}

TEST(ImgBltTranscodeTest, OneBitAlphaIntoExplicitAndInterpolated) {
    const Block8 four = Color(0xF800, 0x001F, 0xE4E4E4E4);
    const Block16 dxt3 = Transcode<16>(IMG_FMT_DXT3, IMG_FMT_DXT1, 0, four);
    EXPECT_EQ(LeRead64(&dxt3[0]), ~u64{0});
    EXPECT_EQ(Half(dxt3, 1), four);
    const Block16 dxt5 = Transcode<16>(IMG_FMT_DXT5, IMG_FMT_DXT1, 0, four);
    EXPECT_EQ(LeRead64(&dxt5[0]), ~u64{0});
    EXPECT_EQ(Half(dxt5, 1), four);

    // Wholly transparent with equal endpoints: an all-zero explicit half.
    const Block8 clear = Color(0x1234, 0x1234, 0xFFFFFFFF);
    EXPECT_EQ(LeRead64(&Transcode<16>(IMG_FMT_DXT3, IMG_FMT_DXT1, 0, clear)[0]), 0u);

    // Three colours with holes where the index is 3 (pixels 0 and 5 here).
    const Block8 holes = Color(0x0010, 0x8000, 0x00000C03);
    const Block16 h3 = Transcode<16>(IMG_FMT_DXT3, IMG_FMT_DXT1, 0, holes);
    EXPECT_EQ(LeRead64(&h3[0]), ~u64{0} & ~u64{0xF} & ~(u64{0xF} << 20));
    const Block16 h5 = Transcode<16>(IMG_FMT_DXT5, IMG_FMT_DXT1, 0, holes);
    EXPECT_EQ(Half(h5, 1), holes);
    u32 pixels[16] = {};
    const u32 half[2] = {LeRead32(&h5[0]), LeRead32(&h5[4])};
    ImgDxtDecodeAlphaInterp(pixels, half);
    for (u32 k = 0; k < 16; ++k) EXPECT_EQ(pixels[k] >> 24, k == 0 || k == 5 ? 0u : 255u) << k;
}

TEST(ImgBltTranscodeTest, ExplicitAlphaIntoOneBitSkipsTheEncoderForPlainBlocks) {
    CountEncodes count;
    const Block8 color = Color(0xABCD, 0x1234, 0x1B1B1B1B);
    EXPECT_EQ(Transcode<8>(IMG_FMT_DXT1, IMG_FMT_DXT3, 0, Join(0, color)), Color(0xABCD, 0xABCD, 0xFFFFFFFF));
    EXPECT_EQ(Transcode<8>(IMG_FMT_DXT1, IMG_FMT_DXT3, 0, Join(~u64{0}, color)), color);
    EXPECT_EQ(s_encodes, 0u);

    // Anything else: decoded (nibble x 17, three-colour halves with the midpoint twice) and encoded
    // as one-bit alpha.
    const Block16 mixed = Join(0xFFFF0000FFFF7F80, Color(0x1234, 0xABCD, 0xE4E4E4E4));
    const Block8 out = Transcode<8>(IMG_FMT_DXT1, IMG_FMT_DXT3, 0, mixed);
    EXPECT_EQ(s_encodes, 1u);
    u32 pixels[16], words[IMG_DXT_MAX_WORDS], n = 0;
    ImgDxtDecodeBlock(pixels, mixed.data(), IMG_DXT_TYPE_EXPLICIT, IMG_DXT_MODE_STRAIGHT);
    ImgDxtEncodeBlock(words, &n, pixels, IMG_DXT_TYPE_ONE_BIT, IMG_DXT_MODE_STRAIGHT);
    EXPECT_EQ(LeRead32(&out[0]), words[0]);
    EXPECT_EQ(LeRead32(&out[4]), words[1]);
}

TEST(ImgBltTranscodeTest, InterpolatedAlphaIntoExplicit) {
    struct Case {
        u64 half;
        u32 nibble;
    };
    const Case cases[] = {
        {Interp(200, 100, 2), 11},  // (6 x 200 + 100 + 3) / 7 = 186, (15 x 186 + 128) / 255 = 11
        {Interp(100, 200, 6), 0},   // the five-level half's 0
        {Interp(100, 200, 7), 15},  // and its 255
        {Interp(100, 200, 2), 7},   // (4 x 100 + 200 + 2) / 5 = 120
        {Interp(8, 0, 0), 0},      {Interp(9, 0, 0), 1},
    };
    const Block8 color = Color(0x8000, 0x0010, 0x12345678);
    for (const Case& c : cases) {
        const Block16 out = Transcode<16>(IMG_FMT_DXT3, IMG_FMT_DXT5, 0, Join(c.half, color));
        EXPECT_EQ(LeRead64(&out[0]), u64{0x1111111111111111} * c.nibble) << std::hex << c.half;
        EXPECT_EQ(Half(out, 1), color);
    }
}

TEST(ImgBltTranscodeTest, LuminanceIntoOpaqueColour) {
    CountEncodes count;
    const Block8 color = Color(0xF81F, 0x07E0, 0x5A5A5A5A);
    const Block8 black = Color(1, 0, 0x55555555);
    // The two plain encodings of each end; nothing is encoded.
    EXPECT_EQ(Transcode<8>(IMG_FMT_DXT1, IMG_FMT_DXTL, 0, Join(Interp(255, 3, 0), color)), color);
    EXPECT_EQ(Transcode<8>(IMG_FMT_DXT1, IMG_FMT_DXTL, 0, Join(Interp(40, 40, 7), color)), color);
    EXPECT_EQ(Transcode<8>(IMG_FMT_DXT1, IMG_FMT_DXTL, 0, Join(Interp(90, 0, 1), color)), black);
    EXPECT_EQ(Transcode<8>(IMG_FMT_DXT1, IMG_FMT_DXTL, 0, Join(Interp(0, 90, 0), color)), black);
    EXPECT_EQ(s_encodes, 0u);
    // Full luminance in another encoding is no shortcut: it is decoded and encoded.
    const Block16 other = Join(Interp(255, 255, 1), color);
    const Block8 out = Transcode<8>(IMG_FMT_DXT1, IMG_FMT_DXTL, 0, other);
    EXPECT_EQ(s_encodes, 1u);
    u32 pixels[16], words[IMG_DXT_MAX_WORDS], n = 0;
    ImgDxtDecodeBlock(pixels, other.data(), IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_STRAIGHT);
    ImgDxtEncodeBlock(words, &n, pixels, IMG_DXT_TYPE_OPAQUE, IMG_DXT_MODE_PREMULTIPLIED);
    EXPECT_EQ(LeRead32(&out[0]), words[0]);
    EXPECT_EQ(LeRead32(&out[4]), words[1]);
}

TEST(ImgBltTranscodeTest, TransparencyOfOneDxt1IntoAnother) {
    struct Case {
        const char* what;
        Block8 src, dest, out;
    };
    const Block8 fourA = Color(0x9000, 0x1000, 0xFFFFFFFF), fourB = Color(0x8000, 0x0100, 0x1B1B1B1B);
    const Block8 clearA = Color(0x1000, 0x2000, 0xFFFFFFFF), clearB = Color(0x0001, 0x0002, 0xFFFFFFFF);
    const Case cases[] = {
        {"both four-colour", fourA, fourB, fourB},
        {"both wholly transparent", clearA, clearB, clearB},
        // Equal endpoints are not wholly transparent (the test is strict): rewritten.
        {"equal endpoints", Color(0x1000, 0x1000, 0xFFFFFFFF), clearB, Color(0x0001, 0x0002, 0xFFFFFFFF)},
        // A three-colour source's holes into a four-colour destination, endpoints reordered; the
        // visible pixels take the smaller endpoint.
        {"holes", Color(0x0010, 0x8000, 0x0000C00F), fourB, Color(0x0100, 0x8000, 0x0000C00F)},
        // A four-colour source's index 3 is opaque: no holes.
        {"four-colour source", fourA, clearB, Color(0x0001, 0x0002, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Transcode<8>(IMG_FMT_DXT1, IMG_FMT_DXT1, IMG_BLT_PRESERVE_RGB, c.src, c.dest), c.out)
            << c.what;
}

TEST(ImgBltTranscodeTest, AlphaHalfAloneForDxt3AndDxt5) {
    const Block16 src = Join(0x0123456789ABCDEF, Color(1, 2, 3));
    const Block16 dest = Join(0, Color(0xFEDC, 0xBA98, 0x76543210));
    const Block16 expected = Join(0x0123456789ABCDEF, Color(0xFEDC, 0xBA98, 0x76543210));
    EXPECT_EQ(Transcode<16>(IMG_FMT_DXT3, IMG_FMT_DXT3, IMG_BLT_PRESERVE_RGB, src, dest), expected);
    EXPECT_EQ(Transcode<16>(IMG_FMT_DXT5, IMG_FMT_DXT5, IMG_BLT_PRESERVE_RGB, src, dest), expected);
    EXPECT_EQ(ImgBltFind(IMG_FMT_DXT3, IMG_FMT_DXT3, IMG_BLT_PRESERVE_RGB)->kernel,
              ImgBltFind(IMG_FMT_DXT5, IMG_FMT_DXT5, IMG_BLT_PRESERVE_RGB)->kernel);
}

// A 6 x 6 rectangle is 2 x 2 blocks; rows step by each side's pitch and nothing past a row is
// written.
TEST(ImgBltTranscodeTest, PartialBlocksRoundUpAndPitchesStep) {
    constexpr u8 CANARY = 0xC3;
    constexpr u32 SRC_PITCH = 24, DEST_PITCH = 40;
    std::vector<u8> src(2 * SRC_PITCH, 0), dest(2 * DEST_PITCH, CANARY);
    for (u32 b = 0; b < 4; ++b) {
        const Block8 four = Color(0x9000 + b, 0x1000, b);
        std::copy(four.begin(), four.end(), src.begin() + (b / 2) * SRC_PITCH + (b % 2) * 8);
    }
    const ImgSize size{6, 6};
    ImgBltFind(IMG_FMT_DXT3, IMG_FMT_DXT1, 0)
        ->kernel(dest.data(), nullptr, nullptr, DEST_PITCH, src.data(), nullptr, SRC_PITCH, &size);
    for (u32 b = 0; b < 4; ++b) {
        const u8* out = &dest[(b / 2) * DEST_PITCH + (b % 2) * 16];
        EXPECT_EQ(LeRead64(out), ~u64{0});
        EXPECT_EQ(LeRead16(out + 8), 0x9000 + b);
        EXPECT_EQ(LeRead32(out + 12), b);
    }
    for (u32 y = 0; y < 2; ++y)
        for (u32 k = 32; k < DEST_PITCH; ++k) EXPECT_EQ(dest[y * DEST_PITCH + k], CANARY);
}

}  // namespace
