// Test terrain of whole chunks with heights set by the test, all chunks loaded and linked, and
// the three decimate stages run in the order the update runs them. Shared by tests and benchmarks.
#pragma once
#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "Engine/Map/Terrain/TrnApi.h"

namespace trntest {

// A triangle in global sample coordinates.
struct Tri {
    i32 x[3], y[3];
};

struct MeshTerrain {
    TrnTerrain terrain{};
    u32 nx = 0, ny = 0;
    Array<TrnChunkPos> changed{TRN_WORK_LIST_STEP};
    Array<TrnCrackRepair> repairs{21};
    std::vector<TrnChunk*> rebuilt;

    void Create(u32 chunksX, u32 chunksY, const std::function<float(u32, u32)>& height) {
        TrnSideSetResetForTest();
        TrnScratchResetForTest();
        nx = chunksX;
        ny = chunksY;
        const u32 cx = 32 * nx, cy = 32 * ny;
        TrnTerrainInit(&terrain, 0, cx, cy, {0, 0, TRN_CHUNK_SIZE * nx, TRN_CHUNK_SIZE * ny}, 0);
        TrnChunkTableInit(&terrain.chunks, cx, cy);
        TrnTexSetInit(&terrain.texSet);
        for (u32 y = 0; y <= cy; ++y)
            for (u32 x = 0; x <= cx; ++x) *TrnGridSampleAt(&terrain.map.heights.tiles, x, y) = height(x, y);
        for (u32 j = 0; j < ny; ++j)
            for (u32 i = 0; i < nx; ++i) {
                TrnChunk* c = TrnChunkAcquire(&terrain.chunks, i, j);
                TrnChunkSetOrigin(c, i, j, terrain.rect);
                const u32 xs[4] = {32 * i, 32 * i + 32, 32 * i, 32 * i + 32};
                const u32 ys[4] = {32 * j, 32 * j, 32 * j + 32, 32 * j + 32};
                for (u32 k = 0; k < 4; ++k) c->corners[k] = height(xs[k], ys[k]);
                c->flags |= TRN_CHUNK_LOADED;
                TrnChunkPatchData(&terrain, c);
                c->flags &= ~TRN_CHUNK_PATCH_DATA_DUE;
            }
        for (u32 j = 0; j < ny; ++j)
            for (u32 i = 0; i < nx; ++i) {
                TrnChunk* c = At(i, j);
                c->neighbours[0] = i > 0 ? At(i - 1, j) : nullptr;
                c->neighbours[1] = i + 1 < nx ? At(i + 1, j) : nullptr;
                c->neighbours[2] = j > 0 ? At(i, j - 1) : nullptr;
                c->neighbours[3] = j + 1 < ny ? At(i, j + 1) : nullptr;
            }
    }
    void Destroy() {
        changed.Destroy();
        repairs.Destroy();
        TrnLodScratchClear();
        TrnChunkTableFree(&terrain.chunks);
        TrnMapFree(&terrain.map);
    }
    TrnChunk* At(u32 i, u32 j) { return terrain.chunks.chunks[j * nx + i]; }

    void AddRebuilt(TrnChunk* c) {
        if (c->flags & TRN_CHUNK_LISTED_INDICES) return;
        c->flags |= TRN_CHUNK_LISTED_INDICES;
        rebuilt.push_back(c);
    }
    // Stages 0, 1 and 2 over the changed list, as the decimate task runs them.
    void Decimate() {
        rebuilt.clear();
        for (u32 i = 0; i < changed.Count(); ++i) {
            TrnChunk* c = At(changed[i].cx, changed[i].cy);
            TrnChunkRetriangulate(c, nx, ny, &changed, &repairs);
            TrnNotifyPendingNeighbours(c, &repairs);
            AddRebuilt(c);
        }
        for (u32 i = 0; i < repairs.Count(); ++i) {
            const TrnCrackRepair e = repairs[i];
            TrnChunk* c = At(e.cx, e.cy);
            TrnChunk* n = c->neighbours[e.side];
            TrnApplySideSplits(c, n, e.side, nx, ny, &repairs);
            if (n) AddRebuilt(n);
        }
        for (TrnChunk* c : rebuilt) {
            // The finished swap takes the old list away before a new one is built.
            MemFree(c->indices);
            c->indices = nullptr;
            TrnChunkBuildIndices(c);
        }
        changed.Clear();
        repairs.Clear();
    }
    // One generation: every chunk's distance class and level of detail, then the stages.
    void Update(const Vec3& camera) {
        for (u32 j = 0; j < ny; ++j)
            for (u32 i = 0; i < nx; ++i) TrnChunkDistanceClass(At(i, j), &terrain, camera);
        for (u32 j = 0; j < ny; ++j)
            for (u32 i = 0; i < nx; ++i) TrnLodUpdateChunk(At(i, j), camera, &changed);
        Decimate();
    }
    std::vector<Tri> Triangles(u32 i, u32 j) {
        const TrnMeshTables& tables = TrnTableInit();
        const TrnChunk* c = At(i, j);
        std::vector<Tri> out;
        for (u32 k = 0; k + 2 < c->indexCount + 0u && c->indices; k += 3) {
            Tri t;
            for (u32 v = 0; v < 3; ++v) {
                t.x[v] = i32(32 * i + tables.vertexX[c->indices[k + v]]);
                t.y[v] = i32(32 * j + tables.vertexY[c->indices[k + v]]);
            }
            out.push_back(t);
        }
        return out;
    }
};

inline i64 Cross(const Tri& t) {
    return i64(t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - i64(t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
}

// Counts how often each of 16 probe points per cell of the chunk at (ox, oy) is covered; the
// probes lie on no axis line and no diagonal through lattice points.
inline std::vector<u32> Coverage(const std::vector<Tri>& tris, i32 ox, i32 oy) {
    std::vector<u32> hits(32 * 32 * 16, 0);
    for (const Tri& t : tris) {
        const double sign = Cross(t) > 0 ? 1 : -1;
        i32 x0 = t.x[0], x1 = t.x[0], y0 = t.y[0], y1 = t.y[0];
        for (u32 k = 1; k < 3; ++k) {
            x0 = std::min(x0, t.x[k]), x1 = std::max(x1, t.x[k]);
            y0 = std::min(y0, t.y[k]), y1 = std::max(y1, t.y[k]);
        }
        for (i32 cy = y0; cy < y1; ++cy)
            for (i32 cx = x0; cx < x1; ++cx)
                for (u32 s = 0; s < 16; ++s) {
                    const double px = cx + (s % 4 + 0.3) / 4, py = cy + (s / 4 + 0.6) / 4;
                    bool inside = true;
                    for (u32 e = 0; e < 3; ++e) {
                        const u32 f = (e + 1) % 3;
                        const double c =
                            (t.x[f] - t.x[e]) * (py - t.y[e]) - (t.y[f] - t.y[e]) * (px - t.x[e]);
                        if (c * sign <= 0) inside = false;
                    }
                    if (inside && cx - ox >= 0 && cx - ox < 32 && cy - oy >= 0 && cy - oy < 32)
                        ++hits[((cy - oy) * 32 + (cx - ox)) * 16 + s];
                }
    }
    return hits;
}

inline i32 Gcd(i32 a, i32 b) {
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b) {
        const i32 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// A vertex of the mesh strictly inside an edge of a triangle (a T-junction), or none.
inline bool FindTJunction(const std::vector<Tri>& tris, Tri* where) {
    std::set<std::pair<i32, i32>> vertices;
    for (const Tri& t : tris)
        for (u32 k = 0; k < 3; ++k) vertices.insert({t.x[k], t.y[k]});
    for (const Tri& t : tris)
        for (u32 e = 0; e < 3; ++e) {
            const u32 f = (e + 1) % 3;
            const i32 dx = t.x[f] - t.x[e], dy = t.y[f] - t.y[e];
            const i32 g = Gcd(dx, dy);
            for (i32 k = 1; k < g; ++k)
                if (vertices.count({t.x[e] + dx / g * k, t.y[e] + dy / g * k})) {
                    *where = t;
                    return true;
                }
        }
    return false;
}

}  // namespace trntest
