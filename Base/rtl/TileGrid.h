// Float grids stored as 32 x 32 tiles, row by row, and an iterator that walks a band of columns in
// runs that never cross a tile edge.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 TILE_GRID_TILE = 32;

struct TileGrid {
    float** tiles;     // tileCount tiles, tilesPerRow per row
    u32 tileCount;
    u32 tilesPerRow;
    u32 width;         // in cells
    u32 height;
};

// All cells start at 0.
void TileGridCreate(TileGrid* grid, u32 width, u32 height);
void TileGridDestroy(TileGrid* grid);
// The cell at (x, y); outside the grid is a failed check.
float* TileGridCell(const TileGrid* grid, u32 x, u32 y);

struct TileGridIter {
    const TileGrid* grid;
    u32 startCol;  // first column of every row after the first
    u32 endCol;    // one past the last column
    u32 x;         // column and row of the run's first cell
    u32 y;
    float* cells;  // the run: `run` consecutive cells of one tile row
    u32 run;
};

// 0 <= startCol < endCol <= the tiles' width in cells.
void TileGridIterInit(TileGridIter* iter, const TileGrid* grid, u32 startCol, u32 endCol);
// Positions the run at (x, y), x below the end column; a tile beyond the grid starts again at (0, 0).
void TileGridIterSeek(TileGridIter* iter, u32 x, u32 y);
// The next run: the next tile of the row, or the next row at the start column; past the last row
// the walk starts again at (0, 0).
void TileGridIterNext(TileGridIter* iter);
