// Padded tiled grids, their iterators and neighbour lookups, and the per-chunk height ranges.
#include <cstring>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

// Samples live in square tiles reached through a table of tile pointers. Creation puts the full
// tiles and the shared padding in one allocation, and the table gets one extra column and row of
// entries, so the closing sample at index count is addressed like the others. Coordinate lookups
// go through that table, while the iterators hand out contiguous runs and fall back to a lookup
// where a neighbour lies in another tile. The height grid adds a z range per chunk: the ranges are
// computed from the samples and later read to build chunk boxes, so they must be recomputed after
// heights change.
constexpr u32 TILE = TILE_GRID_TILE;
constexpr u32 TILE_ELEMENTS = TILE * TILE;
// One padding tile serves 32 tile rows (extra column) or 32 entries (extra row).
constexpr u32 PAD_SHARE = 32;

template <class T>
void IterBegin(TileGridIterOf<T>* iter, const TileGridOf<T>* grid, const TrnRect& rect) {
    ASSERT(rect.x0 <= rect.x1 && rect.y0 <= rect.y1);
    if (rect.x0 == rect.x1) {
        // An empty band walks nothing: the landed seek needs a column inside the band.
        iter->grid = grid;
        // A null cell pointer with a zero run marks the finished walk, which
        // ByteTileGridIterNextRun tests before stepping.
        iter->startCol = rect.x0;
        iter->endCol = rect.x1;
        iter->x = rect.x0;
        iter->y = rect.y0;
        iter->cells = nullptr;
        iter->run = 0;
        return;
    }
    // Init sets the column band and Seek then lands on the first cell of it, so the order matters.
    TileGridIterInit(iter, grid, rect.x0, rect.x1);
    TileGridIterSeek(iter, rect.x0, rect.y0);
}

}  // namespace

bool TrnRectContains(const TrnRect& rect, u32 x, u32 y) {
    return x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1;
}

bool TrnRectIsValid(const TrnRect& rect) {
    return rect.x1 >= rect.x0 && rect.y1 >= rect.y0;
}

template <class T>
void TrnPaddedGridCreate(TileGridOf<T>* grid, u32 countX, u32 countY) {
    // Counts must be whole tiles: the divisions below would silently drop a partial one.
    ASSERT(countX % TILE == 0 && countY % TILE == 0);
    const u32 tx = countX / TILE, ty = countY / TILE;
    const u64 full = u64(tx) * ty;
    // Both terms round up to whole tiles, the second covering tx + 1 entries for the corner. With
    // tx = 64 and ty = 40 that is 71 / 32 = 2 plus 96 / 32 = 3, so 5 padding tiles.
    const u64 pad = (ty + PAD_SHARE - 1) / PAD_SHARE + (u64(tx) + 1 + PAD_SHARE - 1) / PAD_SHARE;
    const u64 tileBytes = TILE_ELEMENTS * sizeof(T);
    ASSERT((full + pad) * tileBytes <= MEM_MAX_SIZE);
    ASSERT(u64(tx + 1) * (ty + 1) * sizeof(T*) <= MEM_MAX_SIZE);
    T* block = static_cast<T*>(MEM_ALLOC(u32((full + pad) * tileBytes), 0));
    T* padding = block + full * TILE_ELEMENTS;
    std::memset(static_cast<void*>(padding), 0, size_t(pad * tileBytes));

    // The row step of the table includes the padding entry; every lookup must multiply by this and
    // not by tx.
    grid->tilesPerRow = tx + 1;
    grid->tileCount = (tx + 1) * (ty + 1);
    grid->width = countX + 1;
    grid->height = countY + 1;
    grid->tiles = static_cast<T**>(MEM_ALLOC(grid->tileCount * u32(sizeof(T*)), 0));
    T** entry = grid->tiles;
    // Each table row ends in a padding entry shifted by r % PAD_SHARE samples. Such an entry is
    // used at in-tile column 0, so up to 32 rows each own one column of the same padding tile.
    for (u32 r = 0; r < ty; ++r) {
        for (u32 c = 0; c < tx; ++c) *entry++ = block + (u64(r) * tx + c) * TILE_ELEMENTS;
        *entry++ = padding + (r / PAD_SHARE) * TILE_ELEMENTS + r % PAD_SHARE;
    }
    // The bottom row works the other way round: its entries are shifted by whole sample rows,
    // because they are used at in-tile row 0.
    T* rowPadding = padding + u64((ty + PAD_SHARE - 1) / PAD_SHARE) * TILE_ELEMENTS;
    for (u32 c = 0; c <= tx; ++c)
        *entry++ = rowPadding + (c / PAD_SHARE) * TILE_ELEMENTS + (c % PAD_SHARE) * TILE;
}

// The block's address is stored in the table, so the block goes first and the table second.
template <class T>
void TrnPaddedGridFree(TileGridOf<T>* grid) {
    // Entry 0 is the start of the one allocation, whichever tile kind it is.
    if (grid->tiles) MemFree(grid->tiles[0]);
    MemFree(grid->tiles);
    *grid = {};
}

// The template bodies are in this source file, so a further element type needs its own
// instantiation here to link.
template void TrnPaddedGridCreate(TileGrid*, u32, u32);
template void TrnPaddedGridCreate(TiledGrid*, u32, u32);
template void TrnPaddedGridFree(TileGrid*);
template void TrnPaddedGridFree(TiledGrid*);

void TrnHeightGridCreate(TrnHeightGrid* grid, u32 countX, u32 countY) {
    TrnPaddedGridCreate(&grid->tiles, countX, countY);
    grid->chunksX = countX / TILE;
    grid->chunksY = countY / TILE;
    // Zeroed ranges give flat boxes at z = 0 until TrnZRangeCompute has run.
    grid->ranges = static_cast<TrnZRange*>(
        MEM_ALLOC(grid->chunksX * grid->chunksY * u32(sizeof(TrnZRange)), MEM_FLAG_ZERO));
}

void TrnHeightGridFree(TrnHeightGrid* grid) {
    TrnPaddedGridFree(&grid->tiles);
    MemFree(grid->ranges);
    *grid = {};
}

// Picks the tile, then the place inside it. With a tile side of 32, (70, 33) is tile tilesPerRow +
// 2, offset 32 + 6 = 38. In the padding column and row just the first in-tile column or row
// belongs to that entry, so callers stay below width and height.
template <class T>
T* TrnGridSampleAt(const TileGridOf<T>* grid, u32 x, u32 y) {
    ASSERT(x < u64(grid->tilesPerRow) * TILE);
    const u64 tile = u64(y / TILE) * grid->tilesPerRow + x / TILE;
    ASSERT(tile < grid->tileCount);
    return grid->tiles[tile] + (y % TILE) * TILE + x % TILE;
}
template float* TrnGridSampleAt(const TileGrid*, u32, u32);
template u8* TrnGridSampleAt(const TiledGrid*, u32, u32);

void TileGridIterBegin(TileGridIter* iter, const TileGrid* grid, const TrnRect& rect) {
    IterBegin(iter, grid, rect);
}

float* TileGridIterSampleAt(const TileGridIter* iter, u32 x, u32 y) {
    return TrnGridSampleAt(iter->grid, x, y);
}

// A run can stop at the band's end as well as at a tile's end; both cases go through the lookup.
float TileGridIterRight(const TileGridIter* iter, const float* cur) {
    const u32 x = iter->x + u32(cur - iter->cells);
    if (x + 1 < iter->x + iter->run) return cur[1];
    return *TileGridIterSampleAt(iter, x + 1, iter->y);
}

// Tests the tile edge and not the run's start, since a run may begin mid-tile. Column 0 must not
// be asked: x - 1 would wrap.
float TileGridIterLeft(const TileGridIter* iter, const float* cur) {
    const u32 x = iter->x + u32(cur - iter->cells);
    if (x % TILE) return cur[-1];
    return *TileGridIterSampleAt(iter, x - 1, iter->y);
}

float TileGridIterUp(const TileGridIter* iter, const float* cur) {
    // TILE is unsigned, so it is cast before the negation to give a real backward step.
    if (iter->y % TILE) return cur[-i32(TILE)];
    return *TileGridIterSampleAt(iter, iter->x + u32(cur - iter->cells), iter->y - 1);
}

float TileGridIterDown(const TileGridIter* iter, const float* cur) {
    if (iter->y % TILE != TILE - 1) return cur[TILE];
    return *TileGridIterSampleAt(iter, iter->x + u32(cur - iter->cells), iter->y + 1);
}

void ByteTileGridIterBegin(TiledGridIter* iter, const TiledGrid* grid, const TrnRect& rect) {
    IterBegin(iter, grid, rect);
}

void ByteTileGridIterNextRun(TiledGridIter* iter) {
    if (iter->run) TileGridIterNext(iter);
}

// Gives the next cell, or the first of the next run; an empty walk yields null.
u8* ByteTileGridIterAdvance(TiledGridIter* iter, u8* cur) {
    if (cur + 1 < iter->cells + iter->run) return cur + 1;
    ByteTileGridIterNextRun(iter);
    return iter->cells;
}

void TrnZRangeCompute(TrnHeightGrid* grid, const TrnRect& chunks) {
    ASSERT(TrnRectIsValid(chunks) && chunks.x1 <= grid->chunksX && chunks.y1 <= grid->chunksY);
    // One sample more than the chunk has: the edge shared with the next chunk bounds this chunk's
    // surface too.
    constexpr u32 SIDE = TRN_CHUNK_SAMPLES + 1;
    for (u32 cy = chunks.y0; cy < chunks.y1; ++cy) {
        for (u32 cx = chunks.x0; cx < chunks.x1; ++cx) {
            // Starting inverted lets the first number set both ends; a NaN height fails both
            // comparisons and is ignored.
            TrnZRange range = {std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
            TileGridIter it;
            const u32 x0 = cx * TRN_CHUNK_SAMPLES, y0 = cy * TRN_CHUNK_SAMPLES;
            TileGridIterBegin(&it, &grid->tiles, {x0, y0, x0 + SIDE, y0 + SIDE});
            for (u32 row = 0; row < SIDE; ++row) {
                // A row crosses into the next tile and so arrives in several runs. The band is
                // exactly SIDE wide, so left reaches 0 without wrapping.
                for (u32 left = SIDE; left;) {
                    for (u32 i = 0; i < it.run; ++i) {
                        const float h = it.cells[i];
                        if (h < range.minZ) range.minZ = h;
                        if (h > range.maxZ) range.maxZ = h;
                    }
                    left -= it.run;
                    TileGridIterNext(&it);
                }
            }
            grid->ranges[cy * grid->chunksX + cx] = range;
        }
    }
}

void TrnZRangeComputeAll(TrnHeightGrid* grid) {
    TrnZRangeCompute(grid, {0, 0, grid->chunksX, grid->chunksY});
}

TrnBounds TrnChunkGetBox(const TrnHeightGrid* grid, const TrnWorldRect& world, u32 cx, u32 cy) {
    ASSERT(cx < grid->chunksX && cy < grid->chunksY);
    TrnBounds box;
    box.minX = world.minX + TRN_SAMPLE_SPACING * float(TRN_CHUNK_SAMPLES * cx);
    box.maxX = box.minX + TRN_CHUNK_SIZE;
    // Row 0 lies at the world's maxY, so y falls as cy grows.
    box.maxY = world.maxY - TRN_SAMPLE_SPACING * float(TRN_CHUNK_SAMPLES * cy);
    box.minY = box.maxY - TRN_CHUNK_SIZE;
    const TrnZRange& range = grid->ranges[cy * grid->chunksX + cx];
    box.minZ = range.minZ;
    box.maxZ = range.maxZ;
    return box;
}
