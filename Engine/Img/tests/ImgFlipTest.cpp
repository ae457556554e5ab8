// Image flips: every kernel against the mirror it promises, block levels against their decoded
// pixels, and the one ARGB 8888 buffer of the levels that fit neither.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgFlip.h"

namespace {

constexpr u32 ALL_FORMATS[] = {IMG_FMT_ARGB_8888, IMG_FMT_XRGB_8888, IMG_FMT_R_32F, IMG_FMT_RGB_888,
                               IMG_FMT_RGB_565,   IMG_FMT_AL_88,     IMG_FMT_P_8,   IMG_FMT_A_8,
                               IMG_FMT_DXT1,      IMG_FMT_DXT2,      IMG_FMT_DXT3,  IMG_FMT_DXT4,
                               IMG_FMT_DXT5,      IMG_FMT_DXTA,      IMG_FMT_DXTL};
constexpr u32 BLOCK_FORMATS[] = {IMG_FMT_DXT1, IMG_FMT_DXT2, IMG_FMT_DXT3, IMG_FMT_DXT4,
                                 IMG_FMT_DXT5, IMG_FMT_DXTA, IMG_FMT_DXTL};
// (left-right, top-bottom)
constexpr u32 DIRECTIONS[3][2] = {{1, 0}, {0, 1}, {1, 1}};

bool IsBlock(u32 format) {
    return (ImgFmtGetFlags(format) & IMG_FMT_FLAG_BLOCK) != 0;
}

// Levels of one format in separate buffers filled with random bytes.
struct FlipChain {
    u32 format;
    ImgSize size;
    std::vector<std::vector<u8>> levels;
    std::vector<void*> pointers;
    FlipChain(u32 fmt, ImgSize sz, u32 count, u32 seed = 1) : format(fmt), size(sz) {
        std::mt19937 rng(seed);
        for (u32 i = 0; i < count; ++i) {
            levels.emplace_back(ImgCalcLevelBytes(fmt, sz, i));
            for (u8& b : levels.back()) b = u8(rng());
        }
        for (auto& l : levels) pointers.push_back(l.data());
    }
    void Flip(u32 lr, u32 tb) {
        ImgFlipImage(pointers.data(), format, {size.width, size.height, u32(levels.size()), lr, tb});
    }
    // Level `i` as ARGB 8888 pixels through the blit engine.
    std::vector<u32> Decode(u32 i) const {
        const ImgSize s = {std::max(size.width >> i, 1u), std::max(size.height >> i, 1u)};
        std::vector<u32> out(u64{s.width} * s.height);
        void* dest = out.data();
        const void* src = levels[i].data();
        ImgBltLevels(&dest, nullptr, IMG_FMT_ARGB_8888, nullptr, &src, nullptr, format, nullptr, s, 1, 0,
                     nullptr);
        return out;
    }
};

std::vector<u32> Mirror(const std::vector<u32>& px, ImgSize s, u32 lr, u32 tb) {
    std::vector<u32> out(px.size());
    for (u32 y = 0; y < s.height; ++y)
        for (u32 x = 0; x < s.width; ++x)
            out[(tb ? s.height - 1 - y : y) * s.width + (lr ? s.width - 1 - x : x)] = px[y * s.width + x];
    return out;
}

u32 s_allocs = 0;
u32 s_lastAllocSize = 0;
bool CountAlloc(u32 size) {
    ++s_allocs;
    s_lastAllocSize = size;
    return false;
}

struct AllocCounter {
    AllocCounter() {
        static const MemTestHooks hooks{CountAlloc, nullptr, nullptr};
        s_allocs = 0;
        MemTestSetHooks(&hooks);
    }
    ~AllocCounter() { MemTestSetHooks(nullptr); }
};

TEST(ImgFlipTest, TheTableHoldsThreeDirectionsOfEightKinds) {
    std::set<std::tuple<u32, u32, u32>> keys;
    for (const ImgFlipKernel& k : ImgFlipKernels()) {
        EXPECT_TRUE(k.leftRight || k.topBottom);
        keys.insert({k.kind, k.leftRight, k.topBottom});
    }
    EXPECT_EQ(ImgFlipKernels().size(), 24u);
    EXPECT_EQ(keys.size(), 24u);
    for (u32 kind : {0u, 1u, 2u, 3u, 8u, 16u, 24u, 32u})
        for (const auto& d : DIRECTIONS) EXPECT_NE(ImgFlipFindKernel(kind, d[0], d[1]), nullptr) << kind;
    EXPECT_EQ(ImgFlipFindKernel(32, 0, 0), nullptr);
    EXPECT_EQ(ImgFlipGetKind(IMG_FMT_R_32F), 32u);
    EXPECT_EQ(ImgFlipGetKind(IMG_FMT_P_8), 8u);
    EXPECT_EQ(ImgFlipGetKind(IMG_FMT_DXTL), u32{IMG_FLIP_KIND_DXT5});
    EXPECT_EQ(ImgFlipGetKind(IMG_FMT_DXT2), u32{IMG_FLIP_KIND_DXT3});
}

TEST(ImgFlipTest, NoDirectionChangesAndAllocatesNothing) {
    FlipChain c(IMG_FMT_DXT5, {12, 12}, 5);
    const auto before = c.levels;
    AllocCounter counter;
    c.Flip(0, 0);
    EXPECT_EQ(s_allocs, 0u);
    EXPECT_EQ(c.levels, before);
}

// Every whole-level kernel and every within-block flip is its own inverse, bit for bit.
TEST(ImgFlipTest, FlippingTwiceRestoresEveryLevel) {
    for (u32 format : ALL_FORMATS)
        for (u32 side : {1u, 2u, 3u, 4u, 8u, 12u, 256u})
            for (const auto& d : DIRECTIONS) {
                // A 12-pixel block chain reaches 6, which is neither whole blocks nor one block.
                const u32 count = IsBlock(format) && side == 12 ? 1 : ImgCalcLevelCount({side, side});
                FlipChain c(format, {side, side}, count, side);
                const auto before = c.levels;
                c.Flip(d[0], d[1]);
                if (side >= 2 && !IsBlock(format)) {
                    EXPECT_NE(c.levels, before) << format << " " << side;
                }
                c.Flip(d[0], d[1]);
                EXPECT_EQ(c.levels, before) << format << " " << side << " " << d[0] << d[1];
            }
}

// Pixel kinds move each pixel to its mirror, the middle row and column of odd sizes in place.
TEST(ImgFlipTest, PixelsGoToTheirMirror) {
    const ImgSize sizes[] = {{3, 3}, {1, 5}, {5, 1}, {4, 6}, {7, 2}};
    for (const ImgSize s : sizes)
        for (const auto& d : DIRECTIONS) {
            FlipChain c(IMG_FMT_ARGB_8888, s, 1);
            std::vector<u32> px(u64{s.width} * s.height);
            std::memcpy(px.data(), c.levels[0].data(), px.size() * 4);
            c.Flip(d[0], d[1]);
            std::vector<u32> got(px.size());
            std::memcpy(got.data(), c.levels[0].data(), got.size() * 4);
            EXPECT_EQ(got, Mirror(px, s, d[0], d[1])) << s.width << "x" << s.height << " " << d[0] << d[1];
        }
    // The half turn of 3 x 3 sends (0, 1) to (2, 1).
    FlipChain c(IMG_FMT_ARGB_8888, {3, 3}, 1);
    const u32 p01 = LeRead32(&c.levels[0][3 * 4]);
    c.Flip(1, 1);
    EXPECT_EQ(LeRead32(&c.levels[0][5 * 4]), p01);
}

TEST(ImgFlipTest, ThreeByteAndOneBytePixelsMirrorWhole) {
    FlipChain rgb(IMG_FMT_RGB_888, {3, 1}, 1);
    const std::vector<u8> b = rgb.levels[0];
    rgb.Flip(1, 0);
    EXPECT_EQ(rgb.levels[0], (std::vector<u8>{b[6], b[7], b[8], b[3], b[4], b[5], b[0], b[1], b[2]}));

    u32* palette = nullptr;
    void* image = ImgMemAlloc(IMG_FMT_P_8, {2, 2}, 1, &palette);
    ASSERT_NE(palette, nullptr);
    for (u32 i = 0; i < IMG_PALETTE_ENTRIES; ++i) palette[i] = i * 0x01010101u;
    auto* idx = static_cast<u8*>(ImgLevels(image)[0]);
    idx[0] = 1, idx[1] = 2, idx[2] = 3, idx[3] = 4;
    ImgFlipImage(ImgLevels(image), IMG_FMT_P_8, {2, 2, 1, 0, 1});
    EXPECT_EQ((std::vector<u8>{idx[0], idx[1], idx[2], idx[3]}), (std::vector<u8>{3, 4, 1, 2}));
    for (u32 i = 0; i < IMG_PALETTE_ENTRIES; ++i) ASSERT_EQ(palette[i], i * 0x01010101u);
    MemFree(image);
}

// Flipping blocks shows the same pixels as flipping their decoded pixels, for whole-block levels
// (odd block counts included) and levels inside one block.
TEST(ImgFlipTest, FlippedBlocksDecodeToFlippedPixels) {
    const ImgSize sizes[] = {{4, 4}, {12, 12}, {8, 12}, {12, 8}, {16, 4}, {4, 16}, {1, 1},
                             {2, 2}, {3, 1},   {1, 3},  {3, 3},  {4, 3},  {2, 4}};
    for (u32 format : BLOCK_FORMATS)
        for (const ImgSize s : sizes)
            for (const auto& d : DIRECTIONS) {
                FlipChain c(format, s, 1, s.width * 31 + s.height);
                const std::vector<u32> want = Mirror(c.Decode(0), s, d[0], d[1]);
                c.Flip(d[0], d[1]);
                EXPECT_EQ(c.Decode(0), want)
                    << format << " " << s.width << "x" << s.height << " " << d[0] << d[1];
            }
}

// The two ways of flipping a block, shifts and masks or texel by texel, agree on a whole block.
TEST(ImgFlipTest, WithinBlockFlipOfAWholeBlockMatchesTheKernel) {
    std::mt19937 rng(7);
    for (u32 kind = 0; kind < 4; ++kind)
        for (const auto& d : DIRECTIONS)
            for (u32 n = 0; n < 8; ++n) {
                u8 a[16], b[16];
                for (u8& x : a) x = u8(rng());
                std::memcpy(b, a, 16);
                const u32 bytes = kind == 0 || kind == 3 ? 8 : 16;
                ImgFlipFindKernel(kind, d[0], d[1])->flip(a, {4, 4}, bytes);
                ImgFlipWithinBlock(b, kind, {4, 4}, d[0], d[1]);
                EXPECT_EQ(std::memcmp(a, b, 16), 0) << kind << " " << d[0] << d[1];
            }
}

// A 256 x 256 DXT1 chain flipped left-right: 4 x 4 mirrors its indices, 2 x 2 swaps columns 0 and
// 1 of rows 0 and 1 only, 1 x 1 stays.
TEST(ImgFlipTest, SmallDxt1LevelsMirrorOnlyTheirTexels) {
    FlipChain c(IMG_FMT_DXT1, {256, 256}, 9);
    for (u32 level : {6u, 7u, 8u})
        LeWrite32(&c.levels[level][0], 0x12345678), LeWrite32(&c.levels[level][4], 0xE4E4E4E4);
    LeWrite32(&c.levels[7][4], 0xFFE4E4B1);  // rows 0, 1: fields 1 0 3 2 / 0 1 2 3; rows 2, 3 outside
    c.Flip(1, 0);
    EXPECT_EQ(LeRead32(&c.levels[6][4]), 0x1B1B1B1Bu);
    EXPECT_EQ(LeRead32(&c.levels[7][4]), 0xFFE4E1B4u);
    EXPECT_EQ(LeRead32(&c.levels[8][4]), 0xE4E4E4E4u);
    for (u32 level : {6u, 7u, 8u}) EXPECT_EQ(LeRead32(&c.levels[level][0]), 0x12345678u);
}

TEST(ImgFlipTest, ANarrowLevelFourHighFlipsInsideItsBlock) {
    FlipChain c(IMG_FMT_DXT1, {8, 16}, 5);
    LeWrite32(&c.levels[2][4], 0xE4E4E4E4);  // the 2 x 4 level
    c.Flip(1, 0);
    EXPECT_EQ(LeRead32(&c.levels[2][4]), 0xE1E1E1E1u);
}

TEST(ImgFlipTest, BlockFieldsMoveAndEndpointsStay) {
    // DXT3 top-bottom: alpha rows 3 2 1 0, index word bytes reversed.
    u8 dxt3[16];
    LeWrite64(dxt3, 0x4444333322221111ull);
    LeWrite32(dxt3 + 8, 0xAABBCCDD);
    LeWrite32(dxt3 + 12, 0x04030201);
    ImgFlipFindKernel(IMG_FLIP_KIND_DXT3, 0, 1)->flip(dxt3, {4, 4}, 16);
    EXPECT_EQ(LeRead64(dxt3), 0x1111222233334444ull);
    EXPECT_EQ(LeRead32(dxt3 + 8), 0xAABBCCDDu);
    EXPECT_EQ(LeRead32(dxt3 + 12), 0x01020304u);
    // DXT3 left-right: the nibbles of each row reverse.
    LeWrite64(dxt3, 0x0123456789ABCDEFull);
    ImgFlipFindKernel(IMG_FLIP_KIND_DXT3, 1, 0)->flip(dxt3, {4, 4}, 16);
    EXPECT_EQ(LeRead64(dxt3), 0x32107654BA98FEDCull);

    // DXT5: index of (x, y) at bit 16 + 12y + 3x; endpoint bytes stay.
    u8 dxt5[16] = {};
    const auto at = [](u32 x, u32 y) { return 16 + 12 * y + 3 * x; };
    LeWrite64(dxt5, 0x9988 | u64{5} << at(0, 0) | u64{3} << at(1, 2) | u64{7} << at(3, 3));
    ImgFlipFindKernel(IMG_FLIP_KIND_DXT5, 0, 1)->flip(dxt5, {4, 4}, 16);
    EXPECT_EQ(LeRead64(dxt5), 0x9988 | u64{5} << at(0, 3) | u64{3} << at(1, 1) | u64{7} << at(3, 0));
    ImgFlipFindKernel(IMG_FLIP_KIND_DXT5, 1, 0)->flip(dxt5, {4, 4}, 16);
    EXPECT_EQ(LeRead64(dxt5), 0x9988 | u64{5} << at(3, 3) | u64{3} << at(2, 1) | u64{7} << at(0, 0));
}

// 12, 6, 3, 1, 1 top-bottom: level 0 by blocks, every later level through one 6 x 6 buffer.
TEST(ImgFlipTest, LevelsOfNoWholeBlockShareOneBuffer) {
    FlipChain c(IMG_FMT_DXT5, {12, 12}, 5);
    const FlipChain expect = c;
    const std::vector<u32> level0 = Mirror(c.Decode(0), {12, 12}, 0, 1);
    {
        AllocCounter counter;
        c.Flip(0, 1);
        EXPECT_EQ(s_allocs, 1u);
        EXPECT_EQ(s_lastAllocSize, 6u * 6 * 4);
    }
    EXPECT_EQ(c.Decode(0), level0);
    // The later levels are what the blit engine encodes from their flipped pixels.
    for (u32 i = 1; i < 5; ++i) {
        const ImgSize s = {std::max(12u >> i, 1u), std::max(12u >> i, 1u)};
        std::vector<u32> px = Mirror(expect.Decode(i), s, 0, 1);
        const void* src = px.data();
        std::vector<u8> encoded(expect.levels[i].size());
        void* dest = encoded.data();
        ImgBltLevels(&dest, nullptr, IMG_FMT_DXT5, nullptr, &src, nullptr, IMG_FMT_ARGB_8888, nullptr, s, 1,
                     0, nullptr);
        EXPECT_EQ(c.levels[i], encoded) << i;
    }
}

TEST(ImgFlipTest, DxtnIsRefused) {
    FlipChain c(IMG_FMT_DXTN, {4, 4}, 1);
    EXPECT_DEATH(c.Flip(1, 0), "");
}

}  // namespace
