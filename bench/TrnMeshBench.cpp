// The terrain mesh: one chunk's choice, triangulation and index list for a rough and a flat chunk,
// and the 17 x 17-chunk window after a one-chunk camera move. The index emission of a full tree
// is set beside a plain full-resolution mesher over the same 33 x 33 samples and beside writing
// the same 12 KiB; the patch data beside reading its 1089 heights with memcpy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/tests/TrnMeshFixture.h"

namespace {

float Rough(u32 x, u32 y) {
    return float((x * 7919u + y * 104729u) % 251u) * 8.0f;
}
float Gentle(u32 x, u32 y) {
    return 200.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.04f);
}

void ChunkStep(benchmark::State& state, float (*height)(u32, u32)) {
    trntest::MeshTerrain mesh;
    mesh.Create(1, 1, height);
    TrnChunk* c = mesh.At(0, 0);
    const Vec3 camera = {c->originX + 1536, c->originY - 1536, -2000};
    for (auto _ : state) {
        c->flags |= TRN_CHUNK_FORCE_CHANGE;
        TrnLodUpdateChunk(c, camera, &mesh.changed);
        mesh.Decimate();
        benchmark::DoNotOptimize(c->indices);
    }
    state.counters["triangles"] = double(c->triangleCount);
    mesh.Destroy();
}

void BM_TrnChunkLodRough(benchmark::State& state) {
    ChunkStep(state, Rough);
}
BENCHMARK(BM_TrnChunkLodRough)->Unit(benchmark::kMicrosecond);

void BM_TrnChunkLodFlat(benchmark::State& state) {
    ChunkStep(state, Gentle);
}
BENCHMARK(BM_TrnChunkLodFlat)->Unit(benchmark::kMicrosecond);

// The camera moves one chunk back and forth over a 17 x 17 window: every chunk re-chooses and
// the changed ones are triangulated again.
void BM_TrnWindowMove(benchmark::State& state) {
    trntest::MeshTerrain mesh;
    mesh.Create(17, 17, [](u32 x, u32 y) { return Gentle(x, y) + float((x * 31u + y * 17u) % 13u) * 4.0f; });
    const Vec3 at[2] = {{8.5f * TRN_CHUNK_SIZE, 8.5f * TRN_CHUNK_SIZE, -500},
                        {9.5f * TRN_CHUNK_SIZE, 8.5f * TRN_CHUNK_SIZE, -500}};
    mesh.Update(at[0]);
    u32 k = 0;
    for (auto _ : state) mesh.Update(at[++k % 2]);
    mesh.Destroy();
}
BENCHMARK(BM_TrnWindowMove)->Unit(benchmark::kMillisecond);

// A full tree's 2048 triangles.
void BM_TrnFullIndices(benchmark::State& state) {
    trntest::MeshTerrain mesh;
    mesh.Create(1, 1, Gentle);
    TrnChunk* c = mesh.At(0, 0);
    c->flags |= TRN_CHUNK_NEAR;
    TrnLodUpdateChunk(c, {0, 0, 0}, &mesh.changed);
    mesh.Decimate();
    for (auto _ : state) {
        MemFree(c->indices);
        c->indices = nullptr;
        c->flags |= TRN_CHUNK_LISTED_INDICES;
        TrnChunkBuildIndices(c);
        benchmark::DoNotOptimize(c->indices);
    }
    state.SetBytesProcessed(i64(state.iterations()) * TRN_FULL_INDICES * 2);
    mesh.Destroy();
}
BENCHMARK(BM_TrnFullIndices);

// A plain mesher: two triangles per cell in row order over the same numbering.
void BM_PlainFullMesher(benchmark::State& state) {
    const TrnMeshTables& t = TrnTableInit();
    std::vector<u16> out(TRN_FULL_INDICES);
    for (auto _ : state) {
        u16* o = out.data();
        for (u32 y = 0; y < 32; ++y)
            for (u32 x = 0; x < 32; ++x) {
                const u16 a = t.vertexAt[33 * y + x], b = t.vertexAt[33 * y + x + 1],
                          c = t.vertexAt[33 * y + x + 33], d = t.vertexAt[33 * y + x + 34];
                *o++ = a, *o++ = b, *o++ = c, *o++ = c, *o++ = b, *o++ = d;
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * TRN_FULL_INDICES * 2);
}
BENCHMARK(BM_PlainFullMesher);

void BM_Write12KiB(benchmark::State& state) {
    std::vector<u16> src(TRN_FULL_INDICES, 7), dst(TRN_FULL_INDICES);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), dst.size() * 2);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * TRN_FULL_INDICES * 2);
}
BENCHMARK(BM_Write12KiB);

void BM_TrnChunkPatchData(benchmark::State& state) {
    trntest::MeshTerrain mesh;
    mesh.Create(1, 1, Rough);
    TrnChunk* c = mesh.At(0, 0);
    for (auto _ : state) {
        TrnChunkPatchData(&mesh.terrain, c);
        benchmark::DoNotOptimize(c->roughness);
    }
    state.SetBytesProcessed(i64(state.iterations()) * TRN_MESH_VERTICES * 4);
    mesh.Destroy();
}
BENCHMARK(BM_TrnChunkPatchData);

void BM_Read1089Heights(benchmark::State& state) {
    std::vector<float> src(TRN_MESH_VERTICES, 1.0f), dst(TRN_MESH_VERTICES);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), dst.size() * 4);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * TRN_MESH_VERTICES * 4);
}
BENCHMARK(BM_Read1089Heights);

}  // namespace
