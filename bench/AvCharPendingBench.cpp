// The pending character records: lookups by direct index into the table against std::unordered_map
// keyed by agent id, over the same scattered ids. QZ_BENCH_SMOKE=1 uses 16 ids.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvChar.h"

namespace {

// Times the lookup of a character record's level, once through the module's own table and once
// through a hash map. Both sides fill their table before timing and then look up the same ids in
// the same order, as Ids reseeds the generator with fixed values on each call.
const u32 COUNT = std::getenv("QZ_BENCH_SMOKE") ? 16 : 4096;
constexpr u32 ID_RANGE = 8192;

std::vector<u32> Ids() {
    RandomSeed(3, 4);
    std::vector<u32> ids(COUNT);
    // Gives 1 to 8191, leaving out 0. Ids may repeat, so the tables can hold fewer than COUNT
    // records.
    for (u32& id : ids) id = 1 + RandomNext() % (ID_RANGE - 1);
    return ids;
}

void BM_AvCharPendingDirect(benchmark::State& state) {
    const std::vector<u32> ids = Ids();
    for (u32 id : ids) AvCharPendingSetLevel(id, 1);
    u32 sum = 0;
    for (auto _ : state) {
        // The result is dereferenced unchecked; the loop above has set a level for each id first.
        for (u32 id : ids) sum += AvCharPendingGet(id)->level;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * i64(ids.size()));
}
BENCHMARK(BM_AvCharPendingDirect);

void BM_AvCharPendingUnorderedMap(benchmark::State& state) {
    const std::vector<u32> ids = Ids();
    std::unordered_map<u32, IAgentView::CCharData> map;
    for (u32 id : ids) {
        IAgentView::CCharData d;
        d.Reset();
        d.level = 1;
        map.emplace(id, d);
    }
    u32 sum = 0;
    for (auto _ : state) {
        for (u32 id : ids) sum += map.find(id)->second.level;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * i64(ids.size()));
}
BENCHMARK(BM_AvCharPendingUnorderedMap);

}  // namespace
