// Level counts and sizes, the size gate, and image blocks: layout, palette, resizing, validation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgMem.h"

namespace {

// Slots hold addresses: the header's size follows the machine's pointer size.
constexpr size_t SLOT = sizeof(void*);

// Gives the signed distance in bytes from block to p. Tests compare distances rather than
// addresses, so the expected numbers hold wherever the heap puts a block.
ptrdiff_t Offset(const void* block, const void* p) {
    return static_cast<const u8*>(p) - static_cast<const u8*>(block);
}

// ---- Level counts and sizes ---------------------------------------------------------------------

TEST(ImgCalcTest, LevelCountsAndBytes) {
    // The longer side alone sets the count: 300 x 20 counts as 256, giving 9 levels, while 384
    // lies halfway between 256 and 512 and counts as 512, giving 10.
    EXPECT_EQ(ImgCalcLevelCount({256, 256}), 9u);
    EXPECT_EQ(ImgCalcLevelCount({300, 20}), 9u);
    EXPECT_EQ(ImgCalcLevelCount({384, 384}), 10u);
    EXPECT_EQ(ImgCalcLevelCount({1, 1}), 1u);
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FMT_DXT1, {256, 256}, 0), 32768u);
    // Level 8 of a 256 x 256 chain is a single pixel, but DXT1 stores whole 4 x 4 blocks, so it
    // still takes one block of 8 bytes.
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FMT_DXT1, {256, 256}, 8), 8u);
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FMT_ARGB_8888, {256, 256}, 1), 65536u);
}

// The count is that of the nearest power of two, halves rounding up (bit k - 1 decides).
TEST(ImgCalcTest, LevelCountRoundsToTheNearestPowerOfTwo) {
    struct Case {
        ImgSize size;
        u32 levels;
    };
    // Worked cases: 383 is 256 + 127, bit 7 is clear, so it counts as 256 and has 9 levels. 3 is 2
    // + 1, bit 0 is set, so it counts as 4 and has 3. 0xFFFFFFFF rounds up to 2 to the 32nd, which
    // no longer fits 32 bits, yet must still give 33.
    const Case cases[] = {
        {{65535, 1}, 17}, {{1, 384}, 10}, {{383, 2}, 9},        {{2, 3}, 3},      {{5, 5}, 3},
        {{6, 1}, 4},      {{2, 2}, 2},    {{16384, 16384}, 15}, {{16383, 1}, 15}, {{0xFFFFFFFF, 1}, 33},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgCalcLevelCount(c.size), c.levels) << c.size.width << " x " << c.size.height;
}

TEST(ImgCalcTest, LevelBytesRoundToWholeBlocksIn64Bits) {
    // Level 6 is exactly 4 x 4, levels 7 and 8 are smaller than a block, and levels 9 to 11 lie
    // past the end of the chain. Sides stop at 1 pixel, so each costs one block.
    for (u32 level = 6; level < 12; ++level)
        EXPECT_EQ(ImgCalcLevelBytes(IMG_FMT_DXT1, {256, 256}, level), 8u) << level;
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FMT_DXT5, {4, 4}, 2), 16u);
    // Rows are not padded: three pixels of 3 bytes make 9 bytes, not 12.
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FMT_RGB_888, {3, 1}, 0), 9u);
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FMT_ARGB_8888, {300, 20}, 8), 4u);
    // A level number above 31 must still give one pixel. In C++ a 32-bit value may not be shifted
    // by 40, so the level has to be limited before the sides are shifted.
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FMT_ARGB_8888, {300, 20}, 40), 4u);
    // The product is 17179344900, about four times what 32 bits can hold, so the multiplication
    // has to be done in 64 bits from the start.
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FMT_ARGB_8888, {65535, 65535}, 0), 65535ull * 65535 * 4);
    EXPECT_EQ(ImgCalcLevelBytesBits(4, {4, 4}, {256, 256}, 0), 32768u);
    EXPECT_EQ(ImgCalcLevelBytesBits(8, {4, 4}, {6, 2}, 0), 32u);  // 8 x 4 pixels
}

// Each statement runs in a child process that must end with exit code 1; the empty pattern accepts
// whatever error text is printed. A zero side is a caller error here, whereas the size gate
// answers it with false.
TEST(ImgCalcDeathTest, AZeroSideIsRefused) {
    EXPECT_EXIT(ImgCalcLevelCount({0, 4}), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgCalcLevelCount({4, 0}), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgMemAlloc(IMG_FMT_ARGB_8888, {0, 0}, 0), testing::ExitedWithCode(1), "");
}

TEST(ImgCalcTest, SizeGate) {
    struct Case {
        ImgSize size;
        u32 faces;
        bool allowed;
    };
    // The first two rows come to exactly 2 to the 26th pixels (16384 x 4096, and 4096 x 4096 times
    // 4 faces) and pass, so that total is still allowed. Six faces of 4096 x 4096 exceed it. A
    // side of 16385 is refused even when the other side is 1, so sides have a limit of their own.
    const Case cases[] = {
        {{16384, 4096}, 1, true}, {{4096, 4096}, 4, true},    {{2048, 2048}, 6, true},
        {{0, 4}, 1, false},       {{4, 0}, 1, false},         {{1, 1}, 0, false},
        {{16385, 1}, 1, false},   {{1, 16385}, 1, false},     {{16384, 8192}, 1, false},
        {{4096, 4096}, 6, false}, {{65535, 65535}, 6, false}, {{16384, 16384}, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgCalcCheckSize(c.size, c.faces), c.allowed)
            << c.size.width << " x " << c.size.height << " x " << c.faces;
}

TEST(ImgCalcTest, TheGateCanBeLoweredForTests) {
    ImgCalcSetLimitsForTest(64, 1000);
    // With a side limit of 64 and 1000 pixels in total, 64 x 15 = 960 passes and 64 x 16 = 1024
    // does not. 65 x 1 has few pixels but too long a side.
    EXPECT_TRUE(ImgCalcCheckSize({64, 15}, 1));
    EXPECT_FALSE(ImgCalcCheckSize({64, 16}, 1));
    EXPECT_FALSE(ImgCalcCheckSize({65, 1}, 1));
    // Zeros bring the normal limits back, as the next check shows. The limits outlive this test,
    // so without this call later tests would run under the lowered gate. The checks above are
    // EXPECT rather than ASSERT, so a failure there still reaches this line.
    ImgCalcSetLimitsForTest(0, 0);
    EXPECT_TRUE(ImgCalcCheckSize({16384, 4096}, 1));
}

// ---- Blocks -------------------------------------------------------------------------------------

TEST(ImgMemTest, BlocksKeepTheSmallestLevelFirstAndValidate) {
    void* block = ImgMemAlloc(IMG_FMT_ARGB_8888, {256, 256}, 0);
    void* const* levels = ImgLevels(block);
    const auto* base = static_cast<const u8*>(block);
    // Nine levels need a table of 9 + 5 = 14 pointer slots; the pixels start right behind it.
    const size_t header = 14 * sizeof(void*);
    EXPECT_EQ(static_cast<const u8*>(levels[8]) - base, ptrdiff_t(header));
    EXPECT_EQ(static_cast<const u8*>(levels[7]) - base, ptrdiff_t(header + 4));
    // The top level comes after all smaller ones: 4 + 16 + 64 and so on up to 65536 bytes for
    // level 1, together 87380.
    EXPECT_EQ(static_cast<const u8*>(levels[0]) - base, ptrdiff_t(header + 87380));
    EXPECT_EQ(levels[9], nullptr);
    EXPECT_TRUE(ImgMemValidate(block, IMG_FMT_ARGB_8888, {256, 256}, 9));
    // The level count has to match exactly; a block with nine levels does not pass as one with
    // eight.
    EXPECT_FALSE(ImgMemValidate(block, IMG_FMT_ARGB_8888, {256, 256}, 8));
    // Removing the top level keeps the smaller levels' pixels.
    std::memset(levels[1], 0x42, 4);
    // The old level 1 becomes level 0, so its marked bytes must show up there. The result replaces
    // the old pointer because a resize may return another block, and only the returned one is
    // freed.
    block = ImgMemResize(block, IMG_FMT_ARGB_8888, {128, 128}, 8);
    EXPECT_EQ(static_cast<const u8*>(ImgLevels(block)[0])[3], 0x42);
    // Shrunk in place, the block keeps the heap size of the larger chain, more than the check's
    // slack: a texture handed it copies it rather than adopting it.
    EXPECT_FALSE(ImgMemValidate(block, IMG_FMT_ARGB_8888, {128, 128}, 8));
    GrImageFree(block);

    void* cube = ImgMemAllocCube(IMG_FMT_DXT1, {8, 8}, 0);
    EXPECT_TRUE(ImgMemValidateCube(cube, IMG_FMT_DXT1, {8, 8}, 4));
    EXPECT_FALSE(ImgMemValidateCube(cube, IMG_FMT_DXT1, {8, 8}, 3));
    GrImageFree(cube);
}

TEST(ImgMemTest, LayoutOfAWholeChain) {
    void* block = ImgMemAlloc(IMG_FMT_ARGB_8888, {256, 256}, 0);
    void* const* levels = ImgLevels(block);
    const ptrdiff_t t = ptrdiff_t(14 * SLOT);
    // Each offset is the sum of all smaller levels: level 1 starts at 21844 and holds 65536 bytes,
    // which leads to 87380 for level 0.
    const ptrdiff_t expected[9] = {t + 87380, t + 21844, t + 5460, t + 1364, t + 340,
                                   t + 84,    t + 20,    t + 4,    t};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(Offset(block, levels[i]), expected[i]) << i;
    // The five slots behind the nine levels are spare and must be null; validation relies on that.
    for (u32 i = 9; i < 14; ++i) EXPECT_EQ(levels[i], nullptr) << i;
    // 87380 bytes of smaller levels plus 262144 for the top level make 349524. The heap may round
    // a block up, hence at least rather than equal.
    EXPECT_GE(MemSize(block), u32(t + 349524));
    MemFree(block);

    // A requested count below the chain keeps the top levels; more than the chain means all.
    block = ImgMemAlloc(IMG_FMT_ARGB_8888, {256, 256}, 3);
    // Three levels would need only 8 slots, but the table has at least 12. Level 2 (64 x 64, 16384
    // bytes) is the smallest one kept and so comes first.
    EXPECT_EQ(Offset(block, ImgLevels(block)[2]), ptrdiff_t(12 * SLOT));
    EXPECT_EQ(Offset(block, ImgLevels(block)[0]), ptrdiff_t(12 * SLOT + 16384 + 65536));
    EXPECT_EQ(ImgLevels(block)[3], nullptr);
    MemFree(block);
    block = ImgMemAlloc(IMG_FMT_ARGB_8888, {4, 4}, 7);
    // A 4 x 4 image has levels of 4, 2 and 1 pixels, so a request for seven is cut to three.
    EXPECT_NE(ImgLevels(block)[2], nullptr);
    EXPECT_EQ(ImgLevels(block)[3], nullptr);
    MemFree(block);

    // Explicit bits and block size lay out as the format does; levels start 4-byte aligned.
    void* dxt = ImgMemAlloc(IMG_FMT_DXT1, {8, 8}, 0);
    void* bits = ImgMemAllocBits(4, {4, 4}, {8, 8}, 0);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(Offset(dxt, ImgLevels(dxt)[i]), Offset(bits, ImgLevels(bits)[i])) << i;
    MemFree(dxt);
    MemFree(bits);
    void* odd = ImgMemAlloc(IMG_FMT_RGB_888, {3, 3}, 0);
    EXPECT_EQ(Offset(odd, ImgLevels(odd)[2]), ptrdiff_t(12 * SLOT));      // 3, 1 and 1 pixels wide
    EXPECT_EQ(Offset(odd, ImgLevels(odd)[1]), ptrdiff_t(12 * SLOT + 4));  // 3 bytes, then aligned
    EXPECT_EQ(Offset(odd, ImgLevels(odd)[0]), ptrdiff_t(12 * SLOT + 8));
    MemFree(odd);
}

TEST(ImgMemTest, PaletteSpaceOnlyForPalettedFormats) {
    u32* palette = nullptr;
    void* block = ImgMemAlloc(IMG_FMT_P_8, {16, 16}, 0, &palette);
    const ptrdiff_t t = ptrdiff_t(12 * SLOT);
    ASSERT_NE(palette, nullptr);
    // The palette sits between the pointer table and the smallest level. Its 256 entries of 4
    // bytes push the pixels back by 1024 bytes.
    EXPECT_EQ(Offset(block, palette), t);
    EXPECT_EQ(Offset(block, ImgLevels(block)[4]), t + 1024);
    std::memset(palette, 0xFF, 1024);
    // The palette was just overwritten with 0xFF, which shows that validation looks at the layout
    // and not at the colours. The last argument must agree with how the block was allocated.
    EXPECT_TRUE(ImgMemValidate(block, IMG_FMT_P_8, {16, 16}, 5, true));
    EXPECT_FALSE(ImgMemValidate(block, IMG_FMT_P_8, {16, 16}, 5, false));
    MemFree(block);

    // Without a palette wish a P 8 block has none.
    block = ImgMemAlloc(IMG_FMT_P_8, {16, 16}, 0);
    EXPECT_EQ(Offset(block, ImgLevels(block)[4]), t);
    EXPECT_TRUE(ImgMemValidate(block, IMG_FMT_P_8, {16, 16}, 5, false));
    EXPECT_FALSE(ImgMemValidate(block, IMG_FMT_P_8, {16, 16}, 5, true));
    MemFree(block);

    // Another format gets a null palette and no palette space, and ignores the wish in the check.
    int dummy = 0;
    // Starting from a non-null pointer proves that the allocation itself writes the null.
    palette = reinterpret_cast<u32*>(&dummy);
    block = ImgMemAlloc(IMG_FMT_ARGB_8888, {16, 16}, 0, &palette);
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(Offset(block, ImgLevels(block)[4]), t);
    EXPECT_TRUE(ImgMemValidate(block, IMG_FMT_ARGB_8888, {16, 16}, 5, true));
    MemFree(block);
}

// Gives each level its own byte value, counting up from first, so a level that ends up at the
// wrong index after a resize is noticed by Holds.
void Fill(void* block, u32 format, ImgSize size, u32 levels, u8 first) {
    for (u32 i = 0; i < levels; ++i)
        std::memset(ImgLevels(block)[i], first + i, size_t(ImgCalcLevelBytes(format, size, i)));
}

bool Holds(const void* level, u64 bytes, u8 value) {
    const auto* p = static_cast<const u8*>(level);
    for (u64 k = 0; k < bytes; ++k)
        if (p[k] != value) return false;
    return true;
}

TEST(ImgMemTest, ResizeByATopLevelStaysInPlace) {
    const u32 f = IMG_FMT_ARGB_8888;
    void* block = ImgMemAlloc(f, {256, 256}, 0);
    Fill(block, f, {256, 256}, 9, 1);
    void* before[9];
    for (u32 i = 0; i < 9; ++i) before[i] = ImgLevels(block)[i];

    // Level i was filled with i + 1. After dropping the top level, new level i is old level i + 1
    // and must hold i + 2, at the same address as before: only the pointer table moves, not the
    // pixels.
    void* shrunk = ImgMemResize(block, f, {128, 128}, 8);
    ASSERT_EQ(shrunk, block);
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(ImgLevels(shrunk)[i], before[i + 1]) << i;
        EXPECT_TRUE(Holds(ImgLevels(shrunk)[i], ImgCalcLevelBytes(f, {128, 128}, i), u8(i + 2))) << i;
    }
    EXPECT_EQ(ImgLevels(shrunk)[8], nullptr);

    // Growing back fits the block's usable size: the new top level follows the old one.
    void* grown = ImgMemResize(shrunk, f, {256, 256}, 9);
    // The block kept its full heap size when it shrank, so the larger chain fits again and every
    // level returns to its first address.
    ASSERT_EQ(grown, block);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(ImgLevels(grown)[i], before[i]) << i;
    EXPECT_EQ(static_cast<u8*>(ImgLevels(grown)[0]), static_cast<u8*>(before[1]) + 65536);
    // Starts at 1 because only the shared levels keep their pixels; the contents of the new top
    // level are not checked.
    for (u32 i = 1; i < 9; ++i)
        EXPECT_TRUE(Holds(ImgLevels(grown)[i], ImgCalcLevelBytes(f, {256, 256}, i), u8(i + 1)));

    // Equal counts return the block untouched.
    EXPECT_EQ(ImgMemResize(grown, f, {256, 256}, 9), block);
    // A count of 0 stands for the whole chain, which is nine levels here, so this is also an equal
    // count.
    EXPECT_EQ(ImgMemResize(grown, f, {256, 256}, 0), block);
    MemFree(block);
}

TEST(ImgMemTest, ResizeThatDoesNotFitCopiesTheSharedLevels) {
    const u32 f = IMG_FMT_DXT5;
    void* block = ImgMemAlloc(f, {128, 128}, 0);
    Fill(block, f, {128, 128}, 8, 10);
    // The address is kept as a number because the old block no longer belongs to the caller after
    // the resize, and its pointer should not be used again.
    const uintptr_t old = reinterpret_cast<uintptr_t>(block);
    void* grown = ImgMemResize(block, f, {256, 256}, 9);
    EXPECT_NE(reinterpret_cast<uintptr_t>(grown), old);
    EXPECT_TRUE(ImgMemValidate(grown, f, {256, 256}, 9));
    // New level i is old level i - 1, which was filled with 10 + i - 1 = 9 + i.
    for (u32 i = 1; i < 9; ++i)
        EXPECT_TRUE(Holds(ImgLevels(grown)[i], ImgCalcLevelBytes(f, {256, 256}, i), u8(9 + i))) << i;

    // Two levels less at once.
    void* two = ImgMemAlloc(f, {256, 256}, 0);
    Fill(two, f, {256, 256}, 9, 20);
    // New level 0 is old level 2, filled with 22. Whether the block moved is left open; only the
    // pixels count.
    void* cut = ImgMemResize(two, f, {64, 64}, 7);
    for (u32 i = 0; i < 7; ++i)
        EXPECT_TRUE(Holds(ImgLevels(cut)[i], ImgCalcLevelBytes(f, {64, 64}, i), u8(22 + i)));
    MemFree(cut);
    MemFree(grown);
}

TEST(ImgMemTest, ValidationAnswersFalseForAnotherShape) {
    const u32 f = IMG_FMT_ARGB_8888;
    void* block = ImgMemAlloc(f, {64, 32}, 0);
    EXPECT_TRUE(ImgMemValidate(block, f, {64, 32}, 7));
    // A count of 0 asks for the full chain, seven levels for a longer side of 64.
    EXPECT_TRUE(ImgMemValidate(block, f, {64, 32}, 0));
    EXPECT_FALSE(ImgMemValidate(nullptr, f, {64, 32}, 7));
    EXPECT_FALSE(ImgMemValidate(block, f, {64, 32}, 6));
    // The next shapes are each consistent in themselves, with the right count for their size, so
    // it is the mismatch with this block that must be noticed. RGB 565 keeps size and count and
    // differs only in bytes per pixel.
    EXPECT_FALSE(ImgMemValidate(block, f, {128, 64}, 8));
    EXPECT_FALSE(ImgMemValidate(block, f, {32, 16}, 6));
    EXPECT_FALSE(ImgMemValidate(block, IMG_FMT_RGB_565, {64, 32}, 7));
    EXPECT_TRUE(ImgMemValidateBits(block, 32, {1, 1}, {64, 32}, 7, false));
    // A level pointer out of place, or a spare slot in use.
    void** table = static_cast<void**>(block);
    // Each change to the table is undone before the next one, so every false answer has a single
    // cause. The true answer at the end confirms that the block was fully restored.
    table[3] = static_cast<u8*>(table[3]) + 4;
    EXPECT_FALSE(ImgMemValidate(block, f, {64, 32}, 7));
    table[3] = static_cast<u8*>(table[3]) - 4;
    // Seven levels leave slots 7 to 11 of the 12-slot table spare, so slot 9 has to be null.
    table[9] = block;
    EXPECT_FALSE(ImgMemValidate(block, f, {64, 32}, 7));
    table[9] = nullptr;
    EXPECT_TRUE(ImgMemValidate(block, f, {64, 32}, 7));
    MemFree(block);

    // A plain heap block of the same size is not an image block.
    void* image = ImgMemAlloc(f, {4, 4}, 1);
    // The size is read while the image block is still alive. The new block has the right size but
    // a zeroed table, so size alone must not be enough to pass.
    void* plain = MemAlloc(MemSize(image), MEM_FLAG_ZERO, "test", 0);
    MemFree(image);
    EXPECT_FALSE(ImgMemValidate(plain, f, {4, 4}, 1));
    MemFree(plain);
}

TEST(ImgMemTest, CubeBlocks) {
    const u32 f = IMG_FMT_ARGB_8888;
    // One face of 1 x 1 is not a whole number of slots: faces stay slot-aligned.
    for (ImgSize size : {ImgSize{1, 1}, ImgSize{16, 16}, ImgSize{3, 5}}) {
        void* cube = ImgMemAllocCube(f, size, 0);
        const u32 n = ImgCalcLevelCount(size);
        void* const* faces = ImgLevels(cube);
        // A cube block begins with six face pointers. Each face behind them is laid out like an
        // image block, with its own pointer table, and the whole cube is one heap block freed by a
        // single MemFree.
        EXPECT_EQ(Offset(cube, faces[0]), ptrdiff_t(6 * SLOT));
        for (u32 i = 0; i < 6; ++i) {
            // With 8-byte slots a 1 x 1 face is 12 slots plus 4 bytes, 100 in all, and has to be
            // padded to 104 so that the next face's pointer table is aligned.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(faces[i]) % SLOT, 0u);
            EXPECT_EQ(Offset(faces[i], ImgLevels(faces[i])[n - 1]), ptrdiff_t(SLOT * std::max(n + 5, 12u)));
            if (i) {
                EXPECT_EQ(Offset(faces[i - 1], faces[i]), Offset(faces[0], faces[1]));
            }
        }
        EXPECT_TRUE(ImgMemValidateCube(cube, f, size, n));
        EXPECT_TRUE(ImgMemValidateCubeBits(cube, 32, {1, 1}, size, n));
        EXPECT_FALSE(ImgMemValidateCube(nullptr, f, size, n));
        // One face moved.
        void** table = static_cast<void**>(cube);
        // Moving by a whole slot keeps the pointer aligned, so the refusal can only come from the
        // wrong position.
        table[3] = static_cast<u8*>(table[3]) + SLOT;
        EXPECT_FALSE(ImgMemValidateCube(cube, f, size, n));
        table[3] = static_cast<u8*>(table[3]) - SLOT;
        EXPECT_TRUE(ImgMemValidateCube(cube, f, size, n));
        // An image block is not a cube block.
        void* single = ImgMemAlloc(f, size, 0);
        EXPECT_FALSE(ImgMemValidateCube(single, f, size, n));
        MemFree(single);
        MemFree(cube);
    }
}

TEST(ImgMemDeathTest, CallerErrorsAreFailedChecks) {
    EXPECT_EXIT(ImgMemAllocCube(IMG_FMT_P_8, {4, 4}, 0), testing::ExitedWithCode(1), "");
    // A block width of 3 is refused although the bits and the size are fine.
    EXPECT_EXIT(ImgMemAllocBits(8, {3, 4}, {4, 4}, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgMemAlloc(IMG_FMT_NONE, {4, 4}, 0), testing::ExitedWithCode(1), "");
    void* p8 = ImgMemAlloc(IMG_FMT_P_8, {4, 4}, 0);
    // Half the size with two levels would be a proper request for other formats; the paletted
    // format makes it a caller error. The exits happen in child processes, so p8 remains valid
    // here and is freed below.
    EXPECT_EXIT(ImgMemResize(p8, IMG_FMT_P_8, {2, 2}, 2), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgMemValidateCube(p8, IMG_FMT_P_8, {4, 4}, 3), testing::ExitedWithCode(1), "");
    MemFree(p8);
    // A level table too short for the levels asked is the program's own misuse.
    void* bad = MemAlloc(256, MEM_FLAG_ZERO, "test", 0);
    // The first level pointer aims one slot into the block, leaving room for just one table entry.
    // Unlike the all-zero block above, which is answered with false, this ends the program.
    static_cast<void**>(bad)[0] = static_cast<u8*>(bad) + SLOT;
    EXPECT_EXIT(ImgMemValidate(bad, IMG_FMT_A_8, {1, 1}, 1), testing::ExitedWithCode(1), "");
    MemFree(bad);
}

}  // namespace
