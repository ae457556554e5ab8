// The grid partition: square cells over a world rectangle into which objects are linked by the cells
// their bounding square covers; a query returns the occupied cells of a cell range. Moves are
// incremental: only the cells an object enters or leaves change. Cell rows count from the top.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Types.h"

struct PartitionTag;

struct PartitionRect {
    float minX, minY, maxX, maxY;
};
// Cell ranges, ends exclusive.
struct PartitionCellRect {
    u32 x0, y0, x1, y1;
};

struct PartitionCell {
    PartitionTag* tags;  // the cell's list
    float minX, minY, maxX, maxY;
    u32 visibility;
};

// Embedded in every object a partition holds, at the partition's nodeOffset.
struct PartitionNode {
    PartitionTag* tags;  // the object's list
    u8 x0, y0, x1, y1;   // the cells it is linked into; all 0 when in none
    u32 word0, word1;    // the owner's; removal sets them to 0xFFFFFFFF
};

// One per object and covered cell.
struct PartitionTag {
    void* object;
    u8 column, row;
    PartitionTag* objectNext;
    PartitionTag* objectPrev;
    PartitionTag* cellNext;
    PartitionTag* cellPrev;
};

inline constexpr u32 PARTITION_MAX_CELLS = 255;  // per side: cell coordinates are bytes
inline constexpr float PARTITION_CELL_UNITS = 96.0f;

struct Partition {
    u32 initialized = 0;
    u32 columns = 0, rows = 0;
    float invCellSize = 0;
    u32 windowX0 = 0, windowY0 = 0, windowX1 = 0, windowY1 = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    Array<PartitionCell> cells{16};
    BlockPool tagPool{nullptr, nullptr, 64};
    u32 nodeOffset = 0;
    Array<PartitionCell*> result{64};

    ~Partition();
};

void PartitionConstruct(Partition* partition);
// cellFactor: a power of two from 2 to 63 (cells of cellFactor x 96 units); at most 255 columns and
// rows. Either is a failed check: callers with outside values check first (PartitionCellsFor).
void PartitionInitialize(Partition* partition, const PartitionRect& worldRect, u32 cellFactor);
// Whether PartitionInitialize accepts the arguments; *outColumns and *outRows get the cell counts.
bool PartitionCellsFor(const PartitionRect& worldRect, u32 cellFactor, u32* outColumns, u32* outRows);
// Clipped to the partition; an empty or NaN rectangle gives all zeros. Positions come from map files
// and server agent positions, so infinities clip to the bounds.
PartitionCellRect PartitionRectToCells(const Partition* partition, const PartitionRect& worldRect);
// Gathers into partition->result the occupied cells of the range clipped to the query window; an
// empty clipped range leaves the result as it was.
void PartitionQueryRect(Partition* partition, const PartitionCellRect& cells);
// Moves incrementally: tags of the cells inside both the old and the new rectangle stay, unless the
// old lies wholly inside the new or the two do not meet, when the object is removed and relinked.
// An empty rectangle removes the object.
void PartitionInsertRect(Partition* partition, void* object, const PartitionRect& worldRect);
void PartitionInsertRadius(Partition* partition, void* object, const float* point, float radius);
void PartitionRemove(Partition* partition, void* object);
void PartitionRemoveAll(Partition* partition);
