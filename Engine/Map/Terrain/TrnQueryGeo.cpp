// The ground's drawn triangles under a disc or a quad, as a geoset for overlays painted on the
// ground; the geoset is remade only when the triangles change.
#include <algorithm>
#include <bit>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Space.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Map/Terrain/TrnQueryInternal.h"
#include "Engine/Map/Terrain/TrnQueryWalk.h"

namespace {

constexpr u32 SOUP_STEP = 21;
constexpr u32 GEOSET_FORMAT = 1;
// Popping one patch and pushing its four children nets three entries a level, so a walk that
// starts with four patches of 16 samples holds 4, 7, 10, 13 and at most 16 entries by the time it
// reaches single cells. The triangle walk pops one and pushes two, which grows it by just one a
// level.
constexpr u32 STACK_ENTRIES = 64;

// Shared by both queries and by the accessors below. A query clears it and fills it again, so its
// points hold only until the next query, and two queries must not overlap.
Array<Vec3> s_soup{SOUP_STEP};

// A disc (centre and radius) or a clockwise quad.
struct Footprint {
    // Selects which of the two shapes below is meaningful; the other is left zeroed.
    bool isDisc;
    TrnDisc disc;
    Vec2 q[4];
};

// State of one query's walk over its chunks. The footprint is borrowed and must outlive the walk.
struct Collect {
    const Footprint* fp;
    TrnTerrain* terrain;
    bool full;  // the soup reached its limit: the rest is left out
};

// Negative when b points clockwise of a with y up: (1, 0) and (0, -1) give -1.
float Cross(const Vec2& a, const Vec2& b) {
    return a.x * b.y - a.y * b.x;
}

// The point must lie strictly to the right of all four edges, so a point on an edge is outside.
// The corners must run clockwise: for the square (0,0), (0,2), (2,2), (2,0) the point (1,1) gives
// -2 on the first edge, while the reverse order would refuse every point.
bool InsideQuad(const Footprint& fp, const Vec2& p) {
    for (u32 k = 0; k < 4; ++k) {
        const Vec2 &a = fp.q[k], &b = fp.q[(k + 1) % 4];
        if (!(Cross({b.x - a.x, b.y - a.y}, {p.x - a.x, p.y - a.y}) < 0.0f)) return false;
    }
    return true;
}

// Whether segment a + s (b - a), s in [0, 1], meets the closed rectangle.
bool SegmentMeetsRect(const Vec2& a, const Vec2& b, float left, float bottom, float right, float top) {
    // The range of s still inside the rectangle, narrowed by one axis at a time. From (0,0) to
    // (4,0) against x 1 to 2 and y -1 to 1, the x axis leaves 0.25 to 0.5 and the y axis leaves
    // that unchanged.
    float lo = 0.0f, hi = 1.0f;
    const float d[2] = {b.x - a.x, b.y - a.y}, p[2] = {a.x, a.y};
    const float mins[2] = {left, bottom}, maxs[2] = {right, top};
    for (u32 k = 0; k < 2; ++k) {
        // A segment parallel to this axis would divide by zero below; it is either within the
        // bounds for its whole length or misses.
        if (d[k] == 0.0f) {
            if (p[k] < mins[k] || p[k] > maxs[k]) return false;
            continue;
        }
        float s0 = (mins[k] - p[k]) / d[k], s1 = (maxs[k] - p[k]) / d[k];
        if (s0 > s1) std::swap(s0, s1);
        lo = std::max(lo, s0);
        hi = std::min(hi, s1);
        // An equal pair passes, so touching in a single point counts as meeting.
        if (lo > hi) return false;
    }
    return true;
}

// Coarse test on the ground plane. A disc is taken as its bounding square, so a patch near a
// corner of that square passes without touching the disc: radius 96 at the origin accepts a patch
// starting at (90, 90), about 127 away.
bool PatchTouches(const Footprint& fp, float left, float bottom, float right, float top) {
    if (fp.isDisc) {
        const float r = fp.disc.radius;
        left -= fp.disc.x, right -= fp.disc.x, bottom -= fp.disc.y, top -= fp.disc.y;
        return std::min(right, r) > std::max(left, -r) && std::min(top, r) > std::max(bottom, -r);
    }
    for (u32 k = 0; k < 4; ++k)
        if (SegmentMeetsRect(fp.q[k], fp.q[(k + 1) % 4], left, bottom, right, top)) return true;
    // With no edge meeting the rectangle, it lies wholly inside or wholly outside the quad, so one
    // corner decides.
    return InsideQuad(fp, {right, top});
}

// Exact test in plan. Cheap corner checks come first, then edges, and last the case where one
// shape contains the other without their outlines meeting.
bool TriangleTouches(const Footprint& fp, const Vec3 c[3]) {
    if (fp.isDisc) {
        const float r = fp.disc.radius;
        Vec3 p[3];
        for (u32 k = 0; k < 3; ++k) {
            p[k] = {c[k].x - fp.disc.x, c[k].y - fp.disc.y, c[k].z};
            if (p[k].x * p[k].x + p[k].y * p[k].y < r * r) return true;
        }
        bool centreInside = true;
        for (u32 k = 0; k < 3; ++k) {
            Vec3 e;
            Vec3Sub(&e, p[(k + 1) % 3], p[k]);
            float lowest = INFINITY;
            if (TrnAltEdge(p[k], e, r, &lowest)) return true;
            // The disc's centre is the origin here, so this asks whether it lies to the right of
            // the edge or on it. All three must hold, which finds a small disc inside a large
            // triangle and relies on clockwise corners.
            centreInside = centreInside && p[k].x * e.y - p[k].y * e.x <= 0.0f;
        }
        return centreInside;
    }
    for (u32 k = 0; k < 3; ++k) {
        const Vec2 a = {c[k].x, c[k].y}, e = {c[(k + 1) % 3].x - a.x, c[(k + 1) % 3].y - a.y};
        for (u32 j = 0; j < 4; ++j) {
            const Vec2& q = fp.q[j];
            const Vec2 d = {fp.q[(j + 1) % 4].x - q.x, fp.q[(j + 1) % 4].y - q.y};
            if (MathSegmentsCross2d(a, e, q, d)) return true;
        }
    }
    // No outlines cross from here on, so one corner of each shape is enough to tell whether either
    // contains the other.
    bool q0Inside = true;
    for (u32 k = 0; k < 3 && q0Inside; ++k) {
        const Vec2 a = {c[k].x, c[k].y}, e = {c[(k + 1) % 3].x - a.x, c[(k + 1) % 3].y - a.y};
        q0Inside = Cross(e, {fp.q[0].x - a.x, fp.q[0].y - a.y}) < 0.0f;
    }
    return q0Inside || InsideQuad(fp, {c[0].x, c[0].y});
}

// Appends one triangle unless the soup is full (a geoset takes at most 16383 indices).
void AddTriangle(Collect* col, const Vec3 c[3]) {
    if (col->full) return;
    // Counts whole triangles, so the soup never ends in a partial one. The flag stays set for the
    // rest of the query, which also keeps the message to one per query.
    if (s_soup.Count() + 3 > TRN_GEOMETRY_MAX_POINTS) {
        col->full = true;
        LogPrintA(2, "Terrain: overlay footprint holds more than %u triangles; the rest is left out.",
                  TRN_GEOMETRY_MAX_TRIANGLES);
        return;
    }
    s_soup.Append(c, 3);
}

float Height(const TrnTerrain* terrain, u32 x, u32 y) {
    return *TrnGridSampleAt(&terrain->map.heights.tiles, x, y);
}

// A chunk without a mesh: every touched cell of the full grid, found through the patch quadtree.
void FullGridWalk(Collect* col, u32 cx, u32 cy) {
    const TrnMeshTables& tables = TrnTableInit();
    const TrnTerrain* terrain = col->terrain;
    const float ox = terrain->rect.minX + TRN_CHUNK_SIZE * float(cx);
    const float oy = terrain->rect.maxY - TRN_CHUNK_SIZE * float(cy);
    const u32 bx = TRN_CHUNK_SAMPLES * cx, by = TRN_CHUNK_SAMPLES * cy;
    u16 stack[STACK_ENTRIES];
    u32 depth = 0;
    // Starts at the four quarters, since the caller already chose this chunk by the footprint's
    // bounds. Children of p are 4p + 1 to 4p + 4, so patch 1 leads to 5 to 8; pushing backwards
    // makes the lowest number pop first.
    for (u16 p = 4; p >= 1; --p) stack[depth++] = p;
    while (depth && !col->full) {
        const u32 p = stack[--depth];
        const TrnPatchInfo& info = tables.patches[p];
        const float left = ox + TRN_SAMPLE_SPACING * float(info.x),
                    top = oy - TRN_SAMPLE_SPACING * float(info.y);
        const float side = TRN_SAMPLE_SPACING * float(info.size);
        if (!PatchTouches(*col->fp, left, top - side, left + side, top)) continue;
        if (info.size >= 2) {
            for (u32 k = 4; k >= 1; --k) stack[depth++] = u16(4 * p + k);
            continue;
        }
        // Sample indices over the whole terrain. The + 1 below may step onto the first sample of
        // the next chunk, which both chunks share as their border.
        const u32 i = bx + info.x, j = by + info.y;
        const Vec3 nw = {left, top, Height(terrain, i, j)};
        const Vec3 ne = {left + side, top, Height(terrain, i + 1, j)};
        const Vec3 sw = {left, top - side, Height(terrain, i, j + 1)};
        const Vec3 se = {left + side, top - side, Height(terrain, i + 1, j + 1)};
        const Vec3 a[3] = {nw, ne, sw}, b[3] = {se, ne, sw};
        // Both halves of the cell go in without TriangleTouches, so under a disc this ground may
        // reach past the circle.
        AddTriangle(col, a);
        AddTriangle(col, b);
    }
}

// The children of node t are 2t + 2 and 2t + 3, and the node is split if the bit of either is set.
// With offset 0 and t = 3, k is 8: bits 0 and 1 of byte 1. The offset must be even, or the pair
// could straddle two bytes.
bool NodeSplit(const TrnChunkBox* box, u32 offset, u32 t) {
    const u32 k = offset + 2 * t + 2;
    return (box->bintree[k / 8] >> (k % 8)) & 3;
}

// A built chunk: the touched drawn triangles of its current mesh.
void MeshWalk(Collect* col, const TrnChunk* chunk, u32 cx, u32 cy) {
    const TrnMeshTables& tables = TrnTableInit();
    const TrnTerrain* terrain = col->terrain;
    const TrnChunkBox* box = chunk->box;
    // Placed by its table cell: a record whose build has not run yet has no origin of its own.
    const float ox = terrain->rect.minX + TRN_CHUNK_SIZE * float(cx);
    const float oy = terrain->rect.maxY - TRN_CHUNK_SIZE * float(cy);
    // Each patch is reached at most once, so one entry per patch is enough. The block is freed at
    // the end, so any early return added between must free it too.
    u32* leaves = static_cast<u32*>(SpaceAlloc(TRN_PATCHES * sizeof(u32), false));
    u32 count = 0;
    u16 stack[STACK_ENTRIES];
    u32 depth = 0;
    if (!TrnBoxPatchSplit(box, 0)) {
        leaves[count++] = 0;
    } else {
        for (u16 p = 4; p >= 1; --p) stack[depth++] = p;
    }
    while (depth) {
        const u32 p = stack[--depth];
        const TrnPatchInfo& info = tables.patches[p];
        const float left = ox + TRN_SAMPLE_SPACING * float(info.x);
        const float top = oy - TRN_SAMPLE_SPACING * float(info.y);
        const float side = TRN_SAMPLE_SPACING * float(info.size);
        if (!PatchTouches(*col->fp, left, top - side, left + side, top)) continue;
        if (p < TRN_SPLITTABLE_PATCHES && TrnBoxPatchSplit(box, p)) {
            for (u32 k = 4; k >= 1; --k) stack[depth++] = u16(4 * p + k);
        } else {
            leaves[count++] = p;
        }
    }
    const u32 bx = TRN_CHUNK_SAMPLES * cx, by = TRN_CHUNK_SAMPLES * cy;
    for (u32 l = 0; l < count && !col->full; ++l) {
        const TrnPatchInfo& info = tables.patches[leaves[l]];
        // The node table describes a patch of 32 samples, and smaller patches reuse it scaled
        // down. Size 8 gives shift 2, so table coordinate 12 becomes 3 samples from the patch's
        // corner.
        const u32 shift = 5 - u32(std::countr_zero(u32(info.size)));
        // Nodes below this can have children. Size 8 gives 126, leaving 126 to 253 as the 128
        // half-cell triangles; size 1 gives 0, so its two triangles are final.
        const u32 inner = 2 * u32(info.size) * info.size - 2;
        depth = 0;
        stack[depth++] = 1;
        stack[depth++] = 0;
        while (depth && !col->full) {
            const u32 t = stack[--depth];
            Vec3 c[3];
            for (u32 k = 0; k < 3; ++k) {
                const u16 v = tables.nodes[t][k];
                const u32 x = (u32(tables.vertexX[v]) >> shift) + info.x;
                const u32 y = (u32(tables.vertexY[v]) >> shift) + info.y;
                c[k] = {ox + TRN_SAMPLE_SPACING * float(x), oy - TRN_SAMPLE_SPACING * float(y),
                        Height(terrain, bx + x, by + y)};
            }
            // Children cover the same ground as their parent, so a miss here drops the whole
            // subtree.
            if (!TriangleTouches(*col->fp, c)) continue;
            // The range check must come first: finest triangles have no child bits to read.
            if (t < inner && NodeSplit(box, info.bitOffset, t)) {
                stack[depth++] = u16(2 * t + 3);
                stack[depth++] = u16(2 * t + 2);
            } else {
                AddTriangle(col, c);
            }
        }
    }
    SpaceFree(leaves);
}

// Reports a change even when there was no geoset before.
void NothingFound(HandleRecord** geoset, u32* key, u32* changed) {
    *key = 0;
    if (*geoset) {
        HandleClose(*geoset);
        *geoset = nullptr;
    }
    *changed = 1;
}

// The common frame of both queries over the footprint's clipped bounds.
void Query(TrnTerrain* terrain, const Footprint& fp, float left, float bottom, float right, float top,
           HandleRecord** geoset, u32* key, u32* changed) {
    const TrnWorldRect& w = terrain->rect;
    left = std::max(left, w.minX), right = std::min(right, w.maxX);
    bottom = std::max(bottom, w.minY), top = std::min(top, w.maxY);
    s_soup.Clear();
    // Written so that NaN bounds fail too. Past this point the offsets are not negative, which the
    // unsigned conversions below need.
    if (!(left < right && bottom < top)) return NothingFound(geoset, key, changed);
    const float k = 1.0f / TRN_CHUNK_SIZE;
    const TrnRect& window = terrain->update.window;
    // First chunk by floor, end by ceil and exclusive: bounds from 0.4 to 2.1 chunks visit 0, 1
    // and 2. Rows count down from maxY. Chunks outside the update window are left out.
    const u32 x0 = std::max(u32(std::floor((left - w.minX) * k)), window.x0);
    const u32 y0 = std::max(u32(std::floor((w.maxY - top) * k)), window.y0);
    const u32 x1 = std::min(u32(std::ceil((right - w.minX) * k)), window.x1);
    const u32 y1 = std::min(u32(std::ceil((w.maxY - bottom) * k)), window.y1);
    Collect col = {&fp, terrain, false};
    for (u32 cy = y0; cy < y1 && !col.full; ++cy)
        for (u32 cx = x0; cx < x1 && !col.full; ++cx) {
            TrnChunk* chunk = terrain->chunks.chunks[TrnChunkIndex(&terrain->chunks, cx, cy)];
            if (!chunk) {
                FullGridWalk(&col, cx, cy);
                continue;
            }
            // Must come before MeshWalk, which reads the split bits this brings up to date.
            TrnUpdateUntilTriangulated(terrain, chunk, 3);
            MeshWalk(&col, chunk, cx, cy);
        }
    if (s_soup.IsEmpty()) return NothingFound(geoset, key, changed);
    TrnGeometryFinish(s_soup.Count(), geoset, key, changed);
}

}  // namespace

Array<Vec3>* TrnGeometrySoup() {
    return &s_soup;
}

void TrnGeometrySoupClear() {
    s_soup.Free();
}

u16* TrnGeometryIndices(u32 n) {
    ASSERT(n != 0);
    ASSERT(n <= TRN_GEOMETRY_MAX_POINTS);
    const u32 even = (n + 1) & ~1u;
    // Rounded up to an even count, so n = 3 yields 0, 1, 2, 3 while the geoset is told of 3. The
    // caller owns the block; TrnGeometryFinish passes it on to the geoset.
    u16* out = static_cast<u16*>(MEM_ALLOC(even * sizeof(u16), 0));
    for (u32 i = 0; i < even; ++i) out[i] = u16(i);
    return out;
}

void TrnGeometryFinish(u32 count, HandleRecord** geoset, u32* key, u32* changed) {
    ASSERT(count <= s_soup.Count());
    // The key covers the count and the exact bytes of the points. Callers must keep it together
    // with the geoset between queries, because a match leaves both untouched.
    const u32 next = count ^ HashBytes(s_soup.Data(), count * sizeof(Vec3));
    if (next == *key) {
        *changed = 0;
        return;
    }
    *key = next;
    if (*geoset) HandleClose(*geoset);
    *geoset = GrGeosetCreate(count, GEOSET_FORMAT, s_soup.Data(), count, TrnGeometryIndices(count),
                             GR_GEOSET_ADOPT_INDICES);
    *changed = 1;
}

void TrnQueryDiscGeometry(TrnTerrain* terrain, const TrnDisc& disc, HandleRecord** geoset, u32* key,
                          u32* changed) {
    ASSERT(terrain);
    ASSERT(terrain->mode == 0);
    const float r = disc.radius;
    // A disc with radius 0 covers nothing; a bad one is refused the same way.
    if (!TrnDiscIsFinite(disc) || r == 0.0f) {
        // Query is not reached on this path, so the soup is emptied here; otherwise it would still
        // show the previous query's triangles.
        s_soup.Clear();
        return NothingFound(geoset, key, changed);
    }
    const Footprint fp = {true, disc, {}};
    Query(terrain, fp, disc.x - r, disc.y - r, disc.x + r, disc.y + r, geoset, key, changed);
}

void TrnQueryQuadGeometry(TrnTerrain* terrain, const TrnQuad& quad, HandleRecord** geoset, u32* key,
                          u32* changed) {
    ASSERT(terrain);
    ASSERT(terrain->mode == 0);
    Footprint fp = {false, {}, {}};
    float left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
    for (u32 k = 0; k < 4; ++k) {
        const Vec2& c = quad.corners[k];
        // Checked corner by corner, as std::min and std::max could let a NaN slip past the bounds.
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) {
            s_soup.Clear();
            return NothingFound(geoset, key, changed);
        }
        fp.q[k] = c;
        left = std::min(left, c.x), right = std::max(right, c.x);
        bottom = std::min(bottom, c.y), top = std::max(top, c.y);
    }
    Query(terrain, fp, left, bottom, right, top, geoset, key, changed);
}
