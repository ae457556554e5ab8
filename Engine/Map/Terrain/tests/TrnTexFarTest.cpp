/*
 * Checks the build of a chunk's far image, which runs as a queued task in budgeted steps: blend
 * steps compose DXT1 levels from the textures' tiles, one mip step reduces the remaining levels,
 * and the task then moves on to install. The fixture queues a task, drives it through those stages
 * and reads the result from set.pendingColour. Builds use the same corner table and variant
 * generator as the near layers, and the tests check that what others leave in them does not change
 * the image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/Terrain/tests/TrnTexStageFixture.h"

namespace {

using trntest::DecodeDxt;

struct FarFixture : trntest::TexStageFixture {
    void SetUp() override {
        TexStageFixture::SetUp();
        LoadTextures(4, {0, 1, 2, 3});
    }
    // Every level of a finished far image.
    std::vector<u8> Bytes(u32 textureClass) {
        const ImgSize size = {1024u >> textureClass, 1024u >> textureClass};
        std::vector<u8> all;
        for (u32 k = 0; k < GrImageGetLevelCount(size); ++k) {
            const u8* level = static_cast<const u8*>(ImgLevels(set.pendingColour)[k]);
            all.insert(all.end(), level, level + ImgCalcLevelBytes(IMG_FMT_DXT1, size, k));
        }
        return all;
    }
    // Runs the far stages of chunk (cx, cy); returns the number of blend steps.
    // Other users of the shared generator may draw between steps.
    u32 BuildFar(u32 cx, u32 cy, u32 textureClass, u32 drawsBetween = 0) {
        Queue(cx, cy, textureClass, TRN_TEX_STAGE_FAR_BLEND);
        u32 steps = 0;
        while (Task()->stage == TRN_TEX_STAGE_FAR_BLEND) {
            for (u32 n = 0; n < drawsBetween; ++n) RandomPmNext(&set.variants);
            // Each call gets exactly the price of one step, 1000 for a blend and 265 below for the
            // mip step, so a step that costs more or less, or a second step in one call, fails
            // here.
            i32 budget = 1000;
            EXPECT_EQ(TrnFarBlendStep(&set, &terrain, &budget), 1u);
            EXPECT_EQ(budget, 0);
            ++steps;
        }
        EXPECT_EQ(Task()->stage, u32(TRN_TEX_STAGE_FAR_MIP));
        i32 budget = 265;
        EXPECT_EQ(TrnFarMipStep(&set, &terrain, &budget), 1u);
        EXPECT_EQ(budget, 0);
        EXPECT_EQ(Task()->stage, u32(TRN_TEX_STAGE_INSTALL));
        return steps;
    }
    void RandomGround(u32 seed, u32 ranks) {
        std::mt19937 rng(seed);
        for (u32 y = 0; y <= 64; ++y)
            for (u32 x = 0; x <= 64; ++x) Ground(x, y) = u8(rng() % ranks);
    }
    const u8* TileBlock(u32 texture, u32 d, u32 tile, u32 block) const {
        // A tile is w x w blocks in one piece: at d = 2, w is 2, and block 1 of tile 12 starts at
        // 16 * (48 + 1) = 784.
        const u32 w = 8 >> d;
        return static_cast<const u8*>(ImgLevels(set.atlas.records[texture]->tiles)[d]) +
               16 * (tile * w * w + block);
    }
};

}  // namespace

TEST_F(FarFixture, StepsPayAThousandAndWalkTheLevels) {
    RandomGround(1, 3);
    Queue(1, 0, 0, TRN_TEX_STAGE_FAR_BLEND);
    // Marks the corner table as belonging to no chunk, so that a sort done too early would show.
    set.cornerX = set.cornerY = 0xFFFFFFFF;
    i32 budget = 999;
    EXPECT_EQ(TrnFarBlendStep(&set, &terrain, &budget), 0u);
    EXPECT_EQ(budget, 999);
    EXPECT_EQ(Task()->progress, 0u);
    EXPECT_EQ(set.cornerX, 0xFFFFFFFFu);  // the corner table waits for a step that pays
    EXPECT_EQ(set.pendingColour, nullptr);
    std::vector<u32> progress;
    while (Task()->stage == TRN_TEX_STAGE_FAR_BLEND) {
        budget = 1000;
        ASSERT_EQ(TrnFarBlendStep(&set, &terrain, &budget), 1u);
        EXPECT_EQ(budget, 0);
        progress.push_back(Task()->progress);
    }
    // progress holds the level from bit 16 up and the next cell row below it. The levels take 1,
    // 4, 16 and all 32 rows a step, which makes 32 + 8 + 2 + 1 = 43 steps; the larger row counts
    // make up for the smaller cells.
    ASSERT_EQ(progress.size(), 43u);
    EXPECT_EQ(progress[0], 1u);
    EXPECT_EQ(progress[30], 31u);
    EXPECT_EQ(progress[31], 1u << 16);
    EXPECT_EQ(progress[32], 4u | 1u << 16);
    EXPECT_EQ(progress[39], 2u << 16);
    EXPECT_EQ(progress[40], 16u | 2u << 16);
    EXPECT_EQ(progress[41], 3u << 16);
    EXPECT_EQ(progress[42], 0u);
    budget = 264;
    EXPECT_EQ(TrnFarMipStep(&set, &terrain, &budget), 0u);
    EXPECT_EQ(Task()->stage, u32(TRN_TEX_STAGE_FAR_MIP));
    budget = 265;
    EXPECT_EQ(TrnFarMipStep(&set, &terrain, &budget), 1u);
    EXPECT_EQ(Task()->stage, u32(TRN_TEX_STAGE_INSTALL));
}

TEST_F(FarFixture, ClassThreeBlendsOneLevelInOneStepThenReduces) {
    RandomGround(2, 4);
    // At class 3 a cell is one block of the 128 x 128 image, so no smaller level can be blended
    // cell by cell.
    EXPECT_EQ(BuildFar(0, 1, 3), 1u);
    // Each reduced level is its blocks' reduction of the level above; the small ones repeat the
    // one block above.
    for (u32 k = 1, side = 64; side >= 1; ++k, side /= 2) {
        // Sizes in blocks: side 64 reduces 32 x 32 blocks to 16 x 16. At sides 2 and 1 both clamp
        // to 1, and the single block stands for all four of the quad.
        const u32 from = std::max(1u, side / 2), to = std::max(1u, side / 4);
        const u8* src = static_cast<const u8*>(ImgLevels(set.pendingColour)[k - 1]);
        const u8* dest = static_cast<const u8*>(ImgLevels(set.pendingColour)[k]);
        for (u32 b = 0; b < to * to; ++b) {
            const u32 bx = b % to, by = b / to;
            u8 want[8];
            if (from == 1) {
                const u8* quad[4] = {src, src, src, src};
                TrnBlockReduceQuad(quad, want);
            } else {
                TrnBlockReduce(src + 8 * (2 * by * from + 2 * bx), from, want);
            }
            ASSERT_EQ(std::memcmp(dest + 8 * b, want, 8), 0) << side << " " << b;
        }
    }
}

TEST_F(FarFixture, TwoBuildsOfAChunkGiveTheSameImage) {
    RandomGround(3, 4);
    BuildFar(1, 1, 1);
    const std::vector<u8> first = Bytes(1);
    Pop();
    // Another chunk's build and draws between the steps move the corner table and the generator.
    BuildFar(0, 1, 2);
    Pop();
    BuildFar(1, 1, 1, 7);
    EXPECT_EQ(Bytes(1), first);
}

TEST_F(FarFixture, CellsOfOneRankShowTheirVariantsPlainTile) {
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x) Ground(x, y) = 2;
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) SetTwoBit(x, y, (x + 3 * y) % 4);
    BuildFar(1, 0, 2);
    // The tiles cut from the unturned quadrants, by variant. Entry 0 is not reached, as a two-bit
    // value of 0 leaves the variant to the generator.
    constexpr u32 PLAIN[4] = {12, 2, 5, 8};
    for (u32 k = 0; k < 2; ++k) {
        const u32 d = 2 + k, w = 8 >> d, pitch = (256 >> 2) >> k;
        const u8* level = static_cast<const u8*>(ImgLevels(set.pendingColour)[k]);
        for (u32 j = 0; j < 32; ++j)
            for (u32 i = 0; i < 32; ++i) {
                u32 variant = (32 + i + 3 * j) % 4;
                if (variant == 0) continue;  // drawn
                for (u32 b = 0; b < w * w; ++b) {
                    u32 want[16], got[16];
                    DecodeDxt(TileBlock(2, d, PLAIN[variant], b), IMG_DXT_TYPE_EXPLICIT, want);
                    // Finds block b of cell (i, j): with w = 2 and a pitch of 64, block 3 of cell
                    // (3, 1) is at row 3, column 7, so 3 * 64 + 7 = 199.
                    DecodeDxt(level + 8 * ((j * w + b / w) * pitch + i * w + b % w), IMG_DXT_TYPE_ONE_BIT,
                              got);
                    // Only colour is compared, since DXT1 cannot hold the tile's four-bit alpha.
                    for (u32 p = 0; p < 16; ++p)
                        ASSERT_EQ(got[p] & 0xFFFFFF, want[p] & 0xFFFFFF) << i << " " << j;
                }
            }
    }
}

TEST_F(FarFixture, EveryCellShowsTheNearLayersVariant) {
    RandomGround(4, 1);  // one rank: each cell is its variant's plain tile
    const u32 cx = 1, cy = 1;
    // The near pass's variants of the chunk.
    TrnTexSortCorners(&set, &terrain, cx, cy);
    TrnTexSeedVariants(&set, cx, cy);
    u32 variants[32 * 32];
    // One draw a cell in row order, with the two-bit value 0 so that the generator decides.
    for (u32 c = 0; c < 32 * 32; ++c) {
        const u8 corners[4] = {0, 0, 0, 0};
        u32 layers[3];
        TrnTexChooseLayers(&set, &terrain, corners, set.cornerOrder[c], 0, layers);
        variants[c] = (layers[0] >> 16) & 3;
    }
    BuildFar(cx, cy, 2);
    const std::vector<u8> drawn = Bytes(2);
    Pop();
    // The same variants given by the two-bit grid, where they are not 0.
    for (u32 c = 0; c < 32 * 32; ++c) SetTwoBit(32 * cx + c % 32, 32 * cy + c / 32, variants[c]);
    // Cells whose variant was 0 still draw in this build, and since the generator advances for
    // every cell they draw 0 again.
    BuildFar(cx, cy, 2);
    EXPECT_EQ(Bytes(2), drawn);
    u32 kinds = 0;
    for (u32 v : variants) kinds |= 1u << v;
    // All four variants came up, so the comparison covers each of them.
    EXPECT_EQ(kinds, 15u);
}

TEST_F(FarFixture, GroundBeyondTheListsDrawsEntryZero) {
    const u8 ranks[10] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0};
    // Index 9 is known to the map, with rank 0, but only four textures are loaded.
    TrnMapSetGroundBytes(&terrain.map, 10, ranks);
    TrnTexSeedVariants(&set, 0, 0);
    std::vector<u8> a(8 * 8 * 8), b(8 * 8 * 8);
    const u8 far[4] = {9, 9, 9, 1}, zero[4] = {0, 0, 0, 1};
    const u8 r[4] = {0, 0, 0, 1};  // the ranks of both corner sets
    const u8 o = TrnTexSortRanks(r);
    EXPECT_EQ(TrnFarBlendCell(&set, &terrain, 0, far, o, 8, 64, 8, 2, a.data()), 0u);
    EXPECT_EQ(TrnFarBlendCell(&set, &terrain, 0, zero, o, 8, 64, 8, 2, b.data()), 0u);
    EXPECT_EQ(a, b);
}

TEST_F(FarFixture, MoreThanTwoOverlayGroupsKeepTheFirstTwoAndLogOncePerBuild) {
    // Corners of four ranks in every cell: three overlay groups.
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x) Ground(x, y) = u8(x % 2 + 2 * (y % 2));
    LogCapture log;
    // Every cell of both chunks has too many groups, yet each build logs a single line.
    BuildFar(0, 0, 2);
    Pop();
    BuildFar(1, 0, 3);
    const std::u16string lines = log.Take();
    EXPECT_EQ(
        lines,
        u"1 Terrain chunk (0, 0): a cell needs more than two overlay groups; the first two are drawn.\n"
        u"1 Terrain chunk (1, 0): a cell needs more than two overlay groups; the first two are drawn.\n");
    // A cell: the base, then the two lowest-ranked overlay groups' tiles.
    TrnTexSeedVariants(&set, 0, 0);
    const u8 corners[4] = {0, 1, 2, 3};
    const u8 ranks[4] = {0, 1, 2, 3};
    u8 got[8], want[8];
    EXPECT_EQ(TrnFarBlendCell(&set, &terrain, 3, corners, TrnTexSortRanks(ranks), 1, 1, 1, 1, got), 1u);
    // Variant 1 of the base is tile 2. An overlay's tile number is its corner mask: NE alone is 1
    // << 1 = 2 and SW alone is 1 << 2 = 4. SE's group is the one dropped.
    const u8* layers[3] = {TileBlock(0, 3, 2, 0), TileBlock(1, 3, 2, 0), TileBlock(2, 3, 4, 0)};
    TrnLayerBlend(layers, want);
    EXPECT_EQ(std::memcmp(got, want, 8), 0);
}
