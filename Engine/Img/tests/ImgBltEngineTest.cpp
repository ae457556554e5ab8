// The blit engine: whole levels, rectangles over levels and the rebuilding of lower-level edges.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDxt.h"

namespace {

// A mip chain of one format, level by level, each followed by guard bytes.
constexpr u8 GUARD = 0xA5;
// The level's own data ends at size() - GUARD_BYTES, which is how the tests find the payload again
// when they fill or scan a level.
constexpr u32 GUARD_BYTES = 16;

// The entries of pointers are addresses inside the buffers of levels. Those buffers must not be
// resized after construction, and a copied Chain would still point into the original's.
struct Chain {
    std::vector<std::vector<u8>> levels;
    std::vector<void*> pointers;
    // The fill covers the level's own bytes but not the guards. With the default 0, a destination
    // pixel that still reads 0 after a blit was left alone.
    Chain(u32 format, ImgSize size, u32 count, u8 fill = 0) {
        for (u32 i = 0; i < count; ++i) {
            const u64 bytes = ImgCalcLevelBytes(format, size, i);
            levels.emplace_back(bytes + GUARD_BYTES, GUARD);
            std::memset(levels.back().data(), fill, bytes);
        }
        // Gathered in a second pass, once the levels are in place, because the engine takes a
        // plain array of level addresses.
        for (auto& l : levels) pointers.push_back(l.data());
    }
    void* const* Levels() { return pointers.data(); }
    const void* const* Sources() const { return reinterpret_cast<const void* const*>(pointers.data()); }
    // Rows are taken as packed, and width is that of the given level, not of the top one. In level
    // 1 of an 8 x 8 chain, pixel (3, 2) with width 4 is at byte (2 * 4 + 3) * 4 = 44.
    u32 Pixel32(u32 level, u32 width, u32 x, u32 y) const {
        return LeRead32(&levels[level][(y * width + x) * 4]);
    }
    void SetPixel32(u32 level, u32 width, u32 x, u32 y, u32 v) {
        LeWrite32(&levels[level][(y * width + x) * 4], v);
    }
    // Detects a blit that wrote past the end of a level, by looking for a changed byte among the
    // 16 that follow it.
    bool GuardsIntact() const {
        for (const auto& l : levels)
            for (u64 k = l.size() - GUARD_BYTES; k < l.size(); ++k)
                if (l[k] != GUARD) return false;
        return true;
    }
};

// Kept outside the tests because the memory hook is a plain function and can capture nothing. A
// test has to reset both before it installs the hook.
u32 s_allocs = 0;
std::vector<u32> s_allocSizes;
bool CountAlloc(u32 size) {
    ++s_allocs;
    s_allocSizes.push_back(size);
    return false;
}

TEST(ImgBltEngineTest, TightPitchesPerLevel) {
    u32 p[4];
    // Widths halve rounding down and stop at one pixel: 6, 3, 1 and 1 pixels of 4 bytes give 24,
    // 12, 4 and 4.
    ImgBltCalcPitches(IMG_FMT_ARGB_8888, 6, 4, p);
    EXPECT_EQ(p[0], 24u);
    EXPECT_EQ(p[1], 12u);
    EXPECT_EQ(p[2], 4u);
    EXPECT_EQ(p[3], 4u);
    // Widths 16, 8, 4 and 2 take 4, 2, 1 and 1 blocks of 8 bytes.
    ImgBltCalcPitches(IMG_FMT_DXT1, 16, 4, p);  // a row of blocks, never below one block
    EXPECT_EQ(p[0], 32u);
    EXPECT_EQ(p[1], 16u);
    EXPECT_EQ(p[2], 8u);
    EXPECT_EQ(p[3], 8u);
    // Two blocks of 16 bytes cover the 8 pixels.
    ImgBltCalcPitches(IMG_FMT_DXT5, 8, 1, p);
    EXPECT_EQ(p[0], 32u);
}

TEST(ImgBltEngineTest, LevelsHalveDownToOnePixel) {
    // 4 x 1 over 3 levels: 4 x 1, 2 x 1 and 1 x 1, nothing past them.
    Chain src(IMG_FMT_ARGB_8888, {4, 1}, 3), dest(IMG_FMT_RGB_565, {4, 1}, 3);
    // Blue carries the column in the five bits that 565 keeps: x << 3 narrows back to x, and full
    // red gives 0xF800, so the expected value is 0xF800 | x.
    for (u32 i = 0; i < 3; ++i)
        for (u32 x = 0; x < (4u >> i); ++x) src.SetPixel32(i, 4u >> i, x, 0, 0xFFFF0000u | (x << 3));
    u32 kind = 0;
    ImgBltLevels(dest.Levels(), nullptr, IMG_FMT_RGB_565, nullptr, src.Sources(), nullptr, IMG_FMT_ARGB_8888,
                 nullptr, {4, 1}, 3, 0, &kind);
    EXPECT_EQ(kind, 1u);
    // The height is 1 from the start and has to stay there while the width goes 4, 2, 1.
    for (u32 i = 0; i < 3; ++i)
        for (u32 x = 0; x < (4u >> i); ++x) EXPECT_EQ(LeRead16(&dest.levels[i][x * 2]), 0xF800 | x) << i << x;
    EXPECT_TRUE(dest.GuardsIntact());
}

// Kind 1 is reported where one kernel does the whole pair, kind 2 where the pixels pass through a
// buffer in between. The second blit must get by with a single allocation for that buffer.
TEST(ImgBltEngineTest, ResultKindAndTheOneBuffer) {
    Chain argb(IMG_FMT_ARGB_8888, {256, 256}, 1, 0x80), rgb(IMG_FMT_RGB_565, {256, 256}, 1),
        a4(IMG_FMT_ARGB_4444, {256, 256}, 1);
    u32 kind = 0;
    ImgBltLevels(rgb.Levels(), nullptr, IMG_FMT_RGB_565, nullptr, argb.Sources(), nullptr, IMG_FMT_ARGB_8888,
                 nullptr, {256, 256}, 1, 0, &kind);
    EXPECT_EQ(kind, 1u);
    const MemTestHooks hooks{CountAlloc, nullptr, nullptr};
    // Reset right before the hook goes in, so that the count covers the second blit and not the
    // chains built above.
    s_allocs = 0, s_allocSizes.clear();
    MemTestSetHooks(&hooks);
    ImgBltLevels(a4.Levels(), nullptr, IMG_FMT_ARGB_4444, nullptr, rgb.Sources(), nullptr, IMG_FMT_RGB_565,
                 nullptr, {256, 256}, 1, 0, &kind);
    // Taken out before the checks: the hooks live on this test's stack, and a failing ASSERT
    // returns early, which must not leave a pointer to them installed.
    MemTestSetHooks(nullptr);
    EXPECT_EQ(kind, 2u);
    EXPECT_EQ(s_allocs, 1u);
    ASSERT_EQ(s_allocSizes.size(), 1u);
    // 256 * 256 pixels of 4 bytes: the buffer holds the level as ARGB 8888.
    EXPECT_EQ(s_allocSizes[0], 262144u);
    // Grey 0x80 becomes 16, 32 and 16 in 565. Widened again, these have 8 as their top four bits,
    // and the alpha that 565 lacks comes back as F.
    EXPECT_EQ(LeRead16(&a4.levels[0][0]), 0xF888);  // 0x80 grey in 565, widened, then 4 bits
}

TEST(ImgBltEngineTest, PalettedPairsCopyOrGoThroughTheInverseTable) {
    // Four far-apart colours in opposite orders.
    u32 palA[256] = {}, palB[256] = {};
    const u32 colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    // Entry i of palA is entry 3 - i of palB, so source index 0, red, has to come out as index 3.
    for (u32 i = 0; i < 4; ++i) palA[i] = colours[i], palB[i] = colours[3 - i];
    const u8 src[4] = {0, 1, 2, 3};
    u8 dest[4] = {};
    const void* s[1] = {src};
    void* d[1] = {dest};
    u32 kind = 0;
    ImgBltLevels(d, palB, IMG_FMT_P_8, nullptr, s, palA, IMG_FMT_P_8, nullptr, {4, 1}, 1, 0, &kind);
    EXPECT_EQ(kind, 2u);
    EXPECT_EQ(dest[0], 3);
    EXPECT_EQ(dest[1], 2);
    EXPECT_EQ(dest[2], 1);
    EXPECT_EQ(dest[3], 0);
    // Same entries at another address: a plain copy is chosen by comparing what the palettes hold,
    // not where they are. Since dest still has 3, 2, 1, 0 from the first blit, the copy must
    // really write.
    u32 copyOfA[256];
    std::memcpy(copyOfA, palA, sizeof palA);
    ImgBltLevels(d, copyOfA, IMG_FMT_P_8, nullptr, s, palA, IMG_FMT_P_8, nullptr, {4, 1}, 1, 0, &kind);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(std::memcmp(dest, src, 4), 0);
}

// A call takes 12 levels: a longer chain goes in runs.
TEST(ImgBltEngineTest, ThirteenLevelsInTwoCalls) {
    // 4096 is 2 to the 12th, so twelve halvings lead to the 1 x 1 level 12, the thirteenth. That
    // level falls to the second call.
    Chain src(IMG_FMT_L_8, {4096, 4096}, 13, 7), dest(IMG_FMT_L_8, {4096, 4096}, 13);
    u32 kind = 0;
    ImgBltChain(dest.Levels(), nullptr, IMG_FMT_L_8, src.Sources(), nullptr, IMG_FMT_L_8, {4096, 4096}, 13, 0, &kind);
    EXPECT_EQ(kind, 1u);
    // The one pixel of the last level shows that the second run started at the right level; the
    // last byte of level 0 shows that the first run covered the whole image.
    EXPECT_EQ(dest.levels[12][0], 7);
    EXPECT_EQ(dest.levels[0][4096u * 4096 - 1], 7);
    EXPECT_TRUE(dest.GuardsIntact());
}

TEST(ImgBltRectTest, ClippedToTheDestination) {
    Chain src(IMG_FMT_ARGB_8888, {64, 64}, 1, 0x11), dest(IMG_FMT_ARGB_8888, {64, 64}, 1);
    // From (32, 32) the 64 x 64 rectangle would reach (96, 96). What remains is the lower right 32
    // x 32 quadrant.
    ImgBltRect(dest.Levels(), nullptr, IMG_FMT_ARGB_8888, {32, 32}, {64, 64}, nullptr, src.Sources(), nullptr,
               IMG_FMT_ARGB_8888, {0, 0, 64, 64}, {64, 64}, nullptr, 1, 0, nullptr);
    // Two opposite corners of the quadrant are written, while the pixels just left of it and just
    // above it keep their 0.
    EXPECT_EQ(dest.Pixel32(0, 64, 32, 32), 0x11111111u);
    EXPECT_EQ(dest.Pixel32(0, 64, 63, 63), 0x11111111u);
    EXPECT_EQ(dest.Pixel32(0, 64, 31, 63), 0u);
    EXPECT_EQ(dest.Pixel32(0, 64, 63, 31), 0u);
    EXPECT_TRUE(dest.GuardsIntact());
}

TEST(ImgBltRectTest, LowerLevelsCopyWhileAlignedThenRebuild) {
    // (2, 2)-(6, 6) to (4, 4) over 3 levels of 8 x 8: level 2's source would start half a pixel
    // in, so that level is rebuilt from the destination's own level 1.
    Chain src(IMG_FMT_ARGB_8888, {8, 8}, 3), dest(IMG_FMT_ARGB_8888, {8, 8}, 3);
    // A pixel states its own origin: level in red, row in green, column in blue. A value found in
    // the destination thus tells which source pixel it came from.
    for (u32 i = 0; i < 3; ++i)
        for (u32 y = 0; y < (8u >> i); ++y)
            for (u32 x = 0; x < (8u >> i); ++x)
                src.SetPixel32(i, 8u >> i, x, y, 0xFF000000u | i << 16 | y << 8 | x);
    // The copy must replace this pixel before level 2 is built from level 1. If the steps were
    // swapped, its 0x40 bytes would enter the average and the alpha below would not be 0xFF.
    dest.SetPixel32(1, 4, 3, 2, 0x40404040u);  // inside the copied 2 x 2 of level 1
    ImgBltRect(dest.Levels(), nullptr, IMG_FMT_ARGB_8888, {4, 4}, {8, 8}, nullptr, src.Sources(), nullptr,
               IMG_FMT_ARGB_8888, {2, 2, 6, 6}, {8, 8}, nullptr, 3, 0, nullptr);
    // The offset from source to destination is 2 at level 0, so (4, 4) holds source (2, 2), and
    // (7, 7) holds source (5, 5). At level 1 it is 1.
    EXPECT_EQ(dest.Pixel32(0, 8, 4, 4), 0xFF000202u);
    EXPECT_EQ(dest.Pixel32(0, 8, 7, 7), 0xFF000505u);
    EXPECT_EQ(dest.Pixel32(0, 8, 3, 4), 0u);
    EXPECT_EQ(dest.Pixel32(1, 4, 2, 2), 0xFF010101u);  // from source (1, 1)
    EXPECT_EQ(dest.Pixel32(1, 4, 3, 3), 0xFF010202u);
    EXPECT_EQ(dest.Pixel32(1, 4, 1, 1), 0u);
    // Level 2 pixel (1, 1) is the average of level 1's (2, 2)-(4, 4), not source level 2.
    const u32 expected = dest.Pixel32(2, 2, 1, 1);
    EXPECT_EQ(expected >> 24, 0xFFu);
    // Red 1 is the mark of level 1. Copying source level 2 would have given 2.
    EXPECT_EQ(expected >> 16 & 0xFF, 1u);
    // The columns 1, 2, 1 and 2 sum to 6. The extra 2 rounds to nearest, so 8 / 4 = 2.
    EXPECT_EQ(expected & 0xFF, (1u + 2 + 1 + 2 + 2) / 4);
    EXPECT_EQ(dest.Pixel32(2, 2, 0, 0), 0u);
    EXPECT_TRUE(dest.GuardsIntact());
}

TEST(ImgBltRectTest, BlockImagesCopyWholeBlocks) {
    // A DXT5 square of 16 x 16 into a 32 x 32 one at (16, 0): blocks land where the point says.
    Chain src(IMG_FMT_DXT5, {16, 16}, 1), dest(IMG_FMT_DXT5, {32, 32}, 1);
    // Four rows of four 16-byte blocks are 256 bytes, so each byte value occurs once and a
    // misplaced block cannot match by chance.
    for (u32 k = 0; k < src.levels[0].size() - GUARD_BYTES; ++k) src.levels[0][k] = u8(k);
    u32 kind = 0;
    ImgBltRect(dest.Levels(), nullptr, IMG_FMT_DXT5, {16, 0}, {32, 32}, nullptr, src.Sources(), nullptr,
               IMG_FMT_DXT5, {0, 0, 16, 16}, {16, 16}, nullptr, 1, 0, &kind);
    EXPECT_EQ(kind, 1u);
    for (u32 row = 0; row < 4; ++row) {
        // A row of blocks takes 8 * 16 = 128 bytes in the destination and 4 * 16 = 64 in the
        // source. Pixel column 16 is the fifth block, at byte 64.
        EXPECT_EQ(std::memcmp(&dest.levels[0][row * 128 + 64], &src.levels[0][row * 64], 64), 0) << row;
        EXPECT_EQ(dest.levels[0][row * 128], 0) << row;
    }
    EXPECT_TRUE(dest.GuardsIntact());
}

TEST(ImgBltRectDeathTest, MisuseIsAFailedCheck) {
    Chain argb(IMG_FMT_ARGB_8888, {16, 16}, 1), dxt(IMG_FMT_DXT1, {16, 16}, 1);
    // Source and destination are the same chain with the same format and size, so the point, the
    // rectangle or the flags are what a case gets wrong. EXPECT_EXIT runs the call in a child
    // process and expects exit code 1.
    const auto rect = [&](u32 destFormat, Chain& dest, ImgPoint point, ImgRect r, u32 flags) {
        ImgBltRect(dest.Levels(), nullptr, destFormat, point, {16, 16}, nullptr, dest.Sources(), nullptr,
                   destFormat, r, {16, 16}, nullptr, 1, flags, nullptr);
    };
    // Column 2 lies inside a block, and a blit into a block format has to start on a multiple of
    // four.
    EXPECT_EXIT(rect(IMG_FMT_DXT1, dxt, {2, 0}, {0, 0, 4, 4}, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        rect(IMG_FMT_ARGB_8888, argb, {0, 0}, {0, 0, 4, 4}, IMG_BLT_PRESERVE_RGB | IMG_BLT_PRESERVE_ALPHA),
        testing::ExitedWithCode(1), "");
    // One pixel beyond the source's right side, and next beyond its bottom. Unlike the
    // destination, the source does not clip the rectangle.
    EXPECT_EXIT(rect(IMG_FMT_ARGB_8888, argb, {0, 0}, {0, 0, 17, 4}, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(rect(IMG_FMT_ARGB_8888, argb, {0, 0}, {0, 0, 4, 17}, 0), testing::ExitedWithCode(1), "");
    // Left equals right, so the rectangle is empty, which is refused rather than treated as
    // nothing to do.
    EXPECT_EXIT(rect(IMG_FMT_ARGB_8888, argb, {0, 0}, {3, 3, 3, 8}, 0), testing::ExitedWithCode(1), "");
    Chain a8(IMG_FMT_A_8, {16, 16}, 1);
    // An alpha format has no colour to keep, so asking to preserve it is refused.
    EXPECT_EXIT(rect(IMG_FMT_A_8, a8, {0, 0}, {0, 0, 4, 4}, IMG_BLT_PRESERVE_RGB), testing::ExitedWithCode(1),
                "");
    // Sides that do not halve, on either image, even where the rectangle would fit.
    Chain other(IMG_FMT_ARGB_8888, {16, 16}, 1);
    // The 4 x 4 rectangle stays fixed while the stated sizes vary. The buffers are made for 16 x
    // 16, which is enough for each size used below.
    const auto sized = [&](ImgSize destSize, ImgSize srcSize) {
        ImgBltRect(argb.Levels(), nullptr, IMG_FMT_ARGB_8888, {0, 0}, destSize, nullptr, other.Sources(),
                   nullptr, IMG_FMT_ARGB_8888, {0, 0, 4, 4}, srcSize, nullptr, 1, 0, nullptr);
    };
    // These two must succeed, which shows that the exits below come from the sizes. Width and
    // height may differ as long as both are powers of two.
    sized({16, 16}, {16, 16});
    sized({4, 8}, {8, 4});
    // One side out of four is wrong in each pair: 12 halves to 6 and then 3, and 6 to 3. Even 16 x
    // 6 has room for the 4 x 4 rectangle.
    for (const auto& [destSize, srcSize] : {std::pair<ImgSize, ImgSize>{{12, 16}, {16, 16}},
                                            {{16, 12}, {16, 16}},
                                            {{16, 16}, {12, 16}},
                                            {{16, 16}, {16, 6}}})
        EXPECT_EXIT(sized(destSize, srcSize), testing::ExitedWithCode(1), "")
            << destSize.width << "x" << destSize.height << " " << srcSize.width << "x" << srcSize.height;
}

TEST(ImgBltEngineTest, PixelBlendsBlendQuietly) {
    // Every pixel format with alpha has its blend, directly or after a conversion into ARGB 8888;
    // formats without alpha blend by copying, and so does any opaque source. Nothing is logged.
    struct Case {
        // The kind is the one the blend should report, and likeCopy says whether its result equals
        // that of a plain blit of the same source.
        u32 dest, src;
        u8 destFill;
        u32 kind;
        bool likeCopy;
    };
    // A fill must make blending and copying differ where likeCopy is false. For A 8 the larger of
    // 0x90 and 0x7E is the destination's byte; a fill of 0x11 would have let the source win, just
    // as in a copy.
    const Case cases[] = {
        {IMG_FMT_ARGB_8888, IMG_FMT_ARGB_8888, 0x11, 1, false},
        {IMG_FMT_ARGB_4444, IMG_FMT_ARGB_8888, 0x11, 1, false},
        {IMG_FMT_A_8, IMG_FMT_A_8, 0x90, 1, false},  // the larger byte
        {IMG_FMT_RGB_565, IMG_FMT_RGB_565, 0x11, 1, true},
        {IMG_FMT_L_8, IMG_FMT_L_8, 0x11, 1, true},
        {IMG_FMT_ARGB_8888, IMG_FMT_RGB_565, 0x11, 2, true},
        {IMG_FMT_ARGB_8888, IMG_FMT_ARGB_4444, 0x11, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dest << " <- " << c.src);
        // Source bytes 0x7E: alpha 0x7E (level 7) in ARGB 8888.
        Chain src(c.src, {2, 1}, 1, 0x7E), dest(c.dest, {2, 1}, 1, c.destFill), converted(c.dest, {2, 1}, 1);
        // The plain blit gives the reference for likeCopy. It runs before the log is captured, so
        // the check for silence covers the blend alone.
        ImgBltLevels(converted.Levels(), nullptr, c.dest, nullptr, src.Sources(), nullptr, c.src, nullptr,
                     {2, 1}, 1, 0, nullptr);
        LogCapture log;
        u32 kind = 0;
        ImgBltLevels(dest.Levels(), nullptr, c.dest, nullptr, src.Sources(), nullptr, c.src, nullptr, {2, 1},
                     1, IMG_BLT_BLEND, &kind);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(log.All(), std::u16string());
        // Compares whole buffers, guards included, and accepts neither a blend where a copy is due
        // nor the reverse.
        EXPECT_EQ(dest.levels[0] == converted.levels[0], c.likeCopy);
        EXPECT_TRUE(dest.GuardsIntact());
    }
}

TEST(ImgBltEngineDeathTest, TooManyLevelsOrAMissingPalette) {
    u8 byte = 0;
    void* d[1] = {&byte};
    const void* s[1] = {&byte};
    // Formats and sizes agree here, so the missing palettes are the reason for the exit.
    EXPECT_EXIT(ImgBltLevels(d, nullptr, IMG_FMT_P_8, nullptr, s, nullptr, IMG_FMT_P_8, nullptr, {1, 1}, 1, 0,
                             nullptr),
                testing::ExitedWithCode(1), "");
    // The arrays hold one pointer each, so the level count has to be refused before the level
    // addresses are read.
    EXPECT_EXIT(ImgBltLevels(d, nullptr, IMG_FMT_L_8, nullptr, s, nullptr, IMG_FMT_L_8, nullptr, {1, 1},
                             IMG_BLT_MAX_LEVELS + 1, 0, nullptr),
                testing::ExitedWithCode(1), "");
}

TEST(ImgBltEngineDeathTest, TwelveLevelsPerCall) {
    Chain src(IMG_FMT_L_8, {4096, 1}, 13), dest(IMG_FMT_L_8, {4096, 1}, 13);
    // Twelve levels are accepted in this process. The chains really have thirteen, so in the calls
    // below nothing but the count is at fault.
    ImgBltLevels(dest.Levels(), nullptr, IMG_FMT_L_8, nullptr, src.Sources(), nullptr, IMG_FMT_L_8, nullptr,
                 {4096, 1}, 12, 0, nullptr);
    EXPECT_EXIT(ImgBltLevels(dest.Levels(), nullptr, IMG_FMT_L_8, nullptr, src.Sources(), nullptr, IMG_FMT_L_8,
                             nullptr, {4096, 1}, 13, 0, nullptr),
                testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgBltRect(dest.Levels(), nullptr, IMG_FMT_L_8, {0, 0}, {4096, 1}, nullptr, src.Sources(), nullptr,
                           IMG_FMT_L_8, {0, 0, 4096, 1}, {4096, 1}, nullptr, 13, 0, nullptr),
                testing::ExitedWithCode(1), "");
}

// A rectangle over a chain longer than a call: the levels past the call's are rebuilt from the
// destination's own level above.
TEST(ImgBltEngineTest, RectangleOverThirteenLevels) {
    constexpr ImgSize SIZE{4096, 1};
    Chain src(IMG_FMT_ARGB_8888, SIZE, 13, 0x40), dest(IMG_FMT_ARGB_8888, SIZE, 13);
    // Level 12 is past the twelve levels, 0 to 11, of one call. This value must not reach the
    // destination, because that level is rebuilt and not copied.
    src.SetPixel32(12, 1, 0, 0, 0x12345678);
    ImgBltRectChain(dest.Levels(), nullptr, IMG_FMT_ARGB_8888, {0, 0}, SIZE, src.Sources(), nullptr,
                    IMG_FMT_ARGB_8888, {0, 0, 4096, 1}, SIZE, 13, 0, nullptr);
    EXPECT_EQ(std::memcmp(dest.levels[0].data(), src.levels[0].data(), 4096 * 4), 0);
    // Level 11 is 2 x 1 and this is its second pixel; with y = 0 the width passed does not matter.
    // Averaging its two equal pixels gives 0x40404040 for level 12.
    EXPECT_EQ(dest.Pixel32(11, 1, 1, 0), 0x40404040u);
    EXPECT_EQ(dest.Pixel32(12, 1, 0, 0), 0x40404040u);
    EXPECT_TRUE(dest.GuardsIntact());
}

}  // namespace

namespace {

// Finds the 4 x 4 block that holds the pixel, decodes it and picks the pixel out. The pitch counts
// bytes per row of blocks, and the 8 fits DXT1 blocks alone. With pitch 128, pixel (16, 16) is in
// the block at 4 * 128 + 4 * 8 = 544.
u32 DecodedPixel(const Chain& c, u32 level, u32 pitch, u32 x, u32 y) {
    u32 pixels[16];
    ImgDxtDecodeBlock(pixels, &c.levels[level][(y / 4) * pitch + (x / 4) * 8], IMG_DXT_TYPE_ONE_BIT,
                      IMG_DXT_MODE_STRAIGHT);
    return pixels[(y % 4) * 4 + x % 4];
}

TEST(ImgBltRectTest, IntoBlocksOverLevelsRebuildsTheBlockThatNoLongerLinesUp) {
    // ARGB 8888 (0, 0)-(16, 16) into a 64 x 64 DXT1 image at (16, 16) over 4 levels.
    constexpr u32 RED = 0xFFFF0000u, BLUE = 0xFF0000FFu;
    Chain src(IMG_FMT_ARGB_8888, {16, 16}, 4), dest(IMG_FMT_DXT1, {64, 64}, 4);
    for (u32 i = 0; i < 4; ++i)
        for (u32 k = 0; k < (16u >> i) * (16u >> i); ++k) LeWrite32(&src.levels[i][k * 4], RED);
    u32 solid[2];
    ImgDxtMakeSolidBlock(solid, BLUE, false);
    // Blue blocks fill each level up to its guards, so whatever the blit leaves alone decodes as
    // blue.
    for (auto& l : dest.levels)
        for (u64 k = 0; k + GUARD_BYTES < l.size(); k += 8)
            LeWrite32(&l[k], solid[0]), LeWrite32(&l[k + 4], solid[1]);
    ImgBltRect(dest.Levels(), nullptr, IMG_FMT_DXT1, {16, 16}, {64, 64}, nullptr, src.Sources(), nullptr,
               IMG_FMT_ARGB_8888, {0, 0, 16, 16}, {16, 16}, nullptr, 4, 0, nullptr);
    const u32 pitches[4] = {128, 64, 32, 16};
    // The corner is at 16, 8 and 4 on levels 0 to 2, which are block boundaries. On level 3 it
    // would be at 2, inside a block, so that level is checked separately.
    for (u32 i = 0; i < 3; ++i) {
        const u32 at = 16u >> i, side = 16u >> i;
        // The low three bits of each colour are masked off because block endpoints store five or
        // six bits per channel.
        EXPECT_EQ(DecodedPixel(dest, i, pitches[i], at, at) & 0xFFF8F8F8, RED & 0xFFF8F8F8) << i;
        EXPECT_EQ(DecodedPixel(dest, i, pitches[i], at + side - 1, at + side - 1) & 0xFFF8F8F8,
                  RED & 0xFFF8F8F8)
            << i;
        // The neighbours left and right of the rectangle must still be blue, so no block beside it
        // was written.
        EXPECT_EQ(DecodedPixel(dest, i, pitches[i], at - 1, at) & 0xFFF8F8F8, BLUE & 0xFFF8F8F8) << i;
        EXPECT_EQ(DecodedPixel(dest, i, pitches[i], at + side, at) & 0xFFF8F8F8, BLUE & 0xFFF8F8F8) << i;
    }
    // Level 3's block (0, 0) comes from level 2's 8 x 8 at (0, 0): red only where (4, 4)-(8, 8) was.
    const u32 inner = DecodedPixel(dest, 3, pitches[3], 3, 3),
              outer = DecodedPixel(dest, 3, pitches[3], 0, 0);
    // Pixel (3, 3) averages red pixels and (0, 0) blue ones, but both are encoded in one block
    // that mixes the two, hence the wide limits instead of exact colours.
    EXPECT_GT(inner >> 16 & 0xFF, 0xC0u);
    EXPECT_LT(inner & 0xFF, 0x40u);
    EXPECT_LT(outer >> 16 & 0xFF, 0x40u);
    EXPECT_GT(outer & 0xFF, 0xC0u);
    EXPECT_TRUE(dest.GuardsIntact());
}

TEST(ImgBltRectTest, RectanglesEndingInsideABlockAtTheImageEdge) {
    // Where the destination ends inside a block (an image or level smaller than a block), the
    // rectangle takes that whole block, encoded from the pixels that are there exactly as a whole
    // level of that size would be, and the levels below are made from it.
    struct Case {
        // The name labels failures. The point is in the destination and must lie on a block
        // corner, the rectangle is in the source, and levels counts from the top one.
        const char* name;
        u32 destFormat, srcFormat;
        ImgSize destSize, srcSize;
        ImgRect rect;
        ImgPoint point;
        u32 levels;
    };
    const Case cases[] = {
        {"2x2 DXT1", IMG_FMT_DXT1, IMG_FMT_ARGB_8888, {2, 2}, {2, 2}, {0, 0, 2, 2}, {0, 0}, 2},
        {"1x1 DXT5", IMG_FMT_DXT5, IMG_FMT_ARGB_8888, {1, 1}, {1, 1}, {0, 0, 1, 1}, {0, 0}, 1},
        {"3x2 clipped to 2x1 DXT5", IMG_FMT_DXT5, IMG_FMT_ARGB_8888, {2, 1}, {4, 4}, {1, 2, 4, 4}, {0, 0}, 2},
        {"6x6 clipped to 2x2 DXT5", IMG_FMT_DXT5, IMG_FMT_ARGB_8888, {2, 2}, {8, 8}, {1, 1, 7, 7}, {0, 0}, 2},
        {"2x4 DXT5 from ARGB 4444", IMG_FMT_DXT5, IMG_FMT_ARGB_4444, {2, 4}, {2, 4}, {0, 0, 2, 4}, {0, 0}, 3},
        {"right half of 8x2 DXT1", IMG_FMT_DXT1, IMG_FMT_ARGB_8888, {8, 2}, {4, 2}, {0, 0, 4, 2}, {4, 0}, 2},
        {"6x6 at (4, 4) of 8x8 DXT1",
         IMG_FMT_DXT1,
         IMG_FMT_ARGB_8888,
         {8, 8},
         {8, 8},
         {2, 2, 8, 8},
         {4, 4},
         4},
        {"2x2 DXT1 from RGB 565", IMG_FMT_DXT1, IMG_FMT_RGB_565, {2, 2}, {2, 2}, {0, 0, 2, 2}, {0, 0}, 2},
        {"2x2 DXT5 from DXT1", IMG_FMT_DXT5, IMG_FMT_DXT1, {2, 2}, {2, 2}, {0, 0, 2, 2}, {0, 0}, 2},
    };
    // Both the tested and the expected chain start with this byte, so a block written outside the
    // rectangle shows up as a difference.
    constexpr u8 FILL = 0x3C;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain src(c.srcFormat, c.srcSize, c.levels), dest(c.destFormat, c.destSize, c.levels, FILL),
            expected(c.destFormat, c.destSize, c.levels, FILL);
        // The factor 37 is odd, so 256 bytes in a row are all different and a shifted row or
        // column changes the result.
        for (auto& l : src.levels)
            for (u64 k = 0; k + GUARD_BYTES < l.size(); ++k) l[k] = u8(k * 37 + 11);
        // The expected top level: the pixels the destination has, blitted as a whole level.
        const u32 w = std::min(c.rect.right - c.rect.left, c.destSize.width - c.point.x);
        // For the case clipped to 2 x 1, the 3 x 2 rectangle gives w = min(3, 2) = 2 and h =
        // min(2, 1) = 1.
        const u32 h = std::min(c.rect.bottom - c.rect.top, c.destSize.height - c.point.y);
        std::vector<u8> packed;
        const void* whole = src.levels[0].data();
        // Pixel sources are cut out row by row so that the remaining w x h pixels stand alone as a
        // packed image. A block source cannot be cut that way and is used whole, which is right
        // because its rectangle covers the full image.
        if (!(ImgFmtGetFlags(c.srcFormat) & IMG_FMT_FLAG_BLOCK)) {
            const u32 bytes = ImgFmtGetBitsPerPixel(c.srcFormat) / 8, pitch = c.srcSize.width * bytes;
            for (u32 y = 0; y < h; ++y) {
                const u8* row = &src.levels[0][(c.rect.top + y) * pitch + c.rect.left * bytes];
                packed.insert(packed.end(), row, row + w * bytes);
            }
            whole = packed.data();
        }
        Chain block(c.destFormat, {w, h}, 1);
        ImgBltLevels(block.Levels(), nullptr, c.destFormat, nullptr, &whole, nullptr, c.srcFormat, nullptr,
                     {w, h}, 1, 0, nullptr);
        u32 pitch = 0, blockPitch = 0;
        ImgBltCalcPitches(c.destFormat, c.destSize.width, 1, &pitch);
        ImgBltCalcPitches(c.destFormat, w, 1, &blockPitch);
        // A block has 16 pixels, so its bytes are bits per pixel * 16 / 8: 8 for DXT1 and 16 for
        // DXT5.
        const u32 blockBytes = ImgFmtGetBitsPerPixel(c.destFormat) * 2;
        // Rows of blocks round up, so h = 1 still copies one. For point (4, 4) in the 8 x 8 DXT1
        // image the block goes to 1 * 16 + 1 * 8 = 24.
        for (u32 row = 0; row < (h + 3) / 4; ++row)
            std::memcpy(&expected.levels[0][(c.point.y / 4 + row) * pitch + c.point.x / 4 * blockBytes],
                        &block.levels[0][row * blockPitch], blockPitch);
        // The lower levels are made from the expected top level, after the encoded blocks are in
        // it. With a single level there is nothing to make.
        if (c.levels > 1) ImgGenerateMips(expected.Levels(), c.destFormat, c.destSize, nullptr, 1, c.levels);

        ImgBltRect(dest.Levels(), nullptr, c.destFormat, c.point, c.destSize, nullptr, src.Sources(), nullptr,
                   c.srcFormat, c.rect, c.srcSize, nullptr, c.levels, 0, nullptr);
        for (u32 i = 0; i < c.levels; ++i) EXPECT_EQ(dest.levels[i], expected.levels[i]) << "level " << i;
        EXPECT_TRUE(dest.GuardsIntact());
    }
}

TEST(ImgBltEncodeTest, EdgeBlocksRepeatTheLastPixelTaken) {
    // 5 x 5 into DXT1: 2 x 2 blocks; the right column repeats each row's fifth pixel, the bottom
    // row repeats the block's last pixel taken.
    u32 src[25];
    // Red rises and blue falls by 10 from pixel to pixel, so no two are alike and repeating the
    // wrong one changes the encoded block.
    for (u32 k = 0; k < 25; ++k) src[k] = 0xFF000000u | (k * 10) << 16 | (250 - k * 10);
    std::vector<u8> dest(4 * 8 + GUARD_BYTES, GUARD);
    const ImgBlitter* encode = ImgBltFind(IMG_FMT_DXT1, IMG_FMT_ARGB_8888, 0);
    ASSERT_NE(encode, nullptr);
    const ImgSize size{5, 5};
    // The arguments are the destination with its palette, inverse table and pitch, then the source
    // with its palette and pitch. Here 16 bytes are two DXT1 blocks and 20 are five pixels.
    encode->kernel(dest.data(), nullptr, nullptr, 16, src, nullptr, 20, &size);
    // Encodes the sixteen pixels the kernel should have gathered and compares the two resulting
    // words with the block at (bx, by). The encoder gets a copy, since gathered is const.
    const auto expectBlock = [&](u32 bx, u32 by, const u32(&gathered)[16]) {
        u32 pixels[16], words[4], count = 0;
        std::memcpy(pixels, gathered, sizeof pixels);
        ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_TYPE_ONE_BIT, IMG_DXT_MODE_STRAIGHT);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(LeRead32(&dest[by * 16 + bx * 8]), words[0]) << bx << by;
        EXPECT_EQ(LeRead32(&dest[by * 16 + bx * 8 + 4]), words[1]) << bx << by;
    };
    u32 right[16], bottom[16], corner[16];
    for (u32 row = 0; row < 4; ++row)
        for (u32 col = 0; col < 4; ++col) {
            // The block covers columns 4 to 7 but the image ends at column 4, so each row repeats
            // its own fifth pixel.
            right[row * 4 + col] = src[row * 5 + 4];
            // Only row 4 of the image exists here. Its four pixels fill the first row, and the
            // other three rows repeat src[23], the last of them.
            bottom[row * 4 + col] = row == 0 ? src[20 + col] : src[23];
            corner[row * 4 + col] = src[24];
        }
    expectBlock(1, 0, right);
    expectBlock(0, 1, bottom);
    expectBlock(1, 1, corner);
    for (u64 k = 32; k < dest.size(); ++k) EXPECT_EQ(dest[k], GUARD);
}

TEST(ImgBltEncodeTest, DxtnCarriesRedInAlpha) {
    u32 src[16];
    // Red runs from 0 to 240 while alpha is a constant 0x40, so red and alpha cannot be mistaken
    // for each other after the round trip.
    for (u32 k = 0; k < 16; ++k) src[k] = 0x40000000u | (k * 16) << 16 | 0x8040;
    u8 block[16];
    u32 back[16];
    const ImgSize size{4, 4};
    ImgBltFind(IMG_FMT_DXTN, IMG_FMT_ARGB_8888, 0)
        ->kernel(block, nullptr, nullptr, 16, src, nullptr, 16, &size);
    ImgBltFind(IMG_FMT_ARGB_8888, IMG_FMT_DXTN, 0)
        ->kernel(back, nullptr, nullptr, 16, block, nullptr, 16, &size);
    for (u32 k = 0; k < 16; ++k) {
        // The source alpha of 0x40 is lost, because red takes its place in the block, and the
        // decoded pixel is opaque.
        EXPECT_EQ(back[k] >> 24, 0xFFu) << k;
        // Eight levels over 240 lie about 34.3 apart, so the nearest one is at most about 17.2
        // away, within the 18 allowed.
        EXPECT_NEAR(double(back[k] >> 16 & 0xFF), double(k * 16), 18.0)
            << k;  // eight alpha levels over 0-240
        EXPECT_NEAR(double(back[k] >> 8 & 0xFF), 0x80, 8.0) << k;
        EXPECT_NEAR(double(back[k] & 0xFF), 0x40, 8.0) << k;
    }
}

}  // namespace

namespace {

TEST(ImgBltEncodeTest, KernelsFromAlphaBlocks) {
    u32 alphaHalf[2];
    ImgDxtMakeAlphaBlock(alphaHalf, 0x80);
    u8 dxta[8];
    LeWrite32(dxta, alphaHalf[0]);
    LeWrite32(dxta + 4, alphaHalf[1]);
    const ImgSize size{4, 4};
    // DXT5 <- DXTA: white under the DXTA alpha.
    u8 dxt5[16];
    // Source blocks are 8 bytes and destination blocks 16: the alpha half goes first and the
    // kernel has to supply a colour half.
    ImgBltFind(IMG_FMT_DXT5, IMG_FMT_DXTA, 0)->kernel(dxt5, nullptr, nullptr, 16, dxta, nullptr, 8, &size);
    // The endpoints are 0xFFFF and 0xFFFE, and indices of 0 select the first, which is white, for
    // all sixteen pixels.
    EXPECT_EQ(LeRead32(dxt5 + 8), 0xFFFEFFFFu);
    EXPECT_EQ(LeRead32(dxt5 + 12), 0u);
    u32 pixels[16];
    ImgDxtDecodeBlock(pixels, dxt5, IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_STRAIGHT);
    for (u32 p : pixels) EXPECT_EQ(p, 0x80FFFFFFu);
    // DXT3 <- DXTA keeping colour: bytes 8-15 stay, alpha 8 -> nibble 0 and 9 -> 1.
    u32 levels[2];
    // Nibble n stands for alpha n * 17. Alpha 8 is nearer to 0 than to 17, while 9 is nearer to
    // 17, so these two values sit on either side of the rounding point.
    ImgDxtMakeAlphaBlock(levels, 8);
    u8 low[8];
    LeWrite32(low, levels[0]);
    LeWrite32(low + 4, levels[1]);
    u8 dxt3[16];
    // The pattern marks the colour half, which must survive, and also makes sure that the zero
    // alpha below was written.
    std::memset(dxt3, 0x77, sizeof dxt3);
    ImgBltFind(IMG_FMT_DXT3, IMG_FMT_DXTA, IMG_BLT_PRESERVE_RGB)
        ->kernel(dxt3, nullptr, nullptr, 16, low, nullptr, 8, &size);
    EXPECT_EQ(LeRead32(dxt3), 0u);
    EXPECT_EQ(LeRead32(dxt3 + 8), 0x77777777u);
    EXPECT_EQ(LeRead32(dxt3 + 12), 0x77777777u);
    // The second run goes over the same block, whose alpha is now 0, so the ones can come from
    // this run alone.
    ImgDxtMakeAlphaBlock(levels, 9);
    LeWrite32(low, levels[0]);
    LeWrite32(low + 4, levels[1]);
    ImgBltFind(IMG_FMT_DXT3, IMG_FMT_DXTA, IMG_BLT_PRESERVE_RGB)
        ->kernel(dxt3, nullptr, nullptr, 16, low, nullptr, 8, &size);
    EXPECT_EQ(LeRead32(dxt3), 0x11111111u);
}

TEST(ImgBltEncodeTest, Dxt1KeepingColourTakesTheSourceAlpha) {
    u32 solid[2];
    ImgDxtMakeSolidBlock(solid, 0xFF00FF00u, true);
    u8 block[8];
    LeWrite32(block, solid[0]);
    LeWrite32(block + 4, solid[1]);
    u32 src[16];
    // The source colours are red and blue while the block is green, so a kernel that took the
    // colour as well would be noticed.
    for (u32 k = 0; k < 16; ++k) src[k] = k < 8 ? 0xFFFF0000u : 0x000000FFu;  // top half opaque
    const ImgSize size{4, 4};
    ImgBltFind(IMG_FMT_DXT1, IMG_FMT_ARGB_8888, IMG_BLT_PRESERVE_RGB)
        ->kernel(block, nullptr, nullptr, 8, src, nullptr, 16, &size);
    u32 pixels[16];
    ImgDxtDecodeBlock(pixels, block, IMG_DXT_TYPE_ONE_BIT, IMG_DXT_MODE_STRAIGHT);
    // Green is still there under the opaque half. In the lower half only the alpha is checked.
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(pixels[k] & 0xFFF8F8F8, 0xFF00F800u) << k;
    for (u32 k = 8; k < 16; ++k) EXPECT_EQ(pixels[k] >> 24, 0u) << k;
}

}  // namespace

namespace {

TEST(ImgBltEncodeTest, BlockCopiesRoundUpToWholeBlocks) {
    // 6 x 5 pixels of DXT5 between unlike pitches: two rows of two blocks.
    std::vector<u8> src(3 * 48), dest(3 * 64, 0);
    // The bytes run from 1 to 144 and are never 0, so a 0 in the destination means that nothing
    // was written there.
    for (u32 k = 0; k < src.size(); ++k) src[k] = u8(k + 1);
    const ImgSize size{6, 5};
    ImgBltFind(IMG_FMT_DXT5, IMG_FMT_DXT5, 0)
        ->kernel(dest.data(), nullptr, nullptr, 64, src.data(), nullptr, 48, &size);
    // Six columns round up to two blocks, 32 bytes, and five rows to two rows of blocks. The rest
    // of each 64-byte row and the whole third row must stay 0.
    for (u32 row = 0; row < 3; ++row)
        for (u32 k = 0; k < 64; ++k)
            EXPECT_EQ(dest[row * 64 + k], row < 2 && k < 32 ? src[row * 48 + k] : 0) << row << k;
}

}  // namespace
