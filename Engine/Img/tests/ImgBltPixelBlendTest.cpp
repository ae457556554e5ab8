// Blends between the pixel formats: the blend rule on single pixels, each format's own reading of
// it, and the engine's routes through the blends.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Img/ImgBltPixel.h"
#include "Engine/Img/ImgPal.h"
#include "Engine/Img/tests/ImgTestUtil.h"

namespace {

u32 Bytes(u32 format) {
    return ImgFmtGetBitsPerPixel(format) / 8;
}

// One pixel of `dest` after the blend of one pixel of `src`; pixels are given as little-endian words
// of their byte count.
u32 BlendOne(u32 destFormat, u32 dest, u32 srcFormat, u32 src, const u32* destPalette = nullptr,
             const u8* inverse = nullptr, const u32* srcPalette = nullptr) {
    const ImgBlitter* b = ImgBltFind(destFormat, srcFormat, IMG_BLT_BLEND);
    EXPECT_NE(b, nullptr);
    if (!b) return 0;
    u8 d[4] = {}, s[4] = {};
    LeWrite32(d, dest);
    LeWrite32(s, src);
    const ImgSize one{1, 1};
    b->kernel(d, destPalette, inverse, 4, s, srcPalette, 4, &one);
    const u32 mask = Bytes(destFormat) == 4 ? 0xFFFFFFFF : (1u << (8 * Bytes(destFormat))) - 1;
    EXPECT_EQ(LeRead32(d) & ~mask, dest & ~mask) << "wrote past the pixel";
    return LeRead32(d) & mask;
}

TEST(ImgBltPixelBlendTest, BlendRuleOnArgb8888) {
    struct Case {
        u32 dest, src, out;
    };
    const Case cases[] = {
        {Argb(10, 1, 2, 3), Argb(255, 200, 100, 50), Argb(255, 200, 100, 50)},   // opaque replaces
        {Argb(77, 1, 2, 3), Argb(0, 200, 100, 50), Argb(77, 1, 2, 3)},           // clear leaves
        {Argb(0, 0, 0, 0), Argb(128, 255, 255, 255), Argb(128, 136, 136, 136)},  // level 8: P[8][255]
        {Argb(200, 0, 0, 0), Argb(8, 255, 255, 255), Argb(200, 0, 0, 0)},        // alpha 8 is level 0
        {Argb(200, 0, 0, 0), Argb(9, 255, 255, 255), Argb(200, 17, 17, 17)},     // alpha 9 is level 1
        {Argb(0, 1, 1, 1), Argb(128, 0, 0, 0), Argb(128, 1, 1, 1)},              // P[7][1] = 1
        {Argb(0, 0, 0, 0), Argb(128, 1, 1, 1), Argb(128, 0, 0, 0)},              // P[8][1] = 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlendOne(IMG_FMT_ARGB_8888, c.dest, IMG_FMT_ARGB_8888, c.src), c.out) << std::hex << c.src;
        // XRGB 8888 shares the kernel: its top byte acts as alpha both ways.
        EXPECT_EQ(BlendOne(IMG_FMT_XRGB_8888, c.dest, IMG_FMT_XRGB_8888, c.src), c.out);
        EXPECT_EQ(BlendOne(IMG_FMT_XRGB_8888, c.dest, IMG_FMT_ARGB_8888, c.src), c.out);
    }
}

TEST(ImgBltPixelBlendTest, OverItselfIsUnchangedForEveryAlpha) {
    for (u32 a = 0; a < 256; ++a)
        for (u32 c : {0u, 1u, 0x7Fu, 0x80u, 0xFEu, 0xFFu}) {
            const u32 p = Argb(a, c, 255 - c, c ^ 0x55);
            ASSERT_EQ(BlendOne(IMG_FMT_ARGB_8888, p, IMG_FMT_ARGB_8888, p), p) << a << " " << c;
        }
}

// Source alpha 0 leaves every destination that round-trips exactly; alpha 255 gives the source
// colour narrowed into the destination's format.
TEST(ImgBltPixelBlendTest, ClearAndOpaqueSourcesIntoOtherFormats) {
    struct Case {
        u32 format, dest, opaqueRed;  // the destination after an opaque pure red
    };
    const Case cases[] = {
        {IMG_FMT_ARGB_4444, 0x5A3C, 0xFF00},
        {IMG_FMT_ARGB_1555, 0x2A55, 0xFC00},
        {IMG_FMT_RGB_888, 0x123456, 0xFF0000},
        {IMG_FMT_RGB_565, 0xA5C3, 0xF800},
        {IMG_FMT_RGB_555, 0x2A55, 0x7C00},  // bit 15 written 0
        {IMG_FMT_AL_88, 0x8040, 0xFF38},    // luminance of red is 56, alpha the larger
        {IMG_FMT_AL_44, 0x93, 0xF3},
        {IMG_FMT_AL_8, 0x40, 0x38},
        {IMG_FMT_L_8, 0x40, 0x38},
        {IMG_FMT_A_8, 0x40, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(BlendOne(c.format, c.dest, IMG_FMT_ARGB_8888, Argb(0, 0xFF, 0xFF, 0xFF)), c.dest);
        EXPECT_EQ(BlendOne(c.format, c.dest, IMG_FMT_ARGB_8888, Argb(255, 0xFF, 0, 0)), c.opaqueRed);
    }
    // RGB 555 clears bit 15 even when nothing else changes.
    EXPECT_EQ(BlendOne(IMG_FMT_RGB_555, 0xAA55, IMG_FMT_ARGB_8888, 0), 0x2A55u);
}

TEST(ImgBltPixelBlendTest, SameFormatRules) {
    struct Case {
        u32 format, dest, src, out;
    };
    const Case cases[] = {
        // 4444: widened, blended (level 8 of white over black), narrowed; the larger alpha.
        {IMG_FMT_ARGB_4444, 0x3000, 0x8FFF, 0x8888},
        {IMG_FMT_ARGB_4444, 0x5A3C, 0x0FFF, 0x5A3C},
        // 1555: bit 15 set replaces, clear leaves whatever the colour.
        {IMG_FMT_ARGB_1555, 0x1234, 0x8001, 0x8001},
        {IMG_FMT_ARGB_1555, 0x9234, 0x7FFF, 0x9234},
        {IMG_FMT_ARGB_1555, 0x1234, 0x0000, 0x1234},
        // AL 88 and AL 44 blend luminance as a colour.
        {IMG_FMT_AL_88, 0x0000, 0x80FF, 0x8088},
        {IMG_FMT_AL_88, 0xFF20, 0x00FF, 0xFF20},
        {IMG_FMT_AL_44, 0x00, 0x8F, 0x88},
        // AL 8: the byte is alpha and grey at once.
        {IMG_FMT_AL_8, 0x00, 0x80, 0x44},
        {IMG_FMT_AL_8, 0xFF, 0x00, 0xFF},
        // A 8: the larger byte.
        {IMG_FMT_A_8, 0x40, 0x30, 0x40},
        {IMG_FMT_A_8, 0x40, 0x90, 0x90},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlendOne(c.format, c.dest, c.format, c.src), c.out)
            << c.format << " " << std::hex << c.dest << " " << c.src;
}

TEST(ImgBltPixelBlendTest, PalettedEntriesAreChosenNotMixed) {
    std::array<u32, IMG_PALETTE_ENTRIES> destPalette{}, srcPalette{};
    for (u32 i = 0; i < IMG_PALETTE_ENTRIES; ++i) {
        destPalette[i] = Argb(255, i, 255 - i, i / 2);
        srcPalette[i] = Argb(255, 255 - i, i, 0);
    }
    srcPalette[7] = Argb(127, 255, 255, 255);
    srcPalette[8] = Argb(128, 0, 255, 255);
    destPalette[200] = Argb(0, 1, 2, 3);
    u8* inverse = ImgPalBuildInverse(destPalette.data());
    const auto through = [&](u32 argb) {
        return inverse[argb >> 24 >= IMG_PAL_OPAQUE_ALPHA ? ImgBltRgb565(argb) : IMG_PAL_TRANSPARENT];
    };
    // Alpha 127: the destination's own entry, mapped back through its inverse table.
    EXPECT_EQ(BlendOne(IMG_FMT_P_8, 40, IMG_FMT_P_8, 7, destPalette.data(), inverse, srcPalette.data()),
              through(destPalette[40]));
    EXPECT_EQ(BlendOne(IMG_FMT_P_8, 200, IMG_FMT_P_8, 7, destPalette.data(), inverse, srcPalette.data()),
              through(destPalette[200]));
    // Alpha 128: the source's entry, found in the destination palette.
    EXPECT_EQ(BlendOne(IMG_FMT_P_8, 40, IMG_FMT_P_8, 8, destPalette.data(), inverse, srcPalette.data()),
              through(srcPalette[8]));
    // From ARGB 8888: the blended pixel through the inverse table.
    const u32 blended = Argb(255, 0x10, 0x20, 0x30);
    EXPECT_EQ(BlendOne(IMG_FMT_P_8, 40, IMG_FMT_ARGB_8888, blended, destPalette.data(), inverse),
              through(blended));
    EXPECT_EQ(BlendOne(IMG_FMT_P_8, 40, IMG_FMT_ARGB_8888, 0, destPalette.data(), inverse),
              through(destPalette[40]));
    ImgPalFreeInverse(inverse);
}

// Rows of different pitches: every pixel of the rectangle, nothing past it.
TEST(ImgBltPixelBlendTest, RowsAndPitches) {
    const ImgSize size{3, 2};
    std::vector<u8> dest(2 * 16, 0xEE), src(2 * 20, 0);
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 3; ++x) LeWrite32(&src[y * 20 + x * 4], Argb(255, 0, 0, 0x1F));
    const ImgBlitter* b = ImgBltFind(IMG_FMT_RGB_565, IMG_FMT_ARGB_8888, IMG_BLT_BLEND);
    ASSERT_NE(b, nullptr);
    b->kernel(dest.data(), nullptr, nullptr, 16, src.data(), nullptr, 20, &size);
    for (u32 y = 0; y < 2; ++y) {
        for (u32 x = 0; x < 3; ++x) EXPECT_EQ(LeRead16(&dest[y * 16 + x * 2]), 0x0004u);
        for (u32 k = 6; k < 16; ++k) EXPECT_EQ(dest[y * 16 + k], 0xEE);
    }
}

// Through the engine: a pair without its own blend converts the source first, then blends; nothing
// is logged.
TEST(ImgBltPixelBlendTest, EngineRoutesBlendsThroughArgb8888) {
    std::vector<u8> dest(4 * 4, 0), src(4 * 2, 0);
    for (u32 k = 0; k < 4; ++k) LeWrite16(&src[2 * k], u16(0x8F00 | k));  // ARGB 4444, level 8 red
    void* d[1] = {dest.data()};
    const void* s[1] = {src.data()};
    u32 kind = 0;
    LogCapture log;
    ImgBltLevels(d, nullptr, IMG_FMT_ARGB_8888, nullptr, s, nullptr, IMG_FMT_ARGB_4444, nullptr, {2, 2}, 1,
                 IMG_BLT_BLEND, &kind);
    EXPECT_EQ(kind, 2u);
    EXPECT_EQ(LeRead32(&dest[0]), Argb(0x88, 0x88, 0, 0));
    EXPECT_EQ(LeRead32(&dest[12]), Argb(0x88, 0x88, 0, 27));
    EXPECT_EQ(log.All(), u"");
}

}  // namespace
