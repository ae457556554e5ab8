// The terrain's queries: the altitude over a disc of radius 50 (target about a microsecond), with
// the normal, and at radius 300; the altitude over a built chunk's drawn mesh beside the tests'
// brute-force reference (the surface sampled around the circle) for the same discs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Engine/Map/Terrain/tests/TrnQueryFixture.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"

namespace {

float Rolling(u32 x, u32 y) {
    return -100.0f - 60.0f * std::sin(0.11f * float(x)) * std::cos(0.07f * float(y)) -
           float((x * 7 + y * 3) % 5);
}

std::vector<TrnDisc> Discs(const TrnWorldRect& area, float radius, u32 count) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> ux(area.minX + radius, area.maxX - radius),
        uy(area.minY + radius, area.maxY - radius);
    std::vector<TrnDisc> out;
    for (u32 k = 0; k < count; ++k) out.push_back({ux(rng), uy(rng), radius});
    return out;
}

void BM_QueryAltitude(benchmark::State& state) {
    trntest::GridWorld g;
    g.Create(4, 4, Rolling);
    const auto discs = Discs(g.terrain.rect, float(state.range(0)), 1024);
    const bool withNormal = state.range(1) != 0;
    u32 n = 0;
    for (auto _ : state) {
        float altitude;
        Vec3 normal;
        benchmark::DoNotOptimize(
            TrnQueryAltitude(&g.terrain, discs[n++ & 1023], &altitude, withNormal ? &normal : nullptr));
        benchmark::DoNotOptimize(altitude);
    }
}
BENCHMARK(BM_QueryAltitude)->Args({50, 0})->Args({50, 1})->Args({300, 0});

// A coarse chunk three chunks from the camera, and discs inside it.
struct LodWorld {
    trntest::UpdateWorld w;
    TrnChunk* chunk = nullptr;
    std::vector<TrnDisc> discs;
    LodWorld(float radius, u32 count) {
        w.Create(5, 1, Rolling);
        w.RunUntilIdle(w.CentreOf(0.5f, 0.5f), 200);
        chunk = w.At(3, 0);
        discs = Discs({chunk->originX, chunk->originY - TRN_CHUNK_SIZE, chunk->originX + TRN_CHUNK_SIZE,
                       chunk->originY},
                      radius, count);
    }
};

void BM_QueryAltitudeLod(benchmark::State& state) {
    LodWorld l(float(state.range(0)), 1024);
    u32 n = 0;
    for (auto _ : state) {
        float altitude;
        benchmark::DoNotOptimize(TrnQueryAltitudeLod(&l.w.terrain, l.discs[n++ & 1023], &altitude));
        benchmark::DoNotOptimize(altitude);
    }
}
BENCHMARK(BM_QueryAltitudeLod)->Arg(50);

// The tests' reference over the same chunk's drawn triangles.
void BM_AltitudeLodReference(benchmark::State& state) {
    LodWorld l(float(state.range(0)), 16);
    const auto tris = trntest::DrawnTriangles(l.w.terrain, 3, 0);
    u32 n = 0;
    for (auto _ : state) {
        const TrnDisc& d = l.discs[n++ & 15];
        // Only the triangles near the disc, as the tests hand them over.
        std::vector<trntest::RefTriangle> near;
        for (const trntest::RefTriangle& t : tris) {
            const double x0 = std::fmin(t.x[0], std::fmin(t.x[1], t.x[2])),
                         x1 = std::fmax(t.x[0], std::fmax(t.x[1], t.x[2]));
            const double y0 = std::fmin(t.y[0], std::fmin(t.y[1], t.y[2])),
                         y1 = std::fmax(t.y[0], std::fmax(t.y[1], t.y[2]));
            if (x1 >= d.x - d.radius && x0 <= d.x + d.radius && y1 >= d.y - d.radius && y0 <= d.y + d.radius)
                near.push_back(t);
        }
        benchmark::DoNotOptimize(trntest::ReferenceLowest(near, d.x, d.y, d.radius));
    }
}
BENCHMARK(BM_AltitudeLodReference)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
