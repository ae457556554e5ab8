// Bounds of renderer geometry: a box and a sphere about one centre, their constructions and the
// tests that cull, pick and light with them. Radii come from the fast square root, so they carry its
// error (about 0.4 %).
#pragma once
#include "Base/rtl/Types.h"

// Centre, sphere radius, then the box's half extents.
struct GrBound {
    float x, y, z, radius;
    float hx, hy, hz;
};

// Centre and radius.
struct GrSphere {
    float x, y, z, radius;
};

void GrBoundClear(GrBound* bound);
// Box between the corners and its half-diagonal sphere.
void GrBoundFromBox(GrBound* bound, const float* boxMin, const float* boxMax);
// Box of count points (three floats each, `stride` bytes apart) and the least sphere about the box
// centre holding them; no points clears the bound.
void GrBoundFromPoints(GrBound* bound, u32 count, const float* first, u32 stride);
// Box of the spheres (count 0 is a failed check) and its half-diagonal sphere.
void GrBoundFromSpheres(GrBound* bound, u32 count, const GrSphere* spheres);
// 1 when the bound's box and the box strictly overlap (touching is not overlapping).
u32 GrBoundOverlapsBox(const GrBound& bound, const float* boxMin, const float* boxMax);
// 1 when the sphere meets the ray widened by `spread` per unit of distance (unit direction).
u32 GrBoundHitsSpread(const GrBound& bound, const float* origin, const float* direction, float spread);
// Distance at which the ray enters the sphere: 0 from inside, +infinity when it misses.
float GrBoundRayEntry(const GrBound& bound, const float* origin, const float* direction);
// The view test against five planes (a, b, c, d; inside is negative; plane 4 is the near plane, 0 and
// 2, 1 and 3 opposite pairs), the view distance and extraCount volumes of five planes that hide what
// lies wholly inside one. 1 with *outDepth (larger is nearer) when visible, else 0.
u32 GrBoundViewTest(const GrBound& bound, const float planes[5][4], float viewDistance, u32 extraCount,
                    const float (*extras)[5][4], float* outDepth);
