// Random non-crossing polygons with holes for the plane builder's tests and benchmark: an outer
// star-shaped outline around a grid of cells, each cell holding a small star-shaped hole. Points
// are whole units, so no two vertices share a hundredths key by accident.
#pragma once
#include <cmath>
#include <random>
#include <vector>

#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/tests/support/PathTestSegments.h"

struct PathTestPolygons {
    std::vector<std::vector<double>> loops;  // (x, y) pairs, closed implicitly; loop 0 the outline
    std::vector<PathBuildSegment> segments;
    double area = 0;
    double seedX = 0, seedY = 0;  // in the walkable region, outside every hole
    double half = 0;              // the outline lies within [-half, half] on both axes
};

inline constexpr double PATH_TEST_CELL = 200;

inline std::vector<double> PathTestStar(std::mt19937* rng, double cx, double cy, double r0, double r1,
                                        u32 n) {
    std::uniform_real_distribution<double> radius(r0, r1), jitter(-0.3, 0.3);
    std::vector<double> pts;
    const double pi = std::acos(-1.0);
    for (u32 i = 0; i < n; ++i) {
        const double a = (i + jitter(*rng)) * 2 * pi / n, r = radius(*rng);
        pts.push_back(std::round(cx + r * std::cos(a)));
        pts.push_back(std::round(cy + r * std::sin(a)));
    }
    return pts;
}

inline double PathTestLoopArea(const std::vector<double>& l) {
    double a = 0;
    const size_t n = l.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        a += l[2 * i] * l[2 * j + 1] - l[2 * j] * l[2 * i + 1];
    }
    return std::fabs(a) / 2;
}

// grid x grid cells of holes with holePoints corners each; the outline has outerPoints corners.
inline PathTestPolygons PathTestMakePolygons(u32 seed, u32 grid, u32 holePoints, u32 outerPoints) {
    std::mt19937 rng(seed);
    PathTestPolygons p;
    const double side = grid * PATH_TEST_CELL;
    p.half = side;
    // The outline's nearest corner stays outside the grid's circumscribed circle (side / sqrt 2).
    p.loops.push_back(PathTestStar(&rng, 0, 0, side * 0.75, side * 0.95, outerPoints));
    std::uniform_int_distribution<u32> skip(0, 4);
    for (u32 r = 0; r < grid; ++r) {
        for (u32 c = 0; c < grid; ++c) {
            if (skip(rng) == 0) continue;  // some cells stay open
            const double cx = -side / 2 + (c + 0.5) * PATH_TEST_CELL,
                         cy = -side / 2 + (r + 0.5) * PATH_TEST_CELL;
            p.loops.push_back(PathTestStar(&rng, cx, cy, 40, 85, holePoints));
        }
    }
    p.area = PathTestLoopArea(p.loops[0]);
    for (size_t i = 1; i < p.loops.size(); ++i) p.area -= PathTestLoopArea(p.loops[i]);
    for (const std::vector<double>& l : p.loops) {
        const size_t n = l.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            p.segments.push_back(PathTestSegment(l[2 * i], l[2 * i + 1], l[2 * j], l[2 * j + 1]));
        }
    }
    // A cell corner is 141 units from every hole centre, beyond any hole.
    p.seedX = -side / 2;
    p.seedY = -side / 2;
    return p;
}

// Even-odd over every loop: inside the outline and outside the holes.
inline bool PathTestInside(const PathTestPolygons& p, double x, double y) {
    bool in = false;
    for (const std::vector<double>& l : p.loops) {
        const size_t n = l.size() / 2;
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const double xi = l[2 * i], yi = l[2 * i + 1], xj = l[2 * j], yj = l[2 * j + 1];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
        }
    }
    return in;
}

inline double PathTestDistance(const PathBuildSegment& s, double x, double y) {
    const double len2 = s.dx * s.dx + s.dy * s.dy;
    double t = len2 > 0 ? ((x - s.ux) * s.dx + (y - s.uy) * s.dy) / len2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(x - (s.ux + t * s.dx), y - (s.uy + t * s.dy));
}
