// A 2-D segment laid on the surface each built chunk draws: the start at its ground altitude,
// every crossing of a drawn triangle's edge, and the end point.
#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/Terrain/TrnQueryWalk.h"
#include "Engine/Services/GridWalk.h"

namespace {

// Walks a ground line through the drawn mesh one triangle at a time. The query empties a shared
// scratch list, traces the segment into it chunk by chunk, then copies the points out with near
// duplicates merged. Within a chunk, the searches find the leaf patch and then the bintree node
// under the current position, the edge tests find where the remaining movement leaves that
// triangle, and the position moves just past that edge. A chunk is brought up to date before the
// searches read its split bits.
constexpr u32 POINT_STEP = 21;
constexpr float NUDGE = 1.0f;
constexpr float REMAINING_MIN_SQ = 10.0f;
constexpr float COINCIDE = 0.0001f;
// Deep enough for either search: four patches a level, two nodes a level.
constexpr u32 STACK_ENTRIES = 64;

// Shared by all line queries, so two must not run at once. TrnLineTrace only adds to it; its
// caller empties it.
Array<Vec3> s_points{POINT_STEP};

// Bounding square (in 32nds of the patch side) and orientation of every bintree node.
struct NodeShape {
    // x grows east and y south. Kinds 0 to 3 are the half of the square at its NW, SE, SW and NE
    // corner; kinds 4 to 7 are its west, north, east and south quarter, with the apex at the
    // centre.
    u8 x, y, side, kind;
};
struct NodeShapes {
    NodeShape node[TRN_BINTREE_NODES];
};

NodeShapes BuildShapes() {
    const TrnMeshTables& tables = TrnTableInit();
    NodeShapes out{};
    for (u32 t = 0; t < TRN_BINTREE_NODES; ++t) {
        const u16* v = tables.nodes[t];
        const i32 ax = tables.vertexX[v[0]], ay = tables.vertexY[v[0]];
        const i32 lx = tables.vertexX[v[1]], ly = tables.vertexY[v[1]];
        const i32 rx = tables.vertexX[v[2]], ry = tables.vertexY[v[2]];
        const i32 minX = std::min({ax, lx, rx}), minY = std::min({ay, ly, ry});
        const i32 maxX = std::max({ax, lx, rx}), maxY = std::max({ay, ly, ry});
        NodeShape& s = out.node[t];
        if (lx != rx && ly != ry) {
            // Diagonal hypotenuse: the bounding box, named by the corner of the apex.
            s = {u8(minX), u8(minY), u8(maxX - minX), 0};
            const bool west = ax == minX, north = ay == minY;
            s.kind = u8(west ? (north ? 0 : 2) : (north ? 3 : 1));
        } else if (lx == rx) {
            // The hypotenuse is a full side of the square, which reaches twice as far as the apex.
            // Node 2, with apex (16, 16) and hypotenuse (0, 32) to (0, 0), gives x = 0, y = 0,
            // side 32, kind 4.
            const i32 len = maxY - minY;
            s = {u8(ax > lx ? lx : lx - len), u8(minY), u8(len), u8(ax > lx ? 4 : 6)};
        } else {
            const i32 len = maxX - minX;
            s = {u8(minX), u8(ay > ly ? ly : ly - len), u8(len), u8(ay > ly ? 5 : 7)};
        }
    }
    return out;
}

const NodeShapes& Shapes() {
    static const NodeShapes s_shapes = BuildShapes();
    return s_shapes;
}

bool NodeSplit(const TrnChunkBox* box, u32 offset, u32 t) {
    // The bits of children 2t + 2 and 2t + 3 lie side by side, and either one set means split.
    // Patch offsets are even, so k is too and both bits share a byte: offset 0 and t = 3 give k =
    // 8, bits 0 and 1 of byte 1.
    const u32 k = offset + 2 * t + 2;
    return (box->bintree[k / 8] >> (k % 8)) & 3;
}

float Clamp01(float v) {
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
}

float ClampLocal(float v) {
    // Brings a point that rounding put just outside the chunk back within the searches' bounds, as
    // they end in FATAL without a match. NaN becomes 0.
    return v >= 0.0f ? (v <= TRN_CHUNK_SIZE ? v : TRN_CHUNK_SIZE) : 0.0f;
}

struct LineState {
    TrnTerrain* terrain;
    const TrnChunk* chunk;
    u32 cx, cy;
    float x0, x1, y0, y1;
    Vec2 position, remaining;
    u32 patch, node;
};

void Locate(const LineState& s, const Vec2& p, u32* patch, u32* node) {
    const float east = ClampLocal(p.x - s.x0), south = ClampLocal(s.y1 - p.y);
    *patch = TrnLineFindPatch(s.chunk->box, east, south);
    *node = TrnLineFindTriangle(s.chunk->box, *patch, east, south);
}

// One triangle: false when the segment ends in it or leaves the chunk.
bool LineStep(LineState* s, Array<Vec3>* points) {
    TrnLineTriangle tri;
    TrnLineTriangleCorners(s->terrain, s->cx, s->cy, s->patch, s->node, &tri);
    TrnLineCross cross[3];
    i32 entry = -1, exit = -1;
    // Entry is the crossing with the smallest movement, exit the one with the largest. After a
    // nudge the edge just passed lies behind, so usually one edge is crossed and serves as both.
    for (i32 k = 2; k >= 0; --k) {
        cross[k] = TrnLineEdgeCross(tri.c[k], tri.e[k], s->position, s->remaining);
        if (!cross[k].crossed) continue;
        if (entry < 0 || cross[k].move[0] < cross[entry].move[0]) entry = k;
        if (exit < 0 || cross[k].move[1] > cross[exit].move[1]) exit = k;
    }
    if (entry < 0) {
        const float x = s->position.x + s->remaining.x, y = s->position.y + s->remaining.y;
        points->Push({x, y, TrnLinePlaneZ(tri, x, y)});
        s->remaining = {0, 0};
        return false;
    }
    const float e = cross[entry].edge[0];
    const Vec3& c = tri.c[entry];
    const Vec3& d = tri.e[entry];
    points->Push({c.x + d.x * e, c.y + d.y * e, c.z + d.z * e});
    const float out = cross[exit].edge[1], moved = cross[exit].move[1];
    // Standing on an edge of the triangle that holds the end (as where the segment enters a chunk),
    // no edge leads on: the segment ends here, and its end point must not be lost.
    const Vec2 end = {s->position.x + s->remaining.x, s->position.y + s->remaining.y};
    if (moved <= 0.0f &&
        TrnLineInTriangle(s->patch, s->node, ClampLocal(end.x - s->x0), ClampLocal(s->y1 - end.y))) {
        points->Push({end.x, end.y, TrnLinePlaneZ(tri, end.x, end.y)});
        s->remaining = {0, 0};
        return false;
    }
    s->position = {tri.c[exit].x + tri.e[exit].x * out, tri.c[exit].y + tri.e[exit].y * out};
    Vec2ScaleAssign(&s->remaining, 1.0f - moved);
    // One unit on, so that the search lands in the next triangle rather than on the shared edge.
    Vec2 unit = {0, 0};
    if (Vec2LengthSq(s->remaining) > 0.0f) Vec2FastNormalize(&unit, s->remaining);
    Vec2ScaleAssign(&unit, NUDGE);
    Vec2AddAssign(&s->position, unit);
    // The nudge goes from remaining to position, so their sum, the end of the movement, stays put.
    // With less than one unit left, remaining flips over but is then short enough for LineChunk to
    // stop.
    Vec2SubAssign(&s->remaining, unit);
    const Vec2& p = s->position;
    if (p.x > s->x1 || p.x < s->x0 || p.y > s->y1 || p.y < s->y0) return false;
    u32 patch, node;
    Locate(*s, p, &patch, &node);
    if (moved >= 0.0f && (patch != s->patch || node != s->node)) {
        s->patch = patch;
        s->node = node;
        return true;
    }
    // No progress to be had here: the rest of the chunk is skipped without an end point.
    Vec2AddAssign(&s->position, s->remaining);
    // Returning true still ends the chunk, because LineChunk stops on a remaining movement this
    // short.
    s->remaining = {0, 0};
    return true;
}

void LineChunk(TrnTerrain* terrain, TrnChunk* chunk, const GridWalk& walk, Array<Vec3>* points) {
    TrnUpdateUntilTriangulated(terrain, chunk, 3);
    LineState s{};
    s.terrain = terrain;
    s.chunk = chunk;
    // Placed by its table cell: a record whose build has not run yet has no origin of its own.
    s.cx = walk.column;
    s.cy = walk.row;
    s.x0 = terrain->rect.minX + TRN_CHUNK_SIZE * float(s.cx);
    s.x1 = s.x0 + TRN_CHUNK_SIZE;
    s.y1 = terrain->rect.maxY - TRN_CHUNK_SIZE * float(s.cy);
    s.y0 = s.y1 - TRN_CHUNK_SIZE;
    s.position = {walk.point[0], walk.point[1]};
    s.remaining = {walk.direction[0] * walk.remaining, walk.direction[1] * walk.remaining};
    Locate(s, s.position, &s.patch, &s.node);
    for (u32 steps = 1;; ++steps) {
        if (steps > TRN_LINE_MAX_STEPS) {
            LogPrintA(1, "Terrain: ground line gave up on chunk (%u, %u) after %u steps.", s.cx, s.cy,
                      TRN_LINE_MAX_STEPS);
            return;
        }
        if (!LineStep(&s, points) || Vec2LengthSq(s.remaining) < REMAINING_MIN_SQ) return;
    }
}

}  // namespace

Array<Vec3>* TrnLineScratch() {
    return &s_points;
}

void TrnLineScratchClear() {
    s_points.Free();
}

u32 TrnLineFindPatch(const TrnChunkBox* box, float east, float south) {
    if (!TrnBoxPatchSplit(box, 0)) return 0;
    const TrnMeshTables& tables = TrnTableInit();
    u16 stack[STACK_ENTRIES];
    u32 depth = 0;
    // Patch bounds are closed, so a point on a shared border fits more than one; the highest
    // number is popped first and wins.
    for (u16 p = 1; p <= 4; ++p) stack[depth++] = p;
    while (depth) {
        const u32 p = stack[--depth];
        const TrnPatchInfo& info = tables.patches[p];
        const float side = TRN_SAMPLE_SPACING * float(info.size);
        const float o = east - TRN_SAMPLE_SPACING * float(info.x),
                    r = south - TRN_SAMPLE_SPACING * float(info.y);
        if (!(o >= 0.0f && o <= side && r >= 0.0f && r <= side)) continue;
        if (p >= TRN_SPLITTABLE_PATCHES || !TrnBoxPatchSplit(box, p)) return p;
        // The four children cover the patch that holds the point, so the siblings still waiting
        // can be dropped. The stack therefore never holds more than four entries.
        depth = 0;
        for (u32 k = 1; k <= 4; ++k) stack[depth++] = u16(4 * p + k);
    }
    FATAL("");
    return 0;
}

u32 TrnLineFindTriangle(const TrnChunkBox* box, u32 p, float east, float south) {
    const TrnPatchInfo& info = TrnTableInit().patches[p];
    // Nodes below this number have children: 2046 in a patch of size 32, 30 at size 4, and none at
    // size 1, where both root nodes are leaves.
    const u32 inner = 2 * u32(info.size) * info.size - 2;
    u16 stack[STACK_ENTRIES];
    u32 depth = 0;
    stack[depth++] = 0;
    stack[depth++] = 1;
    while (depth) {
        const u32 t = stack[--depth];
        if (!TrnLineInTriangle(p, t, east, south)) continue;
        if (t >= inner || !NodeSplit(box, info.bitOffset, t)) return t;
        depth = 0;
        stack[depth++] = u16(2 * t + 3);
        stack[depth++] = u16(2 * t + 2);
    }
    FATAL("");
    return 0;
}

bool TrnLineInTriangle(u32 p, u32 t, float east, float south) {
    const TrnPatchInfo& info = TrnTableInit().patches[p];
    const NodeShape& shape = Shapes().node[t];
    const u32 s = info.size;
    // Shapes are in 32nds of the patch side. In a patch of size 8, a shape at x = 16 starts 16 * 8
    // / 32 = 4 samples in.
    const float cornerX = float(info.x + shape.x * s / 32), cornerY = float(info.y + shape.y * s / 32);
    const float m = TRN_SAMPLE_SPACING * float(shape.side * s / 32);
    const float o = east - TRN_SAMPLE_SPACING * cornerX, r = south - TRN_SAMPLE_SPACING * cornerY;
    if (!(o >= 0.0f && o <= m && r >= 0.0f && r <= m)) return false;
    // o runs east and r south from the square's north-west corner, so o = r and o + r = m are its
    // diagonals. With m = 4, the point (1, 2) has sum 3 and 1 <= 2, which is the west quarter,
    // kind 4. Shared edges belong to both neighbours.
    switch (shape.kind) {
        case 0:
            return o + r <= m;
        case 1:
            return o + r >= m;
        case 2:
            return o <= r;
        case 3:
            return o >= r;
        case 4:
            return o + r <= m && o <= r;
        case 5:
            return o + r <= m && o >= r;
        case 6:
            return o + r >= m && o >= r;
        case 7:
            return o + r >= m && o <= r;
    }
    FATAL("");
    return false;
}

void TrnLineTriangleCorners(const TrnTerrain* terrain, u32 cx, u32 cy, u32 p, u32 t, TrnLineTriangle* out) {
    const TrnMeshTables& tables = TrnTableInit();
    const TrnPatchInfo& info = tables.patches[p];
    const u32 shift = 5 - u32(std::countr_zero(u32(info.size)));
    const u32 baseX = TRN_CHUNK_SAMPLES * cx, baseY = TRN_CHUNK_SAMPLES * cy;
    const float x0 = terrain->rect.minX + TRN_CHUNK_SIZE * float(cx);
    const float y1 = terrain->rect.maxY - TRN_CHUNK_SIZE * float(cy);
    for (u32 k = 0; k < 3; ++k) {
        const u16 v = tables.nodes[t][k];
        const u32 x = (u32(tables.vertexX[v]) >> shift) + info.x;
        const u32 y = (u32(tables.vertexY[v]) >> shift) + info.y;
        out->c[k] = {x0 + TRN_SAMPLE_SPACING * float(x), y1 - TRN_SAMPLE_SPACING * float(y),
                     *TrnGridSampleAt(&terrain->map.heights.tiles, baseX + x, baseY + y)};
    }
    for (u32 k = 0; k < 3; ++k) Vec3Sub(&out->e[k], out->c[(k + 1) % 3], out->c[k]);
}

TrnLineCross TrnLineEdgeCross(const Vec3& a, const Vec3& e, const Vec2& position, const Vec2& remaining) {
    const Vec2& r = remaining;
    // Solves a + e * edge = position + remaining * move by cross products. An edge from (0, 0) to
    // (0, 10) and a movement of (10, 0) from (-5, 4) give det -100, edge 0.4 and move 0.5, the
    // point (0, 4).
    const float det = e.x * r.y - e.y * r.x;
    if (det == 0.0f) return TrnLineEdgeOverlap(a, e, position, remaining);
    const float wx = a.x - position.x, wy = a.y - position.y;
    const float edge = (r.x * wy - r.y * wx) / det;
    const float move = (e.x * wy - e.y * wx) / det;
    TrnLineCross out{};
    out.crossed = edge >= 0.0f && edge <= 1.0f && move >= 0.0f && move <= 1.0f;
    out.edge[0] = out.edge[1] = edge;
    out.move[0] = out.move[1] = move;
    return out;
}

TrnLineCross TrnLineEdgeOverlap(const Vec3& a, const Vec3& e, const Vec2& position, const Vec2& remaining) {
    TrnLineCross out{};
    const bool alongX = e.x != 0.0f;
    ASSERT(alongX || e.y != 0.0f);
    // A spent movement has no line to share with the edge.
    if (Vec2LengthSq(remaining) == 0.0f) return out;
    // The components that measure positions along the shared line.
    const float ea = alongX ? e.x : e.y, ra = alongX ? remaining.x : remaining.y;
    const float aa = alongX ? a.x : a.y, pa = alongX ? position.x : position.y;
    const float across = alongX ? a.y + e.y * (position.x - a.x) / e.x : a.x + e.x * (position.y - a.y) / e.y;
    if (!(std::fabs(across - (alongX ? position.y : position.x)) <= COINCIDE)) return out;
    // First the movement's ends on the edge, then the edge's ends on the movement. An edge from x
    // = 0 to 10 and a movement from 4 by 12 give 0.4 to 1.6 and -0.33 to 0.5, clamped to 0.4 to 1
    // and 0 to 0.5.
    float e0 = (pa - aa) / ea, e1 = (pa + ra - aa) / ea;
    float m0 = (aa - pa) / ra, m1 = (aa + ea - pa) / ra;
    if (e0 > e1) std::swap(e0, e1);
    if (m0 > m1) std::swap(m0, m1);
    out.crossed = true;
    out.edge[0] = Clamp01(e0);
    out.edge[1] = Clamp01(e1);
    out.move[0] = Clamp01(m0);
    out.move[1] = Clamp01(m1);
    return out;
}

float TrnLinePlaneZ(const TrnLineTriangle& tri, float x, float y) {
    Vec3 n;
    Vec3Cross(&n, tri.e[0], tri.e[1]);
    Vec3NormalizeSelf(&n);
    // Solves the plane equation for z. The sign of n cancels, but n.z must not be 0, so the
    // triangle needs an area when seen from above.
    return (Vec3Dot(n, tri.c[0]) - n.x * x - n.y * y) / n.z;
}

void TrnLineAppend(const Array<Vec3>& points, Array<Vec3>* out) {
    const u32 n = points.Count();
    for (u32 i = 0; i < n; ++i) {
        // The comparison is with the next source point, so a run of close points keeps only its
        // last, and even the first point can go. Two points or fewer are not merged.
        if (n > 2 && i + 1 < n) {
            const Vec3 &p = points[i], &q = points[i + 1];
            if (std::fabs(p.x - q.x) <= TRN_LINE_MERGE && std::fabs(p.y - q.y) <= TRN_LINE_MERGE &&
                std::fabs(p.z - q.z) <= TRN_LINE_MERGE)
                continue;
        }
        out->Push(points[i]);
    }
}

bool TrnLineTrace(TrnTerrain* terrain, const Vec2& start, const Vec2& end) {
    GridWalk walk;
    GridWalkConstruct(&walk, {terrain->rect.minX, terrain->rect.minY, terrain->rect.maxX, terrain->rect.maxY},
                      terrain->chunksX, terrain->chunksY);
    const float from[2] = {start.x, start.y}, to[2] = {end.x, end.y};
    if (!GridWalkBegin(&walk, from, to)) return false;
    float z = 0.0f;
    TrnQueryAltitudeLod(terrain, {walk.point[0], walk.point[1], 0.0f}, &z);
    s_points.Push({walk.point[0], walk.point[1], z});
    // The searches keep their few entries on the stack: no scratch slot is taken.
    do {
        TrnChunk* chunk = terrain->chunks.chunks[TrnChunkIndex(&terrain->chunks, walk.column, walk.row)];
        // A chunk without a record adds no points, so the line runs straight on to the next point
        // found.
        if (chunk) LineChunk(terrain, chunk, walk, &s_points);
    } while (GridWalkStep(&walk));
    return true;
}

bool TrnQueryLine(TrnTerrain* terrain, const Vec2& start, const Vec2& end, Array<Vec3>* points) {
    ASSERT(terrain);
    ASSERT(terrain->mode == 0);
    ASSERT(points);
    if (!std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(end.x) || !std::isfinite(end.y))
        return false;
    s_points.Clear();
    const bool met = TrnLineTrace(terrain, start, end);
    TrnLineAppend(s_points, points);
    // A miss is replaced by the flat segment at z = 0, so an array passed in empty comes back with
    // two points even though the result is false.
    if (points->Count() < 2) {
        points->Clear();
        points->Push({start.x, start.y, 0.0f});
        points->Push({end.x, end.y, 0.0f});
    }
    return met;
}
