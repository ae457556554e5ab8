// The circular obstacle grid: built from the zones' placements while converting, stored in the path
// chunk, and asked whether a point stands in an obstacle or where a moving circle first meets one.
#include <cmath>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Services/GridWalk.h"

namespace {

// Cell span [first, last) of [lo, hi] measured from `origin` in cells; the values are finite and
// lie inside a grid of at most PATH_OBSTACLE_SIDE_MAX cells, so they convert safely.
void Span(float lo, float hi, u32 limit, u32* first, u32* last) {
    // Rounding the low end down and the high end up keeps partly covered cells: a range from 2.3
    // to 4.1 cells gives 2 and 5, so cells 2, 3 and 4. A range from 2.0 to 4.0 gives only cells 2
    // and 3.
    const float a = std::floor(lo / PATH_OBSTACLE_CELL);
    const float b = std::ceil(hi / PATH_OBSTACLE_CELL);
    *first = a <= 0 ? 0 : (a >= float(limit) ? limit : u32(a));
    *last = b <= 0 ? 0 : (b >= float(limit) ? limit : u32(b));
}

// Columns and rows that cover the extent, or false when the extent is unusable or too large.
bool GridSize(const PartitionRect& e, u32* columns, u32* rows) {
    *columns = *rows = 0;
    const float w = e.maxX - e.minX, h = e.maxY - e.minY;
    // Testing the differences covers the edges as well: an infinite or NaN edge makes w or h
    // non-finite. A flat or inverted extent fails the comparison with zero.
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0))
        return false;
    const float c = std::ceil(w / PATH_OBSTACLE_CELL), r = std::ceil(h / PATH_OBSTACLE_CELL);
    // The limits are checked while the values are still floats, so the casts below only see sizes
    // within range. On refusal both outputs stay at the zero set above.
    if (c > float(PATH_OBSTACLE_SIDE_MAX) || r > float(PATH_OBSTACLE_SIDE_MAX) ||
        double(c) * double(r) > double(PATH_OBSTACLE_CELLS_MAX))
        return false;
    *columns = u32(c);
    *rows = u32(r);
    return true;
}

// Half-open ranges of columns [c0, c1) and rows [r0, r1); equal ends mean no cells.
struct CellBox {
    u32 c0, c1, r0, r1;
};

// The cells the circle's margin box touches; false when it adds nothing.
bool CircleCells(const PartitionRect& e, u32 columns, u32 rows, const MathCircle& c, CellBox* box) {
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.radius) || !(c.radius > 0))
        return false;
    // The margin only widens the set of cells that receive the circle. The record stored by
    // PathObstacleBuild keeps the circle's own radius.
    const float reach = c.radius + PATH_OBSTACLE_MARGIN;
    const float minX = std::fmax(c.x - reach, e.minX), maxX = std::fmin(c.x + reach, e.maxX);
    const float minY = std::fmax(c.y - reach, e.minY), maxY = std::fmin(c.y + reach, e.maxY);
    // After clamping, a circle wholly outside the extent has an inverted box, and one whose box
    // just touches an edge has zero width. Both are refused here.
    if (!(maxX > minX) || !(maxY > minY))
        return false;
    // Rows are counted downwards from maxY, so the box's upper edge gives the first row.
    // PathObstacleContains counts the same way, and the two must stay in step.
    Span(e.maxY - maxY, e.maxY - minY, rows, &box->r0, &box->r1);
    Span(minX - e.minX, maxX - e.minX, columns, &box->c0, &box->c1);
    return box->r0 < box->r1 && box->c0 < box->c1;
}

}  // namespace

// Leaves a valid empty grid: with zero columns and rows, the queries find nothing. Cells point
// into records, so the two arrays have to go together.
void PathObstacleFree(PathObstacleGrid* grid) {
    ASSERT(grid);
    grid->columns = grid->rows = 0;
    grid->cells.Free();
    grid->records.Free();
}

void PathObstacleBuild(const PartitionRect& extent, const MathCircle* circles, u32 count, PathObstacleGrid* out) {
    ASSERT(out && (circles || count == 0));
    // Emptying the grid first means that a refused extent leaves no obstacles from an earlier
    // build.
    PathObstacleFree(out);
    u32 columns, rows;
    if (!GridSize(extent, &columns, &rows)) {
        if (!MapIsPlayingBack())
            LogPrintA(1, "Path: obstacle grid skipped for extent (%g, %g, %g, %g)", double(extent.minX),
                      double(extent.minY), double(extent.maxX), double(extent.maxY));
        return;
    }
    // Two passes over the same candidates in the same order: the first counts what the byte form
    // holds (each cell's accepted records are its first ones), the second places them.
    Array<u32> counts;
    counts.SetCount(columns * rows, true);
    u32 total = 0;
    bool dropped = false;
    for (u32 i = 0; i < count; ++i) {
        CellBox b;
        if (!CircleCells(extent, columns, rows, circles[i], &b))
            continue;
        for (u32 r = b.r0; r < b.r1; ++r)
            for (u32 c = b.c0; c < b.c1; ++c) {
                // A circle gets one record per cell, not one in all, so a circle over 2 by 3 cells
                // uses up to six of the total.
                u32& n = counts[r * columns + c];
                // Room is given out in circle order, so earlier circles win once a limit is
                // reached. A later circle can be kept in some of its cells and dropped from
                // others.
                if (n < PATH_OBSTACLE_CELL_RECORDS_MAX && total < PATH_OBSTACLE_RECORDS_MAX) {
                    ++n;
                    ++total;
                } else {
                    dropped = true;
                }
            }
    }
    if (dropped && !MapIsPlayingBack())
        LogPrintA(1, "Path: obstacles past %u in a cell or %u in all were dropped", PATH_OBSTACLE_CELL_RECORDS_MAX,
                  PATH_OBSTACLE_RECORDS_MAX);
    out->columns = columns;
    out->rows = rows;
    out->cells.SetCount(columns * rows);
    // Records must have their final size before the cells take pointers into them; resizing the
    // array later could move the storage and leave those pointers dangling.
    out->records.SetCount(total);
    u32 next = 0;
    // Each cell gets its own run of records through a running sum: counts of 2, 0 and 3 start the
    // runs at records 0, 2 and 2. The cell's count starts at 0 and is raised again by the second
    // pass.
    for (u32 i = 0; i < columns * rows; ++i) {
        out->cells[i] = {0, out->records.Data() + next};
        next += counts[i];
    }
    for (u32 i = 0; i < count; ++i) {
        CellBox b;
        if (!CircleCells(extent, columns, rows, circles[i], &b))
            continue;
        for (u32 r = b.r0; r < b.r1; ++r)
            for (u32 c = b.c0; c < b.c1; ++c) {
                const u32 cell = r * columns + c;
                PathObstacleCell& dst = out->cells[cell];
                // A limit that has been reached stays reached, so a cell's refused candidates all
                // follow its accepted ones. Comparing with the final count therefore repeats the
                // choice made in the first pass.
                if (dst.count < counts[cell])
                    dst.first[dst.count++] = {circles[i].x, circles[i].y, circles[i].radius};
            }
    }
}

// Appends to whatever the array already holds: columns, rows and record count as u16, then a u8
// count and u16 first index per cell, then three floats per record. PathObstacleRead takes the
// fields in the same order, so a change here needs one there.
void PathObstacleWrite(const PathObstacleGrid* grid, Array<u8>* out) {
    ASSERT(grid && out);
    ASSERT(grid->columns <= PATH_OBSTACLE_SIDE_MAX && grid->rows <= PATH_OBSTACLE_SIDE_MAX);
    ASSERT(grid->records.Count() <= PATH_OBSTACLE_RECORDS_MAX);
    const u32 cells = grid->columns * grid->rows;
    const u32 size = PATH_OBSTACLE_HEAD_BYTES + PATH_OBSTACLE_CELL_BYTES * cells +
                     PATH_OBSTACLE_RECORD_BYTES * grid->records.Count();
    const u32 at = out->Count();
    out->SetCount(at + size);
    LeWriter w(out->Data() + at, size);
    w.U16(u16(grid->columns));
    w.U16(u16(grid->rows));
    w.U16(u16(grid->records.Count()));
    for (u32 i = 0; i < cells; ++i) {
        const PathObstacleCell& c = grid->cells[i];
        ASSERT(c.count <= PATH_OBSTACLE_CELL_RECORDS_MAX);
        w.U8(u8(c.count));
        // An empty cell still names the next free record, as the flattened grid holds it.
        w.U16(u16(c.first ? c.first - grid->records.Data() : 0));
    }
    for (const PathObstacle& o : grid->records) {
        w.F32(o.x);
        w.F32(o.y);
        w.F32(o.radius);
    }
    ASSERT(!w.error);
}

// On success the cursor moves past the grid. On failure it stays where it was and the grid is left
// empty.
bool PathObstacleRead(const u8** cursor, const u8* end, PathObstacleGrid* grid) {
    ASSERT(cursor && *cursor && end && grid);
    PathObstacleFree(grid);
    LeReader r(*cursor, size_t(end - *cursor));
    const u32 columns = r.U16(), rows = r.U16(), count = r.U16();
    const u64 cells = u64(columns) * rows;
    // The sizes are checked against the bytes present before the arrays are allocated. The sum is
    // done in 64 bits because cells alone can come close to the u32 limit. Bytes beyond the grid
    // are allowed and stay for the caller.
    if (r.error || u64(r.Remaining()) < cells * PATH_OBSTACLE_CELL_BYTES + u64(count) * PATH_OBSTACLE_RECORD_BYTES)
        return false;
    grid->cells.SetCount(u32(cells));
    grid->records.SetCount(count);
    bool ok = true;
    for (u32 i = 0; i < cells && ok; ++i) {
        const u32 n = r.U8(), first = r.U16();
        // A run may end at the last record but not pass it: with 5 records, first 5 and count 0 is
        // accepted, as a trailing empty cell is written that way, while first 4 and count 2 is
        // refused.
        ok = first + n <= count;
        grid->cells[i] = {n, grid->records.Data() + (ok ? first : 0)};
    }
    for (u32 i = 0; i < count && ok; ++i) {
        PathObstacle& o = grid->records[i];
        o.x = r.F32();
        o.y = r.F32();
        o.radius = r.F32();
        // A negative radius has to be refused because PathObstacleContains squares it, so -3 would
        // act like 3.
        ok = std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.radius) && o.radius >= 0;
    }
    if (!ok || r.error) {
        PathObstacleFree(grid);
        return false;
    }
    grid->columns = columns;
    grid->rows = rows;
    *cursor = r.pos;
    return true;
}

// Looking in one cell is enough because a circle is copied into the cells its margin box touches,
// record limits aside. The grid does not store its extent, so the caller must pass the one it was
// built with.
bool PathObstacleContains(const PathObstacleGrid* grid, const PartitionRect& e, const float* p) {
    ASSERT(grid && p);
    const float x = p[0], y = p[1];
    // The comparisons are strict, so a point on the border is outside, and a NaN coordinate fails
    // too.
    if (!(e.minX < x && x < e.maxX && e.minY < y && y < e.maxY))
        return false;
    const float c = std::floor((x - e.minX) / PATH_OBSTACLE_CELL);
    const float r = std::floor((e.maxY - y) / PATH_OBSTACLE_CELL);
    // Rounding can place a point near the far border one cell past the end. This test also turns
    // away an empty grid.
    if (!(c < float(grid->columns)) || !(r < float(grid->rows)))
        return false;
    const PathObstacleCell& cell = grid->cells[u32(r) * grid->columns + u32(c)];
    for (u32 i = 0; i < cell.count; ++i) {
        const PathObstacle& o = cell.first[i];
        const float dx = o.x - x, dy = o.y - y;
        if (o.radius * o.radius > dx * dx + dy * dy)
            return true;
    }
    return false;
}

// Returns how far along d the moving circle travels before contact, in multiples of d, which need
// not have unit length. The result is 0 for an overlap at the start and INFINITY for no contact,
// with the outputs then left at an infinite centre and zero radius.
float PathObstacleRay(const PathObstacleGrid* grid, const PartitionRect& extent, const float* origin,
                      const float* d, float radius, const PartitionRect& window, float* centreOut,
                      float* radiusOut) {
    ASSERT(grid && origin && d && centreOut && radiusOut);
    centreOut[0] = centreOut[1] = INFINITY;
    *radiusOut = 0;
    if (d[0] == 0 && d[1] == 0)
        return INFINITY;
    if (grid->columns == 0 || grid->rows == 0)
        return INFINITY;
    GridWalk walk;
    GridWalkConstruct(&walk, extent, grid->columns, grid->rows);
    if (!GridWalkBeginWindow(&walk, origin, d, window))
        return INFINITY;
    const float dd = d[0] * d[0] + d[1] * d[1];
    do {
        // In a do-while, continue jumps to the condition, so the walk still steps on past a cell
        // outside the grid.
        if (walk.column >= grid->columns || walk.row >= grid->rows)
            continue;
        const PathObstacleCell& cell = grid->cells[walk.row * grid->columns + walk.column];
        float best = INFINITY;
        for (u32 i = 0; i < cell.count; ++i) {
            const PathObstacle& o = cell.first[i];
            const float ox = origin[0] - o.x, oy = origin[1] - o.y;
            // Negative when the motion closes in on the obstacle. This is tested before the
            // overlap, so a circle that already overlaps an obstacle can still move out of it.
            const float t = ox * d[0] + oy * d[1];
            if (t >= 0)
                continue;  // moving away, or passing level with it
            const float reach = radius + o.radius;
            const float oo = ox * ox + oy * oy;
            const float gap = oo - reach * reach;
            if (gap < 0) {
                centreOut[0] = o.x;
                centreOut[1] = o.y;
                *radiusOut = o.radius;
                return 0;
            }
            // Contact solves dd*s*s + 2*t*s + gap = 0, and the smaller root is the entry. From (0,
            // 0) along (1, 0) with radius 1, an obstacle at (10, 0) of radius 2 gives t = -10, gap
            // = 91, disc = 9 and s = 7. With d = (2, 0) the result is 3.5. A mere graze, where
            // disc is 0, does not count.
            const float disc = t * t - dd * gap;
            float s = INFINITY;
            if (disc > 0) {
                const float root = (-t - std::sqrt(disc)) / dd;
                if (root >= 0)
                    s = root;
            }
            if (s < best) {
                best = s;
                centreOut[0] = o.x;
                centreOut[1] = o.y;
                *radiusOut = o.radius;
            }
        }
        // The walk ends at the first visited cell that yields a contact, and best is the smallest
        // among that cell's obstacles.
        if (best != INFINITY)
            return best;
    } while (GridWalkStep(&walk));
    return INFINITY;
}
