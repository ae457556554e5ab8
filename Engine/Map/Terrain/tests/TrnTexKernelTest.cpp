#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

constexpr u32 COLOUR_WORD = 0x12345678;

struct Alpha {
    u8 block[16];
    u8 codes[16];
    u32 decoded[16];  // alpha of each pixel through the library's decoder
};

// The 4 x 4 values at the start of a 4-byte-stride area.
Alpha Encode(const u8 v[16], u8 half[8] = nullptr) {
    u8 area[16], spare[8];
    std::memcpy(area, v, 16);
    Alpha a{};
    TrnAlphaBlockEncode(area, 4, COLOUR_WORD, a.block, half ? half : spare);
    u64 bits = 0;
    for (u32 b = 0; b < 6; ++b) bits |= u64(a.block[2 + b]) << (8 * b);
    for (u32 i = 0; i < 16; ++i) a.codes[i] = u8((bits >> (3 * i)) & 7);
    u32 pixels[16];
    ImgDxtDecodeBlock(pixels, a.block, IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_STRAIGHT);
    for (u32 i = 0; i < 16; ++i) a.decoded[i] = pixels[i] >> 24;
    return a;
}

// A layer block: 4-bit alphas (all `alpha`) and a colour half.
struct Layer {
    u8 bytes[16];
};
Layer MakeLayer(u32 alpha, u16 c0, u16 c1, u32 indices) {
    Layer l{};
    for (u32 i = 0; i < 8; ++i) l.bytes[i] = u8(alpha | alpha << 4);
    LeWrite16(l.bytes + 8, c0);
    LeWrite16(l.bytes + 10, c1);
    LeWrite32(l.bytes + 12, indices);
    return l;
}

void DecodeDxt1(const u8* block, u32 out[16]) {
    ImgDxtDecodeBlock(out, block, IMG_DXT_TYPE_ONE_BIT, IMG_DXT_MODE_STRAIGHT);
}
void DecodeLayerColour(const Layer& l, u32 out[16]) {
    ImgDxtDecodeBlock(out, l.bytes, IMG_DXT_TYPE_EXPLICIT, IMG_DXT_MODE_STRAIGHT);
}

// Endpoint order keeps four-colour mode and equal endpoints never use index 3.
void ExpectFourColour(const u8* block) {
    const u32 c0 = LeRead16(block), c1 = LeRead16(block + 2), indices = LeRead32(block + 4);
    EXPECT_GE(c0, c1);
    if (c0 == c1) {
        for (u32 i = 0; i < 16; ++i) EXPECT_NE((indices >> (2 * i)) & 3, 3u);
    }
}

u32 Channel(u32 argb, u32 shift) {
    return (argb >> shift) & 0xFF;
}

}  // namespace

TEST(TrnAlphaEncode, FlatInputIsAllCodeZero) {
    for (const u32 value : {0u, 77u, 200u, 255u}) {
        u8 v[16];
        std::memset(v, int(value), 16);
        const Alpha a = Encode(v);
        EXPECT_EQ(a.block[0], 255 - value);
        EXPECT_EQ(a.block[1], 255 - value);
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(a.codes[i], 0) << i;
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(a.decoded[i], 255 - value);
        EXPECT_EQ(LeRead32(a.block + 8), COLOUR_WORD);
        EXPECT_EQ(LeRead32(a.block + 12), 0u);
    }
}

TEST(TrnAlphaEncode, ZeroAndFullOnlyUseTheEndCodes) {
    u8 v[16];
    for (u32 i = 0; i < 16; ++i) v[i] = (i * 7) % 3 ? 255 : 0;
    const Alpha a = Encode(v);
    EXPECT_EQ(a.block[0], 255);
    EXPECT_EQ(a.block[1], 0);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(a.codes[i], v[i] ? 1 : 0) << i;
        EXPECT_EQ(a.decoded[i], v[i] ? 0u : 255u) << i;
    }
}

// The whole block as bytes: eight evenly spaced values take the eight places between the minimum
// and the maximum, written as codes 0, 2, 3, 4, 5, 6, 7, 1, three bits each, pixel 0 lowest.
TEST(TrnAlphaEncode, EightPlacesTakeTheCodeOrderAsLiteralBytes) {
    const u8 v[16] = {0, 36, 73, 109, 146, 182, 219, 255, 0, 36, 73, 109, 146, 182, 219, 255};
    const Alpha a = Encode(v);
    const u8 want[16] = {0xFF, 0x00, 0xD0, 0x58, 0x3F, 0xD0, 0x58, 0x3F, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(a.block, want, 16), 0);
}

TEST(TrnAlphaEncode, HalfOutputIsTheTruncatedMeanOfEachQuarter) {
    // A wider area: the half output lands two bytes a row, the encoder's stride apart.
    constexpr u32 STRIDE = 9;
    u8 area[4 * STRIDE];
    const u8 v[16] = {0, 1, 2, 3, 255, 255, 4, 4, 10, 11, 200, 201, 12, 13, 202, 203};
    for (u32 r = 0; r < 4; ++r) std::memcpy(area + r * STRIDE, v + 4 * r, 4);
    u8 half[2 * STRIDE];
    std::memset(half, 0xEE, sizeof half);
    u8 block[16];
    TrnAlphaBlockEncode(area, STRIDE, 0, block, half);
    EXPECT_EQ(half[0], (0 + 1 + 255 + 255) / 4);
    EXPECT_EQ(half[1], (2 + 3 + 4 + 4) / 4);
    EXPECT_EQ(half[STRIDE], (10 + 11 + 12 + 13) / 4);
    EXPECT_EQ(half[STRIDE + 1], (200 + 201 + 202 + 203) / 4);
    EXPECT_EQ(half[2], 0xEE);
    EXPECT_EQ(half[STRIDE + 2], 0xEE);
}

TEST(TrnAlphaEncode, RandomInputsDecodeWithinOneStep) {
    std::mt19937 rng(11);
    for (u32 n = 0; n < 2000; ++n) {
        u8 v[16];
        const u32 lo = rng() % 256, span = rng() % (256 - lo);
        for (u8& x : v) x = u8(lo + rng() % (span + 1));
        const Alpha a = Encode(v);
        const u8 mn = *std::min_element(v, v + 16), mx = *std::max_element(v, v + 16);
        ASSERT_GE(a.block[0], a.block[1]);
        for (u32 i = 0; i < 16; ++i)
            ASSERT_LE(std::abs(i32(a.decoded[i]) - (255 - i32(v[i]))), (mx - mn) / 14 + 1) << n << " " << i;
    }
}

TEST(TrnLayerBlend, SelectorPicksTheCheapestPath) {
    const Layer base = MakeLayer(0, 0xF800, 0x001F, 0x1B1B1B1B);
    const Layer other = MakeLayer(0, 0x07E0, 0x0000, 0);
    const Layer opaque = MakeLayer(15, 0xFFE0, 0x0010, 0xE4E4E4E4);
    const Layer clear = MakeLayer(0, 0x1234, 0x0034, 0xFFFFFFFF);
    const Layer half = MakeLayer(8, 0x001F, 0x001F, 0);
    struct Case {
        const Layer* layers[3];
        const Layer* copied;  // or null: a blend
    } cases[] = {
        {{&base, &clear, &opaque}, &opaque},
        {{&base, &half, &opaque}, &opaque},
        {{&base, &opaque, &clear}, &opaque},
        {{&base, &clear, &clear}, &base},
    };
    for (const Case& c : cases) {
        const u8* layers[3] = {c.layers[0]->bytes, c.layers[1]->bytes, c.layers[2]->bytes};
        u8 out[8];
        TrnLayerBlend(layers, out);
        EXPECT_EQ(std::memcmp(out, c.copied->bytes + 8, 8), 0);
    }
    // A partial top over an opaque middle ignores the base.
    u8 a[8], b[8];
    const u8* one[3] = {base.bytes, opaque.bytes, half.bytes};
    const u8* two[3] = {other.bytes, opaque.bytes, half.bytes};
    TrnLayerBlend(one, a);
    TrnLayerBlend(two, b);
    EXPECT_EQ(std::memcmp(a, b, 8), 0);
    // A partial top over a clear middle blends onto the base.
    const u8* three[3] = {other.bytes, clear.bytes, half.bytes};
    TrnLayerBlend(three, b);
    EXPECT_NE(std::memcmp(a, b, 8), 0);
}

TEST(TrnLayerBlend, CopiedColourHalvesAreTakenAsTheyStand) {
    // Whatever the endpoint order: the image library decodes either kind of half alike.
    struct Case {
        u16 c0, c1;
        u32 indices;
    } cases[] = {{0x001F, 0xF800, 0xE4E4E4E4}, {0x4208, 0x4208, 0x0}, {0xF800, 0x001F, 0x1B1B1B1B}};
    for (const Case& c : cases) {
        const Layer top = MakeLayer(15, c.c0, c.c1, c.indices);
        const Layer base = MakeLayer(0, 0x1234, 0x0034, 0x55555555);
        const u8* layers[3] = {base.bytes, base.bytes, top.bytes};
        u8 out[8];
        TrnLayerBlend(layers, out);
        EXPECT_EQ(std::memcmp(out, top.bytes + 8, 8), 0) << c.c0;
        u32 want[16], got[16];
        DecodeLayerColour(top, want);
        DecodeDxt1(out, got);
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(got[i] & 0xFFFFFF, want[i] & 0xFFFFFF) << c.c0 << " " << i;
    }
}

TEST(TrnLayerBlend, RandomAlphasStayWithinQuantisationOfTheExactBlend) {
    std::mt19937 rng(5);
    for (u32 n = 0; n < 500; ++n) {
        // The score orders colours along the blend only when every channel moves the same way.
        const u32 r = rng() % 32, g = rng() % 64, bl = rng() % 32;
        const u16 a = u16(r << 11 | g << 5 | bl);
        const u32 r1 = r + rng() % (32 - r), g1 = g + rng() % (64 - g), b1 = bl + rng() % (32 - bl);
        // and when the truncation of one channel cannot outweigh the others' move.
        if ((r1 - r) * 3 + (g1 - g) * 5 + (b1 - bl) < 100) continue;
        const u16 b = u16(r1 << 11 | g1 << 5 | b1);
        Layer base = MakeLayer(0, a, a, 0), top = MakeLayer(0, b, b, 0);
        u32 alpha[16];
        for (u32 i = 0; i < 16; ++i) {
            alpha[i] = rng() % 16;
            top.bytes[i / 2] = u8(top.bytes[i / 2] | alpha[i] << (4 * (i & 1)));
        }
        const u8* layers[2] = {base.bytes, top.bytes};
        u8 out[8];
        TrnLayerBlendBlocks(layers, layers + 2, out);
        ExpectFourColour(out);
        u32 got[16], from[16], to[16];
        DecodeDxt1(out, got);
        DecodeLayerColour(base, from);
        DecodeLayerColour(top, to);
        for (u32 i = 0; i < 16; ++i)
            for (const u32 shift : {0u, 8u, 16u}) {
                const double t = alpha[i] * 17 / 255.0;
                const double want = t * Channel(to[i], shift) + (1 - t) * Channel(from[i], shift);
                // Two 5-bit steps of truncation, then half of a third of the endpoints' distance,
                // placed by a score that the other channels' truncation also moves.
                const double span = std::abs(double(Channel(to[i], shift)) - double(Channel(from[i], shift)));
                ASSERT_NEAR(double(Channel(got[i], shift)), want, span / 4 + 17)
                    << n << " " << i << " " << shift;
            }
    }
}

TEST(TrnLayerBlend, NoEncodedBlockUsesTransparentBlack) {
    std::mt19937 rng(9);
    for (u32 n = 0; n < 2000; ++n) {
        Layer l[4];
        for (Layer& x : l)
            for (u8& b : x.bytes) b = u8(rng());
        // Some layers of one colour or clear, where equal endpoints come up.
        if (n % 3 == 0) LeWrite16(l[1].bytes + 10, LeRead16(l[1].bytes + 8));
        if (n % 2 == 0) LeWrite16(l[0].bytes + 10, LeRead16(l[0].bytes + 8));
        if (n % 5 == 0) std::memset(l[2].bytes, 0, 8);
        if (n % 4 == 0) std::memset(l[1].bytes, 0, 8);
        const u8* layers[3] = {l[0].bytes, l[1].bytes, l[2].bytes};
        u8 out[8];
        TrnLayerBlendBlocks(layers, layers + 1 + n % 3, out);
        ExpectFourColour(out);
        u32 pixels[16];
        DecodeDxt1(out, pixels);
        for (u32 p : pixels) ASSERT_EQ(p >> 24, 0xFFu) << n;
        const u8* quad[4] = {l[0].bytes + 8, l[1].bytes + 8, l[2].bytes + 8, l[n % 4].bytes + 8};
        TrnBlockReduceQuad(quad, out);
        ExpectFourColour(out);
        DecodeDxt1(out, pixels);
        for (u32 p : pixels) ASSERT_EQ(p >> 24, 0xFFu) << n;
    }
}

TEST(TrnBlockReduce, IdenticalSolidBlocksReduceToTheirColour) {
    for (const u16 colour : {u16(0x0000), u16(0xFFFF), u16(0x8410), u16(0x1234)}) {
        u8 blocks[3][2][8];  // a row stride of 2 blocks, one spare row
        std::memset(blocks, 0xAA, sizeof blocks);
        for (u32 y = 0; y < 2; ++y)
            for (u32 x = 0; x < 2; ++x) {
                LeWrite16(blocks[y][x], colour);
                LeWrite16(blocks[y][x] + 2, colour);
                LeWrite32(blocks[y][x] + 4, 0);
            }
        u8 out[8];
        TrnBlockReduce(blocks[0][0], 2, out);
        EXPECT_EQ(LeRead16(out), colour);
        EXPECT_EQ(LeRead16(out + 2), colour);
        EXPECT_EQ(LeRead32(out + 4), 0u);
    }
}

TEST(TrnBlockReduce, EachQuarterComesFromItsOwnBlock) {
    // Four solid blocks of different colours: each quarter of the result takes its block's colour.
    const u16 colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    u8 blocks[4][8];
    for (u32 q = 0; q < 4; ++q) {
        LeWrite16(blocks[q], colours[q]);
        LeWrite16(blocks[q] + 2, colours[q]);
        LeWrite32(blocks[q] + 4, 0);
    }
    const u8* const quad[4] = {blocks[0], blocks[1], blocks[2], blocks[3]};
    u8 out[8];
    TrnBlockReduceQuad(quad, out);
    ExpectFourColour(out);
    u32 got[16];
    DecodeDxt1(out, got);
    u32 want[4][16];
    for (u32 q = 0; q < 4; ++q) DecodeDxt1(blocks[q], want[q]);
    // Blue (south-west) scores lowest and white (south-east) highest: they are the endpoints, held
    // exactly; red and green fall between them.
    for (u32 i : {8u, 9u, 12u, 13u}) EXPECT_EQ(got[i] & 0xFFFFFF, want[2][0] & 0xFFFFFF) << i;
    for (u32 i : {10u, 11u, 14u, 15u}) EXPECT_EQ(got[i] & 0xFFFFFF, want[3][0] & 0xFFFFFF) << i;
}
