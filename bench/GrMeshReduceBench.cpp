// Reducing a 50,000-triangle closed mesh to half its triangles, against meshoptimizer's simplifier
// on the same mesh when it is installed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Engine/Gr/GrMeshReduce.h"
#ifdef QZ_HAVE_MESHOPT
#include <meshoptimizer.h>
#endif

namespace {

// Builds an indexed torus and times cutting its triangle count in half. Adjacency is prepared once
// before the loop, so the first benchmark measures the reduction alone. The meshoptimizer run uses
// the same mesh and is compiled only with QZ_HAVE_MESHOPT. Both report the triangles kept, so that
// a faster time can be judged against the result it reached.
constexpr u32 FORMAT = 0x101;  // position and one texture pair
constexpr float WELD_TOLERANCE = 0.1f;
constexpr float WEIGHT = 100.0f;

struct Mesh {
    std::vector<float> vertices;  // x, y, z, u, v
    std::vector<u16> indices;
};

// A wavy torus of 2 x ring x tube triangles.
Mesh Torus(u32 ring, u32 tube) {
    // Vertex (i, j) is stored at i * tube + j. Indices are 16-bit, so ring * tube must not exceed
    // 65,536; 250 x 100 gives 25,000.
    Mesh m;
    for (u32 i = 0; i < ring; ++i) {
        for (u32 j = 0; j < tube; ++j) {
            const float a = 6.2831853f * float(i) / float(ring), b = 6.2831853f * float(j) / float(tube);
            const float r = 100.0f + (30.0f + 2.0f * std::sin(7 * a)) * std::cos(b);
            m.vertices.insert(m.vertices.end(), {r * std::cos(a), r * std::sin(a), 30.0f * std::sin(b),
                                                 float(i) / float(ring), float(j) / float(tube)});
        }
    }
    for (u32 i = 0; i < ring; ++i) {
        for (u32 j = 0; j < tube; ++j) {
            // The modulo joins the last row and column to the first, closing the surface without
            // duplicate vertices: with ring 250, row 249 connects to row 0.
            const u16 p = u16(i * tube + j), q = u16(((i + 1) % ring) * tube + j);
            const u16 pn = u16(i * tube + (j + 1) % tube), qn = u16(((i + 1) % ring) * tube + (j + 1) % tube);
            m.indices.insert(m.indices.end(), {p, q, qn, p, qn, pn});
        }
    }
    return m;
}

Mesh BenchMesh() { return std::getenv("QZ_BENCH_SMOKE") ? Torus(10, 6) : Torus(250, 100); }

void BM_MeshReduceByCountHalf(benchmark::State& state) {
    const Mesh m = BenchMesh();
    const u32 vertexCount = u32(m.vertices.size() / 5), indexCount = u32(m.indices.size());
    MeshAdjacency adj;
    // The 20 matches the five floats of one vertex, in bytes.
    MeshReduceAdjBuild(20, vertexCount, m.vertices.data(), indexCount, m.indices.data(), WELD_TOLERANCE, &adj);
    Array<u16> out;
    for (auto _ : state) {
        out.Clear();
        // The target is in triangles: 150,000 indices / 6 = 25,000, half of 50,000.
        MeshReduceByCount(FORMAT, vertexCount, m.vertices.data(), indexCount, m.indices.data(), 0, nullptr, adj,
                          indexCount / 6, WEIGHT, WEIGHT, &out);
        benchmark::DoNotOptimize(out.Data());
    }
    state.counters["kept"] = double(out.Count() / 3);
    state.SetItemsProcessed(i64(state.iterations()) * (indexCount / 3));
}
BENCHMARK(BM_MeshReduceByCountHalf)->Unit(benchmark::kMillisecond);

#ifdef QZ_HAVE_MESHOPT
void BM_MeshoptSimplifyHalf(benchmark::State& state) {
    const Mesh m = BenchMesh();
    // meshoptimizer takes unsigned indices; widening them here keeps the conversion out of the
    // timing.
    const std::vector<unsigned> indices(m.indices.begin(), m.indices.end());
    std::vector<unsigned> out(indices.size());
    size_t kept = 0;
    for (auto _ : state) {
        // Here the target and the result are index counts, not triangles, hence / 2 here and / 3
        // below.
        kept = meshopt_simplify(out.data(), indices.data(), indices.size(), m.vertices.data(), m.vertices.size() / 5,
                                5 * sizeof(float), indices.size() / 2, 1.0f, 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["kept"] = double(kept / 3);
    state.SetItemsProcessed(i64(state.iterations()) * i64(indices.size() / 3));
}
BENCHMARK(BM_MeshoptSimplifyHalf)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
