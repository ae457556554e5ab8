// The world map's tag work on world 0 (362 maps): the layer lists of every map against a plain loop
// over the same list that computes each map's position and the culling test (the refresh's own
// per-map work); both should stay well under 0.5 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "Game/Map/GmMapCtlLocationTag.h"
#include "Game/Map/GmMapGeometry.h"
#include "Text/ConstSkill.h"

namespace {

// The constant table alone: an outpost, no quest, every map unlocked.
GmMapHost TableHost() {
    GmMapHost h{};
    h.instanceType = [] { return 0u; };
    h.observing = [] { return false; };
    h.mapId = [] { return 0u; };
    h.mapRegion = [] { return 0u; };
    h.questMap = [] { return GM_MAP_NONE; };
    h.pvpCharacter = [] { return false; };
    h.mapUnlocked = [](u32) { return true; };
    h.factionValue = [] { return 0u; };
    h.mission = ConstMissionGet;
    return h;
}

std::vector<u32> World0() {
    u32 count = 0;
    const u32* ids = ConstMissionGetWorldMaps(0, &count);
    return std::vector<u32>(ids, ids + count);
}

void BM_TagLayerLists(benchmark::State& state) {
    const std::vector<u32> maps = World0();
    std::vector<GmMapLayerInput> inputs;
    for (u32 m : maps) {
        const ConstMission* r = ConstMissionGet(m);
        GmMapLayerInput in{};
        in.map = m, in.world = r->worldId, in.flags = r->flags, in.displayType = r->mapType;
        in.d = m % 4, in.party = (m & 8) != 0, in.mode = m % 2, in.side = GM_MAP_SIDE_NONE;
        inputs.push_back(in);
    }
    for (auto _ : state)
        for (const GmMapLayerInput& in : inputs) benchmark::DoNotOptimize(GmMapTagBuildLayers(in));
    state.SetItemsProcessed(state.iterations() * i64(inputs.size()));
}
BENCHMARK(BM_TagLayerLists)->Unit(benchmark::kMicrosecond);

void BM_PlainPositionAndCulling(benchmark::State& state) {
    const GmMapHost host = TableHost();
    GmMapSetHostForTest(&host);
    const std::vector<u32> maps = World0();
    const float box[4] = {1000, 1000, 5000, 5000};
    for (auto _ : state) {
        u32 inside = 0;
        for (u32 m : maps) {
            float p[2];
            GmMapGetMapPosition(m, p);
            inside += p[0] >= box[0] && p[0] < box[2] && p[1] >= box[1] && p[1] < box[3];
        }
        benchmark::DoNotOptimize(inside);
    }
    GmMapSetHostForTest(nullptr);
    state.SetItemsProcessed(state.iterations() * i64(maps.size()));
}
BENCHMARK(BM_PlainPositionAndCulling)->Unit(benchmark::kMicrosecond);

}  // namespace
