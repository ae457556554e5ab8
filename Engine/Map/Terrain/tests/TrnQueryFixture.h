// Terrains for the query tests: a bare height grid with an empty chunk table (every chunk answers
// from the full grid), and brute-force references that sample the surface itself.
#pragma once
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "Engine/Map/Terrain/TrnApi.h"

namespace trntest {

struct GridWorld {
    TrnTerrain terrain{};
    u32 nx = 0, ny = 0;
    bool made = false;

    // Chunks nx x ny over a world whose north-west corner is (minX, maxY).
    void Create(u32 chunksX, u32 chunksY, const std::function<float(u32, u32)>& height, u32 flags = 0,
                float minX = 0.0f, float maxY = 0.0f) {
        nx = chunksX;
        ny = chunksY;
        const u32 cx = TRN_CHUNK_SAMPLES * nx, cy = TRN_CHUNK_SAMPLES * ny;
        if (maxY == 0.0f) maxY = TRN_CHUNK_SIZE * float(ny);
        TrnTerrainInit(&terrain, 0, cx, cy,
                       {minX, maxY - TRN_CHUNK_SIZE * float(ny), minX + TRN_CHUNK_SIZE * float(nx), maxY},
                       flags);
        TrnChunkTableInit(&terrain.chunks, cx, cy);
        made = true;
        for (u32 y = 0; y <= cy; ++y)
            for (u32 x = 0; x <= cx; ++x) *TrnGridSampleAt(&terrain.map.heights.tiles, x, y) = height(x, y);
        TrnZRangeComputeAll(&terrain.map.heights);
    }
    void Destroy() {
        if (!made) return;
        made = false;
        TrnChunkTableFree(&terrain.chunks);
        TrnMapFree(&terrain.map);
    }
    ~GridWorld() { Destroy(); }
};

inline float HeightAt(const TrnTerrain& t, u32 x, u32 y) {
    return *TrnGridSampleAt(&t.map.heights.tiles, x, y);
}

// A triangle in world coordinates, in double.
struct RefTriangle {
    double x[3], y[3], z[3];
};

// The two triangles of every cell whose square meets [x0, x1] x [y0, y1] (world), split along the
// diagonal from north-east to south-west.
inline std::vector<RefTriangle> GridTriangles(const TrnTerrain& t, double x0, double y0, double x1,
                                              double y1) {
    std::vector<RefTriangle> out;
    const TrnWorldRect& w = t.rect;
    for (u32 j = 0; j < t.countY; ++j)
        for (u32 i = 0; i < t.countX; ++i) {
            const double west = w.minX + 96.0 * i, north = w.maxY - 96.0 * j;
            if (west > x1 || west + 96.0 < x0 || north < y0 || north - 96.0 > y1) continue;
            const double z00 = HeightAt(t, i, j), z10 = HeightAt(t, i + 1, j);
            const double z01 = HeightAt(t, i, j + 1), z11 = HeightAt(t, i + 1, j + 1);
            out.push_back({{west, west + 96, west}, {north, north, north - 96}, {z00, z10, z01}});
            out.push_back({{west + 96, west + 96, west}, {north, north - 96, north - 96}, {z10, z11, z01}});
        }
    return out;
}

// The drawn triangles of built chunk (cx, cy), placed by its table cell.
inline std::vector<RefTriangle> DrawnTriangles(const TrnTerrain& t, u32 cx, u32 cy) {
    const TrnChunk* chunk = t.chunks.chunks[TrnChunkIndex(&t.chunks, cx, cy)];
    const TrnMeshTables& tables = TrnTableInit();
    const double originX = t.rect.minX + 3072.0 * cx, originY = t.rect.maxY - 3072.0 * cy;
    u16 leaves[TRN_LEAVES_MAX];
    u32 count = TrnBoxLeaves(chunk->box, leaves);
    // A reset state lists no leaves: the root patch is its one leaf.
    if (!count) leaves[count++] = 0;
    std::vector<RefTriangle> out;
    for (u32 l = 0; l < count; ++l) {
        u16 idx[TRN_FULL_INDICES];
        const u32 n = TrnLeafEmit(chunk, leaves[l], idx);
        for (u32 k = 0; k < n; k += 3) {
            RefTriangle r;
            for (u32 m = 0; m < 3; ++m) {
                const u32 x = tables.vertexX[idx[k + m]], y = tables.vertexY[idx[k + m]];
                r.x[m] = originX + 96.0 * x;
                r.y[m] = originY - 96.0 * y;
                r.z[m] = HeightAt(t, 32 * cx + x, 32 * cy + y);
            }
            out.push_back(r);
        }
    }
    return out;
}

// The surface's z at (x, y) over the triangles, or +infinity where none holds the point.
inline double SurfaceZ(const std::vector<RefTriangle>& tris, double x, double y) {
    double best = INFINITY;
    for (const RefTriangle& r : tris) {
        const double d = (r.y[1] - r.y[2]) * (r.x[0] - r.x[2]) + (r.x[2] - r.x[1]) * (r.y[0] - r.y[2]);
        const double a = ((r.y[1] - r.y[2]) * (x - r.x[2]) + (r.x[2] - r.x[1]) * (y - r.y[2])) / d;
        const double b = ((r.y[2] - r.y[0]) * (x - r.x[2]) + (r.x[0] - r.x[2]) * (y - r.y[2])) / d;
        const double c = 1.0 - a - b;
        const double eps = 1e-9;
        if (a < -eps || b < -eps || c < -eps) continue;
        best = std::min(best, a * r.z[0] + b * r.z[1] + c * r.z[2]);
    }
    return best;
}

// The lowest z over the circle (dense samples, refined around the best) and over the end points of
// the edges that lie wholly inside it.
inline double ReferenceLowest(const std::vector<RefTriangle>& tris, double cx, double cy, double r) {
    constexpr u32 N = 20000;
    const double step = 2.0 * M_PI / N;
    std::vector<std::pair<double, double>> samples;  // (z, angle)
    for (u32 k = 0; k < N; ++k) {
        const double a = step * k;
        const double z = SurfaceZ(tris, cx + r * std::cos(a), cy + r * std::sin(a));
        if (std::isfinite(z)) samples.push_back({z, a});
    }
    std::sort(samples.begin(), samples.end());
    double best = INFINITY;
    for (u32 k = 0; k < samples.size() && k < 12; ++k) {
        for (i32 m = -500; m <= 500; ++m) {
            const double a = samples[k].second + step * m / 250.0;
            best = std::min(best, SurfaceZ(tris, cx + r * std::cos(a), cy + r * std::sin(a)));
        }
    }
    const double r2 = r * r;
    for (const RefTriangle& t : tris)
        for (u32 k = 0; k < 3; ++k) {
            const u32 n = (k + 1) % 3;
            const double da = (t.x[k] - cx) * (t.x[k] - cx) + (t.y[k] - cy) * (t.y[k] - cy);
            const double db = (t.x[n] - cx) * (t.x[n] - cx) + (t.y[n] - cy) * (t.y[n] - cy);
            if (da < r2 && db < r2) best = std::min({best, t.z[k], t.z[n]});
        }
    return best;
}

}  // namespace trntest
