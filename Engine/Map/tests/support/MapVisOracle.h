// The exact per-cell line of sight over the visibility's height grid, against which the tests
// measure how conservative the rays are and the benchmark compares their speed.
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/Map/MapVis.h"

// The window's height grid, row by row.
using MapVisHeights = std::vector<MapVisCell>;

inline MapVisHeights MapVisCopyHeights() {
    constexpr u32 n = MAP_VIS_WINDOW_CELLS;
    MapVisHeights h(n * n);
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) h[y * n + x] = MapVisGetHeightForTest(x, y);
    return h;
}

// From the eye above the camera cell's centre to the target's top at its centre, stepped four
// times per cell: seen when no cell in between has its bottom above the line.
inline bool MapVisOracleSees(const MapVisHeights& h, u32 cx, u32 cy, float eyeZ, u32 tx, u32 ty) {
    constexpr u32 n = MAP_VIS_WINDOW_CELLS;
    const float top = h[ty * n + tx].top;
    const float ex = float(cx) + 0.5f, ey = float(cy) + 0.5f, dx = float(tx) - float(cx), dy = float(ty) - float(cy);
    const u32 steps = 4 * u32(std::max(std::fabs(dx), std::fabs(dy)));
    for (u32 k = 1; k < steps; ++k) {
        const float t = float(k) / float(steps);
        const u32 x = u32(ex + dx * t), y = u32(ey + dy * t);
        if ((x == cx && y == cy) || (x == tx && y == ty))
            continue;
        if (eyeZ + (top - eyeZ) * t > h[y * n + x].bottom + 1e-3f)
            return false;
    }
    return true;
}
