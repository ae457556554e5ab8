// The grid walk.
#include "Engine/Services/GridWalk.h"

#include <cmath>

#include "Base/rtl/EdError.h"

namespace {

bool Finite2(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]);
}

// Where the ray from the walk's point meets the edge: edge parameter in [0, 1] and ray distance in
// [0, limit]. Parallel edges are never met.
bool Cross(const GridWalk* w, const GridWalkEdge& e, float limit, float* t) {
    // Solves point + dist * direction = edge start + s * edge vector by 2-D cross products. From
    // (0.5, 0.5) along (1, 0) to an edge starting at (1, 1) with vector (0, -1), denom is -1 and
    // both dist and s come out as 0.5.
    const float dx = w->direction[0], dy = w->direction[1];
    const float denom = dx * e.dy - dy * e.dx;
    if (denom == 0) return false;
    const float ox = e.x - w->point[0], oy = e.y - w->point[1];
    const float dist = (ox * e.dy - oy * e.dx) / denom;
    const float s = (ox * dy - oy * dx) / denom;
    // Written as a negated conjunction so that a NaN is refused; *t is left alone on a miss.
    if (!(s >= 0 && s <= 1 && dist >= 0 && dist <= limit)) return false;
    *t = dist;
    return true;
}

void Advance(GridWalk* w, float t) {
    w->point[0] += t * w->direction[0];
    w->point[1] += t * w->direction[1];
    w->remaining -= t;
}

void SetEdges(GridWalkEdge* edges, float x0, float y0, float x1, float y1) {
    const float width = x1 - x0, height = y1 - y0;
    edges[GRID_WALK_EDGE_TOP] = {x0, y1, width, 0};
    edges[GRID_WALK_EDGE_BOTTOM] = {x1, y0, -width, 0};
    edges[GRID_WALK_EDGE_LEFT] = {x0, y0, 0, height};
    edges[GRID_WALK_EDGE_RIGHT] = {x1, y1, 0, -height};
}

void ShiftEdges(GridWalk* w, float dx, float dy) {
    for (GridWalkEdge& e : w->edges) {
        e.x += dx;
        e.y += dy;
    }
}

bool InWalk(const GridWalk* w, u32 column, u32 row) {
    if (w->windowed)
        return column >= w->windowX0 && column < w->windowX1 && row >= w->windowY0 && row < w->windowY1;
    return column < w->columns && row < w->rows;
}

// floor(v) clamped to [0, limit]: window bounds come from clipped, finite values.
u32 FloorClamped(float v, u32 limit) {
    const float f = std::floor(v);
    // Catches negatives and NaN before the cast to unsigned. With a limit of 8, 2.7 gives 2 and
    // 9.1 gives 8, which is one past the last index.
    if (!(f > 0)) return 0;
    return f >= float(limit) ? limit : u32(f);
}

u32 CeilClamped(float v, u32 limit) {
    const float c = std::ceil(v);
    if (!(c > 0)) return 0;
    return c >= float(limit) ? limit : u32(c);
}

}  // namespace

void GridWalkConstruct(GridWalk* w, const PartitionRect& r, u32 columns, u32 rows) {
    ASSERT(columns && rows);
    *w = {};
    w->columns = columns;
    w->rows = rows;
    w->minX = r.minX;
    w->minY = r.minY;
    w->maxX = r.maxX;
    w->maxY = r.maxY;
    w->cellWidth = (r.maxX - r.minX) / float(columns);
    w->cellHeight = (r.maxY - r.minY) / float(rows);
}

u32 GridWalkBegin(GridWalk* w, const float* from, const float* to) {
    const float d[2] = {to[0] - from[0], to[1] - from[1]};
    // Equal points give no direction to normalise and would divide by zero; the walk then covers
    // at most the cell that holds from.
    if (d[0] == 0 && d[1] == 0) {
        const float zero[2] = {0, 0};
        return GridWalkBeginDir(w, from, zero, 0);
    }
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    const float unit[2] = {d[0] / length, d[1] / length};
    return GridWalkBeginDir(w, from, unit, length);
}

u32 GridWalkBeginDir(GridWalk* w, const float* from, const float* unitDirection, float length) {
    w->windowed = 0;
    if (!Finite2(from) || !Finite2(unitDirection) || !std::isfinite(length)) return 0;
    w->point[0] = from[0];
    w->point[1] = from[1];
    w->direction[0] = unitDirection[0];
    w->direction[1] = unitDirection[1];
    w->remaining = length;
    return GridWalkStart(w);
}

u32 GridWalkBeginWindow(GridWalk* w, const float* from, const float* unitDirection, const PartitionRect& r) {
    w->windowed = 0;
    if (!Finite2(from) || !Finite2(unitDirection)) return 0;
    // std::fmax and std::fmin would return the grid's bound in place of a NaN and so open the
    // window to the grid's edge on that side.
    if (std::isnan(r.minX) || std::isnan(r.minY) || std::isnan(r.maxX) || std::isnan(r.maxY)) return 0;
    w->windowed = 1;
    // Starts round down and ends round up so that partly covered cells count. With minX 0 and
    // cells 10 wide, 25 to 41 gives columns 2 to 5, the end excluded; rows are measured down from
    // maxY, so r.maxY gives the first row.
    w->windowX0 = FloorClamped((std::fmax(r.minX, w->minX) - w->minX) / w->cellWidth, w->columns);
    w->windowY0 = FloorClamped((w->maxY - std::fmin(r.maxY, w->maxY)) / w->cellHeight, w->rows);
    w->windowX1 = CeilClamped((std::fmin(r.maxX, w->maxX) - w->minX) / w->cellWidth, w->columns);
    w->windowY1 = CeilClamped((w->maxY - std::fmax(r.minY, w->minY)) / w->cellHeight, w->rows);
    w->point[0] = from[0];
    w->point[1] = from[1];
    w->direction[0] = unitDirection[0];
    w->direction[1] = unitDirection[1];
    w->remaining = INFINITY;
    return GridWalkStart(w);
}

u32 GridWalkStart(GridWalk* w) {
    float x = w->point[0], y = w->point[1];
    if (x < w->minX || y < w->minY || x >= w->maxX || y >= w->maxY) {
        if (w->direction[0] == 0 && w->direction[1] == 0) return 0;
        GridWalkEdge outline[4];
        SetEdges(outline, w->minX, w->minY, w->maxX, w->maxY);
        // Each hit lowers the limit for the edges after it, so the nearest crossing wins.
        float nearest = w->remaining;
        bool hit = false;
        for (const GridWalkEdge& e : outline) {
            float t;
            if (Cross(w, e, nearest, &t)) {
                nearest = t;
                hit = true;
            }
        }
        if (!hit) return 0;
        Advance(w, nearest);
        x = w->point[0];
        y = w->point[1];
    }
    // Rounding in the advance can leave the point just off the rectangle.
    x = std::fmin(std::fmax(x, w->minX), w->maxX);
    y = std::fmin(std::fmax(y, w->minY), w->maxY);
    w->point[0] = x;
    w->point[1] = y;
    // A ray entering at maxX or minY gets the index just past the grid, such as 8 of 8 columns,
    // and is put in the last cell.
    w->column = std::min(FloorClamped((x - w->minX) / w->cellWidth, w->columns), w->columns - 1);
    w->row = std::min(FloorClamped((w->maxY - y) / w->cellHeight, w->rows), w->rows - 1);
    if (w->windowed && !InWalk(w, w->column, w->row)) return 0;
    const float x0 = w->minX + float(w->column) * w->cellWidth;
    const float y1 = w->maxY - float(w->row) * w->cellHeight;
    SetEdges(w->edges, x0, y1 - w->cellHeight, x0 + w->cellWidth, y1);
    return 1;
}

// Tests only the edges the direction points out through, so the edge just entered is not crossed
// back. One call moves one row or one column: through a corner the row changes first and the next
// call changes the column at distance 0. Needs a start that returned 1, since that sets the edges.
u32 GridWalkStep(GridWalk* w) {
    float t;
    const float dx = w->direction[0], dy = w->direction[1];
    bool moved = false;
    if (dy > 0 && Cross(w, w->edges[GRID_WALK_EDGE_TOP], w->remaining, &t)) {
        Advance(w, t);
        w->row -= 1;
        ShiftEdges(w, 0, w->cellHeight);
        moved = true;
    } else if (dy < 0 && Cross(w, w->edges[GRID_WALK_EDGE_BOTTOM], w->remaining, &t)) {
        Advance(w, t);
        w->row += 1;
        ShiftEdges(w, 0, -w->cellHeight);
        moved = true;
    } else if (dx > 0 && Cross(w, w->edges[GRID_WALK_EDGE_RIGHT], w->remaining, &t)) {
        Advance(w, t);
        w->column += 1;
        ShiftEdges(w, w->cellWidth, 0);
        moved = true;
    } else if (dx < 0 && Cross(w, w->edges[GRID_WALK_EDGE_LEFT], w->remaining, &t)) {
        Advance(w, t);
        w->column -= 1;
        ShiftEdges(w, -w->cellWidth, 0);
        moved = true;
    }
    // Unsigned: a row or column of -1 lies outside.
    return moved && InWalk(w, w->column, w->row) ? 1 : 0;
}

// Opposite corners come from two edge starts: top begins at (x0, y1) and bottom at (x1, y0).
PartitionRect GridWalkGetCellRect(const GridWalk* w) {
    const GridWalkEdge& top = w->edges[GRID_WALK_EDGE_TOP];
    const GridWalkEdge& bottom = w->edges[GRID_WALK_EDGE_BOTTOM];
    return {top.x, bottom.y, bottom.x, top.y};
}
