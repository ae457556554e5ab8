// A projectile's arc planned over a rough terrain whose profile along the line has at least 64
// points: goal under 10 us, and no allocation once the profile list has grown.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "bench/BenchAllocCount.h"

namespace {

constexpr u32 PROFILE_POINTS = 64;

void BM_AvProjPlan(benchmark::State& state) {
    PropSet* set = PropSetCreate(0);
    PropSetCurrent(set);
    set->notInteractive = 0;  // the terrain builds on the device
    const float rect[4] = {0, 0, MAP_DEFAULT_EXTENT, MAP_DEFAULT_EXTENT};
    MapRecord* map = MapTestInstallBare(rect);
    // Built chunks, as the renderer draws them: the line query follows their triangles.
    trntest::UpdateWorld ground;
    // Rough enough that the drawn mesh keeps every sample.
    ground.Create(2, 2, [](u32 x, u32 y) { return -30.0f * float((x * 7 + y * 3) % 5); });
    ground.RunUntilIdle(ground.CentreOf(1.0f, 1.0f), 60);
    map->terrain = &ground.terrain;
    // A line across the cells, long enough for the profile the goal names.
    const float start[3] = {100, 200, -300};
    float end[3] = {100, 200, -280};
    Array<Vec3> points{64};
    for (float length = 200; points.Count() < PROFILE_POINTS && length < 4000; length += 25) {
        end[0] = start[0] + length;
        end[1] = start[1] + length * 0.9f;
        points.Clear();
        MapQueryTerrainLine(start, end, &points);
    }
    AvProjArc arc{};
    bool planned = AvProjPlanArc(start, end, 1.0f, &arc);
    const u64 before = BenchAllocations();
    for (auto _ : state) {
        planned &= AvProjPlanArc(start, end, 1.0f, &arc);
        benchmark::DoNotOptimize(arc);
    }
    state.counters["allocations"] = double(BenchAllocations() - before);
    state.counters["profile_points"] = double(points.Count());
    state.counters["planned"] = planned ? 1.0 : 0.0;
    AvProjShutdown();
    map->terrain = nullptr;
    ground.Destroy();
    MapTestRemoveBare();
    PropSetCurrent(nullptr);
    PropSetDestroy(set);
}
BENCHMARK(BM_AvProjPlan)->Unit(benchmark::kMicrosecond);

}  // namespace
