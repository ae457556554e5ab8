// The map visibility runs every frame. A camera walking one cell per frame over a hilly terrain of
// 20 x 20 chunks recomputes every frame (about 1,100 border rays of up to 272 steps, heights when
// it crosses a tile): the goal is well under a millisecond a frame. A camera that stands still
// pays only for the bit arrays. Against them, the naive per-cell line of sight over the same
// window, orders of magnitude slower. QZ_BENCH_SMOKE=1 walks a few frames and tests a few cells.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Map/tests/support/MapVisOracle.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

constexpr u32 CHUNKS = 20;
constexpr u32 SAMPLES = CHUNKS * 32;
constexpr float SIDE = float(CHUNKS) * 3072.0f;

void SmokeFrames(benchmark::internal::Benchmark* b) {
    if (Smoke())
        b->Iterations(4);
}

GrCullRect* SeeAll(const Vec2&, i32 firstRow, i32 endRow, GrCullSpan* spans, GrCullRect* rect) {
    for (i32 row = firstRow; row < endRow; ++row) spans[row - firstRow] = {-1000000, 1000000};
    *rect = {-1000000, firstRow, 1000000, endRow};
    return rect;
}

float Hills(u32 x, u32 y) {
    const float fx = float(x), fy = float(y);
    return -600.0f - 500.0f * std::sin(fx * 0.031f) * std::cos(fy * 0.027f) - 300.0f * std::sin(fx * 0.013f + fy * 0.017f);
}

// A current map with a hilly terrain handed to the visibility; undone at the end.
struct Terrain {
    TrnHeightGrid grid{};
    Terrain() {
        const float rect[4] = {0.0f, 0.0f, SIDE, SIDE};
        MapTestInstallDefault(rect);
        TrnHeightGridCreate(&grid, SAMPLES, SAMPLES);
        for (u32 y = 0; y <= SAMPLES; ++y)
            for (u32 x = 0; x <= SAMPLES; ++x) *TrnGridSampleAt(&grid.tiles, x, y) = Hills(x, y);
        MapVisSetCullProcForTest(SeeAll);
        MapVisReset();
        MapVisSetHeights(&grid.tiles);
    }
    ~Terrain() {
        MapVisClear();
        MapVisSetCullProcForTest(nullptr);
        MapSetCurrent(nullptr);
        TrnHeightGridFree(&grid);
    }
};

// Eye 400 above the ground under sample (sx, sy).
void Frame(float sx, float sy, u32* changed) {
    u32 water = 0;
    const float eyeZ = std::min(Hills(u32(sx), u32(sy)), 0.0f) - 400.0f;
    MapVisUpdate(changed, &water, (sx + 0.5f) * 96.0f, SIDE - (sy + 0.5f) * 96.0f, eyeZ, 0.0f);
}

void BM_MapVisWalkOneCellPerFrame(benchmark::State& state) {
    Terrain terrain;
    float s = 40.0f;
    u32 recomputed = 0, frames = 0;
    for (auto _ : state) {
        u32 changed = 0;
        Frame(s, 0.7f * s + 60.0f, &changed);
        recomputed += changed;
        ++frames;
        s += 2.0f;  // one cell
        if (s > float(SAMPLES) - 40.0f)
            s = 40.0f;
    }
    state.counters["recomputed"] = frames ? double(recomputed) / frames : 0.0;
}
BENCHMARK(BM_MapVisWalkOneCellPerFrame)->Unit(benchmark::kMicrosecond)->Apply(SmokeFrames);

void BM_MapVisStandingStill(benchmark::State& state) {
    Terrain terrain;
    u32 changed = 0;
    Frame(320.0f, 300.0f, &changed);
    for (auto _ : state) {
        Frame(320.0f, 300.0f, &changed);
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_MapVisStandingStill)->Unit(benchmark::kMicrosecond)->Apply(SmokeFrames);

// Every cell of the window tested on its own with the straight line from the eye to its top.
void BM_NaiveLineOfSightPerCell(benchmark::State& state) {
    Terrain terrain;
    u32 changed = 0;
    Frame(320.0f, 300.0f, &changed);
    const MapVisState st = MapVisGetStateForTest();
    const float eyeZ = std::min(Hills(320, 300), 0.0f) - 400.0f;
    const u32 n = MAP_VIS_WINDOW_CELLS;
    const MapVisHeights h = MapVisCopyHeights();
    const u32 rows = Smoke() ? 2 : n - 2;
    for (auto _ : state) {
        u32 seen = 0;
        for (u32 ty = 1; ty <= rows; ++ty)
            for (u32 tx = 1; tx + 1 < n; ++tx) seen += MapVisOracleSees(h, st.cameraX, st.cameraY, eyeZ, tx, ty);
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_NaiveLineOfSightPerCell)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
