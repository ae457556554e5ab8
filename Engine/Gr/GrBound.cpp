/*
 * Builds bounding volumes that pair an axis-aligned box (centre and half extents) with a sphere
 * radius about the same centre, and tests them against boxes, rays and view volumes. The builders
 * take a box, points or spheres, and the tests only read the finished bound. The cheap sphere
 * checks generally come first and the box settles what they leave open. Planes count positive
 * distances as outside, and no state is kept between calls.
 */
#include "Engine/Gr/GrBound.h"

#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"

namespace {

float FastSqrt(float x) {
    if (!(x > 0)) return 0;  // the approximation is meaningless at 0
    MathFastSqrt(&x);
    return x;
}

// Only values that are not numbers leave radius + 1 below all three half extents.
bool Consistent(const GrBound& b) {
    // All three half extents must exceed radius + 1 to fail, so a flat box passes whatever its
    // radius: half extents 5, 5, 0 with radius 0 are accepted.
    return !(b.radius + 1 < b.hx && b.radius + 1 < b.hy && b.radius + 1 < b.hz);
}

// The radius reaches the box corners: 0, 0, 0 to 6, 8, 0 gives half extents 3, 4, 0 and radius 5.
void FromMinMax(GrBound* b, const float* mn, const float* mx) {
    b->x = (mn[0] + mx[0]) * 0.5f;
    b->y = (mn[1] + mx[1]) * 0.5f;
    b->z = (mn[2] + mx[2]) * 0.5f;
    b->hx = mx[0] - b->x;
    b->hy = mx[1] - b->y;
    b->hz = mx[2] - b->z;
    b->radius = FastSqrt(b->hx * b->hx + b->hy * b->hy + b->hz * b->hz);
}

float PlaneDistance(const float* p, float x, float y, float z) {
    return p[0] * x + p[1] * y + p[2] * z + p[3];
}

}  // namespace

void GrBoundClear(GrBound* bound) {
    *bound = GrBound{};
}

// boxMin must not exceed boxMax on any axis, because the half extents keep the sign of the
// difference.
void GrBoundFromBox(GrBound* bound, const float* boxMin, const float* boxMax) {
    bound->x = (boxMin[0] + boxMax[0]) * 0.5f;
    bound->y = (boxMin[1] + boxMax[1]) * 0.5f;
    bound->z = (boxMin[2] + boxMax[2]) * 0.5f;
    bound->hx = (boxMax[0] - boxMin[0]) * 0.5f;
    bound->hy = (boxMax[1] - boxMin[1]) * 0.5f;
    bound->hz = (boxMax[2] - boxMin[2]) * 0.5f;
    bound->radius = FastSqrt(bound->hx * bound->hx + bound->hy * bound->hy + bound->hz * bound->hz);
    ASSERT_MSG(Consistent(*bound), "GrBound: inconsistent bound");
}

void GrBoundFromPoints(GrBound* bound, u32 count, const float* first, u32 stride) {
    if (count == 0) return GrBoundClear(bound);
    // The stride is in bytes, so positions can be read out of larger vertex records.
    const auto at = [&](u32 i) {
        return reinterpret_cast<const float*>(reinterpret_cast<const u8*>(first) + size_t{i} * stride);
    };
    float mn[3] = {first[0], first[1], first[2]};
    float mx[3] = {first[0], first[1], first[2]};
    for (u32 i = 1; i < count; ++i) {
        const float* p = at(i);
        for (u32 a = 0; a < 3; ++a) {
            // Both limits start at the first point, so a value below the minimum cannot also be
            // above the maximum.
            if (p[a] < mn[a])
                mn[a] = p[a];
            else if (p[a] > mx[a])
                mx[a] = p[a];
        }
    }
    FromMinMax(bound, mn, mx);
    // A second pass replaces the corner radius with the distance to the farthest point. Points at
    // 3 and -3 on x and 4 and -4 on y give a corner radius of 5, but 4 is enough.
    float largest = 0;
    for (u32 i = 0; i < count; ++i) {
        const float* p = at(i);
        const float dx = p[0] - bound->x, dy = p[1] - bound->y, dz = p[2] - bound->z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d > largest) largest = d;
    }
    bound->radius = FastSqrt(largest);
    ASSERT_MSG(Consistent(*bound), "GrBound: inconsistent bound");
}

// The radius encloses the box around the spheres, not just the spheres: a single sphere of radius
// 1 yields about 1.73. The count must be positive since the first sphere is read unconditionally.
void GrBoundFromSpheres(GrBound* bound, u32 count, const GrSphere* spheres) {
    ASSERT_MSG(count > 0, "GrBound: no spheres");
    float mn[3] = {spheres[0].x - spheres[0].radius, spheres[0].y - spheres[0].radius,
                   spheres[0].z - spheres[0].radius};
    float mx[3] = {spheres[0].x + spheres[0].radius, spheres[0].y + spheres[0].radius,
                   spheres[0].z + spheres[0].radius};
    for (u32 i = 1; i < count; ++i) {
        const GrSphere& s = spheres[i];
        const float c[3] = {s.x, s.y, s.z};
        for (u32 a = 0; a < 3; ++a) {
            if (c[a] - s.radius < mn[a]) mn[a] = c[a] - s.radius;
            if (c[a] + s.radius > mx[a]) mx[a] = c[a] + s.radius;
        }
    }
    FromMinMax(bound, mn, mx);
    if (!Consistent(*bound)) GrBoundClear(bound);
}

u32 GrBoundOverlapsBox(const GrBound& b, const float* boxMin, const float* boxMax) {
    const float c[3] = {b.x, b.y, b.z};
    const float h[3] = {b.hx, b.hy, b.hz};
    for (u32 a = 0; a < 3; ++a) {
        const float hi = c[a] + h[a] < boxMax[a] ? c[a] + h[a] : boxMax[a];
        const float lo = c[a] - h[a] > boxMin[a] ? c[a] - h[a] : boxMin[a];
        // The strict comparison means touching faces do not overlap: 0 to 2 against 2 to 4 gives
        // hi = lo = 2 and returns 0.
        if (!(hi > lo)) return 0;
    }
    return 1;
}

namespace {

// v = centre - origin with its along-ray part e removed when e > 0 (e then 0 otherwise).
float AcrossSquared(const GrBound& b, const float* o, const float* d, float* outAlong) {
    float v[3] = {b.x - o[0], b.y - o[1], b.z - o[2]};
    // This is a distance along the ray only if the direction has unit length.
    float e = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
    if (e > 0) {
        for (u32 a = 0; a < 3; ++a) v[a] -= e * d[a];
    } else {
        e = 0;
    }
    *outAlong = e;
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

}  // namespace

u32 GrBoundHitsSpread(const GrBound& b, const float* origin, const float* direction, float spread) {
    float e = 0;
    const float across = AcrossSquared(b, origin, direction, &e);
    // The allowed miss distance widens with distance along the ray: 10 ahead with spread 0.1 and
    // radius 1 accepts up to 2 across.
    return e * spread + b.radius >= FastSqrt(across) ? 1 : 0;
}

float GrBoundRayEntry(const GrBound& b, const float* origin, const float* direction) {
    float e = 0;
    const float across = AcrossSquared(b, origin, direction, &e);
    const float r2 = b.radius * b.radius;
    if (across > r2) return std::numeric_limits<float>::infinity();
    // Steps back from the closest approach by half the chord. A centre 10 ahead and 3 aside with
    // radius 5 gives 10 - 4 = 6. An origin inside the sphere gives 0.
    const float t = e - FastSqrt(r2 - across);
    return t > 0 ? t : 0;
}

// Returns 0 for a rejected bound and leaves outDepth untouched; viewDistance must not be 0.
u32 GrBoundViewTest(const GrBound& b, const float planes[5][4], float viewDistance, u32 extraCount,
                    const float (*extras)[5][4], float* outDepth) {
    float hmin = b.hx < b.hy ? b.hx : b.hy;
    if (b.hz < hmin) hmin = b.hz;
    const float r = b.radius;
    ASSERT_MSG(!(r < hmin), "GrBound: radius below the box");
    const float d4 = PlaneDistance(planes[4], b.x, b.y, b.z);
    if (d4 > r || d4 < -viewDistance - r) return 0;
    // A flag marks a plane whose box test is still needed. The box reaches at least hmin from its
    // centre in every direction, so with a distance of hmin or less it cannot lie wholly outside.
    // Bits 0 to 4 match the plane indices.
    u32 flags = d4 > hmin ? 16 : 0;
    // Each side pair: the first plane, or its opposite when the sphere lies wholly inside the first.
    for (u32 side = 0; side < 2; ++side) {
        const float d = PlaneDistance(planes[side], b.x, b.y, b.z);
        if (d > r) return 0;
        if (d >= -r) {
            if (d > hmin) flags |= 1u << side;
        } else {
            const float o = PlaneDistance(planes[side + 2], b.x, b.y, b.z);
            if (o > r) return 0;
            if (o > hmin) flags |= 4u << side;
        }
    }
    for (u32 i = 0; i < 5; ++i) {
        if (!(flags & (1u << i))) continue;
        const float* p = planes[i];
        // Picks the corner lying farthest inside the plane; if even that one is outside, the whole
        // box is.
        const float cx = b.x + (p[0] > 0 ? -b.hx : b.hx);
        const float cy = b.y + (p[1] > 0 ? -b.hy : b.hy);
        const float cz = b.z + (p[2] > 0 ? -b.hz : b.hz);
        if (PlaneDistance(p, cx, cy, cz) > 0) return 0;
    }
    for (u32 v = 0; v < extraCount; ++v) {
        bool inside = true;
        // One extra volume that holds the whole sphere within its five planes is enough to reject
        // the bound.
        for (u32 i = 0; i < 5 && inside; ++i) inside = PlaneDistance(extras[v][i], b.x, b.y, b.z) <= -r;
        if (inside) return 0;
    }
    *outDepth = ((d4 + viewDistance - r) * 0.99902344f) / viewDistance + 0.0009765625f;
    return 1;
}
