// The grid partition.
#include "Engine/Services/Partition.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"

namespace {

// The node lives inside the caller's object, nodeOffset bytes from its start; objects are
// otherwise opaque here.
PartitionNode* NodeOf(const Partition* p, void* object) {
    return reinterpret_cast<PartitionNode*>(static_cast<u8*>(object) + p->nodeOffset);
}

// The all-zero rectangle counts as empty, so the next insert treats the object as new.
void ResetNode(PartitionNode* node) {
    node->tags = nullptr;
    node->x0 = node->y0 = node->x1 = node->y1 = 0;
    node->word0 = node->word1 = 0xFFFFFFFF;
}

// A tag hangs in two doubly linked lists, that of its cell and that of its object. A null cellPrev
// marks the cell's first tag, so the cell's head must move instead.
void UnlinkFromCell(Partition* p, PartitionTag* tag) {
    PartitionCell& cell = p->cells[u32(tag->row) * p->columns + tag->column];
    if (tag->cellPrev)
        tag->cellPrev->cellNext = tag->cellNext;
    else
        cell.tags = tag->cellNext;
    if (tag->cellNext) tag->cellNext->cellPrev = tag->cellPrev;
}

void UnlinkFromObject(PartitionNode* node, PartitionTag* tag) {
    if (tag->objectPrev)
        tag->objectPrev->objectNext = tag->objectNext;
    else
        node->tags = tag->objectNext;
    if (tag->objectNext) tag->objectNext->objectPrev = tag->objectPrev;
}

// Makes one tag for one object in one cell and puts it at the head of both lists. Column and row
// are kept in bytes, so grid indexes must stay below 256.
void Link(Partition* p, void* object, PartitionNode* node, u32 column, u32 row) {
    auto* tag = static_cast<PartitionTag*>(PoolAlloc(&p->tagPool, sizeof(PartitionTag), __FILE_NAME__));
    tag->object = object;
    tag->column = u8(column);
    tag->row = u8(row);
    tag->objectPrev = nullptr;
    tag->objectNext = node->tags;
    if (node->tags) node->tags->objectPrev = tag;
    node->tags = tag;
    PartitionCell& cell = p->cells[row * p->columns + column];
    tag->cellPrev = nullptr;
    tag->cellNext = cell.tags;
    if (cell.tags) cell.tags->cellPrev = tag;
    cell.tags = tag;
}

bool Empty(const PartitionCellRect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

bool Inside(const PartitionCellRect& r, u32 column, u32 row) {
    return column >= r.x0 && column < r.x1 && row >= r.y0 && row < r.y1;
}

void LinkRange(Partition* p, void* object, PartitionNode* node, const PartitionCellRect& r) {
    for (u32 j = r.y0; j < r.y1; ++j)
        for (u32 i = r.x0; i < r.x1; ++i) Link(p, object, node, i, j);
}

}  // namespace

Partition::~Partition() {
    PoolDestroy(&tagPool);
}

void PartitionConstruct(Partition* partition) {
    partition->initialized = 0;
    partition->columns = partition->rows = 0;
    partition->cells.Clear();
    partition->result.Clear();
}

bool PartitionCellsFor(const PartitionRect& r, u32 cellFactor, u32* outColumns, u32* outRows) {
    // Leaves the powers of two from 2 to 32. The outputs are written only on success.
    if (cellFactor < 2 || cellFactor > 63 || (cellFactor & (cellFactor - 1))) return false;
    const float inv = 1.0f / (float(cellFactor) * PARTITION_CELL_UNITS);
    const float width = (r.maxX - r.minX) * inv;
    const float height = (r.maxY - r.minY) * inv;
    // Checked before rounding, which refuses far larger values as misuse; also refuses NaN and
    // negative extents.
    const float limit = float(PARTITION_MAX_CELLS) + 0.5f;
    if (!(width >= 0 && width <= limit && height >= 0 && height <= limit)) return false;
    const i32 columns = MathRound(width);
    const i32 rows = MathRound(height);
    // The limit above lets through half a cell more, which may round up past the maximum.
    if (columns > i32(PARTITION_MAX_CELLS) || rows > i32(PARTITION_MAX_CELLS)) return false;
    *outColumns = u32(columns);
    *outRows = u32(rows);
    return true;
}

void PartitionInitialize(Partition* p, const PartitionRect& r, u32 cellFactor) {
    u32 columns = 0, rows = 0;
    ASSERT(PartitionCellsFor(r, cellFactor, &columns, &rows));
    // Must run while the old cells are in place: it finds the tags through them, gives them back
    // to the pool and resets the objects' nodes.
    if (p->initialized) PartitionRemoveAll(p);
    p->initialized = 1;
    p->minX = r.minX;
    p->minY = r.minY;
    p->maxX = r.maxX;
    p->maxY = r.maxY;
    const float size = float(cellFactor) * PARTITION_CELL_UNITS;
    p->invCellSize = 1.0f / size;
    p->columns = columns;
    p->rows = rows;
    p->windowX0 = p->windowY0 = 0;
    p->windowX1 = columns;
    p->windowY1 = rows;
    p->cells.SetCount(columns * rows);
    for (u32 j = 0; j < rows; ++j)
        for (u32 i = 0; i < columns; ++i) {
            PartitionCell& c = p->cells[j * columns + i];
            c.tags = nullptr;
            c.minX = r.minX + float(i) * size;
            c.maxX = c.minX + size;
            // Rows run down from maxY: with maxY 100 and cells of 4, row 2 spans 88 to 92.
            c.maxY = r.maxY - float(j) * size;
            c.minY = c.maxY - size;
            c.visibility = 0;
        }
}

PartitionCellRect PartitionRectToCells(const Partition* p, const PartitionRect& r) {
    // fmax/fmin would put the partition's own bound in place of a NaN and link the object into a
    // strip of cells: a NaN rectangle is empty instead.
    if (std::isnan(r.minX) || std::isnan(r.minY) || std::isnan(r.maxX) || std::isnan(r.maxY)) return {0, 0, 0, 0};
    const float minX = std::fmax(r.minX, p->minX), minY = std::fmax(r.minY, p->minY);
    const float maxX = std::fmin(r.maxX, p->maxX), maxY = std::fmin(r.maxY, p->maxY);
    if (!(minX < maxX) || !(minY < maxY)) return {0, 0, 0, 0};
    const float inv = p->invCellSize;
    PartitionCellRect c;
    // Starts round down and ends round up, so a cell covered in part is included. With the left
    // bound at 0 and cells of 10, 12 to 31 gives columns 1 to 4, the end excluded.
    c.x0 = u32(std::floor((minX - p->minX) * inv));
    c.y0 = u32(std::floor((p->maxY - maxY) * inv));
    c.x1 = u32(std::ceil((maxX - p->minX) * inv));
    c.y1 = u32(std::ceil((p->maxY - minY) * inv));
    // A rectangle whose cell count rounded down keeps its indexes inside the grid.
    if (c.x1 > p->columns) c.x1 = p->columns;
    if (c.y1 > p->rows) c.y1 = p->rows;
    if (Empty(c)) return {0, 0, 0, 0};
    return c;
}

void PartitionQueryRect(Partition* p, const PartitionCellRect& cells) {
    ASSERT(p->initialized);
    const u32 x0 = cells.x0 > p->windowX0 ? cells.x0 : p->windowX0;
    const u32 y0 = cells.y0 > p->windowY0 ? cells.y0 : p->windowY0;
    const u32 x1 = cells.x1 < p->windowX1 ? cells.x1 : p->windowX1;
    const u32 y1 = cells.y1 < p->windowY1 ? cells.y1 : p->windowY1;
    if (x0 >= x1 || y0 >= y1) return;
    p->result.Clear();
    for (u32 j = y0; j < y1; ++j)
        for (u32 i = x0; i < x1; ++i) {
            PartitionCell* c = &p->cells[j * p->columns + i];
            if (c->tags) p->result.Push(c);
        }
}

// Also moves an object already inserted, by comparing its new cell rectangle with the one kept in
// its node. A rectangle that covers no cell takes the object out.
void PartitionInsertRect(Partition* p, void* object, const PartitionRect& r) {
    ASSERT(p->initialized);
    PartitionNode* node = NodeOf(p, object);
    const PartitionCellRect n = PartitionRectToCells(p, r);
    if (Empty(n)) {
        PartitionRemove(p, object);
        return;
    }
    const PartitionCellRect o = {node->x0, node->y0, node->x1, node->y1};
    // An object that stays in its cells costs this one comparison.
    if (n.x0 == o.x0 && n.y0 == o.y0 && n.x1 == o.x1 && n.y1 == o.y1) return;
    const PartitionCellRect i = {std::max(n.x0, o.x0), std::max(n.y0, o.y0), std::min(n.x1, o.x1),
                                 std::min(n.y1, o.y1)};
    // Disjoint rectangles, or a new one that covers the whole old one, are handled by dropping all
    // tags and linking afresh. A new object lands here too, as its old rectangle is empty.
    const bool oInsideN = n.x0 <= o.x0 && n.y0 <= o.y0 && o.x1 <= n.x1 && o.y1 <= n.y1;
    if (Empty(i) || oInsideN) {
        if (!Empty(o)) PartitionRemove(p, object);
        LinkRange(p, object, node, n);
    } else {
        // Tags of the cells both rectangles cover stay; only the strips change.
        for (PartitionTag* t = node->tags; t;) {
            PartitionTag* next = t->objectNext;
            if (!Inside(n, t->column, t->row)) {
                UnlinkFromCell(p, t);
                UnlinkFromObject(node, t);
                PoolFree(&p->tagPool, t);
            }
            t = next;
        }
        if (!node->tags) ResetNode(node);
        // The new cells outside the overlap split into left and right strips of full height, then
        // top and bottom strips between them, so no cell is linked twice. Moving from columns 0 to
        // 3 to columns 1 to 4, ends excluded, on the same rows fills only the right strip, column
        // 3; column 0 was unlinked above.
        LinkRange(p, object, node, {n.x0, n.y0, i.x0, n.y1});
        LinkRange(p, object, node, {i.x1, n.y0, n.x1, n.y1});
        LinkRange(p, object, node, {i.x0, n.y0, i.x1, i.y0});
        LinkRange(p, object, node, {i.x0, i.y1, i.x1, n.y1});
    }
    // Stored last, because the removal above resets the node. The next insert compares against
    // these values.
    node->x0 = u8(n.x0);
    node->y0 = u8(n.y0);
    node->x1 = u8(n.x1);
    node->y1 = u8(n.y1);
}

void PartitionInsertRadius(Partition* p, void* object, const float* point, float radius) {
    // A radius of 0 makes a rectangle of no area, which removes the object.
    PartitionInsertRect(p, object, {point[0] - radius, point[1] - radius, point[0] + radius, point[1] + radius});
}

void PartitionRemove(Partition* p, void* object) {
    ASSERT(p->initialized);
    PartitionNode* node = NodeOf(p, object);
    // Tags are taken out of their cells one by one; the object's own list needs no mending, since
    // the reset drops it whole.
    for (PartitionTag* t = node->tags; t;) {
        PartitionTag* next = t->objectNext;
        UnlinkFromCell(p, t);
        PoolFree(&p->tagPool, t);
        t = next;
    }
    ResetNode(node);
}

void PartitionRemoveAll(Partition* p) {
    for (u32 c = 0; c < p->cells.Count(); ++c) {
        PartitionCell& cell = p->cells[c];
        // An object's node is reset once per tag, so every object still linked must be alive here.
        // cellPrev is not mended, since the whole list goes.
        while (PartitionTag* t = cell.tags) {
            cell.tags = t->cellNext;
            ResetNode(NodeOf(p, t->object));
            PoolFree(&p->tagPool, t);
        }
    }
}
