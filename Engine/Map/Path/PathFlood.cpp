// The walkable ground of plane 0 derived from the terrain's heights: two triangles per 96-unit cell,
// classified by slope, flooded from the seeds, traced into loops, simplified and cut into segments.
//
// Heights, seeds and portal points come from the map archive: a grid or point that would break one
// of the generator's rules is refused (logged) before it reaches a check.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Fifo.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathBuildInternal.h"
#include "Engine/Services/GridWalk.h"

namespace IPath {
// A directed boundary edge in vertex columns and rows. CollectEdges adds one for each side of a
// filled triangle that faces an unfilled one, and TraceLoops takes them out again as it joins them
// into loops.
struct TraceEdge {
    i32 startColumn, startRow, endColumn, endRow;
    u32 kind;
    u32 tri;  // the filled triangle on the edge's right
    u32 key;
    HashNode node;
};
}  // namespace IPath

namespace {

using IPath::TraceEdge;

// Where an edge of each kind runs within cell (i, j), in vertex columns and rows.
struct EdgeShape {
    i32 fromColumn, fromRow, toColumn, toRow;
};
// Rows grow downward, so corner (0, 0) is the cell's top left. The even triangle has corners (0,
// 0), (1, 0), (0, 1), the odd one (1, 0), (1, 1), (0, 1). Each edge runs so that its own triangle
// is on the right.
constexpr EdgeShape EDGE_SHAPES[6] = {
    {0, 0, 1, 0},  // top of the even triangle
    {1, 1, 0, 1},  // bottom of the odd triangle
    {0, 1, 0, 0},  // left of the even triangle
    {1, 0, 1, 1},  // right of the odd triangle
    {0, 1, 1, 0},  // diagonal of the odd triangle
    {1, 0, 0, 1},  // diagonal of the even triangle
};

// A triangle offset a * W + b, W being two triangles per column.
struct Offset {
    i32 rows, tris;
};
// dx, dy is the step from the vertex where the last edge ended; offset leads from that edge's
// triangle to the one right of the candidate. For kind 0 the first candidate turns back down the
// diagonal of the same triangle; the second belongs to the odd triangle beside it, offset 1.
struct StepCandidate {
    u32 kind;
    i32 dx, dy;
    Offset offset;
};
// From the sharpest right turn to the sharpest left; the sixth offset tests the fifth candidate.
constexpr StepCandidate STEP_TABLE[6][5] = {
    {{5, -1, 1, {0, 0}}, {3, 0, 1, {0, 1}}, {0, 1, 0, {0, 2}}, {4, 1, -1, {-1, 3}}, {2, 0, -1, {-1, 2}}},
    {{4, 1, -1, {0, 0}}, {2, 0, -1, {0, -1}}, {1, -1, 0, {0, -2}}, {5, -1, 1, {1, -3}}, {3, 0, 1, {1, -2}}},
    {{0, 1, 0, {0, 0}}, {4, 1, -1, {-1, 1}}, {2, 0, -1, {-1, 0}}, {1, -1, 0, {-1, -1}}, {5, -1, 1, {0, -2}}},
    {{1, -1, 0, {0, 0}}, {5, -1, 1, {1, -1}}, {3, 0, 1, {1, 0}}, {0, 1, 0, {1, 1}}, {4, 1, -1, {0, 2}}},
    {{3, 0, 1, {0, 0}}, {0, 1, 0, {0, 1}}, {4, 1, -1, {-1, 2}}, {2, 0, -1, {-1, 1}}, {1, -1, 0, {-1, 0}}},
    {{2, 0, -1, {0, 0}}, {1, -1, 0, {0, -1}}, {5, -1, 1, {1, -2}}, {3, 0, 1, {1, -1}}, {0, 1, 0, {1, 0}}},
};
// The triangle across the current edge, for kind 0 the one above at t - W + 1. It is unfilled for
// a boundary edge, so the fifth candidate qualifies when the first four do not.
constexpr Offset STEP_SIXTH[6] = {{-1, 1}, {1, -1}, {0, -1}, {0, 1}, {0, -1}, {0, 1}};

struct Vertex {
    i32 column, row;
    u32 flags;
};

// Working state of one run. Prepare fills tris, walk and offsets, and Flood sets the FILLED marks;
// CollectEdges, TraceLoops and EmitSegments then hand their results on through edges, points and
// loops. Each way out must go through Release, which frees edges, edgePool and tris.
struct FloodContext {
    i32 offsets[6][6];  // triangle offsets of the step table, the sixth column last
    PathFloodThresholds thresholds;
    HashTable edges;
    Array<PathOutlinePoint> points{PATH_FLOOD_ARRAY_STEP};
    BlockPool edgePool{};
    Array<Vertex> vertices{PATH_FLOOD_ARRAY_STEP};
    Array<PathOutlinePoint> loops{PATH_FLOOD_ARRAY_STEP};

    // The height grid plus a margin. Row 0 of tris is at the top (gy1) and column 0 at the left
    // (gx0).
    u32 columns = 0, rows = 0;  // C, R
    u32 triCount = 0;
    float gx0 = 0, gy0 = 0, gx1 = 0, gy1 = 0;
    PathFloodTri* tris = nullptr;
    GridWalk walk{};
    Fifo<u32> queue;
    bool failed = false;
};

void Fail(FloodContext* f, const char* rule) {
    // The first broken rule is the one logged; failed then stops the callers' loops.
    if (!f->failed) LogPrintA(2, "Failure: terrain outline: %s", rule);
    f->failed = true;
}

// ---- Classification -----------------------------------------------------------------------------

struct Point3 {
    float x, y, z;
};

void Classify(const FloodContext* f, bool water, const Point3& a, const Point3& b, const Point3& c,
              PathFloodTri* tri) {
    // For a level triangle n points to negative z, so -n.z over the length of n is the cosine of
    // the slope. Corners (0, 0, 0), (96, 0, 96) and (0, -96, 0) give n = (9216, 0, -9216), a
    // cosine of 0.707 and so 45 degrees.
    const Point3 u{c.x - b.x, c.y - b.y, c.z - b.z};
    const Point3 v{a.x - b.x, a.y - b.y, a.z - b.z};
    Point3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    float scale = n.x * n.x + n.y * n.y + n.z * n.z;
    MathFastRsqrt(&scale);
    // The approximate length would tilt a level triangle by a few degrees, and can put a normal
    // just past 1: a vertical normal is taken as it is, and acos stays in its domain.
    float cosine = n.x == 0 && n.y == 0 ? (n.z < 0 ? 1.0f : -1.0f) : -n.z * scale;
    if (cosine > 1.0f)
        cosine = 1.0f;
    else if (cosine < -1.0f)
        cosine = -1.0f;
    tri->angle = std::acos(cosine);
    // Tested first: with water set, a triangle whose first corner has z of 0 or more stays open
    // whatever its slope or depth. The depth rule after it needs all three corners beyond
    // PATH_FLOOD_DEEP.
    if (water && a.z >= 0)
        tri->flags = 0;
    else if (a.z > PATH_FLOOD_DEEP && b.z > PATH_FLOOD_DEEP && c.z > PATH_FLOOD_DEEP)
        tri->flags = PATH_FLOOD_BLOCKED;
    else if (tri->angle > f->thresholds.blocked)
        tri->flags = PATH_FLOOD_BLOCKED;
    else if (tri->angle > f->thresholds.steep)
        tri->flags = PATH_FLOOD_STEEP;
    else
        tri->flags = 0;
}

// w x h samples make w - 1 by h - 1 cells, stored from column 1 and row 1 on. With w = 4 there are
// 6 columns: 1 to 3 are classified, 4 copies 3, and 0 and 5 are left to SealBorder. Rows work the
// same way.
void ClassifyAll(FloodContext* f, u32 w, u32 h, const float* heights, bool water) {
    const u32 C = f->columns, W = 2 * C;
    for (u32 j = 1; j <= h - 1; ++j) {
        for (u32 i = 1; i <= w - 1; ++i) {
            const float* top = heights + size_t(j - 1) * w;
            const float* bottom = heights + size_t(j) * w;
            const Point3 tl{0, 0, top[i - 1]}, tr{PATH_FLOOD_CELL, 0, top[i]};
            const Point3 bl{0, -PATH_FLOOD_CELL, bottom[i - 1]},
                br{PATH_FLOOD_CELL, -PATH_FLOOD_CELL, bottom[i]};
            PathFloodTri* cell = f->tris + size_t(j) * W + 2 * i;
            Classify(f, water, tl, tr, bl, &cell[0]);
            Classify(f, water, tr, br, bl, &cell[1]);
        }
        PathFloodTri* row = f->tris + size_t(j) * W;
        row[2 * (C - 2)] = row[2 * (C - 3)];
        row[2 * (C - 2) + 1] = row[2 * (C - 3) + 1];
    }
    PathFloodTri* last = f->tris + size_t(f->rows - 2) * W;
    const PathFloodTri* above = f->tris + size_t(f->rows - 3) * W;
    std::memcpy(last + 2, above + 2, size_t(C - 2) * 2 * sizeof(PathFloodTri));
}

// ---- Marks --------------------------------------------------------------------------------------

void MarkCell(FloodContext* f, u32 a, u32 b) {
    // Signed 64-bit values let a - 2 go below zero before it is clipped. A cell in column 1 marks
    // columns 0 to 3; away from the border the block is five by five.
    const i64 C = f->columns, R = f->rows;
    const i64 r0 = std::max<i64>(i64(b) - 2, 0), r1 = std::min<i64>(i64(b) + 3, R);
    const i64 c0 = std::max<i64>(i64(a) - 2, 0), c1 = std::min<i64>(i64(a) + 3, C);
    for (i64 r = r0; r < r1; ++r)
        for (i64 c = c0; c < c1; ++c) {
            PathFloodTri* t = f->tris + size_t(r) * 2 * C + 2 * c;
            t[0].flags |= PATH_FLOOD_NEAR;
            t[1].flags |= PATH_FLOOD_NEAR;
        }
    if (a < C && b < R) {
        // An assignment, not an or: it drops BLOCKED and STEEP, so the cell becomes walkable
        // whatever its slope. NEAR marks from later cells are ored in and leave PROTECTED alone.
        PathFloodTri* t = f->tris + size_t(b) * 2 * C + 2 * size_t(a);
        t[0].flags = PATH_FLOOD_PROTECTED | PATH_FLOOD_NEAR;
        t[1].flags = PATH_FLOOD_PROTECTED | PATH_FLOOD_NEAR;
    }
}

void MarkPortals(FloodContext* f, u32 count, const float* points) {
    for (u32 k = 0; k + 1 < count; k += 2) {
        if (!GridWalkBegin(&f->walk, points + 2 * k, points + 2 * k + 2)) continue;
        do MarkCell(f, f->walk.column, f->walk.row);
        while (GridWalkStep(&f->walk));
    }
}

void MarkSeed(FloodContext* f, const float* seed) {
    // A seed outside the grid is moved to its edge. At x equal to gx1 the column can come out as
    // columns itself; MarkCell then marks the cells nearby and skips the protected one.
    const float x = std::fmin(std::fmax(seed[0], f->gx0), f->gx1);
    const float y = std::fmin(std::fmax(seed[1], f->gy0), f->gy1);
    MarkCell(f, MathFloorUnsigned((x - f->gx0) * PATH_FLOOD_CELL_INV),
             MathFloorUnsigned((f->gy1 - y) * PATH_FLOOD_CELL_INV));
}

// Runs after the marks, as it has to overwrite PROTECTED on border cells too. The blocked ring is
// what lets CollectEdges look at the triangles beside, above and below without a range test.
void SealBorder(FloodContext* f) {
    const u32 C = f->columns, R = f->rows, W = 2 * C;
    const auto seal = [&](u32 column, u32 row) {
        PathFloodTri* t = f->tris + size_t(row) * W + 2 * column;
        for (u32 k = 0; k < 2; ++k) {
            t[k].angle = PATH_FLOOD_BORDER_ANGLE;
            t[k].flags = PATH_FLOOD_BLOCKED;
        }
    };
    for (u32 i = 0; i < C; ++i) {
        seal(i, 0);
        seal(i, R - 1);
    }
    for (u32 j = 0; j < R; ++j) {
        seal(0, j);
        seal(C - 1, j);
    }
}

// ---- Flood --------------------------------------------------------------------------------------

// The seed's triangle, or false when the seed lies outside the grid.
bool SeedTriangle(const FloodContext* f, const float* seed, u32* out) {
    const float fx = (seed[0] - f->gx0) * PATH_FLOOD_CELL_INV;
    const float fy = (f->gy1 - seed[1]) * PATH_FLOOD_CELL_INV;
    // Written so that NaN coordinates are refused as well.
    if (!(fx >= 0 && fy >= 0 && fx < float(f->columns) && fy < float(f->rows))) return false;
    const u32 column = MathFloorUnsigned(fx), row = MathFloorUnsigned(fy);
    if (column >= f->columns || row >= f->rows) return false;
    u32 t = row * 2 * f->columns + 2 * column;
    // The diagonal runs where the two fractions add up to 1. With 10 columns, fx 3.7 and fy 2.6
    // give 2 * 20 + 6 = 46, and 0.7 + 0.6 > 1 picks the odd triangle, 47.
    if ((fx - float(column)) + (fy - float(row)) > 1) ++t;
    *out = t;
    return true;
}

u32 VerticalNeighbour(u32 t, u32 W) {
    // An odd triangle has this neighbour below, an even one above. With W = 20, 47 leads to 66 and
    // 66 back to 47.
    return (t & 1) ? t + W - 1 : t - W + 1;
}

void Flood(FloodContext* f, u32 start) {
    PathFloodTri* tris = f->tris;
    if (tris[start].flags & PATH_FLOOD_BLOCKED) return;
    const u32 W = 2 * f->columns;
    FifoClear(&f->queue);
    FifoPush(&f->queue, start);
    while (FifoCount(&f->queue)) {
        const u32 u = FifoPop(&f->queue);
        // Several neighbours can queue a triangle before it is popped, because FILLED is set here
        // and not on the push.
        if (tris[u].flags & PATH_FLOOD_FILLED) continue;
        tris[u].flags |= PATH_FLOOD_FILLED;
        const u32 next[3] = {u - 1, u + 1, VerticalNeighbour(u, W)};
        for (u32 n : next) {
            // The sealed border keeps every filled triangle's neighbours inside the block; the test
            // guards a seed triangle on it all the same.
            if (n >= f->triCount) continue;
            const PathFloodTri& t = tris[n];
            if (t.flags & (PATH_FLOOD_BLOCKED | PATH_FLOOD_FILLED)) continue;
            // A steep triangle is entered only from a neighbour of similar slope, while one that
            // is not steep is entered from any filled neighbour. A slope may so be passable one
            // way and not the other.
            if (!(t.flags & PATH_FLOOD_STEEP) || std::fabs(tris[u].angle - t.angle) < f->thresholds.step)
                FifoPush(&f->queue, n);
        }
    }
}

// ---- Boundary edges and tracing ------------------------------------------------------------------

u32 EdgeKey(i32 sc, i32 sr, i32 ec, i32 er) {
    // Both directions of an edge share a key, and so can unrelated edges: (3, 2) to (4, 2) gives
    // (4 << 8) ^ 7 = 1031 either way round. FindEdge therefore compares all four coordinates.
    return (u32(sr + er) << 8) ^ u32(sc + ec);
}

TraceEdge* FindEdge(const FloodContext* f, i32 sc, i32 sr, i32 ec, i32 er) {
    return HashFind<TraceEdge>(&f->edges, EdgeKey(sc, sr, ec, er), [&](const TraceEdge* e) {
        return e->startColumn == sc && e->startRow == sr && e->endColumn == ec && e->endRow == er;
    });
}

void AddEdge(FloodContext* f, u32 tri, u32 kind) {
    const u32 W = 2 * f->columns;
    const i32 j = i32(tri / W), i = i32((tri % W) / 2);
    const EdgeShape& s = EDGE_SHAPES[kind];
    auto* e = static_cast<TraceEdge*>(PoolAlloc(&f->edgePool, sizeof(TraceEdge), "PathTraceEdge"));
    e->startColumn = i + s.fromColumn;
    e->startRow = j + s.fromRow;
    e->endColumn = i + s.toColumn;
    e->endRow = j + s.toRow;
    e->kind = kind;
    e->tri = tri;
    e->key = EdgeKey(e->startColumn, e->startRow, e->endColumn, e->endRow);
    HashAdd(&f->edges, e, e->key);
}

void CollectEdges(FloodContext* f) {
    const u32 C = f->columns, R = f->rows, W = 2 * C;
    const PathFloodTri* tris = f->tris;
    const auto filled = [&](u32 t) { return (tris[t].flags & PATH_FLOOD_FILLED) != 0; };
    for (u32 parity = 0; parity < 2; ++parity)
        for (u32 j = 1; j + 1 < R; ++j)
            for (u32 i = 1; i + 1 < C; ++i) {
                const u32 t = j * W + 2 * i + parity;
                if (!filled(t)) continue;
                if (parity == 0) {
                    if (!filled(t + 1)) AddEdge(f, t, 5);
                    if (!filled(t - 1)) AddEdge(f, t, 2);
                    if (!filled(t - W + 1)) AddEdge(f, t, 0);
                } else {
                    if (!filled(t + 1)) AddEdge(f, t, 3);
                    if (!filled(t - 1)) AddEdge(f, t, 4);
                    if (!filled(t + W - 1)) AddEdge(f, t, 1);
                }
            }
}

// The edge after `e` (written to next); false when no candidate qualifies.
bool StepEdge(const FloodContext* f, const TraceEdge& e, TraceEdge* next) {
    const i64 count = f->triCount;
    for (u32 c = 0; c < 5; ++c) {
        // Entry c + 1 is the triangle on the candidate's left. If it is filled, the candidate runs
        // inside the ground and the next one, turning further left, is tried. If not, the
        // candidate is a boundary edge with the triangle of entry c on its right.
        const i64 test = i64(e.tri) + f->offsets[e.kind][c + 1];
        if (test < 0 || test >= count) return false;
        if (f->tris[test].flags & PATH_FLOOD_FILLED) continue;
        const StepCandidate& s = STEP_TABLE[e.kind][c];
        const i64 tri = i64(e.tri) + f->offsets[e.kind][c];
        if (tri < 0 || tri >= count) return false;
        next->startColumn = e.endColumn;
        next->startRow = e.endRow;
        next->endColumn = e.endColumn + s.dx;
        next->endRow = e.endRow + s.dy;
        next->kind = s.kind;
        next->tri = u32(tri);
        return true;
    }
    return false;
}

void TraceLoops(FloodContext* f) {
    const float gx0 = f->gx0, gy1 = f->gy1;
    while (!f->failed && HashCount(&f->edges)) {
        auto* first = static_cast<TraceEdge*>(HashFirst(&f->edges));
        HashRemove(&f->edges, first);
        const TraceEdge e0 = *first;
        PoolFree(&f->edgePool, first);
        f->vertices.SetCount(0);
        // The start vertex goes in once, then each edge adds its end. A closed loop therefore
        // lists its first point again at the end, which PathFloodSimplify relies on.
        f->vertices.Push({e0.startColumn, e0.startRow, f->tris[e0.tri].flags});
        TraceEdge current = e0;
        for (;;) {
            f->vertices.Push({current.endColumn, current.endRow, f->tris[current.tri].flags});
            TraceEdge next;
            if (!StepEdge(f, current, &next)) {
                Fail(f, "No adjacent edge");
                return;
            }
            // Checked before the lookup, because the first edge has already left the set and would
            // not be found.
            if (next.startColumn == e0.startColumn && next.startRow == e0.startRow &&
                next.endColumn == e0.endColumn && next.endRow == e0.endRow)
                break;
            TraceEdge* found = FindEdge(f, next.startColumn, next.startRow, next.endColumn, next.endRow);
            if (!found) {
                Fail(f, "a traced edge is missing from the edge set");
                return;
            }
            HashRemove(&f->edges, found);
            PoolFree(&f->edgePool, found);
            current = next;
        }
        f->points.SetCount(0);
        for (const Vertex& v : f->vertices)
            f->points.Push(
                {gx0 + PATH_FLOOD_CELL * float(v.column), gy1 - PATH_FLOOD_CELL * float(v.row), v.flags});
        const u32 kept =
            PathFloodSimplify(f->points.Data(), f->points.Count(), &f->walk, f->tris, f->columns);
        // The end mark keeps EmitSegments from joining the last point of one loop to the first of
        // the next. The kept points include the closing one, so the loop needs no extra segment.
        if (kept) {
            f->loops.Append(f->points.Data(), kept);
            f->loops.Push({0, 0, PATH_FLOOD_LOOP_END});
        }
    }
}

void EmitSegments(FloodContext* f, Array<PathBuildSegment>* out) {
    const PathOutlinePoint* p = f->loops.Data();
    const u32 n = f->loops.Count();
    for (u32 k = 0; k + 1 < n; ++k) {
        if ((p[k].flags & PATH_FLOOD_LOOP_END) || (p[k + 1].flags & PATH_FLOOD_LOOP_END)) continue;
        const PathBuildSegment s =
            PathSegmentBetween(p[k].x, p[k].y, p[k + 1].x, p[k + 1].y, 0, PATH_PORTAL_NONE);
        if (s.dx == 0 && s.dy == 0) {
            Fail(f, "a zero-length segment");
            return;
        }
        out->Push(s);
    }
}

}  // namespace

PathFloodThresholds PathFloodThresholdsOf(u32 formatLevel) {
    // In radians: 30, 35 and 15 degrees below level 2, and 40, 45 and 10 degrees from level 2 on.
    if (formatLevel < 2) return {0.5235988f, 0.6108652f, 0.2617994f};
    return {0.6981317f, 0.7853982f, 0.1745329f};
}

namespace {

// Whether the grid walk from a to b crosses a protected cell; a walk without a first cell does not.
bool ChordCrossesProtected(GridWalk* walk, const PathFloodTri* grid, u32 columns, const PathOutlinePoint& a,
                           const PathOutlinePoint& b) {
    const float from[2] = {a.x, a.y}, to[2] = {b.x, b.y};
    if (!GridWalkBegin(walk, from, to)) return false;
    do {
        const PathFloodTri* t = grid + size_t(walk->row) * 2 * columns + 2 * size_t(walk->column);
        if ((t[0].flags | t[1].flags) & PATH_FLOOD_PROTECTED) return true;
    } while (GridWalkStep(walk));
    return false;
}

bool ChordAccepted(const PathOutlinePoint* p, u32 a, u32 c, GridWalk* walk, const PathFloodTri* grid,
                   u32 columns) {
    const float dx = p[c].x - p[a].x, dy = p[c].y - p[a].y;
    float inverse = dx * dx + dy * dy;
    MathFastReciprocal(&inverse);
    float sum = 0;
    int crossesProtected = -1;  // not yet walked
    for (u32 j = a + 1; j < c; ++j) {
        const float wx = p[j].x - p[a].x, wy = p[j].y - p[a].y;
        // Filled ground is on the right of the outline. Skipped vertices must lie on the chord or
        // to its left, so that a chord cuts ground away rather than taking in unfilled triangles.
        if (dx * wy - dy * wx < 0) return false;
        float t = (dx * wx + dy * wy) * inverse;
        if (!(t <= 1))
            t = 1;
        else if (t < 0)
            t = 0;
        // The offset from the nearest point of the chord. For a chord from (0, 0) to (192, 0) and
        // a vertex at (96, 96), t is 0.5, e is 9216 and 96 goes into the sum. The single error and
        // the sum each have a limit.
        const float ex = wx - t * dx, ey = wy - t * dy;
        const float e = ex * ex + ey * ey;
        if (!(e <= PATH_FLOOD_CHORD_ERROR_SQ)) return false;
        sum += std::sqrt(e);
        if (!(sum <= PATH_FLOOD_CHORD_SUM)) return false;
        if (p[j].flags & PATH_FLOOD_NEAR) {
            // The grid walk is made at most once per chord, and only if a skipped vertex is near a
            // protected cell.
            if (crossesProtected < 0)
                crossesProtected = ChordCrossesProtected(walk, grid, columns, p[a], p[c]) ? 1 : 0;
            if (crossesProtected) return false;
        }
    }
    return true;
}

bool SamePoint(const PathOutlinePoint& a, const PathOutlinePoint& b) {
    return a.x == b.x && a.y == b.y;
}

}  // namespace

// Works in place on a closed loop whose first point is repeated last; the result keeps that form,
// and 0 means the loop is dropped. Writing cannot overtake reading, as each round adds at most one
// point and moves a on by at least one.
u32 PathFloodSimplify(PathOutlinePoint* p, u32 m, GridWalk* walk, const PathFloodTri* grid, u32 columns) {
    if (m <= 2) return 0;
    u32 n = 1;  // p[0] stays where it is
    u32 a = 0;
    for (;;) {
        u32 best = a + 1;
        u32 failures = 0;
        // Looks for the farthest vertex a chord can reach. One refusal does not end the search,
        // since a longer chord may pass again; PATH_FLOOD_REJECTIONS refusals in a row do.
        for (u32 c = a + 2; c <= m - 1; ++c) {
            if (ChordAccepted(p, a, c, walk, grid, columns)) {
                best = c;
                failures = 0;
            } else if (++failures == PATH_FLOOD_REJECTIONS) {
                break;
            }
        }
        const PathOutlinePoint next = p[best];
        if (!SamePoint(next, p[n - 1])) {
            if (n >= 2) {
                const PathOutlinePoint& l0 = p[n - 2];
                const PathOutlinePoint& l1 = p[n - 1];
                const float cross = (l1.x - l0.x) * (next.y - l0.y) - (l1.y - l0.y) * (next.x - l0.x);
                // On a straight line the last kept point is moved on instead of adding another.
                if (cross == 0) {
                    p[n - 1] = next;
                    // The loop came back along itself: what is left of it encloses nothing.
                    if (SamePoint(p[n - 1], p[n - 2])) return 0;
                } else {
                    p[n++] = next;
                }
            } else {
                p[n++] = next;
            }
        }
        if (best == m - 1) break;
        a = best;
    }
    // A triangle is the smallest loop: three corners and the repeated first point.
    if (n < 4) return 0;
    for (u32 k = 1; k <= n - 2; ++k) {
        const PathOutlinePoint& after = k + 1 == n - 1 ? p[0] : p[k + 1];
        const float ux = p[k - 1].x - p[k].x, uy = p[k - 1].y - p[k].y;
        const float vx = after.x - p[k].x, vy = after.y - p[k].y;
        // B is positive for an angle below 90 degrees, and requiring that also keeps legs of zero
        // length away from the divisions. E is the squared cosine.
        const float B = ux * vx + uy * vy;
        if (!(B > 0)) continue;
        const float uu = ux * ux + uy * uy, vv = vx * vx + vy * vy;
        const float E = B * B / (uu * vv);
        const bool near = uu <= PATH_FLOOD_CHORD_ERROR_SQ || vv <= PATH_FLOOD_CHORD_ERROR_SQ;
        if (!(E > PATH_FLOOD_CORNER_SHARP || (E > PATH_FLOOD_CORNER_NEAR && near))) continue;
        float x, y;
        // Cuts the corner back to the foot of the shorter leg's end on the longer leg. With the
        // corner at (0, 0) and legs to (960, 0) and (480, 96), B / uu is 0.5 and the corner moves
        // to (480, 0).
        if (uu > vv) {
            x = p[k].x + ux * (B / uu);
            y = p[k].y + uy * (B / uu);
        } else {
            x = p[k].x + vx * (B / vv);
            y = p[k].y + vy * (B / vv);
        }
        p[k].x = float(MathRound(x));
        p[k].y = float(MathRound(y));
    }
    u32 count = 1;
    // A moved corner can land on its neighbour, so repeats are removed and the size is tested
    // again.
    for (u32 k = 1; k < n; ++k)
        if (!SamePoint(p[k], p[count - 1])) p[count++] = p[k];
    return count < 4 ? 0 : count;
}

void PathFloodShuffle(Array<PathBuildSegment>* segments) {
    // The fixed seed gives the same order for the same input each time. An empty array skips the
    // loop, and with it the modulo by zero.
    RandomPm gen;
    RandomPmSeed(&gen, 0);
    const u32 n = segments->Count();
    for (u32 i = n; i-- > 0;) {
        const u32 j = RandomPmNext(&gen) % n;
        const PathBuildSegment t = (*segments)[i];
        (*segments)[i] = (*segments)[j];
        (*segments)[j] = t;
    }
}

namespace {

// seedCount and portalPointCount count points, each of two floats. counts2 is the width and height
// in samples, and corner2 is the position of the first height sample.
struct FloodInput {
    u32 formatLevel;
    const u32* counts2;
    const float* heights;
    const float* corner2;
    u32 flags;
    u32 seedCount;
    const float* seeds;
    u32 portalPointCount;
    const float* portalPoints;
};

// Steps up to the flood: thresholds, grid, classification, marks and the sealed border.
bool Prepare(FloodContext* f, const FloodInput& in) {
    const u32 w = in.counts2[0], h = in.counts2[1];
    if (in.portalPointCount & 1) {
        LogPrintA(2, "Failure: terrain outline: an odd number of portal points (%u)", in.portalPointCount);
        return false;
    }
    // The triangle block is C x R x 16 bytes; the import bounds the sample count far below this.
    if (w == 0 || h == 0 || !in.heights || u64(w + 2) * (h + 2) * 2 * sizeof(PathFloodTri) > MEM_MAX_SIZE) {
        LogPrintA(2, "Failure: terrain outline: a height grid of %u x %u samples", w, h);
        return false;
    }
    f->thresholds = PathFloodThresholdsOf(in.formatLevel);
    f->columns = w + 2;
    f->rows = h + 2;
    f->triCount = f->columns * f->rows * 2;
    // The margin cell puts the first sample at vertex column 1, row 1.
    f->gx0 = in.corner2[0] - PATH_FLOOD_CELL;
    f->gy1 = in.corner2[1] + PATH_FLOOD_CELL;
    f->gx1 = f->gx0 + PATH_FLOOD_CELL * float(f->columns);
    f->gy0 = f->gy1 - PATH_FLOOD_CELL * float(f->rows);
    // Moved corners are rounded: the whole grid must lie where rounding is defined.
    for (float v : {f->gx0, f->gy0, f->gx1, f->gy1})
        if (!(std::fabs(v) <= MATH_ROUND_LIMIT)) {
            LogPrintA(2, "Failure: terrain outline: the height field's corner (%g, %g) is out of range",
                      double(in.corner2[0]), double(in.corner2[1]));
            return false;
        }
    const u32 W = 2 * f->columns;
    // With 10 columns W is 20, and the entry {-1, 3} becomes -17.
    for (u32 k = 0; k < 6; ++k) {
        for (u32 c = 0; c < 5; ++c)
            f->offsets[k][c] = STEP_TABLE[k][c].offset.rows * i32(W) + STEP_TABLE[k][c].offset.tris;
        f->offsets[k][5] = STEP_SIXTH[k].rows * i32(W) + STEP_SIXTH[k].tris;
    }
    f->tris =
        static_cast<PathFloodTri*>(MEM_ALLOC(size_t(f->triCount) * sizeof(PathFloodTri), MEM_FLAG_ZERO));
    // The order matters from here on: ClassifyAll assigns the flags, the marks change them, and
    // SealBorder has the last word.
    ClassifyAll(f, w, h, in.heights, (in.flags & 1) != 0);
    const PartitionRect rect{f->gx0, f->gy0, f->gx1, f->gy1};
    GridWalkConstruct(&f->walk, rect, f->columns, f->rows);
    MarkPortals(f, in.portalPointCount, in.portalPoints);
    for (u32 s = 0; s < in.seedCount; ++s)
        if (std::isfinite(in.seeds[2 * s]) && std::isfinite(in.seeds[2 * s + 1]))
            MarkSeed(f, in.seeds + 2 * s);
    SealBorder(f);
    return true;
}

void FloodSeed(FloodContext* f, const float* seed) {
    u32 tri = 0;
    // SeedTriangle refuses seeds that are not finite too; a refused seed is logged and the run
    // goes on.
    if (SeedTriangle(f, seed, &tri))
        Flood(f, tri);
    else
        LogPrintA(1, "Terrain outline: seed (%g, %g) lies outside the height field", double(seed[0]),
                  double(seed[1]));
}

void Release(FloodContext* f) {
    // A failed trace leaves edges behind; they go before their pool.
    while (void* e = HashFirst(&f->edges)) HashRemove(&f->edges, e);
    HashDestroy(&f->edges);
    PoolDestroy(&f->edgePool);
    MemFree(f->tris);
    f->tris = nullptr;
}

}  // namespace

bool PathFloodGrid(u32 formatLevel, const u32* counts2, const float* heights, const float* corner2, u32 flags,
                   u32 seedCount, const float* seeds, u32 portalPointCount, const float* portalPoints,
                   bool flood, Array<PathFloodTri>* grid) {
    ASSERT(counts2 && corner2 && grid);
    FloodContext f;
    HashConstruct(&f.edges);
    const FloodInput in{formatLevel, counts2, heights,          corner2,     flags,
                        seedCount,   seeds,   portalPointCount, portalPoints};
    const bool ok = Prepare(&f, in);
    if (ok) {
        for (u32 s = 0; flood && s < seedCount; ++s) FloodSeed(&f, seeds + 2 * s);
        // The caller's grid is replaced on success and left alone on failure. Without flood it
        // holds just the classes and marks.
        grid->SetCount(0);
        grid->Append(f.tris, f.triCount);
    }
    Release(&f);
    return ok;
}

bool PathFloodOutline(u32 formatLevel, const u32* counts2, const float* heights, const float* corner2,
                      u32 flags, u32 seedCount, const float* seeds, u32 portalPointCount,
                      const float* portalPoints, Array<PathBuildSegment>* out) {
    ASSERT(counts2 && corner2 && out);
    FloodContext f;
    HashConstruct(&f.edges);
    HashInitialize(&f.edges, HASH_NODE_OFFSET(TraceEdge, node), 8);
    const FloodInput in{formatLevel, counts2, heights,          corner2,     flags,
                        seedCount,   seeds,   portalPointCount, portalPoints};
    if (!Prepare(&f, in)) {
        Release(&f);
        return false;
    }
    const u32 before = out->Count();
    // Unless it fails, TraceLoops empties the edge set, so the next seed collects its edges into
    // an empty table.
    for (u32 s = 0; s < seedCount && !f.failed; ++s) {
        FloodSeed(&f, seeds + 2 * s);
        CollectEdges(&f);
        f.loops.SetCount(0);
        TraceLoops(&f);
        if (!f.failed) EmitSegments(&f, out);
    }
    Release(&f);
    if (f.failed) {
        // Segments of earlier seeds go too, so a failed run leaves the caller's array at its old
        // length.
        out->Truncate(before);
        return false;
    }
    // Shuffles the whole array, including segments the caller had in it before, so earlier indices
    // into it no longer hold.
    PathFloodShuffle(out);
    return true;
}
