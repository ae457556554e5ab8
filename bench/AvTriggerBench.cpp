// The agent views' trigger queue against std::priority_queue on 10,000 timed callbacks, and the
// sequence alternatives index against std::unordered_map. QZ_BENCH_SMOKE=1 uses 16 of each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <queue>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvApi.h"

namespace {

const u32 COUNT = std::getenv("QZ_BENCH_SMOKE") ? 16 : 10000;
u32 g_fired = 0;

// Reseeding on each call hands both queue benchmarks the same delays.
std::vector<float> Delays() {
    RandomSeed(1, 2);
    std::vector<float> d(COUNT);
    for (float& x : d) x = RandomFloat() * 10.0f;
    return d;
}

void BM_AvTriggers(benchmark::State& state) {
    const std::vector<float> delays = Delays();
    for (auto _ : state) {
        AvTriggerClockReset();
        // Creating the triggers is timed along with firing them, as the pushes are in the
        // std::priority_queue version.
        for (float d : delays) AvTriggerCreateCallback(0, [](AvTrigger*) { ++g_fired; }, {d, 0, nullptr});
        AvTriggerAdvance(11.0f);
    }
    benchmark::DoNotOptimize(g_fired);
    AvTriggersShutdown();
}
BENCHMARK(BM_AvTriggers);

void BM_StdPriorityQueue(benchmark::State& state) {
    const std::vector<float> delays = Delays();
    struct Item {
        float time;
        void (*callback)();
        // Reversed because std::priority_queue keeps the greatest item on top: 5.0 ranks below
        // 2.0, so the earliest time comes out first.
        bool operator<(const Item& o) const { return time > o.time; }
    };
    for (auto _ : state) {
        std::priority_queue<Item> q;
        for (float d : delays) q.push({d, [] { ++g_fired; }});
        while (!q.empty() && q.top().time <= 11.0f) {
            // top() returns a reference into the queue, so the callback runs before pop() removes
            // the item.
            q.top().callback();
            q.pop();
        }
    }
    benchmark::DoNotOptimize(g_fired);
}
BENCHMARK(BM_StdPriorityQueue);

void BM_AvSeqAlternative(benchmark::State& state) {
    u32 sum = 0;
    for (auto _ : state)
        for (const AvSeqRelation& r : AV_SEQ_RELATIONS) sum += AvSeqGetAlternative(r.baseId, 1);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_AvSeqAlternative);

// The map is filled ahead of the timed loop from the same table the loop walks, so find() hits for
// each row and needs no end() check. Should a baseId repeat, the last row's alternative stays.
void BM_UnorderedMapAlternative(benchmark::State& state) {
    std::unordered_map<u32, u32> map;
    for (const AvSeqRelation& r : AV_SEQ_RELATIONS) map[r.baseId] = r.alternative1;
    u32 sum = 0;
    for (auto _ : state)
        for (const AvSeqRelation& r : AV_SEQ_RELATIONS) sum += map.find(r.baseId)->second;
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_UnorderedMapAlternative);

}  // namespace

// Takes the place of the library's stock main so that AvSeqStaticInit runs once, before the
// benchmarks and outside their timing.
int main(int argc, char** argv) {
    AvSeqStaticInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
