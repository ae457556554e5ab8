// Grids stored as 32 x 32 tiles, row by row, and an iterator that walks a band of columns in runs
// that never cross a tile edge. One template serves the float grids (heights) and the byte grids
// (flags, shadows).
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 TILE_GRID_TILE = 32;

template <class T>
struct TileGridOf {
    T** tiles;  // tileCount tiles, tilesPerRow per row
    u32 tileCount;
    u32 tilesPerRow;
    u32 width;  // in cells
    u32 height;
};

template <class T>
struct TileGridIterOf {
    const TileGridOf<T>* grid;
    u32 startCol;  // first column of every row after the first
    u32 endCol;    // one past the last column
    u32 x;         // column and row of the run's first cell
    u32 y;
    T* cells;      // the run: `run` consecutive cells of one tile row
    u32 run;
};

using TileGrid = TileGridOf<float>;
using TileGridIter = TileGridIterOf<float>;
using TiledGrid = TileGridOf<u8>;
using TiledGridIter = TileGridIterOf<u8>;

// All cells start at 0.
template <class T>
void TileGridCreate(TileGridOf<T>* grid, u32 width, u32 height);
template <class T>
void TileGridDestroy(TileGridOf<T>* grid);
// The cell at (x, y); outside the grid is a failed check.
template <class T>
T* TileGridCell(const TileGridOf<T>* grid, u32 x, u32 y);

// 0 <= startCol < endCol <= the tiles' width in cells.
template <class T>
void TileGridIterInit(TileGridIterOf<T>* iter, const TileGridOf<T>* grid, u32 startCol, u32 endCol);
// Positions the run at (x, y), x below the end column; a tile beyond the grid starts again at (0, 0).
template <class T>
void TileGridIterSeek(TileGridIterOf<T>* iter, u32 x, u32 y);
// The next run: the next tile of the row, or the next row at the start column; past the last row
// the walk starts again at (0, 0).
template <class T>
void TileGridIterNext(TileGridIterOf<T>* iter);

// The byte grids' name for the seek.
inline void TiledGridIterSeek(TiledGridIter* iter, u32 x, u32 y) {
    TileGridIterSeek(iter, x, y);
}

extern template void TileGridCreate(TileGrid*, u32, u32);
extern template void TileGridCreate(TiledGrid*, u32, u32);
extern template void TileGridDestroy(TileGrid*);
extern template void TileGridDestroy(TiledGrid*);
extern template float* TileGridCell(const TileGrid*, u32, u32);
extern template u8* TileGridCell(const TiledGrid*, u32, u32);
extern template void TileGridIterInit(TileGridIter*, const TileGrid*, u32, u32);
extern template void TileGridIterInit(TiledGridIter*, const TiledGrid*, u32, u32);
extern template void TileGridIterSeek(TileGridIter*, u32, u32);
extern template void TileGridIterSeek(TiledGridIter*, u32, u32);
extern template void TileGridIterNext(TileGridIter*);
extern template void TileGridIterNext(TiledGridIter*);
