// The first point where a segment meets the ground: chunks and cells in the order the segment
// crosses them, front faces only, and the sea plane when the terrain has one.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnQueryWalk.h"
#include "Engine/Services/GridWalk.h"

namespace {

// Traces a segment against the height grid in nested stages. The ray form turns origin, direction
// and length into an end point; the segment form then walks the chunks, each chunk walks its
// cells, and each cell tries two triangles through one shared plane test. Fractions are measured
// along the whole segment at every stage, so hits from different chunks and from the sea compare
// directly. A test that misses leaves its output alone, except that the segment query zeroes it
// first.
bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vec3 PointAt(const Vec3& start, const Vec3& d, float t) {
    return {start.x + d.x * t, start.y + d.y * t, start.z + d.z * t};
}

// Plane through the corners with the normal a x b (the fast square root, as every cell test uses).
Plane CellPlane(const Vec3& a, const Vec3& b, const Vec3& through) {
    Vec3 n;
    Vec3Cross(&n, a, b);
    Vec3Normalize(&n, n);
    return {n.x, n.y, n.z, -Vec3Dot(n, through)};
}

PartitionRect WorldOf(const TrnTerrain* terrain) {
    return {terrain->rect.minX, terrain->rect.minY, terrain->rect.maxX, terrain->rect.maxY};
}

}  // namespace

bool TrnPlaneSegment(const Plane& plane, const Vec3& start, const Vec3& end, const Vec3& u, float tMin,
                     float* t) {
    const Vec3 n = {plane.a, plane.b, plane.c};
    if (Vec3Dot(u, n) > 0.0f) return false;
    const float g = Vec3Dot(n, start) + plane.d;
    const float l = Vec3Dot(n, end) + plane.d;
    // g and l are the signed distances of the two ends. Ends strictly on one side cannot meet the
    // plane, while an end exactly on it still counts.
    if ((g > 0.0f && l > 0.0f) || (g < 0.0f && l < 0.0f)) return false;
    // Past the test above, equal distances can only both be 0, so the segment lies in the plane
    // and hits at its start. Otherwise g = 3 and l = -1 give 3 / 4 = 0.75.
    const float f = g == l ? 0.0f : g / (g - l);
    if (f < tMin) return false;
    *t = f;
    return true;
}

bool TrnSeaSegment(const TrnTerrain* terrain, const Vec3& start, const Vec3& end, const Vec3& u, float* t) {
    float f;
    if (!TrnPlaneSegment(TRN_SEA_PLANE, start, end, u, 0.0f, &f)) return false;
    Vec3 d;
    Vec3Sub(&d, end, start);
    const Vec3 h = PointAt(start, d, f);
    const TrnWorldRect& r = terrain->rect;
    // The plane has no bounds of its own, so the hit is checked here. The minimum edges belong to
    // the world, the maximum edges do not.
    if (!(h.x >= r.minX && h.x < r.maxX && h.y >= r.minY && h.y < r.maxY)) return false;
    *t = f;
    return true;
}

bool TrnBoxOverlapsSegment(const TrnBounds& box, const Vec3& start, const Vec3& end) {
    const auto misses = [](float a, float b, float lo, float hi) {
        // Compares bounds alone, so a diagonal segment can pass here and still miss the box. One
        // that meets the box is not turned away, which is what an early exit needs.
        return std::fmax(a, b) < lo || std::fmin(a, b) > hi;
    };
    return !misses(start.x, end.x, box.minX, box.maxX) && !misses(start.y, end.y, box.minY, box.maxY) &&
           !misses(start.z, end.z, box.minZ, box.maxZ);
}

namespace {

// A cell triangle's plane (normal a x b, through `through`) against the segment; the hit point must
// pass the triangle's own inside test.
template <class Inside>
bool CellTriangle(const Vec3& a, const Vec3& b, const Vec3& through, const Vec3& start, const Vec3& end,
                  const Vec3& u, float* t, Inside inside) {
    const Plane plane = CellPlane(a, b, through);
    float f;
    if (!TrnPlaneSegment(plane, start, end, u, 0.0f, &f)) return false;
    Vec3 d;
    if (!inside(PointAt(start, *Vec3Sub(&d, end, start), f))) return false;
    *t = f;
    return true;
}

}  // namespace

bool TrnCellTriangleNw(const Vec3& nw, const Vec3& ne, const Vec3& sw, const Vec3& start, const Vec3& end,
                       const Vec3& u, float* t) {
    Vec3 a, b;
    return CellTriangle(*Vec3Sub(&a, sw, ne), *Vec3Sub(&b, nw, ne), nw, start, end, u, t, [&](const Vec3& h) {
        // The diagonal from NE to SW is taken to have slope 1, so cells must be square. With nw at
        // (0, 1) and ne at (1, 1), the point (0.25, 0.75) gives -0.75 <= -0.25 and is inside.
        // Points on the diagonal pass both this test and the south-east one, which leaves no gap.
        return h.x >= nw.x && h.y <= nw.y && h.x - ne.x <= h.y - ne.y;
    });
}

bool TrnCellTriangleSe(const Vec3& ne, const Vec3& se, const Vec3& sw, const Vec3& start, const Vec3& end,
                       const Vec3& u, float* t) {
    Vec3 a, b;
    return CellTriangle(*Vec3Sub(&a, sw, se), *Vec3Sub(&b, ne, se), ne, start, end, u, t, [&](const Vec3& h) {
        return h.x <= ne.x && h.y >= se.y && h.x - sw.x >= h.y - sw.y;
    });
}

bool TrnChunkSegment(const TrnTerrain* terrain, u32 cx, u32 cy, const Vec3& start, const Vec3& end,
                     const Vec3& u, float* t) {
    const TrnBounds box = TrnChunkGetBox(&terrain->map.heights, terrain->rect, cx, cy);
    if (!TrnBoxOverlapsSegment(box, start, end)) return false;
    GridWalk walk;
    GridWalkConstruct(&walk, {box.minX, box.minY, box.maxX, box.maxY}, TRN_CHUNK_SAMPLES, TRN_CHUNK_SAMPLES);
    const float from[2] = {start.x, start.y}, to[2] = {end.x, end.y};
    if (!GridWalkBegin(&walk, from, to)) return false;
    TileGridIter iter;
    const u32 x0 = TRN_CHUNK_SAMPLES * cx, y0 = TRN_CHUNK_SAMPLES * cy;
    // One sample more than there are cells on each axis, because the last cell also reads its far
    // corners.
    TileGridIterBegin(&iter, &terrain->map.heights.tiles,
                      {x0, y0, x0 + TRN_CHUNK_SAMPLES + 1, y0 + TRN_CHUNK_SAMPLES + 1});
    do {
        const PartitionRect cell = GridWalkGetCellRect(&walk);
        const u32 i = x0 + walk.column, j = y0 + walk.row;
        const Vec3 nw = {cell.minX, cell.maxY, *TileGridIterSampleAt(&iter, i, j)};
        const Vec3 ne = {cell.maxX, cell.maxY, *TileGridIterSampleAt(&iter, i + 1, j)};
        const Vec3 sw = {cell.minX, cell.minY, *TileGridIterSampleAt(&iter, i, j + 1)};
        const Vec3 se = {cell.maxX, cell.minY, *TileGridIterSampleAt(&iter, i + 1, j + 1)};
        // The north-west triangle first, even where the segment meets the other one sooner.
        if (TrnCellTriangleNw(nw, ne, sw, start, end, u, t)) return true;
        if (TrnCellTriangleSe(ne, se, sw, start, end, u, t)) return true;
    } while (GridWalkStep(&walk));
    return false;
}

bool TrnSegmentIntersect(const TrnTerrain* terrain, const Vec3& start, const Vec3& end, float* t) {
    ASSERT(terrain);
    ASSERT(t);
    *t = 0.0f;
    if (!Finite(start) || !Finite(end)) return false;
    GridWalk walk;
    GridWalkConstruct(&walk, WorldOf(terrain), terrain->chunksX, terrain->chunksY);
    const float from[2] = {start.x, start.y}, to[2] = {end.x, end.y};
    if (!GridWalkBegin(&walk, from, to)) return false;
    Vec3 d, u = {0, 0, 0};
    Vec3Sub(&d, end, start);
    // A point segment has no direction: every plane then counts as seen from the front.
    if (Vec3LengthSq(d) > 0.0f) Vec3Normalize(&u, d);
    float sea = 0.0f;
    // The sea is tested once over the whole segment, and the nearer hit is chosen after the walk:
    // ground 0.6 and sea 0.4 give 0.4.
    const bool seaHit = (terrain->flags & TRN_CREATE_SEA) && TrnSeaSegment(terrain, start, end, u, &sea);
    float ground = 0.0f;
    bool hit = false;
    do {
        hit = TrnChunkSegment(terrain, walk.column, walk.row, start, end, u, &ground);
    } while (!hit && GridWalkStep(&walk));
    if (hit) {
        *t = seaHit ? std::fmin(ground, sea) : ground;
        return true;
    }
    if (seaHit) {
        *t = sea;
        return true;
    }
    return false;
}

// length is both the reach, counted in multiples of direction, and the result. With direction (0,
// 0, 2) and length 10 the end lies 20 units off, and a hit at t = 0.5 leaves length 5.
bool TrnQueryIntersect(const TrnTerrain* terrain, const Vec3& origin, const Vec3& direction, float* length) {
    ASSERT(terrain);
    ASSERT(length);
    if (!Finite(origin) || !Finite(direction) || !std::isfinite(*length) || *length < 0.0f) return false;
    // The lowered reach is kept even when nothing is hit, and t below is a fraction of it.
    if (*length >= TRN_SEGMENT_MAX) *length = TRN_SEGMENT_MAX;
    const Vec3 end = PointAt(origin, direction, *length);
    // Finite inputs can still overflow in the product.
    if (!Finite(end)) return false;
    float t;
    if (!TrnSegmentIntersect(terrain, origin, end, &t)) return false;
    *length *= t;
    return true;
}
