// The convex solid of a collision hull, made once per model file for the hull display: clipping is
// quadratic in the planes. A 30-plane hull (a 28-sided prism with floor and roof) in µs per hull,
// against the 16.7 ms frame. QZ_BENCH_SMOKE=1 uses 6 planes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "Engine/Model/MdlTexDiag.h"

namespace {

std::vector<float> Prism(u32 planes) {
    const u32 sides = planes - 2;
    std::vector<float> p;
    for (u32 i = 0; i < sides; ++i) {
        const float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(sides);
        p.insert(p.end(), {std::cos(a), std::sin(a), 0.0f, -50.0f});
    }
    p.insert(p.end(), {0, 0, 1, -20, 0, 0, -1, -20});
    return p;
}

void BM_HullSolid(benchmark::State& state) {
    const u32 planes = std::getenv("QZ_BENCH_SMOKE") ? 6 : u32(state.range(0));
    const std::vector<float> p = Prism(planes);
    std::vector<float> vertices;
    std::vector<u16> indices;
    for (auto _ : state) {
        vertices.clear();
        indices.clear();
        benchmark::DoNotOptimize(MdlTexHullSolid(p.data(), planes, &vertices, &indices));
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["triangles"] = double(indices.size() / 3);
}
BENCHMARK(BM_HullSolid)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace
