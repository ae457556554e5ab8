// Tiled float grids.
#include "Base/rtl/TileGrid.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

void TileGridCreate(TileGrid* grid, u32 width, u32 height) {
    ASSERT(width && height);
    const u64 perRow = (u64(width) + TILE_GRID_TILE - 1) / TILE_GRID_TILE;
    const u64 rows = (u64(height) + TILE_GRID_TILE - 1) / TILE_GRID_TILE;
    ASSERT(perRow * rows * sizeof(float*) <= MEM_MAX_SIZE);
    grid->width = width;
    grid->height = height;
    grid->tilesPerRow = u32(perRow);
    grid->tileCount = u32(perRow * rows);
    grid->tiles = static_cast<float**>(MEM_ALLOC(u32(grid->tileCount * sizeof(float*)), 0));
    for (u32 i = 0; i < grid->tileCount; ++i)
        grid->tiles[i] = static_cast<float*>(
            MEM_ALLOC(TILE_GRID_TILE * TILE_GRID_TILE * sizeof(float), MEM_FLAG_ZERO));
}

void TileGridDestroy(TileGrid* grid) {
    for (u32 i = grid->tileCount; i-- > 0;)
        MemFree(grid->tiles[i]);
    if (grid->tiles)
        MemFree(grid->tiles);
    *grid = {};
}

float* TileGridCell(const TileGrid* grid, u32 x, u32 y) {
    ASSERT(x < grid->width && y < grid->height);
    float* tile = grid->tiles[(y / TILE_GRID_TILE) * grid->tilesPerRow + x / TILE_GRID_TILE];
    return tile + (y % TILE_GRID_TILE) * TILE_GRID_TILE + x % TILE_GRID_TILE;
}

void TileGridIterInit(TileGridIter* iter, const TileGrid* grid, u32 startCol, u32 endCol) {
    ASSERT(startCol < endCol);
    ASSERT(u64(endCol) <= u64(grid->tilesPerRow) * TILE_GRID_TILE);
    iter->grid = grid;
    iter->startCol = startCol;
    iter->endCol = endCol;
    TileGridIterSeek(iter, startCol, 0);
}

void TileGridIterSeek(TileGridIter* iter, u32 x, u32 y) {
    const TileGrid* grid = iter->grid;
    ASSERT(x < iter->endCol);
    u64 tile = u64(y / TILE_GRID_TILE) * grid->tilesPerRow + x / TILE_GRID_TILE;
    if (tile >= grid->tileCount) {
        x = 0;
        y = 0;
        tile = 0;
    }
    const u32 inTile = TILE_GRID_TILE - (x & (TILE_GRID_TILE - 1));
    const u32 toEnd = iter->endCol - x;
    iter->x = x;
    iter->y = y;
    iter->run = toEnd < inTile ? toEnd : inTile;
    iter->cells = grid->tiles[tile] + (y & (TILE_GRID_TILE - 1)) * TILE_GRID_TILE + (x & (TILE_GRID_TILE - 1));
}

void TileGridIterNext(TileGridIter* iter) {
    const u32 x = iter->x + iter->run;
    if (x < iter->endCol)
        TileGridIterSeek(iter, x, iter->y);
    else
        TileGridIterSeek(iter, iter->startCol, iter->y + 1);
}
