// Tiled grids.
#include "Base/rtl/TileGrid.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

// Both sizes round up to whole tiles, so edge tiles hold cells past width and height: a 33 by 10
// grid gets two tiles in one row.
template <class T>
void TileGridCreate(TileGridOf<T>* grid, u32 width, u32 height) {
    ASSERT(width && height);
    const u64 perRow = (u64(width) + TILE_GRID_TILE - 1) / TILE_GRID_TILE;
    const u64 rows = (u64(height) + TILE_GRID_TILE - 1) / TILE_GRID_TILE;
    // Worked out in 64 bits, so an oversized product is caught here before tileCount and the
    // allocation size narrow to 32.
    ASSERT(perRow * rows * sizeof(T*) <= MEM_MAX_SIZE);
    grid->width = width;
    grid->height = height;
    grid->tilesPerRow = u32(perRow);
    grid->tileCount = u32(perRow * rows);
    grid->tiles = static_cast<T**>(MEM_ALLOC(u32(grid->tileCount * sizeof(T*)), 0));
    for (u32 i = 0; i < grid->tileCount; ++i)
        grid->tiles[i] = static_cast<T*>(MEM_ALLOC(TILE_GRID_TILE * TILE_GRID_TILE * sizeof(T), MEM_FLAG_ZERO));
}

// Clearing the struct at the end makes a second destroy do nothing.
template <class T>
void TileGridDestroy(TileGridOf<T>* grid) {
    for (u32 i = grid->tileCount; i-- > 0;)
        MemFree(grid->tiles[i]);
    if (grid->tiles)
        MemFree(grid->tiles);
    *grid = {};
}

template <class T>
T* TileGridCell(const TileGridOf<T>* grid, u32 x, u32 y) {
    ASSERT(x < grid->width && y < grid->height);
    // With 2 tiles per row, (40, 33) lies in tile 1 * 2 + 1 = 3, at cell 1 * 32 + 8 = 40.
    T* tile = grid->tiles[(y / TILE_GRID_TILE) * grid->tilesPerRow + x / TILE_GRID_TILE];
    return tile + (y % TILE_GRID_TILE) * TILE_GRID_TILE + x % TILE_GRID_TILE;
}

template <class T>
void TileGridIterInit(TileGridIterOf<T>* iter, const TileGridOf<T>* grid, u32 startCol, u32 endCol) {
    ASSERT(startCol < endCol);
    // The limit is the tiled width, so a band may take in padding columns past grid->width.
    ASSERT(u64(endCol) <= u64(grid->tilesPerRow) * TILE_GRID_TILE);
    iter->grid = grid;
    iter->startCol = startCol;
    iter->endCol = endCol;
    TileGridIterSeek(iter, startCol, 0);
}

template <class T>
void TileGridIterSeek(TileGridIterOf<T>* iter, u32 x, u32 y) {
    const TileGridOf<T>* grid = iter->grid;
    ASSERT(x < iter->endCol);
    u64 tile = u64(y / TILE_GRID_TILE) * grid->tilesPerRow + x / TILE_GRID_TILE;
    // x stays within one row of tiles, so only y can lead here. The test goes by tiles, not
    // height: a grid 40 high is walked to row 63 and wraps at row 64.
    if (tile >= grid->tileCount) {
        x = 0;
        y = 0;
        tile = 0;
    }
    ASSERT(tile < grid->tileCount);
    // With x 40 and endCol 70 the run is 24 cells, up to the tile edge; the next starts at 64 and
    // has 6.
    const u32 inTile = TILE_GRID_TILE - (x & (TILE_GRID_TILE - 1));
    const u32 toEnd = iter->endCol - x;
    iter->x = x;
    iter->y = y;
    iter->run = toEnd < inTile ? toEnd : inTile;
    iter->cells = grid->tiles[tile] + (y & (TILE_GRID_TILE - 1)) * TILE_GRID_TILE + (x & (TILE_GRID_TILE - 1));
}

template <class T>
void TileGridIterNext(TileGridIterOf<T>* iter) {
    const u32 x = iter->x + iter->run;
    if (x < iter->endCol)
        TileGridIterSeek(iter, x, iter->y);
    else
        TileGridIterSeek(iter, iter->startCol, iter->y + 1);
}

// The bodies are visible only here, so another cell type needs its own lines in this list.
template void TileGridCreate(TileGrid*, u32, u32);
template void TileGridCreate(TiledGrid*, u32, u32);
template void TileGridDestroy(TileGrid*);
template void TileGridDestroy(TiledGrid*);
template float* TileGridCell(const TileGrid*, u32, u32);
template u8* TileGridCell(const TiledGrid*, u32, u32);
template void TileGridIterInit(TileGridIter*, const TileGrid*, u32, u32);
template void TileGridIterInit(TiledGridIter*, const TiledGrid*, u32, u32);
template void TileGridIterSeek(TileGridIter*, u32, u32);
template void TileGridIterSeek(TiledGridIter*, u32, u32);
template void TileGridIterNext(TileGridIter*);
template void TileGridIterNext(TiledGridIter*);
