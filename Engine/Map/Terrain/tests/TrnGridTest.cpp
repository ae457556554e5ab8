/*
 * Tests the terrain's tiled sample grids and the data kept beside them: padding tiles, rectangle
 * iterators, height ranges, the two-bit grid, the ground lists and the shadow store. Samples lie
 * in 32 x 32 tiles reached through a table of pointers, with one closing column and row beyond the
 * real samples. Make fills the heights with 1000 y + x, so a value read back tells which sample it
 * came from. Misuse is covered by death tests, where the call must end the process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

// A map whose height at (x, y) is 1000 y + x over every sample, the closing ones included.
struct GridFixture : ::testing::Test {
    // Zeroed, so that TearDown can tell from the null tile table that a test never called Make.
    TrnTerrain terrain{};
    void Make(u32 cx, u32 cy) {
        TrnTerrainInit(&terrain, 0, cx, cy, {0, 0, 96.0f * cx, 96.0f * cy}, 0);
        for (u32 y = 0; y <= cy; ++y)
            for (u32 x = 0; x <= cx; ++x)
                *TrnGridSampleAt(&terrain.map.heights.tiles, x, y) = float(1000 * y + x);
    }
    void TearDown() override {
        if (terrain.map.heights.tiles.tiles) TrnMapFree(&terrain.map);
    }
};

}  // namespace

TEST_F(GridFixture, PaddedGridSharesItsPaddingTiles) {
    Make(64, 64);
    const TileGrid& g = terrain.map.heights.tiles;
    // Two real tiles and one for the closing column make 3 entries a row, and likewise 3 rows,
    // hence 9 entries.
    EXPECT_EQ(3u, g.tilesPerRow);
    EXPECT_EQ(9u, g.tileCount);
    // One allocation: 4 full tiles, then ceil(2 / 32) + ceil(3 / 32) = 2 padding tiles.
    float* block = g.tiles[0];
    float* padding = block + 4 * 1024;
    EXPECT_EQ(padding, g.tiles[2]);              // extra column, tile row 0
    // An extra-column tile uses only its first cell in each row, so up to 32 of them share one
    // block, each starting one cell further. Extra-row tiles use only their first row and are
    // spaced 32 cells apart instead, which puts entry 2 at 64.
    EXPECT_EQ(padding + 1, g.tiles[5]);          // extra column, tile row 1
    EXPECT_EQ(padding + 1024, g.tiles[6]);       // extra row, entry 0
    EXPECT_EQ(padding + 1024 + 64, g.tiles[8]);  // extra row, entry 2 (holds the corner)
    EXPECT_EQ(padding + 17 * 32 + 0, TrnGridSampleAt(&g, 64, 17));
    EXPECT_EQ(padding + 1024 + 17, TrnGridSampleAt(&g, 17, 64));
    // Every sample kept its own value: the shared tiles do not overlap where they are used.
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x)
            ASSERT_EQ(float(1000 * y + x), *TrnGridSampleAt(&g, x, y)) << x << "," << y;
}

TEST_F(GridFixture, PaddingIsZeroedAndBigGridsUseMorePaddingTiles) {
    TrnHeightGrid g{};
    // The grid is local to this test, which has to free it itself; the fixture's terrain stays
    // empty.
    TrnHeightGridCreate(&g, 32 * 40, 32);  // 41 entries in the extra row: 2 padding tiles for it
    EXPECT_EQ(0.0f, *TrnGridSampleAt(&g.tiles, 32 * 40, 0));
    EXPECT_EQ(0.0f, *TrnGridSampleAt(&g.tiles, 32 * 40, 32));
    // The corner is entry 81 of the table. Before it come 40 real tiles, one tile for the extra
    // column and one full tile of 32 extra-row entries; entry 40 is the ninth in the next, at 8 *
    // 32.
    EXPECT_EQ(g.tiles.tiles[0] + 40 * 1024 + 1024 + 1024 + 8 * 32, g.tiles.tiles[41 + 40]);
    for (u32 c = 0; c < 40; ++c) EXPECT_EQ(0.0f, g.ranges[c].minZ);
    TrnHeightGridFree(&g);
}

TEST_F(GridFixture, RunsStopAtTileEdgesAndEmptyRectsWalkNothing) {
    Make(64, 64);
    TileGridIter it;
    // The upper bounds are exclusive: columns 30 to 39, rows 5 and 6. The tile edge at 32 splits a
    // row into runs of 2 and 8.
    TileGridIterBegin(&it, &terrain.map.heights.tiles, {30, 5, 40, 7});
    EXPECT_EQ(30u, it.x);
    EXPECT_EQ(2u, it.run);
    EXPECT_EQ(1000 * 5 + 30, it.cells[0]);
    TileGridIterNext(&it);
    EXPECT_EQ(32u, it.x);
    EXPECT_EQ(8u, it.run);
    TileGridIterNext(&it);
    EXPECT_EQ(30u, it.x);
    EXPECT_EQ(6u, it.y);

    TileGridIterBegin(&it, &terrain.map.heights.tiles, {10, 3, 10, 9});
    EXPECT_EQ(0u, it.run);
    // A first tile outside the table: the end state (0, 0).
    TileGridIterBegin(&it, &terrain.map.heights.tiles, {0, 200, 5, 201});
    // Row 200 would fall in tile row 6, but the table has only three.
    EXPECT_EQ(0u, it.x);
    EXPECT_EQ(0u, it.y);

    TiledGridIter b;
    TrnGroundIterBegin(&b, &terrain, {30, 0, 34, 1});
    // Written after the iterator was set up: it points into the grid rather than holding a copy.
    for (u32 i = 0; i < 4; ++i) *TrnGridSampleAt(&terrain.map.ground, 30 + i, 0) = u8(i + 1);
    u8* cur = b.cells;
    std::vector<u8> seen;
    // The pointer is only good within a tile, so the step from column 31 to 32 has to go through
    // the iterator. The last advance leaves the rect, and its result is not read.
    for (u32 i = 0; i < 4; ++i, cur = ByteTileGridIterAdvance(&b, cur)) seen.push_back(*cur);
    EXPECT_EQ((std::vector<u8>{1, 2, 3, 4}), seen);
}

TEST_F(GridFixture, NeighboursCrossTileEdgesThroughTheTable) {
    Make(64, 64);
    // (31, 31) crosses a tile edge to the right and down, (32, 32) to the left and up. (63, 63)
    // steps into the closing column and row, and (64, 31) starts in the closing column.
    struct Case {
        u32 x, y;
    } cases[] = {{31, 31}, {32, 32}, {0, 31}, {63, 63}, {64, 31}, {17, 63}, {5, 5}};
    for (const Case& c : cases) {
        TileGridIter it;
        TileGridIterBegin(&it, &terrain.map.heights.tiles, {c.x, c.y, c.x + 1, c.y + 1});
        const float* cur = it.cells;
        ASSERT_EQ(float(1000 * c.y + c.x), *cur);
        // Column 64 is the last, so it has no right neighbour. No case lies in row 64, which is
        // why the downward check needs no guard.
        if (c.x < 64) {
            EXPECT_EQ(float(1000 * c.y + c.x + 1), TileGridIterRight(&it, cur)) << c.x << "," << c.y;
        }
        EXPECT_EQ(float(1000 * (c.y + 1) + c.x), TileGridIterDown(&it, cur)) << c.x << "," << c.y;
        if (c.x) {
            EXPECT_EQ(float(1000 * c.y + c.x - 1), TileGridIterLeft(&it, cur)) << c.x << "," << c.y;
        }
        if (c.y) {
            EXPECT_EQ(float(1000 * (c.y - 1) + c.x), TileGridIterUp(&it, cur)) << c.x << "," << c.y;
        }
    }
}

TEST_F(GridFixture, HeightRangesCoverTheClosingRowAndColumn) {
    Make(64, 64);
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x) *TrnGridSampleAt(&terrain.map.heights.tiles, x, y) = 0;
    *TrnGridSampleAt(&terrain.map.heights.tiles, 32, 10) = 500;  // on the edge of chunks (0,0) and (1,0)
    *TrnGridSampleAt(&terrain.map.heights.tiles, 64, 64) = -7;   // the corner sample
    // Each chunk covers 33 x 33 samples, so the height at column 32 counts for both chunk 0 and
    // chunk 1. Its row, 10, keeps it out of chunk 2, and the corner sample belongs to chunk 3
    // alone.
    TrnZRangeComputeAll(&terrain.map.heights);
    const TrnZRange* r = terrain.map.heights.ranges;
    EXPECT_EQ(500.0f, r[0].maxZ);
    EXPECT_EQ(500.0f, r[1].maxZ);
    EXPECT_EQ(0.0f, r[2].maxZ);
    EXPECT_EQ(-7.0f, r[3].minZ);
    EXPECT_EQ(0.0f, r[1].minZ);

    // Chunk rows count from the rect's maxY downward: row 1 of 2 spans y from 200 to 200 + 3072,
    // while column 1 spans x from 100 + 3072 to 100 + 6144.
    const TrnBounds box = TrnChunkGetBox(&terrain.map.heights, {100, 200, 100 + 6144, 200 + 6144}, 1, 1);
    EXPECT_EQ(100 + 3072.0f, box.minX);
    EXPECT_EQ(100 + 6144.0f, box.maxX);
    EXPECT_EQ(200 + 3072.0f, box.maxY);
    EXPECT_EQ(200.0f, box.minY);
    EXPECT_EQ(-7.0f, box.minZ);
    EXPECT_EQ(0.0f, box.maxZ);
}

TEST_F(GridFixture, RecordsOfASmallTerrain) {
    Make(64, 64);
    EXPECT_EQ(2u, terrain.chunksX);
    EXPECT_EQ(2u, terrain.chunksY);
    EXPECT_EQ(0u, terrain.borderDebug);
    // The two-bit grid: 64 * 64 / 4 bytes in 32-row blocks placed row-major.
    std::vector<u8> in(1024);
    for (u32 i = 0; i < in.size(); ++i) in[i] = u8(i * 7 + 1);
    const u8* cursor = in.data();
    // One byte short of the 1024 needed: the read is refused and the cursor stays, so the next
    // call can start from the same place.
    EXPECT_EQ(0u, TrnTwoBitGridRead(&terrain.map.twoBit, &cursor, in.data() + 1023));
    EXPECT_EQ(in.data(), cursor);
    ASSERT_EQ(1u, TrnTwoBitGridRead(&terrain.map.twoBit, &cursor, in.data() + in.size()));
    EXPECT_EQ(in.data() + 1024, cursor);
    for (u32 block = 0; block < 4; ++block)
        for (u32 r = 0; r < 32; ++r)
            for (u32 b = 0; b < 8; ++b) {
                // For example block 3, row 2, byte 5 is input byte 768 + 16 + 5 = 789. It lands in
                // row 34, column 13, which is byte 34 * 16 + 13 = 557.
                const u32 row = (block / 2) * 32 + r, col = (block % 2) * 8 + b;
                ASSERT_EQ(in[block * 256 + r * 8 + b], terrain.map.twoBit.bytes[row * 16 + col]) << block;
            }

    u32 size[2];
    Array<float> heights;
    TrnCopyHeights(&terrain, size, &heights);
    EXPECT_EQ(64u, size[0]);
    // The copy is row-major and leaves out the closing row and column.
    ASSERT_EQ(64u * 64, heights.Count());
    EXPECT_EQ(1000.0f * 40 + 33, heights[40 * 64 + 33]);
}

TEST_F(GridFixture, GroundTypesAreBoundedByTheByteList) {
    Make(32, 32);
    const u32 types[] = {5, 6, 7};
    const u8 bytes[] = {1, 2, 3};
    TrnMapSetGroundTypes(&terrain.map, 3, types);
    TrnMapSetGroundBytes(&terrain.map, 3, bytes);
    *TrnGridSampleAt(&terrain.map.ground, 4, 4) = 2;
    EXPECT_EQ(7u, TrnGetGroundType(&terrain, 4, 4));
    u32 count = 0;
    EXPECT_EQ(5u, TrnGetGroundTypes(&terrain, &count)[0]);
    EXPECT_EQ(3u, count);
    // The type list still has three entries, but ground index 2 is now beyond the byte list, and
    // that is the bound that counts.
    TrnMapSetGroundBytes(&terrain.map, 2, bytes);
    EXPECT_DEATH(TrnGetGroundType(&terrain, 4, 4), "");
    // A type list shorter than the byte list never hands out a count beyond itself.
    TrnMapSetGroundBytes(&terrain.map, 3, bytes);
    TrnMapSetGroundTypes(&terrain.map, 1, types);
    TrnGetGroundTypes(&terrain, &count);
    EXPECT_EQ(1u, count);
}

TEST_F(GridFixture, BadRectsAreMisuse) {
    Make(32, 32);
    TileGridIter it;
    TiledGridIter b;
    // 32 samples and the closing one make 33 the largest allowed bound. The death test runs the
    // call in a child process, so the iterator here is untouched.
    EXPECT_DEATH(TrnHeightIterBegin(&it, &terrain, {0, 0, 34, 1}), "");
    EXPECT_DEATH(TrnHeightIterBegin(&it, &terrain, {3, 0, 2, 1}), "");
    EXPECT_DEATH(TrnHeightIterBegin(&it, nullptr, {0, 0, 1, 1}), "");
    EXPECT_DEATH(TrnGroundIterBegin(&b, &terrain, {0, 0, 1, 34}), "");
    TrnHeightIterBegin(&it, &terrain, {0, 0, 33, 33});
    EXPECT_EQ(32u, it.run);
    EXPECT_TRUE(TrnRectContains({1, 1, 3, 3}, 2, 1));
    EXPECT_FALSE(TrnRectContains({1, 1, 3, 3}, 3, 1));
    // Equal bounds give an empty but valid rect; only a lower bound above its upper one is
    // invalid.
    EXPECT_TRUE(TrnRectIsValid({2, 2, 2, 2}));
    EXPECT_FALSE(TrnRectIsValid({2, 2, 1, 2}));
}

// ---- Shadow store

TEST_F(GridFixture, ShadowStoreResetSharesOneCodedZeroImage) {
    Make(64, 32);
    TrnShadowStore& s = terrain.map.shadows;
    TrnShadowStoreReset(&s);
    EXPECT_EQ(544u, s.coded.Count());
    // Filled with a nonzero byte, so the zeros found later must come from the decoder.
    std::vector<u8> out(TRN_SHADOW_IMAGE_BYTES, 0x11);
    for (u32 cx = 0; cx < 2; ++cx) {
        EXPECT_EQ(544u, s.records[cx].size);
        EXPECT_EQ(0u, s.records[cx].offset);
        ASSERT_EQ(1u, TrnShadowDecode(&s, cx, 0, out.data()));
        EXPECT_EQ(std::vector<u8>(TRN_SHADOW_IMAGE_BYTES, 0), out);
    }
}

TEST_F(GridFixture, ShadowRecordsRoundTripAndShortBodiesAreRefused) {
    Make(64, 32);
    TrnShadowStore& s = terrain.map.shadows;
    // Two records: a coded image with one shadowed row, then the zero image.
    std::vector<u8> image(TRN_SHADOW_IMAGE_BYTES, 0);
    std::memset(&image[5 * TRN_SHADOW_STRIDE], 0xFF, 3);
    std::vector<u8> coded(4096);
    u32 size = 0;
    TrnShadowEncodeImage(image.data(), TRN_SHADOW_WIDTH, TRN_SHADOW_STRIDE, TRN_SHADOW_ROWS, 4096,
                         coded.data(), &size);
    std::vector<u8> body;
    for (u32 c = 0; c < 2; ++c) {
        // The second record has size 0: no coded bytes, only its block. Each record is a
        // little-endian 32-bit size, the coded bytes, then the block.
        const u32 n = c ? 0 : size;
        body.push_back(u8(n));
        body.push_back(u8(n >> 8));
        // The encoder was limited to 4096 bytes, so the upper two size bytes are zero.
        body.push_back(0);
        body.push_back(0);
        body.insert(body.end(), coded.begin(), coded.begin() + n);
        for (u32 i = 0; i < TRN_SHADOW_BLOCK_BYTES; ++i) body.push_back(u8(c * 100 + i));
    }
    const u8* cursor = body.data();
    ASSERT_EQ(1u, TrnShadowStoreRead(&s, &cursor, body.data() + body.size()));
    EXPECT_EQ(body.data() + body.size(), cursor);
    EXPECT_EQ(100 + 3, s.records[1].block[3]);
    std::vector<u8> out(TRN_SHADOW_IMAGE_BYTES);
    ASSERT_EQ(1u, TrnShadowDecode(&s, 0, 0, out.data()));
    EXPECT_EQ(image, out);
    EXPECT_EQ(0u, TrnShadowDecode(&s, 1, 0, out.data()));  // an empty record is no image
    Array<u8> written;
    TrnShadowStoreWrite(&s, &written);
    // Writing the store back gives the same bytes, the empty record included.
    EXPECT_EQ(body, std::vector<u8>(written.begin(), written.end()));

    // Cut anywhere inside the last block, or a size running past the body: refused, cursor kept.
    for (size_t cut : {body.size() - 1, body.size() - 128, size_t(3), size_t(4 + size)}) {
        // A new store for each cut, so the empty coded array checked below shows that a refused
        // read leaves nothing behind.
        TrnShadowStore fresh{};
        TrnShadowStoreCreate(&fresh, 2, 1);
        const u8* c = body.data();
        EXPECT_EQ(0u, TrnShadowStoreRead(&fresh, &c, body.data() + cut)) << cut;
        EXPECT_EQ(body.data(), c);
        EXPECT_EQ(0u, fresh.coded.Count());
        TrnShadowStoreFree(&fresh);
    }
    std::vector<u8> huge = body;
    // The size's top byte. As a signed number it would be negative, and added to a position it
    // could wrap, so it has to be held against the bytes that remain.
    huge[3] = 0x80;  // a size of 2 GiB
    TrnShadowStore fresh{};
    TrnShadowStoreCreate(&fresh, 2, 1);
    cursor = huge.data();
    EXPECT_EQ(0u, TrnShadowStoreRead(&fresh, &cursor, huge.data() + huge.size()));
    TrnShadowStoreFree(&fresh);
}
