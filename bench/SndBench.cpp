// The sound system's per-frame update with nothing playing (goal: under 20 us; the parts later
// steps add are empty here, so this is their floor), and its global values against
// std::unordered_map over the same 1,000 ids in the same order. QZ_BENCH_SMOKE=1 sets and reads
// each id once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "Engine/Sound/SndApi.h"

namespace {

u32 s_now = 1000;
u32 BenchClock() {
    return s_now += 16;
}

void BM_SndUpdateIdle(benchmark::State& state) {
    SndSetClockForTest(BenchClock);
    SndSetDevice(SND_DEVICE_MUTE);
    SndInitialize(1);
    for (auto _ : state) SndUpdate();
    SndShutdown();
    SndSetClockForTest(nullptr);
}
BENCHMARK(BM_SndUpdateIdle);

constexpr u32 IDS = 1000;
const u32 PAIRS = std::getenv("QZ_BENCH_SMOKE") ? IDS : 1'000'000;

std::vector<u32> Ids() {
    std::vector<u32> ids(IDS);
    u32 x = 0x9E3779B9u;
    for (u32& id : ids) id = x = x * 1664525u + 1013904223u;
    return ids;
}

void BM_SndGlobalValues(benchmark::State& state) {
    const std::vector<u32> ids = Ids();
    for (auto _ : state) {
        u32 sum = 0;
        for (u32 i = 0; i < PAIRS; ++i) {
            const u32 id = ids[i % IDS];
            SndSetGlobalValue(id, i);
            sum += SndGetGlobalValue(id);
        }
        benchmark::DoNotOptimize(sum);
    }
    SndShutdown();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * PAIRS);
}
BENCHMARK(BM_SndGlobalValues)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapValues(benchmark::State& state) {
    const std::vector<u32> ids = Ids();
    for (auto _ : state) {
        std::unordered_map<u32, u32> values;
        u32 sum = 0;
        for (u32 i = 0; i < PAIRS; ++i) {
            const u32 id = ids[i % IDS];
            values[id] = i;
            auto it = values.find(id);
            sum += it == values.end() ? 0 : it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * PAIRS);
}
BENCHMARK(BM_UnorderedMapValues)->Unit(benchmark::kMillisecond);

}  // namespace
