#include "Engine/Gr/GrMeshReduce.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Log.h"

namespace {

constexpr u32 NO_VERTEX = 0xFFFFFFFF;
// A weld cell number and the two above it must stay inside 32 signed bits.
constexpr double WELD_CELL_LOWEST = -2147483647.0;
constexpr double WELD_CELL_HIGHEST = 2147483645.0;

struct Position {
    float x, y, z;
};

Position ReadPosition(const void* positions, u32 stride, u32 vertex) {
    Position p;
    std::memcpy(&p, static_cast<const u8*>(positions) + u64{stride} * vertex, sizeof p);
    return p;
}

// Why the mesh cannot be taken, or null.
const char* RefuseMesh(u32 stride, u32 vertexCount, const void* positions, u32 indexCount, const u16* triangles) {
    if (stride < MESH_REDUCE_MIN_STRIDE) return "stride below 12";
    if (vertexCount == 0 || vertexCount > MESH_REDUCE_MAX_VERTICES) return "vertex count outside 1..65536";
    if (indexCount == 0 || indexCount % 3 != 0) return "index count 0 or not a multiple of 3";
    if (!positions || !triangles) return "no data";
    for (u32 i = 0; i < indexCount; ++i)
        if (triangles[i] >= vertexCount) return "index at or beyond the vertex count";
    return nullptr;
}

// The weld of every vertex to the first representative within the tolerance in its cell or the
// two above; false when a cell number does not fit.
struct Weld {
    std::vector<u32> id;       // representative of each vertex
    std::vector<u32> chain;    // next vertex of the same representative
    std::vector<u32> head;     // per representative: its most recently welded vertex
    std::vector<u32> reps;     // in the order they were made
};

bool MeshReduceAdjWeld(u32 stride, u32 vertexCount, const void* positions, float tolerance, Weld* weld) {
    const float cell = MESH_REDUCE_WELD_CELL * tolerance;
    const float limit = tolerance * tolerance;
    std::unordered_map<i32, std::vector<u32>> buckets;
    weld->id.assign(vertexCount, NO_VERTEX);
    weld->chain.assign(vertexCount, NO_VERTEX);
    weld->head.assign(vertexCount, NO_VERTEX);
    for (u32 v = 0; v < vertexCount; ++v) {
        const Position p = ReadPosition(positions, stride, v);
        const float q = (p.z + p.y + p.x) / cell;
        if (!std::isfinite(q) || q < WELD_CELL_LOWEST || q > WELD_CELL_HIGHEST) return false;
        const i32 k = static_cast<i32>(q) - 1;
        u32 rep = NO_VERTEX;
        for (i32 b = k; b <= k + 2 && rep == NO_VERTEX; ++b) {
            const auto found = buckets.find(b);
            if (found == buckets.end()) continue;
            for (u32 r : found->second) {
                const Position o = ReadPosition(positions, stride, r);
                const float dx = p.x - o.x, dy = p.y - o.y, dz = p.z - o.z;
                if (dx * dx + dy * dy + dz * dz <= limit) {
                    rep = r;
                    break;
                }
            }
        }
        if (rep == NO_VERTEX) {
            rep = v;
            buckets[k].push_back(v);
            weld->reps.push_back(v);
        }
        weld->id[v] = rep;
        weld->chain[v] = weld->head[rep];
        weld->head[rep] = v;
    }
    return true;
}

u32 EdgeKey(u32 from, u32 to) { return (from << 16) | to; }

}  // namespace

u32 MeshReduceAdjBuild(u32 stride, u32 vertexCount, const void* positions, u32 indexCount, const u16* triangles,
                       float tolerance, MeshAdjacency* out) {
    out->edges.Clear();
    out->groups.Clear();
    if (const char* why = RefuseMesh(stride, vertexCount, positions, indexCount, triangles)) {
        LogPrintA(2, "MeshReduceAdjBuild: mesh refused (%s)", why);
        return 1;
    }
    Weld weld;
    if (!MeshReduceAdjWeld(stride, vertexCount, positions, tolerance, &weld)) {
        LogPrintA(2, "MeshReduceAdjBuild: mesh refused (a position's weld cell does not fit 32 bits)");
        return 1;
    }
    u32 result = 0;
    std::unordered_map<u32, u32> weldedEdges, indexEdges;
    weldedEdges.reserve(indexCount);
    indexEdges.reserve(indexCount);
    const u32 triangleCount = indexCount / 3;
    for (u32 t = 0; t < triangleCount; ++t) {
        for (u32 k = 0; k < 3; ++k) {
            const u32 a = triangles[t * 3 + k], b = triangles[t * 3 + (k + 1) % 3];
            if (!weldedEdges.emplace(EdgeKey(weld.id[a], weld.id[b]), t).second) result = 1;
            indexEdges.emplace(EdgeKey(a, b), t);
        }
    }
    out->edges.Resize(indexCount, indexCount);
    for (u32 t = 0; t < triangleCount; ++t) {
        for (u32 k = 0; k < 3; ++k) {
            const u32 a = triangles[t * 3 + k], b = triangles[t * 3 + (k + 1) % 3];
            MeshAdjEdge& e = out->edges[t * 3 + k];
            const auto welded = weldedEdges.find(EdgeKey(weld.id[b], weld.id[a]));
            e.welded = welded == weldedEdges.end() ? MESH_ADJ_NONE : static_cast<i32>(welded->second);
            const auto index = indexEdges.find(EdgeKey(b, a));
            e.index = index == indexEdges.end() ? MESH_ADJ_NONE : static_cast<i32>(index->second);
        }
    }
    for (u32 rep : weld.reps) {
        u32 count = 0;
        for (u32 v = weld.head[rep]; v != NO_VERTEX; v = weld.chain[v]) ++count;
        if (count < 2) continue;
        out->groups.Push(static_cast<u16>(count));
        for (u32 v = weld.head[rep]; v != NO_VERTEX; v = weld.chain[v]) out->groups.Push(static_cast<u16>(v));
    }
    return result;
}
