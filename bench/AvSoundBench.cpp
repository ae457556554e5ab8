// Impact sound lookups by (class, material bit) in the agent sounds' table against std::unordered_map,
// over every key of the table and as many misses; the lookups allocate nothing.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvSound.h"
#include "bench/BenchAllocCount.h"

namespace {

struct Lookup {
    u32 soundClass, bit;
};

// Every entry, then a miss beside each (class 0 and 8, or a bit past the table's).
std::vector<Lookup> Lookups() {
    std::vector<Lookup> out;
    for (u32 c = 1; c <= AV_SOUND_CLASSES; ++c)
        for (u32 m = 0; m < AV_SOUND_MATERIALS; ++m) {
            out.push_back({c, 1u << m});
            out.push_back({c == 1 ? 0u : c + 7, 1u << (m + 10)});
        }
    return out;
}

void BM_AvSoundImpactFile(benchmark::State& state) {
    AvSoundStartup();
    const std::vector<Lookup> lookups = Lookups();
    u32 sum = 0;
    const u64 before = BenchAllocations();
    for (auto _ : state) {
        for (const Lookup& l : lookups) sum += AvSoundImpactFile(l.soundClass, l.bit);
    }
    state.counters["allocations"] = double(BenchAllocations() - before);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(i64(state.iterations()) * i64(lookups.size()));
    AvSoundShutdown();
}
BENCHMARK(BM_AvSoundImpactFile);

void BM_UnorderedMapImpactFile(benchmark::State& state) {
    AvSoundStartup();
    std::unordered_map<u32, u32> map;
    for (u32 c = 1; c <= AV_SOUND_CLASSES; ++c)
        for (u32 m = 0; m < AV_SOUND_MATERIALS; ++m) map[c << 16 | 1u << m] = AvSoundImpactFile(c, 1u << m);
    AvSoundShutdown();
    const std::vector<Lookup> lookups = Lookups();
    u32 sum = 0;
    for (auto _ : state) {
        for (const Lookup& l : lookups) {
            const auto it = map.find(l.soundClass << 16 | l.bit);
            sum += it == map.end() ? 0 : it->second;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(i64(state.iterations()) * i64(lookups.size()));
}
BENCHMARK(BM_UnorderedMapImpactFile);

}  // namespace
