// Helpers of the segment, line and overlay query tests and benchmarks: heights, the drawn surface
// under a point, and a brute-force segment test over every grid triangle.
#pragma once
#include <cmath>
#include <vector>

#include "Engine/Map/Terrain/TrnQueryWalk.h"
#include "Engine/Map/Terrain/tests/TrnQueryFixture.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"

namespace trntest {

// Flat ground at z = -100 everywhere.
inline float Level(u32, u32) {
    return -100.0f;
}

inline float Hills(u32 x, u32 y) {
    return -150.0f - 120.0f * std::sin(float(x) * 0.37f) * std::cos(float(y) * 0.23f) -
           3.0f * float((x * 7 + y * 13) % 11);
}

// The height of the drawn surface at (x, y) in a triangle that holds it, within `slack` units (the
// line's points lie on edges only to float precision).
inline bool DrawnHeight(const std::vector<RefTriangle>& tris, float x, float y, float* z,
                        float slack = 0.01f) {
    for (const RefTriangle& t : tris) {
        const double ax = t.x[0], ay = t.y[0];
        const double bx = t.x[1] - ax, by = t.y[1] - ay, cx = t.x[2] - ax, cy = t.y[2] - ay;
        const double det = bx * cy - cx * by;
        const double u = ((x - ax) * cy - cx * (y - ay)) / det;
        const double v = (bx * (y - ay) - (x - ax) * by) / det;
        const double e = slack / 3072.0;
        if (u < -e || v < -e || u + v > 1 + e) continue;
        *z = float(t.z[0] + u * (t.z[1] - t.z[0]) + v * (t.z[2] - t.z[0]));
        return true;
    }
    return false;
}

// Front-facing hit of segment s -> e with clockwise triangle (a, b, c), whose normal
// (b - a) x (c - a) points up; t by Moller-Trumbore in double precision.
inline bool BruteTriangle(const Vec3& s, const Vec3& e, const Vec3& a, const Vec3& b, const Vec3& c,
                          double* t) {
    const double d[3] = {double(e.x) - s.x, double(e.y) - s.y, double(e.z) - s.z};
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    if (d[0] * n[0] + d[1] * n[1] + d[2] * n[2] > 0) return false;
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                         d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < 1e-12) return false;
    const double o[3] = {double(s.x) - a.x, double(s.y) - a.y, double(s.z) - a.z};
    const double u = (o[0] * p[0] + o[1] * p[1] + o[2] * p[2]) / det;
    if (u < 0 || u > 1) return false;
    const double q[3] = {o[1] * e1[2] - o[2] * e1[1], o[2] * e1[0] - o[0] * e1[2],
                         o[0] * e1[1] - o[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    if (v < 0 || u + v > 1) return false;
    const double f = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    if (f < 0 || f > 1) return false;
    *t = f;
    return true;
}

struct BruteHit {
    bool hit = false;
    double t = 2;
    bool bothInCell = false;  // both triangles of the first hit's cell are met
};

// Every cell of the grid, both triangles, front faces only.
inline BruteHit BruteSegment(const TrnTerrain& terrain, const Vec3& s, const Vec3& e) {
    BruteHit out;
    const TileGrid* g = &terrain.map.heights.tiles;
    for (u32 j = 0; j < terrain.countY; ++j)
        for (u32 i = 0; i < terrain.countX; ++i) {
            const float x0 = terrain.rect.minX + 96.0f * float(i), y1 = terrain.rect.maxY - 96.0f * float(j);
            const Vec3 nw = {x0, y1, *TrnGridSampleAt(g, i, j)},
                       ne = {x0 + 96, y1, *TrnGridSampleAt(g, i + 1, j)};
            const Vec3 sw = {x0, y1 - 96, *TrnGridSampleAt(g, i, j + 1)};
            const Vec3 se = {x0 + 96, y1 - 96, *TrnGridSampleAt(g, i + 1, j + 1)};
            double ta = 0, tb = 0;
            const bool a = BruteTriangle(s, e, nw, ne, sw, &ta), b = BruteTriangle(s, e, ne, se, sw, &tb);
            if (!a && !b) continue;
            const double t = a && b ? std::fmin(ta, tb) : (a ? ta : tb);
            if (t < out.t) out = {true, t, a && b};
        }
    return out;
}

}  // namespace trntest
