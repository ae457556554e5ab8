// Ray tests of geosets, in ray space (the ray is the +z axis): outcodes reject the whole geoset or a
// triangle with one AND, triangles facing away are skipped, and the cheapest contact is tried first.
#include <cmath>
#include <limits>
#include <utility>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Each query first turns a geoset's vertices into ray-space positions in a shared scratch array,
// then walks its triangles over that array. The transform must come first, and the next query
// overwrites its results, so two queries must not overlap. A nearest-hit query reads the caller's
// depth as its far limit and only lowers it, which lets one depth run through several geosets. A
// collecting query has no limit and appends the corners of the triangles it hits. Zero width or
// radius goes to the thin test.
constexpr float INF = std::numeric_limits<float>::infinity();

// Reused by every test; they only grow.
Array<Vec3> s_positions{256};
Array<u8> s_outcodes{256};

// Decides how the width is read: unused for Thin, the cone's radius per unit of depth for Spread,
// a constant radius for Beam.
enum class Kind { Thin, Spread, Beam };

// Negative when b lies clockwise from a with x to the right and y up. The inside tests below
// depend on this sign.
float CrossZ(const Vec3& a, const Vec3& b) {
    return a.x * b.y - a.y * b.x;
}

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Bits 1 and 2 are the x sides, 4 and 8 the y sides, 16 behind, 32 beyond the far limit. A shared
// bit must prove a triangle is missed, so each bit stands for one half-space.
u8 Outcode(const Vec3& p, Kind kind, float width, float farLimit) {
    u8 c = 0;
    if (kind == Kind::Spread) {
        // At or behind the apex the cone's width is zero or negative and would turn the side tests
        // round, so the signs of x and y choose the sides.
        if (p.z <= 0) return u8(16 | (p.x >= 0 ? 2 : 1) | (p.y < 0 ? 4 : 8));
        const float w = width * p.z;
        if (p.x < -w) c |= 1;
        if (p.x > w) c |= 2;
        if (p.y < -w) c |= 4;
        if (p.y > w) c |= 8;
        if (p.z > farLimit) c |= 32;
        return c;
    }
    if (kind == Kind::Thin) {
        // A thin ray has no middle zone: x = 0 counts as right and y = 0 as above, so each point
        // gets one bit per axis.
        c = u8((p.x >= 0 ? 2 : 1) | (p.y >= 0 ? 8 : 4));
    } else {
        if (p.x < -width) c |= 1;
        if (p.x >= width) c |= 2;
        if (p.y < -width) c |= 4;
        if (p.y >= width) c |= 8;
    }
    if (p.z < 0)
        c |= 16;
    else if (p.z > farLimit)
        c |= 32;
    return c;
}

// Outcodes of the positions in scratch; false when all share a bit (nothing can be hit).
bool ComputeOutcodes(u32 count, Kind kind, float width, float farLimit) {
    s_outcodes.SetCount(count);
    // Starts with every bit set so that the AND works; with no vertices it stays 0xFF and the
    // geoset is rejected.
    u8 all = 0xFF;
    for (u32 i = 0; i < count; ++i) {
        s_outcodes[i] = Outcode(s_positions[i], kind, width, farLimit);
        all &= s_outcodes[i];
    }
    return all == 0;
}

// The axis goes through the triangle when the origin is on the inner side of all three edges in x
// and y. That holds only for the clockwise winding that Run lets through.
void ThinTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2, float* d) {
    if (CrossZ(p0, p1) > 0 || CrossZ(p1, p2) > 0 || CrossZ(p2, p0) > 0) return;
    const Vec3 a = Sub(p2, p1), b = Sub(p0, p1);
    const Vec3 n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    float t;
    // An edge-on triangle would divide by zero below, so its nearest corner gives the depth.
    if (n.z == 0) {
        t = std::fmin(p0.z, std::fmin(p1.z, p2.z));
    } else {
        // Depth of the plane at x = y = 0. A flat triangle at z = 5 with n = (0, 0, -4) gives -20
        // / -4 = 5.
        t = (n.x * p0.x + n.y * p0.y + n.z * p0.z) / n.z;
    }
    if (t <= *d) *d = t;
}

// Depth of the nearest part of the edge P + tE inside the surface A t^2 + B t + C = 0 bounds.
bool RootDepth(const Vec3& P, const Vec3& E, float A, float B, float C, float* z) {
    const float disc = B * B - 4 * A * C;
    if (disc < 0) return false;
    const float sq = std::sqrt(disc);
    float t0, t1;
    // The quadratic is linear here. The sign choice adds two values of like sign instead of
    // cancelling them, and both branches come to -C / B.
    if (A == 0) {
        t0 = t1 = 2 * C / (B > 0 ? -B - sq : -B + sq);
    } else {
        t0 = (-B - sq) / (2 * A);
        t1 = (sq - B) / (2 * A);
        if (t0 > t1) std::swap(t0, t1);
    }
    // For a beam of radius 1, P = (-2, 0, 4) and E = (4, 0, 4) give A = 16, B = -16, C = 3 and
    // roots 0.25 and 0.75. Depth grows along E, so the entry point counts: 4 + 0.25 * 4 = 5.
    const bool c0 = t0 >= 0 && t0 < 1;
    const bool c1 = t1 >= 0 && t1 <= 1;
    if (c0 && c1)
        *z = E.z > 0 ? P.z + t0 * E.z : P.z + t1 * E.z;
    else if (c0)
        *z = E.z >= 0 ? P.z + t0 * E.z : P.z + E.z;
    else if (c1)
        *z = E.z >= 0 ? P.z : P.z + t1 * E.z;
    else
        return false;
    return true;
}

// Ignores depth and uses the same sign rule as ThinTriangle, so a point on an edge is inside.
bool InsideSeenAlongAxis(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& q) {
    return CrossZ(Sub(p1, p0), Sub(q, p0)) <= 0 && CrossZ(Sub(p2, p1), Sub(q, p1)) <= 0 &&
           CrossZ(Sub(p0, p2), Sub(q, p2)) <= 0;
}

// The widened tests: the spread cone x^2 + y^2 <= (s z)^2 or the beam cylinder x^2 + y^2 <= R^2.
void WideTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2, Kind kind, float w, float* d) {
    const Vec3* p[3] = {&p0, &p1, &p2};
    const float zmin = std::fmin(p0.z, std::fmin(p1.z, p2.z));
    // No point of a triangle is nearer than its nearest corner, so this skips the costly part.
    if (zmin >= *d) return;
    bool allInside = true;
    for (const Vec3* v : p) {
        const float limit = kind == Kind::Spread ? (w * v->z) * (w * v->z) : w * w;
        if (v->x * v->x + v->y * v->y > limit) allInside = false;
    }
    if (allInside) {
        *d = zmin;
        return;
    }
    const Vec3 a = Sub(p2, p1), b = Sub(p0, p1);
    Vec3 n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len > 0) n = {n.x / len, n.y / len, n.z / len};
    const float pd = -(n.x * p0.x + n.y * p0.y + n.z * p0.z);
    if (n.z != 0) {
        Vec3 q;
        if (n.x == 0 && n.y == 0) {
            q = {0, 0, -pd * n.z};
        } else {
            // The nearest point of the plane within the shape lies on its surface, opposite the
            // normal's x and y, because n.z is negative for triangles that pass Run's facing test.
            // With n = (0.6, 0, -0.8) through (0, 0, 5), a beam of radius 1 gives q = (-1, 0,
            // 4.25); a spread of 4 gives t = 5 and depth 1.25, where the cone's radius is again 5.
            const float h = std::sqrt(n.x * n.x + n.y * n.y);
            if (kind == Kind::Spread) {
                const float z0 = -pd / n.z, k = h / n.z, t = w * z0 / (1 - k * w);
                q = {-t * n.x / h, -t * n.y / h, z0 + k * t};
            } else {
                q.x = -w * n.x / h;
                q.y = -w * n.y / h;
                q.z = -(n.x * q.x + n.y * q.y + pd) / n.z;
            }
        }
        // The triangle is part of this plane, so it can't beat the best depth either. If q is
        // nearer but outside the triangle, the first contact is left to the edges.
        if (q.z >= *d) return;
        if (InsideSeenAlongAxis(p0, p1, p2, q)) {
            *d = q.z;
            return;
        }
    }
    const float s2 = w * w;
    for (u32 e = 0; e < 3; ++e) {
        const Vec3& P = *p[e];
        const Vec3 E = Sub(*p[(e + 1) % 3], P);
        float z;
        bool contact;
        if (kind == Kind::Spread) {
            // Putting P + tE into the cone's equation and collecting the powers of t gives A, B
            // and C.
            const float A = E.x * E.x + E.y * E.y - s2 * E.z * E.z;
            const float B = 2 * (P.x * E.x + P.y * E.y - s2 * P.z * E.z);
            const float C = P.x * P.x + P.y * P.y - s2 * P.z * P.z;
            contact = RootDepth(P, E, A, B, C, &z);
        } else {
            const float A = E.x * E.x + E.y * E.y;
            const float B = 2 * (P.x * E.x + P.y * E.y);
            const float C = P.x * P.x + P.y * P.y - s2;
            if (B * B - 4 * A * C < 0) continue;
            if (A == 0) {
                z = E.z <= 0 ? P.z + E.z : P.z;
                contact = true;
            } else {
                contact = RootDepth(P, E, A, B, C, &z);
            }
        }
        if (contact && z <= *d) *d = z;
    }
}

// d goes in as the depth to beat and is only written when a contact is at least as near.
void TestTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2, Kind kind, float w, float* d) {
    if (kind == Kind::Thin)
        ThinTriangle(p0, p1, p2, d);
    else
        WideTriangle(p0, p1, p2, kind, w, d);
}

// The position must be at the start of each vertex. Widening i first keeps the byte offset from
// wrapping at 32 bits.
const Vec3& StorePosition(const CGrGeoset* g, u32 i) {
    return *reinterpret_cast<const Vec3*>(g->store->bytes + size_t{i} * g->stride);
}

// The triangle loop: nearest hit into *nearest, or (collect) every hit triangle appended.
u32 Run(const CGrGeoset* g, Kind kind, float w, float* nearest, Array<Vec3>* collect) {
    // nearest may be null only when collecting. The outcodes keep this first limit, while the
    // triangle tests use the depth as it shrinks.
    const float farLimit = collect ? INF : *nearest;
    if (!ComputeOutcodes(g->verticesInUse, kind, w, farLimit)) return 0;
    const float before = collect ? INF : *nearest;
    for (u32 i = 0; i + 3 <= g->indexCount; i += 3) {
        const u16 i0 = g->indices[i], i1 = g->indices[i + 1], i2 = g->indices[i + 2];
        ASSERT_MSG(i0 < g->verticesInUse && i1 < g->verticesInUse && i2 < g->verticesInUse,
                   "GrGeoset: index beyond the vertices in use");
        if (s_outcodes[i0] & s_outcodes[i1] & s_outcodes[i2] & 0x3F) continue;
        const Vec3& p0 = s_positions[i0];
        const Vec3& p1 = s_positions[i1];
        const Vec3& p2 = s_positions[i2];
        // Tests the sign of the normal's z, which is positive for triangles facing away. Edge-on
        // ones give 0 and stay in.
        if ((p2.x - p1.x) * (p0.y - p1.y) - (p2.y - p1.y) * (p0.x - p1.x) > 0) continue;
        if (!collect) {
            TestTriangle(p0, p1, p2, kind, w, nearest);
            continue;
        }
        // A fresh depth for each triangle keeps a near hit from hiding those behind it.
        float d = INF;
        TestTriangle(p0, p1, p2, kind, w, &d);
        if (d < INF) {
            // Pushes corners as stored in the geoset, before any transform, three to a triangle.
            collect->Push(StorePosition(g, i0));
            collect->Push(StorePosition(g, i1));
            collect->Push(StorePosition(g, i2));
        }
    }
    // A contact at exactly the incoming depth changes nothing and reports 0.
    return collect ? 0 : (*nearest != before ? 1 : 0);
}

}  // namespace

void GrGeosetToRaySpace(const CGrGeoset* g, const float* origin, const float* direction,
                        const GrMatrixRecord* single, const GrMatrixRecord* perSection) {
    const Vec3 d = {direction[0], direction[1], direction[2]};
    // The up vector must not be parallel to the ray, or the frame would collapse: a ray along y
    // gets x as up.
    const Vec3 up = std::fabs(d.y) > std::fabs(d.x) ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    GrMatrixRecord frame;
    GrMatrixRayFrame(&frame, Vec3{origin[0], origin[1], origin[2]}, d, up);
    s_positions.SetCount(g->verticesInUse);
    u32 done = 0;
    for (u32 s = 0; s < g->sectionsInUse && done < g->verticesInUse; ++s) {
        GrMatrixRecord m;
        GrMatrixMultiply(&m, frame, single ? *single : perSection[s]);
        const u32 left = g->verticesInUse - done;
        // Sections own consecutive runs of vertices. With counts 4 and 4 but 6 vertices in use,
        // the second run is cut to 2. The counts must cover the vertices in use, as only covered
        // positions are written.
        const u32 n = g->sectionVertexCounts[s] < left ? g->sectionVertexCounts[s] : left;
        for (u32 i = 0; i < n; ++i, ++done) s_positions[done] = GrMatrixTransformPoint(m, StorePosition(g, done));
    }
}

u32 GrGeosetRayTest(const CGrGeoset* g, const float* origin, const float* direction, const GrMatrixRecord* single,
                    const GrMatrixRecord* perSection, float* nearest) {
    GrGeosetToRaySpace(g, origin, direction, single, perSection);
    return Run(g, Kind::Thin, 0, nearest, nullptr);
}

u32 GrGeosetSpreadTest(const CGrGeoset* g, const float* origin, const float* direction, float spread,
                       const GrMatrixRecord* single, const GrMatrixRecord* perSection, float* nearest) {
    if (spread == 0) return GrGeosetRayTest(g, origin, direction, single, perSection, nearest);
    GrGeosetToRaySpace(g, origin, direction, single, perSection);
    return Run(g, Kind::Spread, spread, nearest, nullptr);
}

// Adds to what out already holds; the caller empties it if needed.
void GrGeosetRayCollect(const CGrGeoset* g, const float* origin, const float* direction,
                        const GrMatrixRecord* single, const GrMatrixRecord* perSection, Array<Vec3>* out) {
    GrGeosetToRaySpace(g, origin, direction, single, perSection);
    Run(g, Kind::Thin, 0, nullptr, out);
}

u32 GrGeosetIntersectSpread(HGrGeoset geoset, const float* origin, const float* direction, float spread,
                            float* nearest) {
    return GrGeosetSpreadTest(GrGeosetFromHandle(geoset), origin, direction, spread, &GrTransTop(GR_TRANS_MODEL),
                              nullptr, nearest);
}

u32 GrGeosetIntersectBeam(HGrGeoset geoset, const float* origin, const float* direction, float radius,
                          float* nearest) {
    const CGrGeoset* g = GrGeosetFromHandle(geoset);
    GrGeosetToRaySpace(g, origin, direction, &GrTransTop(GR_TRANS_MODEL), nullptr);
    return radius == 0 ? Run(g, Kind::Thin, 0, nearest, nullptr) : Run(g, Kind::Beam, radius, nearest, nullptr);
}

void GrGeosetCollectHits(HGrGeoset geoset, const float* origin, const float* direction, float radius,
                         Array<Vec3>* out) {
    const CGrGeoset* g = GrGeosetFromHandle(geoset);
    GrGeosetToRaySpace(g, origin, direction, &GrTransTop(GR_TRANS_MODEL), nullptr);
    if (radius == 0)
        Run(g, Kind::Thin, 0, nullptr, out);
    else
        Run(g, Kind::Beam, radius, nullptr, out);
}

const Array<Vec3>& GrGeosetRayPositionsForTest() {
    return s_positions;
}

void GrGeosetResetScratchForTest() {
    s_positions.Free();
    s_outcodes.Free();
}
