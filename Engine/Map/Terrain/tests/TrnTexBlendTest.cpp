/*
 * Checks how a terrain cell gets its three texture layers. The four corners are sorted by rank
 * into an order byte, that byte and the ground indexes give a base and up to two overlays, and
 * each layer ends as atlas coordinates in four vertex records. The fixture builds a small terrain
 * with four white textures in an atlas whose first slot is blank. The set keeps a random generator
 * and a corner table between calls, so tests that depend on them seed or sort first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/Str.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

// NW, NE, SW, SE
constexpr u8 NW = 0, NE = 1, SW = 2, SE = 3;

struct BlendFixture : ::testing::Test {
    TrnTerrain terrain{};
    TrnTexSet& set = terrain.texSet;

    void SetUp() override {
        TrnTerrainInit(&terrain, 0, 32, 32, {0, 0, 3072, 3072}, 0);
        TrnTexSetInit(&set);
        // Four textures of ranks 0 .. 3 (ground index = list index).
        const u8 ranks[4] = {0, 1, 2, 3};
        TrnMapSetGroundBytes(&terrain.map, 4, ranks);
        set.atlas.records.SetCount(4, true);
        TrnAtlasCreate(&set.atlas, 4);
        for (u32 i = 0; i < 4; ++i) {
            TrnTexture* r = TrnTextureNew();
            TrnTextureCreateWhite(r);
            HashAdd(&set.atlas.hash, r, i + 1);
            set.atlas.records[i] = r;
            TrnAtlasAdd(&set.atlas, r);
        }
    }
    void TearDown() override {
        TrnTexSetFree(&set);
        TrnMapFree(&terrain.map);
    }

    struct Uv {
        float u, v;
    };
    // Corner c's coordinates of layer k.
    static Uv At(const std::vector<u8>& cell, u32 c, u32 k) {
        Uv uv;
        // A vertex record is 56 bytes, with coordinates from byte 24 and 8 bytes a layer: corner
        // 3, layer 2 starts at 168 + 24 + 16 = 208.
        std::memcpy(&uv, cell.data() + c * 56 + 24 + 8 * k, sizeof uv);
        return uv;
    }
    // Sorts the corners and writes one cell's four vertex records. The ground index serves as the
    // rank, which SetUp makes true for 0 to 3; a larger index works only when all corners are
    // equal, as the order then does not depend on it.
    std::vector<u8> Cell(const u8 corners[4], u32 twoBit, u32* dropped = nullptr) {
        const u8 ranks[4] = {corners[0], corners[1], corners[2], corners[3]};
        std::vector<u8> cell(4 * 56, 0xEE);
        const u32 d = TrnTexCellLayers(&set, &terrain, corners, TrnTexSortRanks(ranks), twoBit, cell.data());
        if (dropped) *dropped = d;
        return cell;
    }
};

}  // namespace

TEST(TrnTexSort, CornersSortByRankWithTheExchangeNetwork) {
    struct Case {
        u8 ranks[4];
        u8 order[4];
    } cases[] = {
        {{0, 1, 1, 0}, {NW, SE, SW, NE}},
        {{0, 0, 0, 0}, {NW, NE, SW, SE}},
        {{3, 2, 1, 0}, {SE, SW, NE, NW}},
        {{1, 0, 0, 0}, {NE, SW, SE, NW}},  // not a stable sort
    };
    // The order byte holds a corner number in every two bits, lowest rank in the lowest bits.
    // Ranks {0, 1, 1, 0} give NW 0, SE 3 << 2, SW 2 << 4 and NE 1 << 6, so 0 + 12 + 32 + 64 = 108.
    // SW comes before NE there although their ranks are equal, so ties need not keep corner order.
    for (const Case& c : cases) {
        const u8 byte = TrnTexSortRanks(c.ranks);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ((byte >> (2 * i)) & 3, c.order[i]) << i;
    }
    const u8 ranks[4] = {0, 1, 1, 0};
    EXPECT_EQ(TrnTexSortRanks(ranks), 108);
}

TEST(TrnTexAtlas, SlotsRoundUpToAPowerOfTwoWiderThanTall) {
    struct Case {
        u32 textures, columns, rows;
    } cases[] = {{1, 2, 1}, {3, 2, 2}, {4, 4, 2}, {7, 4, 2}, {8, 4, 4}, {63, 8, 8}};
    // The blank takes a slot too: 8 textures need 9 slots, which round up to 16 as 4 x 4, while 4
    // textures need 5 and get 8 as 4 x 2.
    for (const Case& c : cases) {
        TrnAtlas atlas;
        TrnAtlasInit(&atlas);
        TrnAtlasCreate(&atlas, c.textures);
        EXPECT_EQ(atlas.columns, c.columns) << c.textures;
        EXPECT_EQ(atlas.rows, c.rows) << c.textures;
        EXPECT_FLOAT_EQ(atlas.u, 1.0f / float(c.columns));  // the blank slot is taken
        EXPECT_FLOAT_EQ(atlas.blankCentreU, 0.5f / float(c.columns));
        TrnAtlasFree(&atlas);
    }
}

TEST(TrnTexAtlas, BlankSlotIsTransparentGrey) {
    void* image = TrnAtlasBlankImage();
    const u8 want[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    for (u32 k = 0; k < 9; ++k) {
        const u8* p = static_cast<const u8*>(ImgLevels(image)[k]);
        // 64 >> k is 0 from level 7 on, where one block still covers the level.
        const u32 blocks = std::max(1u, (64u >> k) * (64u >> k));
        for (u32 b = 0; b < blocks; ++b) ASSERT_EQ(std::memcmp(p + 16 * b, want, 16), 0) << k;
    }
    GrImageFree(image);
}

TEST_F(BlendFixture, AddTakesTheImageAndFindIgnoresCase) {
    for (TrnTexture* r : set.atlas.records) EXPECT_EQ(r->image, nullptr);
    // Slots fill row by row after the blank in a 4 x 2 atlas: record 0 takes column 1 (u 0.25),
    // and record 3, in the fifth slot, wraps to column 0 of the second row (v 0.5).
    EXPECT_FLOAT_EQ(set.atlas.records[0]->u, 0.25f);
    EXPECT_FLOAT_EQ(set.atlas.records[3]->u, 0.0f);
    EXPECT_FLOAT_EQ(set.atlas.records[3]->v, 0.5f);
    TrnTexture* named = TrnTextureNew();
    TrnTextureCreateWhite(named);
    HashAdd(&set.atlas.hash, named, StrHashI(named->name));
    EXPECT_EQ(TrnAtlasFind(&set.atlas, u"solidWHITE"), named);
    EXPECT_EQ(TrnAtlasFind(&set.atlas, u"SolidWhit"), nullptr);
}

TEST_F(BlendFixture, EqualRanksDrawTheBaseAloneAndPointOverlaysAtTheBlankCentre) {
    TrnTexSeedVariants(&set, 0, 0);
    const u8 corners[4] = {2, 2, 2, 2};
    const std::vector<u8> cell = Cell(corners, 1);
    const TrnAtlas& a = set.atlas;
    const TrnTexture* t = a.records[2];
    // Base: quarter 1 (the variant), unrotated.
    EXPECT_FLOAT_EQ(At(cell, NW, 0).u, t->u + a.quarters[1][0]);
    EXPECT_FLOAT_EQ(At(cell, SE, 0).v, t->v + a.quarters[1][1] + a.windowH);
    for (u32 k = 1; k < 3; ++k) {
        EXPECT_FLOAT_EQ(At(cell, NW, k).u, a.blankCentreU);
        EXPECT_FLOAT_EQ(At(cell, NW, k).v, a.blankCentreV);
        EXPECT_FLOAT_EQ(At(cell, NE, k).u, a.blankCentreU + a.texelU);
        EXPECT_FLOAT_EQ(At(cell, NE, k).v, a.blankCentreV);
        EXPECT_FLOAT_EQ(At(cell, SW, k).u, a.blankCentreU);
        EXPECT_FLOAT_EQ(At(cell, SW, k).v, a.blankCentreV + a.texelV);
        EXPECT_FLOAT_EQ(At(cell, SE, k).u, a.blankCentreU + a.texelU);
        EXPECT_FLOAT_EQ(At(cell, SE, k).v, a.blankCentreV + a.texelV);
    }
}

TEST_F(BlendFixture, TwoOppositeHigherCornersGiveQuarterOneTurnedAndPlain) {
    TrnTexSeedVariants(&set, 0, 0);
    const u8 corners[4] = {0, 1, 1, 0};
    u32 layers[3];
    const u8 ranks[4] = {0, 1, 1, 0};
    EXPECT_EQ(TrnTexChooseLayers(&set, &terrain, corners, TrnTexSortRanks(ranks), 2, layers), 0u);
    // A layer word has the record index in the low bits, the quarter from bit 16 and a half turn
    // in bit 31. The overlays follow the sort order, so SW (turned) comes before NE (plain). The
    // two-bit value 2 fixes the base's variant.
    EXPECT_EQ(layers[0], 0u | 2u << 16);
    EXPECT_EQ(layers[1], 1u | 1u << 16 | 0x80000000u);
    EXPECT_EQ(layers[2], 1u | 1u << 16);
    const std::vector<u8> cell = Cell(corners, 2);
    const TrnAtlas& a = set.atlas;
    const float u = a.records[1]->u + a.quarters[1][0], v = a.records[1]->v + a.quarters[1][1];
    const float W = a.windowW, H = a.windowH;
    // A half turn hands each corner the coordinates of the opposite one: NW gets SE's (u + W, v +
    // H).
    const Uv turned[4] = {{u + W, v + H}, {u, v + H}, {u + W, v}, {u, v}};
    const Uv plain[4] = {{u, v}, {u + W, v}, {u, v + H}, {u + W, v + H}};
    for (u32 c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(At(cell, c, 1).u, turned[c].u) << c;
        EXPECT_FLOAT_EQ(At(cell, c, 1).v, turned[c].v) << c;
        EXPECT_FLOAT_EQ(At(cell, c, 2).u, plain[c].u) << c;
        EXPECT_FLOAT_EQ(At(cell, c, 2).v, plain[c].v) << c;
    }
}

TEST_F(BlendFixture, TheGeneratorAdvancesOnceACellEvenWhenTheTwoBitValueDecides) {
    RandomPm twin;
    RandomPmSeed(&twin, 5 ^ (3u << 16));
    TrnTexSeedVariants(&set, 3, 5);
    const u8 corners[4] = {1, 1, 1, 1};
    u32 layers[3];
    for (u32 cell = 0; cell < 8; ++cell) {
        // Odd cells pass 3 and ignore the draw, but the twin draws for them too. If the set
        // skipped those draws, the two sequences would be out of step from cell 2 on.
        const u32 twoBit = cell % 2 ? 3 : 0;
        const u8 flat[4] = {0, 0, 0, 0};
        TrnTexChooseLayers(&set, &terrain, corners, TrnTexSortRanks(flat), twoBit, layers);
        const u32 drawn = RandomPmNext(&twin) & 3;
        EXPECT_EQ(layers[0] >> 16, twoBit ? twoBit : drawn) << cell;
    }
}

TEST_F(BlendFixture, AChunkTexturedTwiceGivesTheSameRecords) {
    std::vector<u8> first, second;
    for (std::vector<u8>* out : {&first, &second}) {
        TrnTexSeedVariants(&set, 1, 2);
        for (u32 cell = 0; cell < 64; ++cell) {
            // Three corners run through all 64 mixes of four textures: cell 27 gives {3, 2, 1, 1}.
            // The two-bit value 0 leaves the variant to the generator, so equal output depends on
            // the reseeding before each pass.
            const u8 corners[4] = {u8(cell % 4), u8(cell / 4 % 4), u8(cell / 16 % 4), 1};
            const std::vector<u8> c = Cell(corners, 0);
            out->insert(out->end(), c.begin(), c.end());
        }
    }
    EXPECT_EQ(first, second);
}

TEST_F(BlendFixture, MoreThanTwoOverlaysKeepTheFirstTwoAndLogOnceAChunk) {
    TrnTexSeedVariants(&set, 0, 0);
    LogCapture log;
    u32 dropped = 0;
    const u8 corners[4] = {0, 1, 2, 3};
    Cell(corners, 0, &dropped);
    // NW is the base, NE and SW take the two overlay places, and SE is the one dropped.
    EXPECT_EQ(dropped, 1u);
    Cell(corners, 0, &dropped);
    u32 layers[3];
    const u8 ranks[4] = {0, 1, 2, 3};
    TrnTexChooseLayers(&set, &terrain, corners, TrnTexSortRanks(ranks), 0, layers);
    // NE alone (tile 1 of mask 2 is quarter 1), then SW alone (quarter 1 turned).
    EXPECT_EQ(layers[1], 1u | 1u << 16);
    EXPECT_EQ(layers[2], 2u | 1u << 16 | 0x80000000u);
    EXPECT_EQ(LogCapture::s_lines.size(), 1u);
    EXPECT_EQ(LogCapture::s_lines[0].level, 1);
}

TEST_F(BlendFixture, AGroundIndexPastTheListDrawsEntryZero) {
    TrnTexSeedVariants(&set, 0, 0);
    const u8 corners[4] = {9, 9, 9, 9};
    const std::vector<u8> cell = Cell(corners, 1);
    EXPECT_FLOAT_EQ(At(cell, NW, 0).u, set.atlas.records[0]->u + set.atlas.quarters[1][0]);
}

TEST_F(BlendFixture, SortCornersReadsTheChunksGroundOnce) {
    // Ground index 1 (rank 1) at sample (1, 0) of chunk (0, 0): cell 0's NE and cell 1's NW.
    *TrnGridSampleAt(&terrain.map.ground, 1, 0) = 1;
    TrnTexSortCorners(&set, &terrain, 0, 0);
    EXPECT_EQ(set.cornerOrder[0] & 0xC0, NE << 6);
    EXPECT_EQ(set.cornerOrder[1] & 0xC0, 0);  // NW last
    const u8 before = set.cornerOrder[0];
    *TrnGridSampleAt(&terrain.map.ground, 1, 0) = 0;
    // Sorting the same chunk again keeps the table although the ground has changed; set.cornerX
    // and set.cornerY tell which chunk it belongs to.
    TrnTexSortCorners(&set, &terrain, 0, 0);
    EXPECT_EQ(set.cornerOrder[0], before);
}
