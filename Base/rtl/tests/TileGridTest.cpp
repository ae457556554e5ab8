#include <gtest/gtest.h>
#include <vector>
#include "Base/rtl/TileGrid.h"

namespace {

struct Span {
    u32 x, y, run;
};

std::vector<Span> Walk(TileGridIter* it, int count) {
    std::vector<Span> runs;
    for (int i = 0; i < count; ++i) {
        runs.push_back({it->x, it->y, it->run});
        TileGridIterNext(it);
    }
    return runs;
}

}  // namespace

TEST(TileGrid, RunsNeverCrossATileEdge) {
    TileGrid g;
    TileGridCreate(&g, 100, 40);  // 4 x 2 tiles
    EXPECT_EQ(4u, g.tilesPerRow);
    EXPECT_EQ(8u, g.tileCount);
    for (u32 y = 0; y < 40; ++y)
        for (u32 x = 0; x < 100; ++x)
            *TileGridCell(&g, x, y) = float(y * 1000 + x);

    TileGridIter it;
    TileGridIterInit(&it, &g, 20, 70);
    TileGridIterSeek(&it, 30, 63);
    // Row 63 lies past the 40 rows but inside the second tile row. Row 63: 30..31, 32..63, 64..69; then row 64 lies beyond the tiles: back at (0, 0).
    const std::vector<Span> want = {{30, 63, 2}, {32, 63, 32}, {64, 63, 6}, {0, 0, 32}, {32, 0, 32}, {64, 0, 6},
                                   {20, 1, 12}};
    auto got = Walk(&it, int(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].x, got[i].x) << i;
        EXPECT_EQ(want[i].y, got[i].y) << i;
        EXPECT_EQ(want[i].run, got[i].run) << i;
    }

    // The run's cells are the grid's cells.
    TileGridIterSeek(&it, 40, 7);
    ASSERT_EQ(24u, it.run);
    for (u32 i = 0; i < it.run; ++i)
        EXPECT_EQ(float(7 * 1000 + 40 + i), it.cells[i]);
    TileGridIterNext(&it);
    EXPECT_EQ(64u, it.x);
    EXPECT_EQ(float(7 * 1000 + 64), it.cells[0]);

    // A seek beyond the tiles starts again at (0, 0).
    TileGridIterSeek(&it, 20, 64);
    EXPECT_EQ(0u, it.x);
    EXPECT_EQ(0u, it.y);
    EXPECT_EQ(32u, it.run);
    TileGridDestroy(&g);
}

TEST(TileGridDeath, Misuse) {
    EXPECT_EXIT(
        {
            TileGrid g;
            TileGridCreate(&g, 32, 32);
            TileGridCell(&g, 32, 0);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            TileGrid g;
            TileGridCreate(&g, 32, 32);
            TileGridIter it;
            TileGridIterInit(&it, &g, 0, 33);  // wider than the tiles
        },
        testing::ExitedWithCode(1), "");
}

// The byte grids share the float grids' code; their seek is TiledGridIterSeek.
TEST(TileGrid, ByteGridSeek) {
    TiledGrid g;
    TileGridCreate(&g, 64, 64);  // 2 x 2 tiles
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) *TileGridCell(&g, x, y) = u8(x ^ y);
    TiledGridIter it;
    TileGridIterInit(&it, &g, 0, 64);
    TiledGridIterSeek(&it, 40, 10);
    EXPECT_EQ(it.cells, g.tiles[1] + 10 * 32 + 8);
    EXPECT_EQ(it.run, 24u);  // to column 63, the tile row's end
    EXPECT_EQ(it.cells[0], u8(40 ^ 10));
    // The iterator's right end comes first.
    TiledGridIter narrow;
    TileGridIterInit(&narrow, &g, 0, 50);
    TiledGridIterSeek(&narrow, 40, 10);
    EXPECT_EQ(narrow.run, 10u);
    // A tile index beyond the table lands on (0, 0).
    TiledGridIterSeek(&it, 40, 64);
    EXPECT_EQ(it.x, 0u);
    EXPECT_EQ(it.y, 0u);
    EXPECT_EQ(it.cells, g.tiles[0]);
    TileGridDestroy(&g);
}
