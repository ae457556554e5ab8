// Altitude and normal queries: the highest ground (lowest z) of the triangulated surface over a
// disc, over the full sample grid or over each chunk's current mesh, and the ground's normal at a
// point or averaged over a disc. Only crossings of the circle, end points of edges wholly inside
// it and a plane's lowest point on the circle count: a peak inside the disc whose edges all leave
// it is not read.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnQueryInternal.h"

namespace {

// Two altitude queries share one geometric core. A disc is clipped to the world and turned into
// sample and chunk rects; each chunk then feeds triangles, with corners relative to the disc's
// centre, to a circle test that lowers a running z and may add up normals. The plain query walks
// the cells of the full grid, while the mesh query first brings a chunk's triangulation up to
// date, descends its patch tree and then its triangle trees, and falls back to the cell walk where
// no mesh exists. The normal queries at the end read heights directly.
constexpr float INF = std::numeric_limits<float>::infinity();
// 1/96, and INV_CHUNK below is 1/3072, or 32 samples of 96. Both must follow TRN_SAMPLE_SPACING if
// it changes.
constexpr float INV_SAMPLE = 0.010416667f;
constexpr float INV_CHUNK = 0.00032552084f;
constexpr u32 BLOCK = TRN_CHUNK_SAMPLES;
constexpr float SPACING = TRN_SAMPLE_SPACING;
constexpr float CELL_AREA = SPACING * SPACING;
constexpr u32 SPLITTABLE_END = TRN_SPLITTABLE_PATCHES;

// Modes are bits and can be combined; 0 asks only whether the triangle is touched.
constexpr u32 MODE_LOWEST = 1;
constexpr u32 MODE_NORMAL = 2;

const Vec3 UP = {0.0f, 0.0f, -1.0f};

float Height(const TrnTerrain* terrain, u32 x, u32 y) {
    return *TrnGridSampleAt(&terrain->map.heights.tiles, x, y);
}

// p is relative to the disc's centre. The test is strict: a point on the circle is not inside.
bool Inside(const Vec3& p, float r2) {
    return p.x * p.x + p.y * p.y < r2;
}

// Clockwise corners: the point lies on the inner side of every edge (or on it).
bool ContainsCentre(const Vec3& a, const Vec3& b, const Vec3& c, float px, float py) {
    const Vec3* corner[3] = {&a, &b, &c};
    for (u32 k = 0; k < 3; ++k) {
        const Vec3& p = *corner[k];
        const Vec3& q = *corner[(k + 1) % 3];
        const float ex = q.x - p.x, ey = q.y - p.y;
        // The sign holds for clockwise order with y upwards. For the edge (0, 1) to (1, 1) the
        // value is py - 1, so a point above the edge gives a positive value and is outside.
        if ((p.x - px) * ey - (p.y - py) * ex > 0.0f) return false;
    }
    return true;
}

// Scales by the reciprocal root that replaces inv in place. Callers must keep the zero vector away
// from it.
void Normalise(Vec3* v) {
    float inv = v->x * v->x + v->y * v->y + v->z * v->z;
    MathFastRsqrt(&inv);
    v->x *= inv;
    v->y *= inv;
    v->z *= inv;
}

}  // namespace

// Infinity or NaN must stop here, before any value reaches an integer conversion. A radius of 0
// passes.
bool TrnDiscIsFinite(const TrnDisc& disc) {
    return std::isfinite(disc.x) && std::isfinite(disc.y) && std::isfinite(disc.radius) &&
           disc.radius >= 0.0f;
}

bool TrnAltDiscRects(const TrnTerrain* terrain, const TrnDisc& disc, TrnRect* samples, TrnRect* chunks) {
    const TrnWorldRect& w = terrain->rect;
    const float r = disc.radius;
    const float left = std::fmax(w.minX, disc.x - r), right = std::fmin(w.maxX, disc.x + r);
    const float bottom = std::fmax(w.minY, disc.y - r), top = std::fmin(w.maxY, disc.y + r);
    // A disc that merely touches the world's border has no area inside and counts as a miss.
    if (!(left < right && top > bottom)) return false;
    // Clipped to the world, every value lies within the grid: the integer conversions hold.
    samples->x0 = MathFloorUnsigned((left - w.minX) * INV_SAMPLE);
    // Rows run south from maxY, so the top edge gives the first row and the bottom edge the end.
    samples->y0 = MathFloorUnsigned((w.maxY - top) * INV_SAMPLE);
    // The end is rounded up to cover the last cell touched. With minX = 0, x = 200 and r = 50, the
    // disc spans 150 to 250, giving x0 = 1 and x1 = 3: cells 1 and 2.
    samples->x1 = MathCeilUnsigned((right - w.minX) * INV_SAMPLE);
    samples->y1 = MathCeilUnsigned((w.maxY - bottom) * INV_SAMPLE);
    chunks->x0 = samples->x0 / BLOCK;
    chunks->y0 = samples->y0 / BLOCK;
    // A world rect a little wider than its samples must not reach past the chunk table.
    chunks->x1 = std::min((samples->x1 + BLOCK - 1) / BLOCK, terrain->chunksX);
    chunks->y1 = std::min((samples->y1 + BLOCK - 1) / BLOCK, terrain->chunksY);
    // The clamp to the chunk table can leave an empty range, which is a miss as well.
    return chunks->x0 < chunks->x1 && chunks->y0 < chunks->y1;
}

// Solves |p + t * d| = r in the xy plane and keeps the z of crossings with t from 0 to 1. For p =
// (-5, 0, 10), d = (10, 0, -4) and r = 3: b = -100, c = 16, g = 100, the root is 60, t is 0.8 and
// 0.2, and the lowest z is 6.8. With one end inside, its crossing counts and the end point does
// not.
bool TrnAltEdge(const Vec3& p, const Vec3& d, float r, float* lowest) {
    const float r2 = r * r;
    const Vec3 e = {p.x + d.x, p.y + d.y, p.z + d.z};
    // The segment stays inside the circle, and z is linear along it, so the lower end is its
    // minimum.
    if (Inside(p, r2) && Inside(e, r2)) {
        *lowest = std::fmin(*lowest, std::fmin(p.z, e.z));
        return true;
    }
    const float b = 2.0f * (p.x * d.x + p.y * d.y);
    const float c = p.x * p.x + p.y * p.y - r2;
    const float g = d.x * d.x + d.y * d.y;
    const float disc = b * b - 4.0f * g * c;
    if (disc < 0.0f) return false;
    const float root = std::sqrt(disc);
    float t[2];
    u32 n = 0;
    if (g != 0.0f) {
        t[n++] = (root - b) / (2.0f * g);
        t[n++] = (-b - root) / (2.0f * g);
    } else if (b != 0.0f) {
        // g can underflow to 0 while b does not; the equation is then linear, and this expression
        // reduces to t = -c / b.
        t[n++] = 2.0f * c / ((b > 0.0f ? -root : root) - b);
    }
    bool touched = false;
    for (u32 k = 0; k < n; ++k)
        if (t[k] >= 0.0f && t[k] <= 1.0f) {
            *lowest = std::fmin(*lowest, p.z + d.z * t[k]);
            touched = true;
        }
    return touched;
}

// Finds the point of the circle that lies furthest down the z axis on the plane. For normal (0.6,
// 0, -0.8), d = 0 and r = 4: z0 = 0, z = -4 * 0.6 / 0.8 = -3, t = -2.4 / 0.36, u = -4, so the
// point is (-4, 0, -3). The plane must be neither level nor vertical: ab and c are divisors.
Vec3 TrnAltPlaneLowest(const Plane& plane, float r) {
    ASSERT(plane.a != 0.0f || plane.b != 0.0f);
    // Solved along the larger of a and b (x and y exchanged when a = 0): the same point either way.
    const bool swap = plane.a == 0.0f;
    const float a = swap ? plane.b : plane.a, b = swap ? plane.a : plane.b;
    const float ab = a * a + b * b;
    const float z0 = -plane.d / plane.c;
    const float z = z0 - r * std::sqrt(ab) / std::fabs(plane.c);
    const float t = -(plane.c * z + plane.d) / ab;
    const float u = t * a, v = t * b;
    return swap ? Vec3{v, u, z} : Vec3{u, v, z};
}

bool TrnAltTriangle(const Vec3& a, const Vec3& b, const Vec3& c, float r, u32 mode, float* lowest,
                    Vec3* normal) {
    // Kept apart from *lowest so that a touch test with mode 0 leaves the caller's value alone.
    float edgeLow = INF;
    bool touched = TrnAltEdge(a, {b.x - a.x, b.y - a.y, b.z - a.z}, r, &edgeLow);
    // Unlike ||, |= evaluates every edge, so edgeLow covers all three.
    touched |= TrnAltEdge(b, {c.x - b.x, c.y - b.y, c.z - b.z}, r, &edgeLow);
    touched |= TrnAltEdge(c, {a.x - c.x, a.y - c.y, a.z - c.z}, r, &edgeLow);
    const float r2 = r * r;
    const bool cornerInside = Inside(a, r2) || Inside(b, r2) || Inside(c, r2);
    // The last test catches a circle lying wholly within the triangle, which no edge meets.
    if (!touched && !cornerInside && !ContainsCentre(a, b, c, 0.0f, 0.0f)) return false;
    // A touch test alone needs no plane.
    if (!mode) return true;
    // The triangle's upward unit normal, with an exact root: its plane gives the lowest point.
    const Vec3 u = {c.x - b.x, c.y - b.y, c.z - b.z}, w = {a.x - b.x, a.y - b.y, a.z - b.z};
    Vec3 n = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A triangle without area keeps its zero normal instead of dividing by 0.
    if (len > 0.0f) n = {n.x / len, n.y / len, n.z / len};
    // Up is -z, so the normal is turned to that side whatever the corner order; ContainsCentre
    // still needs clockwise corners.
    if (n.z > 0.0f) n = {-n.x, -n.y, -n.z};
    if (!touched && cornerInside) {
        // A corner inside without an edge touching: only rounding gets here.
        if (mode & MODE_LOWEST) *lowest = std::fmin(*lowest, std::fmin(a.z, std::fmin(b.z, c.z)));
        if (mode & MODE_NORMAL) *normal = {normal->x + n.x, normal->y + n.y, normal->z + n.z};
        return true;
    }
    if (mode & MODE_LOWEST) {
        *lowest = std::fmin(*lowest, edgeLow);
        // A level triangle has the same z throughout and must skip TrnAltPlaneLowest, which needs
        // a slope.
        if (n.x != 0.0f || n.y != 0.0f) {
            // The last term puts corner a on the plane.
            const Plane plane = {n.x, n.y, n.z, -(n.x * a.x + n.y * a.y + n.z * a.z)};
            const Vec3 q = TrnAltPlaneLowest(plane, r);
            // With no edge touched, the whole circle lies in the triangle and so does q. Otherwise
            // q may fall on the plane outside the triangle and must be tested.
            if (!touched || ContainsCentre(a, b, c, q.x, q.y)) *lowest = std::fmin(*lowest, q.z);
        } else {
            *lowest = std::fmin(*lowest, a.z);
        }
    }
    // Unit normals are summed, so every touched triangle weighs the same, whatever its overlap
    // with the disc.
    if (mode & MODE_NORMAL) *normal = {normal->x + n.x, normal->y + n.y, normal->z + n.z};
    return true;
}

// Walks the part of one chunk that the sample rect covers, two triangles a cell. Results are
// merged into *lowest and *normal, so the caller sets their start values and can carry them across
// chunks.
bool TrnAltCellWalk(const TrnTerrain* terrain, u32 cx, u32 cy, const TrnRect& samples, const TrnDisc& disc,
                    u32 mode, float* lowest, Vec3* normal) {
    const u32 ox = BLOCK * cx, oy = BLOCK * cy;
    // These tests come before the unsigned subtractions of ox and oy, which would wrap for a rect
    // ending before this chunk.
    if (samples.x1 <= ox || samples.y1 <= oy) return false;
    // Cells local to the chunk. For samples 30 to 40, chunk 0 gets cells 30 to 32 and chunk 1 gets
    // 0 to 8, ends excluded.
    const u32 c0 = std::max(samples.x0, ox) - ox, c1 = std::min(samples.x1 - ox, BLOCK);
    const u32 r0 = std::max(samples.y0, oy) - oy, r1 = std::min(samples.y1 - oy, BLOCK);
    if (c0 >= c1 || r0 >= r1) return false;
    const TrnWorldRect& world = terrain->rect;
    // Corners relative to the centre keep the circle tests exact far from the origin.
    float xs[BLOCK + 1];
    for (u32 i = c0; i <= c1; ++i) xs[i] = world.minX + SPACING * float(ox + i) - disc.x;
    float upper[BLOCK + 1], lower[BLOCK + 1];
    for (u32 i = c0; i <= c1; ++i) upper[i] = Height(terrain, ox + i, oy + r0);
    bool found = false;
    for (u32 j = r0; j < r1; ++j) {
        const float y0 = world.maxY - SPACING * float(oy + j) - disc.y;
        const float y1 = world.maxY - SPACING * float(oy + j + 1) - disc.y;
        for (u32 i = c0; i <= c1; ++i) lower[i] = Height(terrain, ox + i, oy + j + 1);
        for (u32 i = c0; i < c1; ++i) {
            const Vec3 nw = {xs[i], y0, upper[i]}, ne = {xs[i + 1], y0, upper[i + 1]};
            const Vec3 sw = {xs[i], y1, lower[i]}, se = {xs[i + 1], y1, lower[i + 1]};
            // The cell is split along its north-east to south-west diagonal, and both triangles
            // list their corners clockwise as ContainsCentre requires.
            found |= TrnAltTriangle(nw, ne, sw, disc.radius, mode, lowest, normal);
            found |= TrnAltTriangle(ne, se, sw, disc.radius, mode, lowest, normal);
        }
        // This row's lower corners are the next row's upper ones, so each height is fetched once
        // per walk.
        std::memcpy(upper + c0, lower + c0, (c1 - c0 + 1) * sizeof(float));
    }
    return found;
}

// Either output may be null. Returns false when no triangle is touched; the altitude is then 0,
// and for a finite disc the normal is the untouched zero sum, so test the result before using it.
bool TrnQueryAltitude(const TrnTerrain* terrain, const TrnDisc& disc, float* altitude, Vec3* normal) {
    ASSERT(terrain);
    if (!TrnDiscIsFinite(disc)) {
        if (altitude) *altitude = 0.0f;
        if (normal) *normal = UP;
        return false;
    }
    TrnDisc d = disc;
    // A point query still needs a circle to cross the edges, so the radius is at least 1.
    d.radius = std::fmax(disc.radius, 1.0f);
    // The lowest z is kept even when only a normal is asked: the sea test needs it.
    const u32 mode = MODE_LOWEST | (normal ? MODE_NORMAL : 0);
    float lowest = INF;
    Vec3 sum = {0.0f, 0.0f, 0.0f};
    TrnRect samples, chunks;
    bool found = false;
    if (TrnAltDiscRects(terrain, d, &samples, &chunks)) {
        for (u32 cy = chunks.y0; cy < chunks.y1; ++cy)
            for (u32 cx = chunks.x0; cx < chunks.x1; ++cx)
                found |= TrnAltCellWalk(terrain, cx, cy, samples, d, mode, &lowest, &sum);
    }
    // Normalised before the sea test, which may replace the sum with UP; a miss would hand over a
    // zero vector.
    if (found && normal) Normalise(&sum);
    // Up is -z, so a positive z is ground below the sea level of 0: the water's surface is the
    // answer.
    if (found && lowest > 0.0f && (terrain->flags & TRN_CREATE_SEA)) {
        lowest = 0.0f;
        sum = UP;
    }
    // Without a hit lowest is still infinity, which must not reach the caller.
    if (!found) lowest = 0.0f;
    if (altitude) *altitude = lowest;
    if (normal) *normal = sum;
    return found;
}

namespace {

// Bits count from the lowest of each byte: k = 13 is bit 5 of byte 1.
bool BintreeBit(const u8* bintree, u32 k) {
    return (bintree[k / 8] >> (k % 8)) & 1;
}

// Only PATCH_INSIDE means that the patch has already been merged into the lowest z and needs no
// descent.
enum PatchTest : u32 {
    PATCH_MISS,
    PATCH_TOUCHED,
    PATCH_INSIDE,
};

float ChunkHeight(const TrnAltChunk& c, u32 x, u32 y) {
    return Height(c.terrain, BLOCK * c.cx + x, BLOCK * c.cy + y);
}

}  // namespace

// The origin is the chunk's north-west corner, so patch columns add to x and patch rows subtract
// from y.
TrnAltChunk TrnAltChunkAt(const TrnTerrain* terrain, const TrnChunk* chunk, u32 cx, u32 cy) {
    return {terrain,
            chunk,
            cx,
            cy,
            terrain->rect.minX + TRN_CHUNK_SIZE * float(cx),
            terrain->rect.maxY - TRN_CHUNK_SIZE * float(cy)};
}

// Classifies the square of patch p against the disc by its four corners. The lowest height is
// merged only when all four are inside.
u32 TrnAltPatch(const TrnAltChunk& c, u32 p, const TrnDisc& disc, float* lowest) {
    const TrnMeshTables& tables = TrnTableInit();
    const TrnPatchInfo& info = tables.patches[p];
    const float r = disc.radius, r2 = r * r;
    const float left = c.originX + SPACING * float(info.x) - disc.x;
    const float top = c.originY - SPACING * float(info.y) - disc.y;
    const float right = left + SPACING * float(info.size), bottom = top - SPACING * float(info.size);
    const float xs[2] = {left, right}, ys[2] = {top, bottom};
    u32 inside = 0;
    for (float y : ys)
        for (float x : xs) inside += x * x + y * y < r2;
    if (inside < 4) {
        if (inside) return PATCH_TOUCHED;
        // Compares the patch with the circle's bounding square, so a patch near a corner of that
        // square may be reported as touched. That costs time but no accuracy, as the triangles are
        // tested exactly later.
        if (r > 0.0f)
            return std::fmin(right, r) > std::fmax(left, -r) && std::fmin(top, r) > std::fmax(bottom, -r)
                       ? PATCH_TOUCHED
                       : PATCH_MISS;
        // A circle without area reduces to asking whether the centre lies in the patch.
        return left <= 0.0f && 0.0f <= right && bottom <= 0.0f && 0.0f <= top ? PATCH_TOUCHED : PATCH_MISS;
    }
    // The patch's lowest vertex, kept by the chunk's patch data; size-1 patches have none kept.
    u16 v = TRN_MESH_VERTICES;
    // Copied bytewise because work is addressed in bytes; the entry for patch p is two bytes at 2
    // * p.
    if (info.size > 1) std::memcpy(&v, c.chunk->work + 2 * p, sizeof(v));
    float h = INF;
    if (v < TRN_MESH_VERTICES) {
        h = ChunkHeight(c, tables.vertexX[v], tables.vertexY[v]);
    } else {
        // Without a usable stored vertex, every sample of the patch is scanned, its closing row
        // and column included.
        for (u32 y = 0; y <= info.size; ++y)
            for (u32 x = 0; x <= info.size; ++x) h = std::fmin(h, ChunkHeight(c, info.x + x, info.y + y));
    }
    *lowest = std::fmin(*lowest, h);
    return PATCH_INSIDE;
}

bool TrnAltLodTriangle(const TrnAltChunk& c, u32 p, u32 t, const TrnDisc& disc, u32 mode, float* lowest) {
    const TrnMeshTables& tables = TrnTableInit();
    const TrnPatchInfo& info = tables.patches[p];
    // The node table describes triangles over a full 32-sample chunk and is scaled down to the
    // patch. A size of 8 gives shift 5 - 3 = 2, so vertex x = 16 becomes 4, plus the patch's own
    // x. Sizes must be powers of two.
    const u32 shift = 5 - u32(std::countr_zero(u32(info.size)));
    Vec3 corner[3];
    for (u32 k = 0; k < 3; ++k) {
        const u16 v = tables.nodes[t][k];
        const u32 x = (u32(tables.vertexX[v]) >> shift) + info.x;
        const u32 y = (u32(tables.vertexY[v]) >> shift) + info.y;
        corner[k] = {c.originX + SPACING * float(x) - disc.x, c.originY - SPACING * float(y) - disc.y,
                     ChunkHeight(c, x, y)};
    }
    // Mode never includes the normal bit here, but TrnAltTriangle takes the pointer regardless.
    Vec3 unused = {};
    return TrnAltTriangle(corner[0], corner[1], corner[2], disc.radius, mode, lowest, &unused);
}

// Gathers the leaf patches the disc touches, then walks the triangle tree of each. The caller must
// have begun scratch slots 0 and 1, which hold the stack and the leaf list.
bool TrnAltChunkLod(TrnTerrain* terrain, u32 cx, u32 cy, const TrnRect& samples, const TrnDisc& disc,
                    float* lowest) {
    TrnChunk* chunk = terrain->chunks.chunks[TrnChunkIndex(&terrain->chunks, cx, cy)];
    Vec3 unused = {};
    if (!chunk) return TrnAltCellWalk(terrain, cx, cy, samples, disc, MODE_LOWEST, lowest, &unused);
    // May rebuild the chunk's mesh, so box and work are read only afterwards.
    TrnUpdateUntilTriangulated(terrain, chunk, 3);
    const TrnChunkBox* box = chunk->box;
    if (!box || !box->bits || !chunk->work)
        return TrnAltCellWalk(terrain, cx, cy, samples, disc, MODE_LOWEST, lowest, &unused);
    const TrnAltChunk c = TrnAltChunkAt(terrain, chunk, cx, cy);
    u16* stack = static_cast<u16*>(TrnScratchGet(0));
    u16* leaves = static_cast<u16*>(TrnScratchGet(1));
    u32 depth = 0, count = 0;
    bool found = false;
    // An unsplit root is the chunk's single leaf and goes straight to the triangle walk, without
    // the patch test.
    if (!TrnBoxPatchSplit(box, 0)) {
        leaves[count++] = 0;
    } else {
        // Pushed in reverse so that patch 1 is popped first; patch 0 is already known to be split.
        for (u32 p = 4; p >= 1; --p) stack[depth++] = u16(p);
        while (depth) {
            const u32 p = stack[--depth];
            const u32 test = TrnAltPatch(c, p, disc, lowest);
            if (test == PATCH_MISS) continue;
            if (test == PATCH_INSIDE) {
                found = true;
            } else if (p < SPLITTABLE_END && TrnBoxPatchSplit(box, p)) {
                // The children of p are 4p + 1 to 4p + 4: patch 3 has 13 to 16.
                for (u32 k = 4; k >= 1; --k) stack[depth++] = u16(4 * p + k);
            } else {
                leaves[count++] = u16(p);
            }
        }
    }
    const TrnMeshTables& tables = TrnTableInit();
    for (u32 i = 0; i < count; ++i) {
        const u32 p = leaves[i];
        const TrnPatchInfo& info = tables.patches[p];
        // Number of triangles that can have children. The tree starts with two and doubles until 2
        // * size * size are left: size 2 has 2 + 4 = 6 above its 8 finest, size 1 has none.
        const u32 inner = 2 * u32(info.size) * info.size - 2;
        // The patch loop ran until the stack was empty, so the same buffer serves the triangles,
        // starting from the two roots.
        stack[depth++] = 1;
        stack[depth++] = 0;
        while (depth) {
            const u32 t = stack[--depth];
            // Index of the bit for child 2t + 2; the next bit belongs to child 2t + 3. Either bit
            // set means that triangle t is split.
            const u32 k = info.bitOffset + 2 * t + 2;
            const bool split = t < inner && (BintreeBit(box->bintree, k) || BintreeBit(box->bintree, k + 1));
            // A split triangle gets the touch test alone, since its heights are not those of the
            // mesh drawn; a miss drops its whole subtree.
            if (!TrnAltLodTriangle(c, p, t, disc, split ? 0 : MODE_LOWEST, lowest)) continue;
            if (!split) {
                found = true;
                continue;
            }
            stack[depth++] = u16(2 * t + 3);
            stack[depth++] = u16(2 * t + 2);
        }
    }
    return found;
}

// Same contract as TrnQueryAltitude but over the current meshes. The terrain is not const because
// chunks may be triangulated on the way.
bool TrnQueryAltitudeLod(TrnTerrain* terrain, const TrnDisc& disc, float* altitude) {
    ASSERT(terrain);
    ASSERT(terrain->mode == 0);
    if (!TrnDiscIsFinite(disc)) {
        if (altitude) *altitude = 0.0f;
        return false;
    }
    TrnDisc d = disc;
    d.radius = std::fmax(disc.radius, 1.0f);
    TrnRect samples, chunks;
    float lowest = INF;
    bool found = false;
    if (TrnAltDiscRects(terrain, d, &samples, &chunks)) {
        // Both scratch slots stay open over the whole chunk loop and are closed on the one path
        // out of it.
        TrnScratchBegin(0);
        TrnScratchBegin(1);
        for (u32 cy = chunks.y0; cy < chunks.y1; ++cy)
            for (u32 cx = chunks.x0; cx < chunks.x1; ++cx)
                found |= TrnAltChunkLod(terrain, cx, cy, samples, d, &lowest);
        TrnScratchEnd(0);
        TrnScratchEnd(1);
    }
    if (found && lowest > 0.0f && (terrain->flags & TRN_CREATE_SEA)) lowest = 0.0f;
    if (!found) lowest = 0.0f;
    if (altitude) *altitude = lowest;
    return found;
}

void TrnQuerySurfaceNormal(const TrnTerrain* terrain, const Vec2& point, Vec3* normal) {
    ASSERT(terrain);
    ASSERT(terrain->mode == 0);
    ASSERT(normal);
    const TrnWorldRect& w = terrain->rect;
    const float x = point.x, y = point.y;
    // Outside (and NaN, which fails every comparison) answers the upright normal.
    if (!(x >= w.minX && x <= w.maxX && y >= w.minY && y <= w.maxY) || !terrain->chunksX ||
        !terrain->chunksY) {
        *normal = UP;
        return;
    }
    // The east and south edges belong to the last chunk and cell.
    const u32 b = std::min(MathFloorUnsigned((x - w.minX) * INV_CHUNK), terrain->chunksX - 1);
    // Rows count south from maxY, so the distance is taken downwards.
    const u32 a = std::min(MathFloorUnsigned((w.maxY - y) * INV_CHUNK), terrain->chunksY - 1);
    // Rounding could put the chunk's edge slightly past the point; the clamp keeps the difference
    // from going negative before the unsigned conversion.
    const float px = std::fmin(w.minX + TRN_CHUNK_SIZE * float(b), x);
    const float py = std::fmax(w.maxY - TRN_CHUNK_SIZE * float(a), y);
    const u32 f = std::min(MathFloorUnsigned((x - px) / SPACING), BLOCK - 1);
    const u32 d = std::min(MathFloorUnsigned((py - y) / SPACING), BLOCK - 1);
    // Offsets from the cell's north-west corner: fx grows to the east, fy to the south.
    const float fx = x - (px + SPACING * float(f)), fy = (py - SPACING * float(d)) - y;
    const u32 i = BLOCK * b + f, j = BLOCK * a + d;
    // In these names the first digit steps east and the second south.
    const float z00 = Height(terrain, i, j), z10 = Height(terrain, i + 1, j);
    const float z01 = Height(terrain, i, j + 1), z11 = Height(terrain, i + 1, j + 1);
    Vec3 n = fx > fy ? Vec3{SPACING * (z11 - z01), SPACING * (z10 - z11), -CELL_AREA}
                     : Vec3{SPACING * (z10 - z00), SPACING * (z00 - z01), -CELL_AREA};
    Normalise(&n);
    *normal = n;
}

void TrnQueryAverageNormal(const TrnTerrain* terrain, const TrnDisc& disc, Vec3* normal) {
    ASSERT(terrain);
    ASSERT(terrain->mode == 0);
    ASSERT(normal);
    *normal = UP;
    if (!TrnDiscIsFinite(disc)) return;
    // A disc smaller than the sample spacing may contain no sample at all, so the point query
    // answers for it.
    if (disc.radius < SPACING) {
        TrnQuerySurfaceNormal(terrain, {disc.x, disc.y}, normal);
        return;
    }
    const TrnWorldRect& w = terrain->rect;
    const float r = disc.radius;
    const float left = std::fmax(w.minX, disc.x - r), right = std::fmin(w.maxX, disc.x + r);
    const float bottom = std::fmax(w.minY, disc.y - r), top = std::fmin(w.maxY, disc.y + r);
    // A disc wholly outside the world keeps the upright normal set above.
    if (!(left <= right && bottom <= top)) return;
    // Every sample used has its four neighbours.
    const u32 x0 = std::max(MathFloorUnsigned((left - w.minX) / SPACING), 1u);
    const u32 y0 = std::max(MathFloorUnsigned((w.maxY - top) / SPACING), 1u);
    const u32 x1 = std::min(MathCeilUnsigned((right - w.minX) / SPACING), terrain->countX - 1);
    const u32 y1 = std::min(MathCeilUnsigned((w.maxY - bottom) / SPACING), terrain->countY - 1);
    Vec3 sum = {0.0f, 0.0f, 0.0f};
    const float r2 = r * r;
    for (u32 j = y0; j < y1; ++j)
        for (u32 i = x0; i < x1; ++i) {
            const float dx = w.minX + SPACING * float(i) - disc.x, dy = w.maxY - SPACING * float(j) - disc.y;
            // The weight falls from 1 at the centre to 0 on the circle; at half the radius it is 1
            // - 0.25 = 0.75. Beyond the circle it is negative, and the sample is skipped.
            const float weight = 1.0f - (dx * dx + dy * dy) / r2;
            // Far centres with huge radii divide infinity by infinity: such samples count for nothing.
            if (!(weight >= 0.0f)) continue;
            const float z = Height(terrain, i, j);
            const float up = SPACING * (Height(terrain, i, j - 1) - z);
            const float east = SPACING * (Height(terrain, i + 1, j) - z);
            const float down = SPACING * (Height(terrain, i, j + 1) - z);
            const float west = SPACING * (Height(terrain, i - 1, j) - z);
            // Central differences over both axes, scaled by four cell areas. At spacing 96, ground
            // whose z grows by 96 per sample eastwards gives east = 9216 and west = -9216, so n =
            // (36864, 0, -36864), a slope of 45 degrees.
            Vec3 n = {-west - west + east + east, up - down - down + up, -4.0f * CELL_AREA};
            Normalise(&n);
            sum = {sum.x + n.x * weight, sum.y + n.y * weight, sum.z + n.z * weight};
        }
    // No contributing sample: nothing to normalise.
    if (sum.x == 0.0f && sum.y == 0.0f && sum.z == 0.0f) return;
    Normalise(&sum);
    *normal = sum;
}
