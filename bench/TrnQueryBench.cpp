// The terrain's queries: the altitude over a disc of radius 50 (target about a microsecond), with
// the normal, and at radius 300; the altitude over a built chunk's drawn mesh beside the tests'
// brute-force reference (the surface sampled around the circle) for the same discs. Then a
// 40,000-unit ray over 64 x 64 chunks beside a brute-force test of every triangle, a ground line
// across three built chunks, and the overlay geometry of a disc over unchanged ground. CI's smoke run
// casts the rays over 8 x 8 chunks and builds one disc's geometry.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Engine/Map/Terrain/tests/TrnQueryFixture.h"
#include "Engine/Map/Terrain/tests/TrnQueryWalkFixture.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"
#include "bench/BenchSmoke.h"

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

// The ray benchmarks' grid: chunks a side.
const u32 RAY_CHUNKS = bench::SmokeOr(8u, 64u);

// Long shallow rays from above the ground: most run tens of thousands of units before they land.
std::vector<std::pair<Vec3, Vec3>> Rays(u32 count) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> pos(2000, 60000.0f * float(RAY_CHUNKS) / 64), angle(0, 6.2831853f);
    std::vector<std::pair<Vec3, Vec3>> out;
    for (u32 k = 0; k < count; ++k) {
        const float a = angle(rng);
        Vec3 d = {std::cos(a), std::sin(a), 0.035f};
        Vec3NormalizeSelf(&d);
        out.push_back({{pos(rng), pos(rng), -1500.0f}, d});
    }
    return out;
}

void BM_QueryIntersect(benchmark::State& state) {
    trntest::GridWorld g;
    g.Create(RAY_CHUNKS, RAY_CHUNKS, trntest::Hills);
    const auto rays = Rays(256);
    u32 n = 0;
    for (auto _ : state) {
        const auto& [origin, direction] = rays[n++ & 255];
        float length = TRN_SEGMENT_MAX;
        benchmark::DoNotOptimize(TrnQueryIntersect(&g.terrain, origin, direction, &length));
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_QueryIntersect)->Unit(benchmark::kMicrosecond);

// The same rays against every triangle of the grid.
void BM_QueryIntersectBruteForce(benchmark::State& state) {
    trntest::GridWorld g;
    g.Create(RAY_CHUNKS, RAY_CHUNKS, trntest::Hills);
    const auto rays = Rays(16);
    u32 n = 0;
    for (auto _ : state) {
        const auto& [origin, direction] = rays[n++ & 15];
        Vec3 end;
        Vec3Add(&end, origin, *Vec3Scale(&end, direction, TRN_SEGMENT_MAX));
        benchmark::DoNotOptimize(trntest::BruteSegment(g.terrain, origin, end));
    }
}
BENCHMARK(BM_QueryIntersectBruteForce)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(1, 4));

void BM_QueryLineThreeChunks(benchmark::State& state) {
    trntest::UpdateWorld w;
    w.Create(4, 1, trntest::Hills);
    w.RunUntilIdle(w.CentreOf(1.5f, 0.5f), 300);
    Array<Vec3> points;
    for (auto _ : state) {
        points.Clear();
        benchmark::DoNotOptimize(TrnQueryLine(&w.terrain, {1500, 700}, {10000, 2500}, &points));
    }
    state.counters["points"] = float(points.Count());
}
BENCHMARK(BM_QueryLineThreeChunks)->Unit(benchmark::kMicrosecond);

// The second and later queries find the same triangles: one hash, the geoset kept.
void BM_DiscGeometryUnchanged(benchmark::State& state) {
    trntest::UpdateWorld w;
    w.Create(2, 2, trntest::Hills);
    w.RunUntilIdle(w.CentreOf(0.8f, 0.8f), 300);
    HandleRecord* geoset = nullptr;
    u32 key = 0, changed = 0;
    const TrnDisc disc = {2500, 3500, float(state.range(0))};
    TrnQueryDiscGeometry(&w.terrain, disc, &geoset, &key, &changed);
    u32 rebuilt = 0;
    for (auto _ : state) {
        TrnQueryDiscGeometry(&w.terrain, disc, &geoset, &key, &changed);
        rebuilt += changed;
    }
    state.counters["rebuilt"] = float(rebuilt);
    state.counters["points"] = float(TrnGeometrySoup()->Count());
    if (geoset) HandleClose(geoset);
}
// Each disc builds its own world: the smoke run takes the larger alone.
BENCHMARK(BM_DiscGeometryUnchanged)
    ->Apply([](benchmark::internal::Benchmark* b) {
        if (!bench::Smoke()) b->Arg(200);
        b->Arg(1000);
    })
    ->Unit(benchmark::kMicrosecond);

}  // namespace
