// Blends into the block formats: each kernel against decode, blend and encode done here from the
// blend rule, over edge blocks and unlike pitches, plus the fast paths of opaque and transparent
// DXT source blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/tests/ImgTestUtil.h"

namespace {

// Two kinds of check rest on this byte: CanariesIntact looks for it directly, and the full
// comparisons of bytes cover the gaps as well. A stray write goes unseen only if it stores this
// same value.
constexpr u8 CANARY = 0xC3;
constexpr u32 BLEND = IMG_BLT_BLEND, KEEP_ALPHA = IMG_BLT_BLEND | IMG_BLT_PRESERVE_ALPHA,
              ALPHA_ONLY = IMG_BLT_BLEND | IMG_BLT_PRESERVE_RGB;

// The product of the blend rule, from its definition.
u32 Product(u32 l, u32 x) {
    // l runs from 0 to 15. The upper half is taken as the complement of the lower, so Product(l,
    // x) + Product(15 - l, x) is exactly x and blending equal values changes nothing. Rounding
    // both halves separately would break that: for x = 1, l = 7 gives 15 / 15 = 1 and l = 8 would
    // give 16 / 15 = 1, a sum of 2, whereas the complement makes the second 0. The recursion is
    // one deep at most, as 15 - l is below 8 there.
    return l < 8 ? (l * x + 8) / 15 : x - Product(15 - l, x);
}
u32 Level(u32 alpha) {
    // Rounds an 8-bit alpha to one of 16 levels. Alpha 8 gives 248 / 255 = 0 and alpha 9 gives 263
    // / 255 = 1, while 254 already gives 3938 / 255 = 15, the same level as 255.
    return (alpha * 15 + 128) / 255;
}
u32 Channel(u32 argb, u32 c) {
    // Channels count from the low byte: 0 is blue, 1 green, 2 red and 3 alpha.
    return argb >> (8 * c) & 0xFF;
}

// Blocks of rows x columns with a gap of canary bytes after every row of blocks.
struct Blocks {
    // columns and rows count blocks, while pitch is in bytes from one row of blocks to the next.
    u32 format, columns, rows, pitch;
    std::vector<u8> bytes;
    Blocks(u32 f, u32 c, u32 r, std::mt19937& random) : format(f), columns(c), rows(r) {
        pitch = c * BlockBytes(f) + 8;
        // The 16 bytes past the last row catch a kernel that runs on beyond the final block. Two
        // columns and two rows of 16-byte blocks give a pitch of 40 and 96 bytes in all.
        bytes.assign(u64{pitch} * r + 16, CANARY);
        for (u32 y = 0; y < r; ++y)
            for (u32 k = 0; k < c * BlockBytes(f); ++k) bytes[y * pitch + k] = u8(random());
    }
    u8* At(u32 x, u32 y) { return &bytes[y * pitch + x * BlockBytes(format)]; }
    bool CanariesIntact() const {
        // Checks whatever the constructor left as canary: everything past the last row, and in
        // each row the bytes beyond its blocks.
        for (u64 k = 0; k < bytes.size(); ++k)
            if (k >= u64{pitch} * rows || k % pitch >= columns * BlockBytes(format))
                if (bytes[k] != CANARY) return false;
        return true;
    }
};

void Encode(u8* out, u32 pixels[16], u32 format) {
    const ImgDxtCoding coding = ImgDxtGetCoding(format);
    u32 words[IMG_DXT_MAX_WORDS], count = 0;
    ImgDxtEncodeBlock(words, &count, pixels, coding.type, coding.mode);
    // The encoder sets count, so one helper serves both the 8-byte and the 16-byte formats. Words
    // are stored little-endian whatever the host order.
    for (u32 w = 0; w < count; ++w) LeWrite32(out + 4 * w, words[w]);
}

void Decode(u32 pixels[16], const u8* block, u32 format) {
    const ImgDxtCoding coding = ImgDxtGetCoding(format);
    ImgDxtDecodeBlock(pixels, block, coding.type, coding.mode);
}

// ---- From ARGB pixels ----------------------------------------------------------------------------

struct PixelMember {
    u32 dest, src, flags;
};
// The last row is the only one with 16-bit source pixels, and so the only one to run the two-byte
// branch of the test below.
constexpr PixelMember PIXEL_MEMBERS[] = {
    {IMG_FMT_DXT1, IMG_FMT_ARGB_8888, BLEND},      {IMG_FMT_DXT2, IMG_FMT_ARGB_8888, BLEND},
    {IMG_FMT_DXT3, IMG_FMT_ARGB_8888, BLEND},      {IMG_FMT_DXT4, IMG_FMT_ARGB_8888, BLEND},
    {IMG_FMT_DXT5, IMG_FMT_ARGB_8888, BLEND},      {IMG_FMT_DXTA, IMG_FMT_ARGB_8888, BLEND},
    {IMG_FMT_DXTL, IMG_FMT_ARGB_8888, BLEND},      {IMG_FMT_DXT1, IMG_FMT_ARGB_8888, KEEP_ALPHA},
    {IMG_FMT_DXT2, IMG_FMT_ARGB_8888, KEEP_ALPHA}, {IMG_FMT_DXT3, IMG_FMT_ARGB_8888, KEEP_ALPHA},
    {IMG_FMT_DXT4, IMG_FMT_ARGB_8888, KEEP_ALPHA}, {IMG_FMT_DXT5, IMG_FMT_ARGB_8888, KEEP_ALPHA},
    {IMG_FMT_DXTA, IMG_FMT_ARGB_8888, KEEP_ALPHA}, {IMG_FMT_DXTL, IMG_FMT_ARGB_8888, KEEP_ALPHA},
    {IMG_FMT_DXT5, IMG_FMT_ARGB_4444, BLEND},
};

u32 Widen4(u32 v) {
    // Repeats the nibble in both halves of the byte: 0xA becomes 170 = 0xAA, and 0xF becomes 255.
    return v * 17;
}

// Source pixel k as ARGB 8888: alphas 0 and 255 and values between.
u32 SourcePixel(std::mt19937& random, u32 k) {
    // 8 and 9 lie on either side of the step from level 0 to level 1. The list has six entries and
    // the test's rows seven pixels, so each alpha moves to another column from row to row.
    const u32 alphas[] = {0, 255, 8, 9, 128, u32(random() & 0xFF)};
    return alphas[k % 6] << 24 | (random() & 0xFFFFFF);
}

TEST(ImgBltBlendTest, FromPixelsIsDecodeBlendEncode) {
    std::mt19937 random(11);
    const ImgSize size{7, 6};  // 2 x 2 blocks; the right and bottom ones cut
    for (const PixelMember& m : PIXEL_MEMBERS) {
        const ImgBlitter* b = ImgBltFind(m.dest, m.src, m.flags);
        ASSERT_NE(b, nullptr) << m.dest << " <- " << m.src << " " << m.flags;
        // The odd 6 bytes make the source pitch 34 for 32-bit pixels and 20 for 16-bit ones. A
        // kernel that took the pitch from the width would read the wrong rows from the second on.
        const u32 srcBytes = ImgFmtGetBitsPerPixel(m.src) / 8, srcPitch = size.width * srcBytes + 6;
        std::vector<u8> src(srcPitch * size.height);
        std::vector<u32> argb(size.width * size.height);
        for (u32 y = 0; y < size.height; ++y)
            for (u32 x = 0; x < size.width; ++x) {
                u32 p = SourcePixel(random, y * size.width + x);
                u8* at = &src[y * srcPitch + x * srcBytes];
                if (srcBytes == 2) {
                    const u32 code =
                        (p >> 28) << 12 | (p >> 20 & 0xF) << 8 | (p >> 12 & 0xF) << 4 | (p >> 4 & 0xF);
                    LeWrite16(at, u16(code));
                    // The expectation must start from what the nibbles still hold, not from the
                    // pixel drawn above. Alpha 128 is stored as 8 and read back as 136, and alpha
                    // 9 is stored as 0.
                    p = Widen4(code >> 12) << 24 | Widen4(code >> 8 & 0xF) << 16 |
                        Widen4(code >> 4 & 0xF) << 8 | Widen4(code & 0xF);
                } else {
                    LeWrite32(at, p);
                }
                argb[y * size.width + x] = p;
            }
        Blocks dest(m.dest, 2, 2, random), expected = dest;
        for (u32 by = 0; by < 2; ++by)
            for (u32 bx = 0; bx < 2; ++bx) {
                u32 pixels[16];
                // All 16 pixels are decoded even in a cut block, since a block can only be encoded
                // whole.
                Decode(pixels, expected.At(bx, by), m.dest);
                for (u32 k = 0; k < 16; ++k) {
                    const u32 x = bx * 4 + k % 4, y = by * 4 + k / 4;
                    // Pixels outside the 7 x 6 rectangle keep their decoded value, but they still
                    // take part in encoding the block.
                    if (x >= size.width || y >= size.height) continue;
                    const u32 s = argb[y * size.width + x], d = pixels[k], l = Level(s >> 24);
                    // A plain blend keeps the larger of the two alphas; with KEEP_ALPHA the
                    // destination's own alpha stays.
                    u32 out = m.flags == BLEND ? std::max(s >> 24, d >> 24) << 24 : d & 0xFF000000;
                    for (u32 c = 0; c < 3; ++c)
                        out |= (Product(l, Channel(s, c)) + Product(15 - l, Channel(d, c))) << (8 * c);
                    pixels[k] = out;
                }
                Encode(expected.At(bx, by), pixels, m.dest);
            }
        b->kernel(dest.bytes.data(), nullptr, nullptr, dest.pitch, src.data(), nullptr, srcPitch, &size);
        // This comparison includes the gaps; the canary check after it tells a write out of bounds
        // from a wrongly blended pixel.
        EXPECT_EQ(dest.bytes, expected.bytes) << m.dest << " <- " << m.src << " " << m.flags;
        EXPECT_TRUE(dest.CanariesIntact()) << m.dest;
    }
}

TEST(ImgBltBlendTest, FromPixelsExtremeAlphas) {
    // Opaque white over any DXT5 block gives white; alpha 0 with flags 3 gives back what the
    // destination decodes to, re-encoded.
    std::mt19937 random(3);
    const ImgSize size{4, 4};
    u32 white[16], clear[16];
    // The clear pixels have random colours under alpha 0. At level 0 the source product is 8 / 15
    // = 0 and the destination's is the whole channel, so none of that colour may show.
    for (u32 k = 0; k < 16; ++k) white[k] = 0xFFFFFFFF, clear[k] = random() & 0x00FFFFFF;
    // The copy is made before the first kernel runs, so both halves of the test start from the
    // same random block.
    Blocks dest(IMG_FMT_DXT5, 1, 1, random), again = dest;
    ImgBltFind(IMG_FMT_DXT5, IMG_FMT_ARGB_8888, BLEND)
        ->kernel(dest.At(0, 0), nullptr, nullptr, dest.pitch, white, nullptr, 16, &size);
    u32 pixels[16];
    Decode(pixels, dest.At(0, 0), IMG_FMT_DXT5);
    for (u32 p : pixels) EXPECT_EQ(p, 0xFFFFFFFFu);
    u32 before[16];
    // Has to come before the kernel call, which overwrites the block in place.
    Decode(before, again.At(0, 0), IMG_FMT_DXT5);
    ImgBltFind(IMG_FMT_DXT5, IMG_FMT_ARGB_8888, KEEP_ALPHA)
        ->kernel(again.At(0, 0), nullptr, nullptr, again.pitch, clear, nullptr, 16, &size);
    u8 reencoded[16];
    Encode(reencoded, before, IMG_FMT_DXT5);
    // Compared with the re-encoded block and not with the original bytes, since decoding and
    // encoding need not give back the same bits.
    EXPECT_EQ(std::memcmp(again.At(0, 0), reencoded, 16), 0);
}

// ---- Between DXT formats ---------------------------------------------------------------------------

struct DxtMember {
    u32 dest, src, flags;
};
constexpr DxtMember DXT_MEMBERS[] = {
    {IMG_FMT_DXT1, IMG_FMT_DXT1, BLEND},      {IMG_FMT_DXT1, IMG_FMT_DXT1, KEEP_ALPHA},
    {IMG_FMT_DXT2, IMG_FMT_DXT2, BLEND},      {IMG_FMT_DXT2, IMG_FMT_DXT2, KEEP_ALPHA},
    {IMG_FMT_DXT3, IMG_FMT_DXT3, BLEND},      {IMG_FMT_DXT3, IMG_FMT_DXT3, KEEP_ALPHA},
    {IMG_FMT_DXT4, IMG_FMT_DXT4, BLEND},      {IMG_FMT_DXT4, IMG_FMT_DXT4, KEEP_ALPHA},
    {IMG_FMT_DXT5, IMG_FMT_DXT5, BLEND},      {IMG_FMT_DXT5, IMG_FMT_DXT5, KEEP_ALPHA},
    {IMG_FMT_DXT5, IMG_FMT_DXT5, ALPHA_ONLY}, {IMG_FMT_DXT3, IMG_FMT_DXT2, BLEND},
    {IMG_FMT_DXT3, IMG_FMT_DXT2, KEEP_ALPHA}, {IMG_FMT_DXT1, IMG_FMT_DXT2, BLEND},
    {IMG_FMT_DXT1, IMG_FMT_DXT3, BLEND},      {IMG_FMT_DXT1, IMG_FMT_DXT5, KEEP_ALPHA},
};

// The merged pixel of the table of members: s as the source stores it, d decoded by its own rules.
u32 Merged(const DxtMember& m, u32 s, u32 d) {
    const u32 sa = s >> 24, da = d >> 24;
    if (m.dest == IMG_FMT_DXT1 && m.src == IMG_FMT_DXT1) {
        // A DXT1 source pixel is either fully transparent or fully opaque, so it leaves the
        // destination alone or replaces its colour, with no levels involved.
        if (sa == 0) return d;
        return (m.flags == BLEND ? 255 : da) << 24 | (s & 0xFFFFFF);
    }
    if (m.flags == ALPHA_ONLY) return std::max(sa, da) << 24 | (d & 0xFFFFFF);
    const u32 l = Level(sa);
    // DXT2 and DXT4 hold colour already multiplied by alpha, so multiplying it by the level again
    // would darken it twice.
    const bool stored = m.src == IMG_FMT_DXT2 || m.src == IMG_FMT_DXT4;
    u32 out = 0;
    for (u32 c = 0; c < 3; ++c) {
        const u32 sc = stored ? Channel(s, c) : Product(l, Channel(s, c));
        // The clamp matters for stored premultiplied colour, which random blocks can make brighter
        // than its alpha allows: alpha 0 with channel 200 over 100 sums to 300.
        out |= std::min(255u, sc + Product(15 - l, Channel(d, c))) << (8 * c);
    }
    u32 alpha = da;
    // A decoded DXT1 alpha is 0 or 255, so the OR comes to the same as the larger value: 128 over
    // 0 gives 128, and 128 over 255 gives 255.
    if (m.flags == BLEND) alpha = m.dest == IMG_FMT_DXT1 ? (sa | da) : std::max(sa, da);
    return alpha << 24 | out;
}

void MergeBlock(const DxtMember& m, u8* out, const u8* in) {
    u32 s[16], d[16];
    // Straight mode leaves premultiplied source colours as stored, which is the form Merged
    // expects; the destination goes through Decode with the mode of its own format.
    ImgDxtDecodeBlock(s, in, ImgDxtGetCoding(m.src).type, IMG_DXT_MODE_STRAIGHT);
    Decode(d, out, m.dest);
    for (u32 k = 0; k < 16; ++k) d[k] = Merged(m, s[k], d[k]);
    Encode(out, d, m.dest);
}

void RunMember(const DxtMember& m, Blocks& dest, const Blocks& src, ImgSize size) {
    const ImgBlitter* b = ImgBltFind(m.dest, m.src, m.flags);
    // A fatal assertion leaves only this helper. The calling test goes on and compares a
    // destination that no kernel has touched.
    ASSERT_NE(b, nullptr) << m.dest << " <- " << m.src << " " << m.flags;
    b->kernel(dest.bytes.data(), nullptr, nullptr, dest.pitch, src.bytes.data(), nullptr, src.pitch, &size);
}

TEST(ImgBltBlendTest, BetweenDxtFormatsMixedBlocksMerge) {
    // Random source blocks are neither wholly opaque nor wholly transparent.
    std::mt19937 random(29);
    for (const DxtMember& m : DXT_MEMBERS) {
        Blocks src(m.src, 2, 2, random), dest(m.dest, 2, 2, random);
        if (m.src == IMG_FMT_DXT1)  // three-colour blocks: some pixels transparent
            for (u32 k = 0; k < 4; ++k) {
                u8* block = src.At(k % 2, k / 2);
                // Clearing the top bit of the first colour and setting that of the second makes
                // the first at most 0x7FFF and the second at least 0x8000. That order selects
                // three colours, with index 3 transparent.
                LeWrite16(block, u16(LeRead16(block) & 0x7FFF));
                LeWrite16(block + 2, u16(LeRead16(block + 2) | 0x8000));
            }
        Blocks expected = dest;
        // All four blocks are merged whole although the rectangle is only 5 x 6: between block
        // formats a partly covered block is blended in full, unlike the blend from pixels.
        for (u32 k = 0; k < 4; ++k) MergeBlock(m, expected.At(k % 2, k / 2), src.At(k % 2, k / 2));
        RunMember(m, dest, src, {5, 6});
        EXPECT_EQ(dest.bytes, expected.bytes) << m.dest << " <- " << m.src << " " << m.flags;
        EXPECT_TRUE(dest.CanariesIntact()) << m.dest << " <- " << m.src;
    }
}

// Alpha halves: explicit words, or interpolated ends and 48 index bits.
void SetExplicit(u8* block, u32 word) {
    // Each word holds eight 4-bit alphas and both halves get the same one, so 0xFFFFFFFE leaves
    // pixels 0 and 8 at 14 and the rest at 15.
    LeWrite32(block, word);
    LeWrite32(block + 4, word);
}
void SetInterp(u8* block, u32 a0, u32 a1, u64 indices) {
    block[0] = u8(a0);
    block[1] = u8(a1);
    // The low 16 index bits go to bytes 2 and 3 and the other 32 to bytes 4 to 7. The colour half
    // of the block stays as it was.
    LeWrite16(block + 2, u16(indices));
    LeWrite32(block + 4, u32(indices >> 16));
}
// Sixteen indices of 3 bits each, all equal: the bit pattern 001 repeated gives ALL_1.
constexpr u64 ALL_0 = 0, ALL_1 = 0x249249249249, ALL_7 = 0xFFFFFFFFFFFF;

// The outcome expected in the destination block. For 16-byte blocks alpha is the first 8 bytes and
// colour the last 8; COPY_COLOR_TO_DXT1 moves that colour half into a whole DXT1 block.
enum class Expect { COPY_ALL, COPY_COLOR, COPY_ALPHA, COPY_COLOR_TO_DXT1, UNCHANGED, MERGE };

TEST(ImgBltBlendTest, OpaqueAndTransparentSourceBlocksTakeTheFastPaths) {
    struct Case {
        DxtMember m;
        // Sets only the bytes the case depends on; the others stay random. It is a plain function
        // pointer, so the lambdas cannot capture anything.
        void (*shape)(u8* src, u8* dest);
        Expect expect;
        const char* what;
    };
    // In interpolated alpha, a first end above the second gives eight levels; otherwise there are
    // six, with index 6 meaning 0 and index 7 meaning 255. So ends 3 and 200 with index 7 are
    // opaque, while 200 and 3 give about (200 + 6 * 3) / 7 = 31 and must merge.
    const Case cases[] = {
        {{IMG_FMT_DXT3, IMG_FMT_DXT3, BLEND},
         [](u8* s, u8*) { SetExplicit(s, 0xFFFFFFFF); },
         Expect::COPY_ALL,
         "opaque"},
        {{IMG_FMT_DXT3, IMG_FMT_DXT3, BLEND},
         [](u8* s, u8*) { SetExplicit(s, 0); },
         Expect::UNCHANGED,
         "transparent"},
        {{IMG_FMT_DXT3, IMG_FMT_DXT3, KEEP_ALPHA},
         [](u8* s, u8*) { SetExplicit(s, 0xFFFFFFFF); },
         Expect::COPY_COLOR,
         "opaque, alpha kept"},
        {{IMG_FMT_DXT3, IMG_FMT_DXT2, BLEND},
         [](u8* s, u8*) { SetExplicit(s, 0xFFFFFFFF); },
         Expect::COPY_ALL,
         "opaque premultiplied"},
        {{IMG_FMT_DXT3, IMG_FMT_DXT3, BLEND},
         [](u8* s, u8*) { SetExplicit(s, 0xFFFFFFFE); },
         Expect::MERGE,
         "one nibble short of opaque"},
        {{IMG_FMT_DXT5, IMG_FMT_DXT5, BLEND},
         [](u8* s, u8*) { SetInterp(s, 255, 3, ALL_0); },
         Expect::COPY_ALL,
         "alpha 0 of 255 everywhere"},
        {{IMG_FMT_DXT5, IMG_FMT_DXT5, BLEND},
         [](u8* s, u8*) { SetInterp(s, 3, 200, ALL_7); },
         Expect::COPY_ALL,
         "six-level block, index 7 everywhere"},
        {{IMG_FMT_DXT5, IMG_FMT_DXT5, BLEND},
         [](u8* s, u8*) { SetInterp(s, 200, 3, ALL_7); },
         Expect::MERGE,
         "eight-level block, index 7 everywhere"},
        {{IMG_FMT_DXT5, IMG_FMT_DXT5, BLEND},
         [](u8* s, u8*) { SetInterp(s, 90, 0, ALL_1); },
         Expect::UNCHANGED,
         "alpha 1 of 0 everywhere"},
        {{IMG_FMT_DXT5, IMG_FMT_DXT5, BLEND},
         [](u8* s, u8*) { SetInterp(s, 0, 90, ALL_0); },
         Expect::UNCHANGED,
         "alpha 0 of 0 everywhere"},
        {{IMG_FMT_DXT5, IMG_FMT_DXT5, BLEND},
         [](u8* s, u8*) { SetInterp(s, 254, 3, ALL_0); },
         Expect::MERGE,
         "alpha 254 everywhere"},
        {{IMG_FMT_DXT5, IMG_FMT_DXT5, ALPHA_ONLY},
         [](u8* s, u8*) { SetInterp(s, 255, 0, ALL_0); },
         Expect::COPY_ALPHA,
         "opaque, colour kept"},
        {{IMG_FMT_DXT4, IMG_FMT_DXT4, KEEP_ALPHA},
         [](u8* s, u8*) { SetInterp(s, 255, 0, ALL_0); },
         Expect::COPY_COLOR,
         "opaque, alpha kept"},
        {{IMG_FMT_DXT1, IMG_FMT_DXT1, BLEND},
         [](u8* s, u8*) {
             // The first colour is the larger, which selects four colours. No index is transparent
             // then, so the random indices do not matter.
             LeWrite16(s, 0xF800);
             LeWrite16(s + 2, 0x001F);
         },
         Expect::COPY_ALL,
         "four colours"},
        {{IMG_FMT_DXT1, IMG_FMT_DXT1, KEEP_ALPHA},
         [](u8* s, u8*) {
             // With the smaller colour first, index 3 is transparent, and here every pixel uses
             // it.
             LeWrite16(s, 0x001F);
             LeWrite16(s + 2, 0xF800);
             LeWrite32(s + 4, 0xFFFFFFFF);
         },
         Expect::UNCHANGED,
         "three colours, all transparent"},
        {{IMG_FMT_DXT1, IMG_FMT_DXT1, KEEP_ALPHA},
         [](u8* s, u8*) {
             // The same indices as in the case before, but with four colours index 3 is an opaque
             // mix, so the block must not be taken for transparent.
             LeWrite16(s, 0xF800);
             LeWrite16(s + 2, 0x001F);
             LeWrite32(s + 4, 0xFFFFFFFF);
         },
         Expect::MERGE,
         "four colours, all index 3"},
        {{IMG_FMT_DXT1, IMG_FMT_DXT3, BLEND},
         [](u8* s, u8*) {
             SetExplicit(s, 0xFFFFFFFF);
             // With the larger colour first, the colour half means the same in DXT1 as in DXT3 and
             // can be copied bit for bit.
             LeWrite16(s + 8, 0xF800);
             LeWrite16(s + 10, 0x001F);
         },
         Expect::COPY_COLOR_TO_DXT1,
         "opaque"},
        {{IMG_FMT_DXT1, IMG_FMT_DXT3, BLEND},
         [](u8* s, u8*) {
             SetExplicit(s, 0xFFFFFFFF);
             // DXT3 reads its colours as four whatever their order, but DXT1 would read this order
             // as three and turn index 3 transparent, so a copy would change the picture.
             LeWrite16(s + 8, 0x001F);
             LeWrite16(s + 10, 0xF800);
         },
         Expect::MERGE,
         "opaque whose colours read as three in DXT1"},
        {{IMG_FMT_DXT1, IMG_FMT_DXT5, KEEP_ALPHA},
         [](u8* s, u8* d) {
             SetInterp(s, 255, 0, ALL_0);
             LeWrite16(s + 8, 0xF800);
             LeWrite16(s + 10, 0x001F);
             // Four colours in the destination mean all its pixels are opaque, so a copied
             // four-colour block keeps its alpha.
             LeWrite16(d, 0x07E0);
             LeWrite16(d + 2, 0x0010);
         },
         Expect::COPY_COLOR_TO_DXT1,
         "opaque over four colours"},
        {{IMG_FMT_DXT1, IMG_FMT_DXT5, KEEP_ALPHA},
         [](u8* s, u8* d) {
             SetInterp(s, 255, 0, ALL_0);
             LeWrite16(s + 8, 0xF800);
             LeWrite16(s + 10, 0x001F);
             // Three colours in the destination may include transparent pixels, whose alpha a
             // copied block would lose.
             LeWrite16(d, 0x0010);
             LeWrite16(d + 2, 0x07E0);
         },
         Expect::MERGE,
         "opaque over three colours"},
    };
    std::mt19937 random(41);
    for (const Case& c : cases) {
        Blocks src(c.m.src, 1, 1, random), dest(c.m.dest, 1, 1, random);
        c.shape(src.At(0, 0), dest.At(0, 0));
        // Copied after shape has run, since shape may write to the destination too.
        Blocks expected = dest;
        u8* e = expected.At(0, 0);
        const u8* s = src.At(0, 0);
        switch (c.expect) {
            case Expect::COPY_ALL:
                std::memcpy(e, s, BlockBytes(c.m.dest));
                break;
            case Expect::COPY_COLOR:
                std::memcpy(e + 8, s + 8, 8);
                break;
            case Expect::COPY_ALPHA:
                std::memcpy(e, s, 8);
                break;
            case Expect::COPY_COLOR_TO_DXT1:
                std::memcpy(e, s + 8, 8);
                break;
            case Expect::UNCHANGED:
                break;
            case Expect::MERGE:
                MergeBlock(c.m, e, s);
                break;
        }
        RunMember(c.m, dest, src, {4, 4});
        EXPECT_EQ(dest.bytes, expected.bytes)
            << c.m.dest << " <- " << c.m.src << " " << c.m.flags << ": " << c.what;
        // The offset picks the part of the source a copy would have used: 16 - 8 = 8 for DXT1 from
        // a larger block, which is its colour half, and 0 for formats of equal size.
        if (c.expect == Expect::MERGE) {
            // The merge is visible: it is not what a copy would have left.
            EXPECT_NE(std::memcmp(dest.At(0, 0), s + BlockBytes(c.m.src) - BlockBytes(c.m.dest),
                                  BlockBytes(c.m.dest)),
                      0)
                << c.what;
        }
    }
}

TEST(ImgBltBlendTest, BlendsRunThroughTheEngine) {
    // A direct blend reports kind 1; a pair without its own blend goes through ARGB 8888.
    std::mt19937 random(7);
    Blocks src(IMG_FMT_DXT5, 2, 2, random), dest(IMG_FMT_DXT3, 2, 2, random), expected = dest;
    std::vector<u8> wide(8 * 8 * 4);
    const ImgSize size{8, 8};
    // Does the two steps by hand, a plain conversion to ARGB and then a blend from it, to get the
    // bytes the engine should reach for DXT5 onto DXT3.
    ImgBltFind(IMG_FMT_ARGB_8888, IMG_FMT_DXT5, 0)
        ->kernel(wide.data(), nullptr, nullptr, 32, src.bytes.data(), nullptr, src.pitch, &size);
    ImgBltFind(IMG_FMT_DXT3, IMG_FMT_ARGB_8888, BLEND)
        ->kernel(expected.bytes.data(), nullptr, nullptr, expected.pitch, wide.data(), nullptr, 32, &size);
    void* d[1] = {dest.bytes.data()};
    const void* s[1] = {src.bytes.data()};
    const u32 destPitch[1] = {dest.pitch}, srcPitch[1] = {src.pitch};
    u32 kind = 0;
    ImgBltLevels(d, nullptr, IMG_FMT_DXT3, destPitch, s, nullptr, IMG_FMT_DXT5, srcPitch, size, 1, BLEND,
                 &kind);
    EXPECT_EQ(kind, 2u);
    EXPECT_EQ(dest.bytes, expected.bytes);
    // The source bytes are simply read as DXT3 here. Both formats use 16-byte blocks, so the
    // destination's pitch of 40 fits the source as well, and only the reported kind is checked.
    ImgBltLevels(d, nullptr, IMG_FMT_DXT3, destPitch, s, nullptr, IMG_FMT_DXT3, destPitch, size, 1, BLEND,
                 &kind);
    EXPECT_EQ(kind, 1u);
}

}  // namespace
