// The blitter registry and the kernels between pixel formats and out of the block formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgPal.h"
#include "Engine/Img/tests/ImgTestUtil.h"

namespace {

using Key = std::tuple<u32, u32, u32>;

// The division drops a remainder, so this suits formats whose pixel is a whole number of bytes.
// Blit sizes its output with it, which is why its destination must be a pixel format and not a
// block format.
u32 BytesPerPixel(u32 format) {
    return ImgFmtGetBitsPerPixel(format) / 8;
}

// The keys as the families of kernels name them: destination, source, flags.
std::set<Key> ExpectedKeys() {
    // A set drops a repeated insert silently, so overlapping families here would go unnoticed;
    // HoldsEveryKeyOnce therefore checks a literal count as well.
    std::set<Key> keys;
    // The loops rely on the order of the format values: pixel formats lie below IMG_FMT_DXT1 and
    // block formats run from there up to IMG_FMT_COUNT. A new pixel format in the lower range
    // gains three keys here: its copy, its widening and its narrowing.
    for (u32 f = 0; f < IMG_FMT_DXT1; ++f) {
        keys.insert({f, f, 0});
        if (f != IMG_FMT_ARGB_8888) keys.insert({IMG_FMT_ARGB_8888, f, 0});
        // R 32F can be read but not written: it has a copy and a widening, and no narrowing from
        // ARGB 8888. The failing routes in the lookup tests depend on this.
        if (f != IMG_FMT_ARGB_8888 && f != IMG_FMT_R_32F) keys.insert({f, IMG_FMT_ARGB_8888, 0});
    }
    for (u32 f : {IMG_FMT_RGB_888, IMG_FMT_RGB_565, IMG_FMT_RGB_555, IMG_FMT_VU_88, IMG_FMT_L_8})
        keys.insert({f, f, IMG_BLT_BLEND});
    // These three convert directly instead of passing through ARGB 8888.
    // DirectKernelsMatchTheirTwoStages holds them to the result of the two stages, so a key added
    // here belongs in its case list too.
    keys.insert({IMG_FMT_RGB_888, IMG_FMT_P_8, 0});
    keys.insert({IMG_FMT_ARGB_4444, IMG_FMT_A_8, 0});
    keys.insert({IMG_FMT_RGB_565, IMG_FMT_L_8, 0});
    for (u32 f = IMG_FMT_DXT1; f < IMG_FMT_COUNT; ++f) keys.insert({IMG_FMT_ARGB_8888, f, 0});
    // These four decoders, the five below and RGB 565 from DXTL skip the ARGB 8888 stage. They are
    // the same ten pairs as the case list of DirectDecodersAreDecodeThenNarrow.
    for (u32 f : {IMG_FMT_RGB_565, IMG_FMT_L_8, IMG_FMT_A_8, IMG_FMT_ARGB_1555})
        keys.insert({f, IMG_FMT_DXT1, 0});
    for (u32 f : {IMG_FMT_DXT2, IMG_FMT_DXT3, IMG_FMT_DXT4, IMG_FMT_DXT5, IMG_FMT_DXTA})
        keys.insert({IMG_FMT_ARGB_4444, f, 0});
    keys.insert({IMG_FMT_RGB_565, IMG_FMT_DXTL, 0});
    // Into the block formats.
    for (u32 f = IMG_FMT_DXT1; f < IMG_FMT_COUNT; ++f) keys.insert({f, IMG_FMT_ARGB_8888, 0});
    // Apart from ARGB 8888, ARGB 4444 is the one pixel format with a key into a block format, and
    // DXT5 is its one destination, here and among the blends.
    keys.insert({IMG_FMT_DXT5, IMG_FMT_ARGB_4444, 0});
    keys.insert({IMG_FMT_DXT1, IMG_FMT_ARGB_8888, IMG_BLT_PRESERVE_ALPHA});
    for (u32 f : {IMG_FMT_DXT1, IMG_FMT_DXT3, IMG_FMT_DXT5})
        keys.insert({f, IMG_FMT_ARGB_8888, IMG_BLT_PRESERVE_RGB});
    keys.insert({IMG_FMT_DXT3, IMG_FMT_DXTA, IMG_BLT_PRESERVE_RGB});
    keys.insert({IMG_FMT_DXT5, IMG_FMT_DXTA, IMG_BLT_PRESERVE_RGB});
    keys.insert({IMG_FMT_DXT5, IMG_FMT_DXTA, 0});
    for (u32 f = IMG_FMT_DXT1; f < IMG_FMT_COUNT; ++f) keys.insert({f, f, 0});
    keys.insert({IMG_FMT_DXTA, IMG_FMT_DXTA, IMG_BLT_BLEND});
    keys.insert({IMG_FMT_DXTL, IMG_FMT_DXTL, IMG_BLT_BLEND});
    // Blends into the block formats.
    const u32 keepAlpha = IMG_BLT_BLEND | IMG_BLT_PRESERVE_ALPHA,
              alphaOnly = IMG_BLT_BLEND | IMG_BLT_PRESERVE_RGB;
    // The range stops at DXTL and not at IMG_FMT_COUNT, which leaves DXTN without a blending key;
    // the lookup tests expect no route for it. The braces around IMG_BLT_BLEND give both list
    // elements the type u32, which a braced range needs.
    for (u32 f = IMG_FMT_DXT1; f <= IMG_FMT_DXTL; ++f)
        for (u32 flags : {u32{IMG_BLT_BLEND}, keepAlpha}) keys.insert({f, IMG_FMT_ARGB_8888, flags});
    keys.insert({IMG_FMT_DXT5, IMG_FMT_ARGB_4444, IMG_BLT_BLEND});
    for (u32 f = IMG_FMT_DXT1; f <= IMG_FMT_DXT5; ++f)
        for (u32 flags : {u32{IMG_BLT_BLEND}, keepAlpha}) keys.insert({f, f, flags});
    keys.insert({IMG_FMT_DXT5, IMG_FMT_DXT5, alphaOnly});
    // The mixed block blends are deliberately uneven in this list: DXT3 from DXT2 has both flag
    // sets, DXT1 from DXT2 or DXT3 has the plain blend, and DXT1 from DXT5 has just the one that
    // keeps alpha.
    keys.insert({IMG_FMT_DXT3, IMG_FMT_DXT2, IMG_BLT_BLEND});
    keys.insert({IMG_FMT_DXT3, IMG_FMT_DXT2, keepAlpha});
    keys.insert({IMG_FMT_DXT1, IMG_FMT_DXT2, IMG_BLT_BLEND});
    keys.insert({IMG_FMT_DXT1, IMG_FMT_DXT3, IMG_BLT_BLEND});
    keys.insert({IMG_FMT_DXT1, IMG_FMT_DXT5, keepAlpha});
    // Blends between the pixel formats.
    for (u32 f : {IMG_FMT_ARGB_8888, IMG_FMT_XRGB_8888, IMG_FMT_ARGB_4444, IMG_FMT_ARGB_1555, IMG_FMT_AL_88,
                  IMG_FMT_AL_44, IMG_FMT_AL_8, IMG_FMT_A_8, IMG_FMT_P_8})
        keys.insert({f, f, IMG_BLT_BLEND});
    // ARGB 8888 is absent because its blend onto itself is in the list above. VU 88 and R 32F have
    // no blend from ARGB 8888 at all.
    for (u32 f :
         {IMG_FMT_XRGB_8888, IMG_FMT_ARGB_4444, IMG_FMT_ARGB_1555, IMG_FMT_RGB_888, IMG_FMT_RGB_565,
          IMG_FMT_RGB_555, IMG_FMT_AL_88, IMG_FMT_AL_44, IMG_FMT_AL_8, IMG_FMT_L_8, IMG_FMT_A_8, IMG_FMT_P_8})
        keys.insert({f, IMG_FMT_ARGB_8888, IMG_BLT_BLEND});
    // Between block formats.
    keys.insert({IMG_FMT_DXT3, IMG_FMT_DXT1, 0});
    keys.insert({IMG_FMT_DXT5, IMG_FMT_DXT1, 0});
    keys.insert({IMG_FMT_DXT1, IMG_FMT_DXT3, 0});
    keys.insert({IMG_FMT_DXT3, IMG_FMT_DXT5, 0});
    keys.insert({IMG_FMT_DXT1, IMG_FMT_DXTL, 0});
    for (u32 f : {IMG_FMT_DXT1, IMG_FMT_DXT3, IMG_FMT_DXT5}) keys.insert({f, f, IMG_BLT_PRESERVE_RGB});
    return keys;
}

TEST(ImgBltRegistryTest, HoldsEveryKeyOnce) {
    // Comparing sets alone can't show a key registered twice, so each insert must report a new
    // element and the raw count is checked too. A duplicate would leave it open which of two
    // kernels a lookup returns.
    std::set<Key> seen;
    u32 count = 0;
    for (const auto& table : ImgBltRegistry())
        for (const ImgBlitter& b : table) {
            ++count;
            EXPECT_TRUE(seen.insert({b.dest, b.src, b.flags}).second)
                << b.dest << " <- " << b.src << " " << b.flags;
            EXPECT_NE(b.kernel, nullptr);
        }
    // The literal catches a family that grows or shrinks in the registry and in ExpectedKeys at
    // once; it has to be changed by hand with any new key.
    EXPECT_EQ(count, 154u);
    EXPECT_EQ(seen, ExpectedKeys());
}

TEST(ImgBltRegistryTest, Lookups) {
    // Routes are compared by the address of the registry entry, not by its contents. A null second
    // stage means one kernel does the whole job. The last argument tells whether both sides share
    // a palette, as the P 8 cases below show.
    const ImgBltRoute copy = ImgBltFindBlitters(IMG_FMT_XRGB_8888, IMG_FMT_XRGB_8888, 0, true);
    EXPECT_EQ(copy.first, ImgBltFind(IMG_FMT_XRGB_8888, IMG_FMT_XRGB_8888, 0));
    // Both formats have four bytes a pixel, so one copying kernel serves both under different
    // keys; P 8 and A 8 share theirs in the same way.
    EXPECT_EQ(copy.first->kernel, ImgBltFind(IMG_FMT_ARGB_8888, IMG_FMT_ARGB_8888, 0)->kernel);
    EXPECT_EQ(copy.second, nullptr);
    // One paletted format between two palettes goes through ARGB 8888; with one palette it copies.
    const ImgBltRoute pal = ImgBltFindBlitters(IMG_FMT_P_8, IMG_FMT_P_8, 0, false);
    // The same index can stand for different colours in two palettes, so copying indices would be
    // wrong: the first stage looks the colour up and the second finds an index for it.
    EXPECT_EQ(pal.first, ImgBltFind(IMG_FMT_ARGB_8888, IMG_FMT_P_8, 0));
    EXPECT_EQ(pal.second, ImgBltFind(IMG_FMT_P_8, IMG_FMT_ARGB_8888, 0));
    const ImgBltRoute same = ImgBltFindBlitters(IMG_FMT_P_8, IMG_FMT_P_8, 0, true);
    EXPECT_EQ(same.first, ImgBltFind(IMG_FMT_P_8, IMG_FMT_P_8, 0));
    EXPECT_EQ(same.first->kernel, ImgBltFind(IMG_FMT_A_8, IMG_FMT_A_8, 0)->kernel);
    EXPECT_EQ(same.second, nullptr);
    // No key leads from ARGB 4444 straight to RGB 565, so the lookup joins a widening and a
    // narrowing with ARGB 8888 between them.
    const ImgBltRoute twoStages = ImgBltFindBlitters(IMG_FMT_RGB_565, IMG_FMT_ARGB_4444, 0, true);
    EXPECT_EQ(twoStages.first, ImgBltFind(IMG_FMT_ARGB_8888, IMG_FMT_ARGB_4444, 0));
    EXPECT_EQ(twoStages.second, ImgBltFind(IMG_FMT_RGB_565, IMG_FMT_ARGB_8888, 0));
    // The blending copy of a format without alpha is found directly; the shared luminance kernel.
    EXPECT_EQ(ImgBltFindBlitters(IMG_FMT_L_8, IMG_FMT_L_8, IMG_BLT_BLEND, false).second, nullptr);
    // Going into AL 8 stores the luminance and ignores the source's alpha, which is exactly what L
    // 8 needs, so the kernel is the same.
    EXPECT_EQ(ImgBltFind(IMG_FMT_AL_8, IMG_FMT_ARGB_8888, 0)->kernel,
              ImgBltFind(IMG_FMT_L_8, IMG_FMT_ARGB_8888, 0)->kernel);
    // A plain find answers a key that isn't there with null, whereas ImgBltFindBlitters ends the
    // process when it can't build a route.
    EXPECT_EQ(ImgBltFind(IMG_FMT_ARGB_8888, IMG_FMT_R_32F, IMG_BLT_BLEND), nullptr);
    // A blend between two palettes has its own kernel.
    const ImgBltRoute palBlend = ImgBltFindBlitters(IMG_FMT_P_8, IMG_FMT_P_8, IMG_BLT_BLEND, false);
    EXPECT_EQ(palBlend.first, ImgBltFind(IMG_FMT_P_8, IMG_FMT_P_8, IMG_BLT_BLEND));
    // Without this check the comparison above would also pass if both sides were null.
    EXPECT_NE(palBlend.first, nullptr);
    EXPECT_EQ(palBlend.second, nullptr);
    // A block source blends by decoding first.
    const ImgBltRoute fromBlocks = ImgBltFindBlitters(IMG_FMT_ARGB_8888, IMG_FMT_DXT1, IMG_BLT_BLEND, true);
    // The blend flag belongs to the second stage alone. The first fills an intermediate image,
    // where there is nothing yet to blend with.
    EXPECT_EQ(fromBlocks.first, ImgBltFind(IMG_FMT_ARGB_8888, IMG_FMT_DXT1, 0));
    EXPECT_EQ(fromBlocks.second, ImgBltFind(IMG_FMT_ARGB_8888, IMG_FMT_ARGB_8888, IMG_BLT_BLEND));
    EXPECT_NE(fromBlocks.second, nullptr);
    // What the renderer asks before a blit of formats from files.
    EXPECT_TRUE(ImgBltHasRoute(IMG_FMT_ARGB_8888, IMG_FMT_DXT1, IMG_BLT_BLEND, true));
    EXPECT_TRUE(ImgBltHasRoute(IMG_FMT_P_8, IMG_FMT_P_8, 0, false));
    // These four have no direct key, and one half of the route through ARGB 8888 is absent as
    // well. The last two are the requests that make ImgBltFindBlitters exit in the death test
    // below.
    EXPECT_FALSE(ImgBltHasRoute(IMG_FMT_VU_88, IMG_FMT_ARGB_8888, IMG_BLT_BLEND, true));
    EXPECT_FALSE(ImgBltHasRoute(IMG_FMT_DXTN, IMG_FMT_DXTN, IMG_BLT_BLEND, true));
    EXPECT_FALSE(ImgBltHasRoute(IMG_FMT_R_32F, IMG_FMT_ARGB_8888, 0, true));
    EXPECT_FALSE(ImgBltHasRoute(IMG_FMT_ARGB_4444, IMG_FMT_ARGB_8888, IMG_BLT_PRESERVE_ALPHA, true));
}

TEST(ImgBltRegistryDeathTest, AMissingHalfIsAFailedCheck) {
    // The statement runs in a child process, so the exit doesn't end the test run. The check wants
    // a regular exit with code 1; a crash by signal would fail it.
    EXPECT_EXIT(ImgBltFindBlitters(IMG_FMT_R_32F, IMG_FMT_ARGB_8888, 0, true), testing::ExitedWithCode(1),
                "");
    EXPECT_EXIT(ImgBltFindBlitters(IMG_FMT_ARGB_4444, IMG_FMT_ARGB_8888, IMG_BLT_PRESERVE_ALPHA, true),
                testing::ExitedWithCode(1), "");
}

// ---- Running kernels -------------------------------------------------------------------------------

struct Image {
    std::vector<u8> bytes;
    u32 pitch;
};

// Runs the blitter of the key over a width x height rectangle of tight rows.
Image Blit(u32 dest, u32 src, const void* srcBytes, ImgSize size, const u32* srcPalette = nullptr,
           const u8* inverse = nullptr) {
    // Looks up the exact key with no flags and never a route, so a pair that needs two stages must
    // be run as two calls, as the round trip tests do.
    const ImgBlitter* b = ImgBltFind(dest, src, 0);
    EXPECT_NE(b, nullptr) << dest << " <- " << src;
    const ImgSize block = ImgFmtGetBlockSize(src);
    // Bytes in one row of blocks, with a partial block counted as whole. A DXT1 image 16 wide has
    // 4 blocks of 4 x 16 / 8 = 8 bytes, giving 32; ARGB 8888 with 1 x 1 blocks gives 4 bytes a
    // pixel.
    const u32 srcPitch = (size.width + block.width - 1) / block.width * ImgFmtGetBitsPerPixel(src) *
                         block.width * block.height / 8;
    // The u64 keeps the product of the three factors from wrapping at 32 bits. The bytes start as
    // zero, so a pixel the kernel skips reads as 0.
    Image out{std::vector<u8>(u64{size.width} * size.height * BytesPerPixel(dest)),
              size.width * BytesPerPixel(dest)};
    // EXPECT_NE records a failure but goes on, so this guard keeps an absent key from becoming a
    // call through null; the caller then gets a zeroed image.
    if (b) b->kernel(out.bytes.data(), nullptr, inverse, out.pitch, srcBytes, srcPalette, srcPitch, &size);
    return out;
}

// One pixel of the source format (little-endian value) converted; the destination value.
u32 Convert(u32 dest, u32 src, u32 value, const u32* palette = nullptr, const u8* inverse = nullptr) {
    // Four bytes hold the widest pixel. With the low byte first, a one-byte or two-byte format
    // reads the low end of the value and ignores the rest. A block format would read past this
    // buffer.
    u8 in[4];
    LeWrite32(in, value);
    const Image out = Blit(dest, src, in, {1, 1}, palette, inverse);
    u32 v = 0;
    for (u32 i = 0; i < out.bytes.size(); ++i) v |= u32{out.bytes[i]} << (8 * i);
    return v;
}

TEST(ImgBltConvertTest, NarrowingSteps) {
    struct Case {
        u32 value, code;
    };
    // One value goes into all four channels, and each pair straddles a step between codes. The
    // first two steps are not those of nearest rounding: 8 is nearer to 0 than to 17, yet gives 1,
    // and 25 is nearer to 17 than to 34, yet gives 2.
    for (const Case& c : {Case{7, 0}, Case{8, 1}, Case{24, 1}, Case{25, 2}, Case{246, 14}, Case{247, 15}})
        EXPECT_EQ(Convert(IMG_FMT_ARGB_4444, IMG_FMT_ARGB_8888, c.value * 0x01010101u), c.code * 0x1111u)
            << c.value;
    // 5 bits: 3 widens to 24 and 4 to 33; 6 bits: 16 widens to 65.
    EXPECT_EQ(Convert(IMG_FMT_ARGB_8888, IMG_FMT_RGB_565, 3 << 11 | 16 << 5 | 4), 0xFF184121u);
    // Luminance of red, green, blue and white.
    struct Lum {
        u32 argb, l;
    };
    // Each product is cut off, not rounded: for red 255 x 14443 >> 16 = 56, for green 255 x 46649
    // >> 16 = 181.
    for (const Lum& c :
         {Lum{0xFFFF0000, 56}, Lum{0xFF00FF00, 181}, Lum{0xFF0000FF, 18}, Lum{0xFFFFFFFF, 255}}) {
        EXPECT_EQ(Convert(IMG_FMT_L_8, IMG_FMT_ARGB_8888, c.argb), c.l);
        // Alpha is cleared here to show that it has no influence on AL 8.
        EXPECT_EQ(Convert(IMG_FMT_AL_8, IMG_FMT_ARGB_8888, c.argb & 0x00FFFFFF), c.l);
        EXPECT_EQ(Convert(IMG_FMT_AL_88, IMG_FMT_ARGB_8888, c.argb), 0xFF00 | c.l);
    }
    // One-bit alpha from the top bit of alpha, and back to 0 or 255.
    EXPECT_EQ(Convert(IMG_FMT_ARGB_1555, IMG_FMT_ARGB_8888, 0x7FFFFFFF), 0x7FFFu);
    // Alpha 128 is the lowest that sets the bit. With 127 above, the bit is clear but the colour
    // is still stored in full.
    EXPECT_EQ(Convert(IMG_FMT_ARGB_1555, IMG_FMT_ARGB_8888, 0x80000000), 0x8000u);
    EXPECT_EQ(Convert(IMG_FMT_ARGB_8888, IMG_FMT_ARGB_1555, 0x7FFF), 0x00FFFFFFu);
    EXPECT_EQ(Convert(IMG_FMT_ARGB_8888, IMG_FMT_ARGB_1555, 0x8000), 0xFF000000u);
}

TEST(ImgBltConvertTest, EveryCodeSurvivesARoundTrip) {
    struct Case {
        u32 format, mask;
    };
    // RGB 555 ignores bit 15 when widened and gets it back as 0, so the mask clears it beforehand;
    // otherwise half the codes would differ after the trip.
    for (const Case& c : {Case{IMG_FMT_ARGB_4444, 0xFFFF}, Case{IMG_FMT_ARGB_1555, 0xFFFF},
                          Case{IMG_FMT_RGB_565, 0xFFFF}, Case{IMG_FMT_RGB_555, 0x7FFF}}) {
        // All 65536 values of a 16-bit pixel, laid out as one 256 x 256 image.
        std::vector<u8> codes(2 * 65536);
        for (u32 v = 0; v < 65536; ++v) LeWrite16(&codes[2 * v], u16(v & c.mask));
        const Image wide = Blit(IMG_FMT_ARGB_8888, c.format, codes.data(), {256, 256});
        const Image back = Blit(c.format, IMG_FMT_ARGB_8888, wide.bytes.data(), {256, 256});
        EXPECT_EQ(back.bytes, codes) << c.format;
    }
}

TEST(ImgBltConvertTest, WideningsOfEveryFormat) {
    struct Case {
        u32 format, value, argb;
    };
    // Narrow channels widen by repeating their digits, so 0x1E2D becomes 11 EE 22 DD. VU 88 holds
    // signed bytes, U low and V high; adding 128 gives red and green, while blue and alpha become
    // 255.
    const Case cases[] = {
        {IMG_FMT_XRGB_8888, 0x12345678, 0xFF345678},
        {IMG_FMT_ARGB_4444, 0x1E2D, 0x11EE22DD},
        {IMG_FMT_RGB_888, 0x123456, 0xFF123456},
        {IMG_FMT_RGB_555, 0xFC00, 0xFFFF0000},  // bit 15 ignored
        {IMG_FMT_AL_88, 0x8040, 0x80404040},
        {IMG_FMT_AL_44, 0x3C, 0x33CCCCCC},
        {IMG_FMT_AL_8, 0x40, 0x40404040},
        {IMG_FMT_L_8, 0x40, 0xFF404040},
        {IMG_FMT_A_8, 0x40, 0x40FFFFFF},
        {IMG_FMT_VU_88, 0x0000, 0xFF8080FF},
        {IMG_FMT_VU_88, 0x7F80, 0xFF00FFFF},  // U -128 gives 0, V 127 gives 255
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert(IMG_FMT_ARGB_8888, c.format, c.value), c.argb)
            << c.format << " " << std::hex << c.value;
    EXPECT_EQ(Convert(IMG_FMT_VU_88, IMG_FMT_ARGB_8888, 0xFF8080FF), 0u);
    // Red 255 - 128 = 127 goes to the low byte and green 0 - 128 = -128, or 0x80, to the high
    // byte. Alpha 0x12 and blue 0x34 are dropped.
    EXPECT_EQ(Convert(IMG_FMT_VU_88, IMG_FMT_ARGB_8888, 0x12FF0034), 0x807Fu);
}

TEST(ImgBltConvertTest, NarrowingsOfEveryFormat) {
    const u32 argb = 0x80FF8000;  // alpha 128, red 255, green 128, blue 0
    struct Case {
        u32 format, value;
    };
    // For ARGB 1555, alpha 128 sets 0x8000, red 31 gives 0x7C00 and green 16 gives 0x0200,
    // together 0xFE00. In RGB 565, green 128 becomes 32 of 6 bits, so 0xF800 + 0x0400 = 0xFC00.
    const Case cases[] = {
        {IMG_FMT_XRGB_8888, argb},    // bits 24-31 go along
        {IMG_FMT_ARGB_4444, 0x8F80},  // 128 narrows to 8 in 4 bits
        {IMG_FMT_ARGB_1555, 0xFE00},
        {IMG_FMT_RGB_888, 0xFF8000},
        {IMG_FMT_RGB_565, 0xFC00},
        {IMG_FMT_RGB_555, 0x7E00},
        {IMG_FMT_AL_44, 0x89},  // luminance (255 x 14443 + 128 x 46649) >> 16 =
                                // 147 narrows to 9
        {IMG_FMT_A_8, 0x80},
    };
    for (const Case& c : cases) EXPECT_EQ(Convert(c.format, IMG_FMT_ARGB_8888, argb), c.value) << c.format;
}

TEST(ImgBltConvertTest, FloatsTakeTheLowByteOfTheirFloor) {
    struct Case {
        float value;
        u32 grey;
    };
    // The value is scaled by 255 before the floor, and what doesn't fit in a byte wraps instead of
    // saturating: 1.5 x 255 = 382.5, floor 382, low byte 126. For 10000 it is 2550000 = 0x26E8F0,
    // so 0xF0. The upper stop 4,194,303 is 0x3FFFFF, whose low byte is 255.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Outside the range the floor accepts: NaN and negatives give 0, large values stop at 4,194,303.
    for (const Case& c :
         {Case{0.0f, 0}, Case{1.0f, 255}, Case{0.5f, 127}, Case{1.5f, 126}, Case{-0.5f, 0}, Case{nan, 0},
          Case{-inf, 0}, Case{inf, 255}, Case{1e30f, 255}, Case{10000.0f, 0xF0}}) {
        u8 in[4];
        LeWriteF32(in, c.value);
        const Image out = Blit(IMG_FMT_ARGB_8888, IMG_FMT_R_32F, in, {1, 1});
        EXPECT_EQ(LeRead32(out.bytes.data()), 0xFF000000 | c.grey * 0x010101) << c.value;
    }
}

TEST(ImgBltConvertTest, Palettes) {
    u32 palette[256];
    // Every entry differs, and alpha equals the index, so entry 7 is 0x07F80711. The widening must
    // return that alpha too, while RGB 888 simply drops it.
    for (u32 i = 0; i < 256; ++i) palette[i] = i << 24 | (255 - i) << 16 | i << 8 | 0x11;
    EXPECT_EQ(Convert(IMG_FMT_ARGB_8888, IMG_FMT_P_8, 7, palette), palette[7]);
    EXPECT_EQ(Convert(IMG_FMT_RGB_888, IMG_FMT_P_8, 7, palette), palette[7] & 0xFFFFFF);
    // Into P 8: the inverse table at the 5:6:5 code, or its last byte below alpha 128.
    std::vector<u8> inverse(IMG_PAL_INVERSE_BYTES);
    // The shift binds before the xor, so the byte mixes both halves of the code; a lookup that
    // used just one half would give other values.
    for (u32 k = 0; k < 65536; ++k) inverse[k] = u8(k ^ k >> 8);
    // Written after the loop so that the fill can't overwrite the marker.
    inverse[IMG_PAL_TRANSPARENT] = 0xEE;
    for (u32 color : {0x000000u, 0xFFFFFFu, 0x123456u}) {
        EXPECT_EQ(Convert(IMG_FMT_P_8, IMG_FMT_ARGB_8888, 0x7F000000 | color, nullptr, inverse.data()),
                  0xEEu);
        const u32 code = ImgFmtConvertColor(IMG_FMT_RGB_565, IMG_FMT_ARGB_8888, 0x80000000 | color);
        EXPECT_EQ(Convert(IMG_FMT_P_8, IMG_FMT_ARGB_8888, 0x80000000 | color, nullptr, inverse.data()),
                  inverse[code]);
    }
    // A real inverse table maps each palette entry back to itself.
    u32 greys[256];
    // Clearing three bits gives each run of eight indices one colour. Entries 128 to 135 are all
    // 0x808080, and the expected answer 128 is the first of them.
    for (u32 i = 0; i < 256; ++i) greys[i] = 0xFF000000 | (i & ~7u) * 0x010101;
    // The table belongs to the caller and has to go back through ImgPalFreeInverse. The check
    // between is an EXPECT, which doesn't return early, so the release is reached.
    u8* real = ImgPalBuildInverse(greys);
    EXPECT_EQ(Convert(IMG_FMT_P_8, IMG_FMT_ARGB_8888, 0xFF808080, nullptr, real), 128u);
    ImgPalFreeInverse(real);
}

TEST(ImgBltConvertTest, DirectKernelsMatchTheirTwoStages) {
    struct Case {
        u32 dest, src;
    };
    u32 palette[256];
    // Multiplying by an odd number modulo 2^32 keeps all 256 entries distinct and varies their
    // alpha as well.
    for (u32 i = 0; i < 256; ++i) palette[i] = i * 0x9E3779B9u;
    for (const Case& c : {Case{IMG_FMT_RGB_888, IMG_FMT_P_8}, Case{IMG_FMT_ARGB_4444, IMG_FMT_A_8},
                          Case{IMG_FMT_RGB_565, IMG_FMT_L_8}}) {
        // A 16 x 16 image holds each possible byte once, so the comparison covers the whole input
        // range of these one-byte formats.
        std::vector<u8> all(256);
        for (u32 i = 0; i < 256; ++i) all[i] = u8(i);
        const Image direct = Blit(c.dest, c.src, all.data(), {16, 16}, palette);
        const Image wide = Blit(IMG_FMT_ARGB_8888, c.src, all.data(), {16, 16}, palette);
        EXPECT_EQ(direct.bytes, Blit(c.dest, IMG_FMT_ARGB_8888, wide.bytes.data(), {16, 16}).bytes) << c.dest;
    }
}

TEST(ImgBltCopyTest, PitchesAndEmptySizes) {
    for (u32 format = 0; format < IMG_FMT_DXT1; ++format) {
        const u32 bpp = BytesPerPixel(format);
        const ImgSize size{3, 4};
        // The two paddings differ so that a kernel mixing up the pitches reads or writes in the
        // wrong place. For four-byte pixels the pitches are 17 and 19.
        const u32 srcPitch = 3 * bpp + 5, destPitch = 3 * bpp + 7;
        std::vector<u8> src(srcPitch * 4), dest(destPitch * 4 + 16, 0xCD);
        for (u32 i = 0; i < src.size(); ++i) src[i] = u8(i * 7 + 1);
        const ImgBlitter* copy = ImgBltFind(format, format, 0);
        // ASSERT and not EXPECT, because the next line uses the pointer.
        ASSERT_NE(copy, nullptr);
        copy->kernel(dest.data(), nullptr, nullptr, destPitch, src.data(), nullptr, srcPitch, &size);
        // The first 3 pixels of each row must match the source, and the padding after them must
        // still hold the fill byte.
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < destPitch; ++x)
                EXPECT_EQ(dest[y * destPitch + x], x < 3 * bpp ? src[y * srcPitch + x] : 0xCD) << format;
        // Tight rows: the same pixels.
        std::vector<u8> tight(3 * bpp * 4);
        // With the source pitch also set to the row length, the source is read as one unbroken
        // run, so the result equals its first 12 pixels' worth of bytes.
        copy->kernel(tight.data(), nullptr, nullptr, 3 * bpp, src.data(), nullptr, 3 * bpp, &size);
        EXPECT_TRUE(std::equal(tight.begin(), tight.end(), src.begin()));
        // Nothing for an empty width or height.
        std::vector<u8> untouched(dest.size(), 0xCD);
        for (const ImgSize empty : {ImgSize{0, 4}, ImgSize{3, 0}}) {
            copy->kernel(untouched.data(), nullptr, nullptr, destPitch, src.data(), nullptr, srcPitch,
                         &empty);
            // The widening must also leave an empty image alone. ARGB 8888 is passed over because
            // its entry is the copy just run, and P 8 because no palette is given here.
            const ImgBlitter* wide = ImgBltFind(IMG_FMT_ARGB_8888, format, 0);
            if (format != IMG_FMT_ARGB_8888 && format != IMG_FMT_P_8)
                wide->kernel(untouched.data(), nullptr, nullptr, destPitch, src.data(), nullptr, srcPitch,
                             &empty);
        }
        EXPECT_EQ(untouched, std::vector<u8>(dest.size(), 0xCD));
    }
}

// ---- Out of the block formats -----------------------------------------------------------------------

TEST(ImgBltDecodeTest, EdgeBlocksWriteOnlyTheImage) {
    // 5 x 3: two blocks, 15 pixels; a canary around and between the rows.
    for (u32 format = IMG_FMT_DXT1; format < IMG_FMT_COUNT; ++format) {
        // A width of 5 rounds up to two blocks and a height of 3 to one row of blocks, so both are
        // partly outside the image.
        std::vector<u8> blocks(2 * BlockBytes(format));
        for (u32 i = 0; i < blocks.size(); ++i) blocks[i] = u8(i * 37 + 5);
        const u32 pitch = 5 * 4 + 8;
        // Five rows for an image of three: the kernel starts one pitch in, leaving a guard row
        // above and below, plus 8 guard bytes after each 20-byte row.
        std::vector<u8> dest(pitch * 5, 0xCD);
        const ImgSize size{5, 3};
        ImgBltFind(IMG_FMT_ARGB_8888, format, 0)
            ->kernel(dest.data() + pitch, nullptr, nullptr, pitch, blocks.data(), nullptr,
                     2 * BlockBytes(format), &size);
        u32 written = 0;
        for (u32 i = 0; i < dest.size(); ++i) {
            const u32 row = i / pitch, column = i % pitch;
            const bool inside = row >= 1 && row <= 3 && column < 20;
            if (!inside) {
                EXPECT_EQ(dest[i], 0xCD) << format << " byte " << i;
            }
            written += inside;
        }
        EXPECT_EQ(written, 15u * 4);
    }
}

TEST(ImgBltDecodeTest, OwnFormats) {
    // DXTA: white with the interpolated alpha.
    u8 dxta[8] = {};
    // Both end values are 99 and all codes are 0, which picks the first end value, so alpha is 99
    // = 0x63.
    LeWrite32(dxta, 99 | 99 << 8);
    EXPECT_EQ(LeRead32(Blit(IMG_FMT_ARGB_8888, IMG_FMT_DXTA, dxta, {4, 4}).bytes.data()), 0x63FFFFFFu);
    // DXTN: red from the alpha half, green and blue from the colour half (whose red is 255 here).
    u8 dxtn[16] = {};
    // The alpha half comes first and the colour half at byte 8. Red comes out as 40 = 0x28
    // although the colour half says 255, which shows which half supplies it.
    LeWrite32(dxtn, 40 | 40 << 8);
    LeWrite32(dxtn + 8, 0xFFFF | 0xFFFF << 16);
    EXPECT_EQ(LeRead32(Blit(IMG_FMT_ARGB_8888, IMG_FMT_DXTN, dxtn, {4, 4}).bytes.data()), 0xFF28FFFFu);
    // DXTL: the colour times the factor, opaque.
    u8 dxtl[16] = {};
    LeWrite32(dxtl, 0 | 0 << 8);
    // Index 0 picks the first endpoint, white. A factor of 0 turns it black while alpha stays 255,
    // so the factor doesn't touch alpha.
    LeWrite32(dxtl + 8, 0xFFFF);
    EXPECT_EQ(LeRead32(Blit(IMG_FMT_ARGB_8888, IMG_FMT_DXTL, dxtl, {4, 4}).bytes.data()), 0xFF000000u);
}

TEST(ImgBltDecodeTest, DirectDecodersAreDecodeThenNarrow) {
    // The fixed seed gives the same blocks on each run. All cases draw from this one generator, so
    // inserting a case changes the blocks of those after it.
    std::mt19937 random(5);
    struct Case {
        u32 dest, src;
    };
    const Case cases[] = {
        {IMG_FMT_RGB_565, IMG_FMT_DXT1},   {IMG_FMT_L_8, IMG_FMT_DXT1},
        {IMG_FMT_A_8, IMG_FMT_DXT1},       {IMG_FMT_ARGB_1555, IMG_FMT_DXT1},
        {IMG_FMT_ARGB_4444, IMG_FMT_DXT2}, {IMG_FMT_ARGB_4444, IMG_FMT_DXT3},
        {IMG_FMT_ARGB_4444, IMG_FMT_DXT4}, {IMG_FMT_ARGB_4444, IMG_FMT_DXT5},
        {IMG_FMT_ARGB_4444, IMG_FMT_DXTA}, {IMG_FMT_RGB_565, IMG_FMT_DXTL},
    };
    const ImgSize size{16, 8};  // eight blocks
    for (const Case& c : cases) {
        std::vector<u8> blocks(8 * BlockBytes(c.src));
        for (u8& b : blocks) b = u8(random());
        const Image direct = Blit(c.dest, c.src, blocks.data(), size);
        const Image wide = Blit(IMG_FMT_ARGB_8888, c.src, blocks.data(), size);
        EXPECT_EQ(direct.bytes, Blit(c.dest, IMG_FMT_ARGB_8888, wide.bytes.data(), size).bytes)
            << c.dest << " <- " << c.src;
    }
    // A 8 from DXT1 is 0 only at index 3 of a three-colour block.
    for (u32 round = 0; round < 64; ++round) {
        u8 block[8];
        for (u8& b : block) b = u8(random());
        const Image alpha = Blit(IMG_FMT_A_8, IMG_FMT_DXT1, block, {4, 4});
        // The endpoints are compared as unsigned 16-bit codes; a first one not greater than the
        // second selects three colours, and equal ones count as that too.
        const bool three = LeRead16(block) <= LeRead16(block + 2);
        for (u32 i = 0; i < 16; ++i) {
            // Two bits a pixel, lowest first and row by row: pixel 5, the second of the second
            // row, has bits 10 and 11. Index 3 in a four-colour block is an ordinary opaque
            // colour, hence 255.
            const u32 index = LeRead32(block + 4) >> (2 * i) & 3;
            EXPECT_EQ(alpha.bytes[i], three && index == 3 ? 0 : 255);
        }
    }
}

}  // namespace
