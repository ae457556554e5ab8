// Ground-grid culling of the view volume.
#include "Engine/Gr/GrCull.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrTrans.h"
#include "Os/Evt.h"

// Projects a five-plane view volume onto the ground and turns its outline into visible cell
// ranges. The table lists the volume's edges; an edge between an upward and a downward face, or
// one spanning a vertical face, can become a half-plane whose normal points out of the shadow.
// Each row in range then intersects those half-planes into a column span. Non-finite or
// out-of-range input leaves through one shared exit that clears the outputs. Separately, a single
// static handle holds the bound device from EvtGrBindDevice until the task-end hook closes it.
const GrCullEdge GR_CULL_EDGES[GR_CULL_EDGE_COUNT] = {
    {0, 1, 0, 1, {4, 4}, {2, 2}}, {1, 2, 0, 2, {1, 1}, {3, 3}}, {2, 3, 0, 3, {2, 2}, {4, 4}},
    {3, 0, 0, 4, {3, 3}, {1, 1}}, {0, 4, 1, 4, {0, 0}, {3, 2}}, {1, 4, 2, 1, {0, 0}, {4, 4}},
    {2, 4, 3, 2, {0, 0}, {1, 4}}, {3, 4, 4, 3, {0, 0}, {2, 1}},
};

namespace {

// A row may come out this much inverted from float rounding alone.
constexpr float kRowSlack = 0.1f;

float DistanceSq(const Vec3& a, const Vec3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// A vertical face projects to a segment; only the edge that covers its other points bounds it.
bool CoversFurther(const Vec3& p, const Vec3& q, const Vec3* points, const u32 (&further)[2]) {
    // Squared lengths order the same as lengths, so no roots are needed. With p and q 5 apart, a
    // point 6 away from either end fails the edge.
    const float length = DistanceSq(p, q);
    for (u32 r : further) {
        if (DistanceSq(p, points[r]) > length || DistanceSq(q, points[r]) > length) return false;
    }
    return true;
}

bool Finite(const float* v, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

bool VolumeFinite(const Plane* planes, const Vec3* points) {
    for (u32 i = 0; i < 5; ++i) {
        // Reads four consecutive floats from a and three from x, so this depends on the member
        // layout of Plane and Vec3.
        if (!Finite(&planes[i].a, 4) || !Finite(&points[i].x, 3)) return false;
    }
    return true;
}

// A NaN fails both comparisons and so counts as out of range.
bool InRoundRange(float x) { return x >= -MATH_ROUND_LIMIT && x <= MATH_ROUND_LIMIT; }

GrCullRect* SeeNothing(i32 firstRow, i32 endRow, GrCullSpan* spans, GrCullRect* rect) {
    if (spans) {
        for (i32 g = firstRow; g < endRow; ++g) spans[g - firstRow] = {0, 0};
    }
    if (rect) *rect = {0, 0, 0, 0};
    return rect;
}

}  // namespace

void GrCullAddEdgeLine(u32* count, GrCullLine* lines, const Plane* planes, const Vec3* points,
                       const GrCullEdge& edge) {
    const Vec3& p = points[edge.p];
    const Vec3& q = points[edge.q];
    const Plane& a = planes[edge.planeA];
    const Plane& b = planes[edge.planeB];
    if (p.x == q.x && p.y == q.y) return;
    // Two faces that both look up or both look down lie on the same side of the outline, so their
    // shared edge falls inside the shadow.
    if ((a.c < 0 && b.c < 0) || (a.c > 0 && b.c > 0)) return;
    // Side faces are triangles with one further point, which the table lists twice: face 0 holds
    // points 0, 1 and 4, so edge 0-1 names {4, 4}.
    if (a.c == 0 && !CoversFurther(p, q, points, edge.furtherA)) return;
    if (b.c == 0 && !CoversFurther(p, q, points, edge.furtherB)) return;
    Vec2 n;
    Vec2FastNormalize(&n, Vec2{p.y - q.y, q.x - p.x});
    GrCullLine line{n.x, n.y, -(p.y * n.y + p.x * n.x)};
    // A line parallel to X cannot limit x, and the row loop divides by a. The rectangle's row
    // range bounds that side instead.
    if (line.a == 0) return;
    const float dx = q.x - p.x, dy = q.y - p.y;
    const float s1 = (a.a + b.a) * dy - (a.b + b.b) * dx;
    const float s2 = n.x * dy - n.y * dx;
    // Opposite signs mean n points into the shadow. With p (3, 0), q (3, 2) and plane normals
    // summing to (1, 0), n is (-1, 0), s1 is 2 and s2 is -2, so the line flips to x - 3 <= 0.
    if ((s1 > 0) != (s2 > 0)) line = {-line.a, -line.b, -line.c};
    for (u32 i = 0; i < *count; ++i) {
        if (lines[i].a == line.a && lines[i].b == line.b && lines[i].c == line.c) return;
    }
    ASSERT(*count < GR_CULL_MAX_LINES);
    lines[(*count)++] = line;
}

GrCullRect* GrCullGridVolume(const Plane* planes, const Vec3* points, const Vec2& cell, i32 firstRow,
                             i32 endRow, GrCullSpan* spans, GrCullRect* rect) {
    ASSERT(cell.x > 0 && cell.y > 0);
    ASSERT(endRow >= firstRow);
    ASSERT(spans || (firstRow == endRow && rect));
    // Must precede the extent: fmin and fmax skip a NaN operand, so a bad point could go unnoticed
    // there.
    if (!VolumeFinite(planes, points)) {
        LogPrint(2, u"View culling: the view volume is not finite; nothing is visible.");
        return SeeNothing(firstRow, endRow, spans, rect);
    }
    float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (u32 i = 1; i < 5; ++i) {
        minX = std::fmin(minX, points[i].x);
        maxX = std::fmax(maxX, points[i].x);
        minY = std::fmin(minY, points[i].y);
        maxY = std::fmax(maxY, points[i].y);
    }
    const float rw = 1.0f / cell.x, rh = 1.0f / cell.y;
    if (!InRoundRange(minX * rw) || !InRoundRange(maxX * rw) || !InRoundRange(minY * rh) ||
        !InRoundRange(maxY * rh)) {
        LogPrint(2, u"View culling: the view reaches past the grid's range; nothing is visible.");
        return SeeNothing(firstRow, endRow, spans, rect);
    }
    // With cell.x 4, an extent of -6 to 9 gives columns -2 to 3, the end exclusive.
    const GrCullRect bound{MathFloor(minX * rw), MathFloor(minY * rh), MathCeil(maxX * rw), MathCeil(maxY * rh)};

    GrCullLine lines[GR_CULL_MAX_LINES];
    u32 count = 0;
    for (const GrCullEdge& edge : GR_CULL_EDGES) GrCullAddEdgeLine(&count, lines, planes, points, edge);

    if (spans) {
        // For a window of rows 2 to 10 and a volume over rows 4 to 7, rows 2-3 and 7-9 are emptied
        // and 4-6 computed.
        const i32 before = endRow < bound.firstRow ? endRow : bound.firstRow;
        i32 g = firstRow;
        for (; g < before; ++g) spans[g - firstRow] = {0, 0};
        const i32 last = endRow < bound.endRow ? endRow : bound.endRow;
        // Accumulated rather than recomputed per row: the spans at cell boundaries depend on it.
        float y0 = static_cast<float>(g) * cell.y;
        float y1 = y0 + cell.y;
        for (; g < last; ++g) {
            float lower = minX, upper = maxX;
            for (u32 i = 0; i < count; ++i) {
                const GrCullLine& l = lines[i];
                ASSERT(l.a != 0);
                // Picks the row boundary where the line is loosest, so a column touched anywhere
                // in the row counts. For 0.6x + 0.8y - 4 <= 0 and y from 0 to 1, y0 allows x up to
                // 6.67, y1 only 5.33.
                const float y = l.b > 0 ? y0 : y1;
                float x = (-(l.b * y) - l.c) / l.a;
                // Spans never leave the view's extent, which keeps them in rounding range.
                if (!(x >= minX)) x = minX;
                if (!(x <= maxX)) x = maxX;
                if (l.a < 0) {
                    lower = std::fmax(lower, x);
                } else {
                    upper = std::fmin(upper, x);
                }
            }
            // With cell.x 4, lower 9.05 and upper 9 pass within the slack and give {2, 3}.
            if (upper + kRowSlack >= lower) {
                spans[g - firstRow] = {MathFloor(lower * rw), MathCeil(upper * rw)};
            } else {
                LogPrint(2, u"View culling: row %d has an inverted span; left empty.", g);
                spans[g - firstRow] = {0, 0};
            }
            y0 = y1;
            y1 += cell.y;
        }
        for (; g < endRow; ++g) spans[g - firstRow] = {0, 0};
    }
    // Covers the whole volume, not clipped to the window of rows.
    if (rect) *rect = bound;
    return rect;
}

GrCullRect* GrCullGrid(const Vec2& cell, i32 firstRow, i32 endRow, GrCullSpan* spans, GrCullRect* rect) {
    GrViewSnapshot* view = GrViewSnapshotGet();
    u32 id, clipCount;
    const Plane *planes, *clip;
    const Vec3* points;
    float depth;
    GrViewSnapshotGetCullData(view, &id, &planes, &depth, &clipCount, &clip);
    GrViewSnapshotGetFrustum(view, &planes, &points);
    // Only depth is used from the first call; planes is passed to both, and the volume check does
    // not see depth.
    if (!std::isfinite(depth)) {
        ASSERT(cell.x > 0 && cell.y > 0);
        ASSERT(spans || (firstRow == endRow && rect));
        LogPrint(2, u"View culling: the view depth is not finite; nothing is visible.");
        return SeeNothing(firstRow, endRow, spans, rect);
    }
    return GrCullGridVolume(planes, points, cell, firstRow, endRow, spans, rect);
}

// ---- Device binding

namespace {

HandleRecord* s_boundDevice;

}  // namespace

void EvtGrBindDevice(HandleRecord* device) {
    ASSERT(device);
    ASSERT(!s_boundDevice);
    // The duplicate is owned here, so the caller's own handle stays separate; the hook closes it.
    s_boundDevice = HandleDuplicate(device);
    EvtSetBoundTaskEndHook(EvtGrReleaseDevice);
    if (!GrDeviceApplySettings(s_boundDevice)) FATAL("Failed to validate Gr device");
}

void EvtGrReleaseDevice(EvtTask*) {
    ASSERT(s_boundDevice);
    HandleClose(s_boundDevice);
    // Clearing the handle lets a later bind pass its check.
    s_boundDevice = nullptr;
}

// Hands out the stored handle without duplicating it, so the caller must not close it.
HandleRecord* GrGetBoundDeviceForTest() {
    return s_boundDevice;
}
