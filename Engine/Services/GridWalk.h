// Walks, cell by cell and in the order crossed, the cells of a grid that a 2-D ray or segment
// crosses. Rows count down from the top of the rectangle (largest y), as in the partition.
// Positions reach walks from map files and server agent positions: a non-finite point, direction
// or length gives no first cell, and every walk ends within columns + rows + 2 steps.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Services/Partition.h"

// One side of the current cell: a start point and the vector along it.
struct GridWalkEdge {
    float x, y, dx, dy;
};

enum : u32 {
    GRID_WALK_EDGE_TOP = 0,     // from (x0, y1) along (+w, 0)
    GRID_WALK_EDGE_BOTTOM = 1,  // from (x1, y0) along (-w, 0)
    GRID_WALK_EDGE_LEFT = 2,    // from (x0, y0) along (0, +h)
    GRID_WALK_EDGE_RIGHT = 3,   // from (x1, y1) along (0, -h)
};

struct GridWalk {
    u32 windowed;
    u32 windowX0, windowY0, windowX1, windowY1;  // ends exclusive
    float remaining;                             // length still to walk
    u32 columns, rows;
    float minX, minY, maxX, maxY;
    float point[2];      // the current position
    float direction[2];  // unit or zero
    u32 column, row;     // the current cell
    GridWalkEdge edges[4];
    float cellWidth, cellHeight;
};

void GridWalkConstruct(GridWalk* walk, const PartitionRect& worldRect, u32 columns, u32 rows);
// Each answers 1 when the walk has a first cell.
u32 GridWalkBegin(GridWalk* walk, const float* from, const float* to);
u32 GridWalkBeginDir(GridWalk* walk, const float* from, const float* unitDirection, float length);
// An unbounded walk restricted to the cells that cover worldRect clipped to the grid.
u32 GridWalkBeginWindow(GridWalk* walk, const float* from, const float* unitDirection, const PartitionRect& worldRect);
// Enters the first cell: from outside through the nearest edge within the remaining length.
u32 GridWalkStart(GridWalk* walk);
// 1 when the walk moved into a next cell inside the grid (and the window), 0 when it ends.
u32 GridWalkStep(GridWalk* walk);
PartitionRect GridWalkGetCellRect(const GridWalk* walk);
