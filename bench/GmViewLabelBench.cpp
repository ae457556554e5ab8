// The name labels while a name key is pressed or released: the views' mask setter walks 500 views
// and asks each whether it shows names of the held categories, against a plain loop over the same
// views' types. QZ_BENCH_SMOKE=1 uses 16 views.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvManagerTest.h"
#include "bench/BenchAgentWorld.h"

namespace {

u32 Views() { return std::getenv("QZ_BENCH_SMOKE") ? 16 : 500; }
constexpr float WORLD = 6000.0f;
// The masks of the held keys outside combat: names of others (0x6A0) and of foes as well.
constexpr u32 MASK_OTHERS = 0x6A0;
constexpr u32 MASK_BOTH = 0x6A0 | 0x2000001;

struct LabelWorld : BenchAgentWorld {
    std::vector<CAgentView*> views;
    std::vector<u32> types;
    LabelWorld() : BenchAgentWorld(WORLD) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(0, WORLD);
        static constexpr u32 TYPES[4] = {0x20, 0x80, 0x200, 0x1};
        for (u32 id = 1; id <= Views(); ++id) {
            AddAgent(id, d(rng), d(rng));
            const u32 type = TYPES[id % 4];
            auto* v = new CAgentView(id, type);
            AvManagerAddView(v);
            views.push_back(v);
            types.push_back(type);
        }
    }
};

void BM_GmViewNameLabelMask(benchmark::State& state) {
    LabelWorld world;
    bool both = false;
    for (auto _ : state) {
        both = !both;
        AvManagerSetLabelMaskA(both ? MASK_BOTH : MASK_OTHERS);
    }
    AvManagerSetLabelMaskA(0);
}
BENCHMARK(BM_GmViewNameLabelMask)->Unit(benchmark::kMicrosecond);

void BM_GmViewNameLabelPlainLoop(benchmark::State& state) {
    LabelWorld world;
    std::vector<u8> shown(world.types.size());
    bool both = false;
    for (auto _ : state) {
        both = !both;
        const u32 mask = both ? MASK_BOTH : MASK_OTHERS;
        for (size_t i = 0; i < world.types.size(); ++i) shown[i] = (world.types[i] & mask) != 0;
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_GmViewNameLabelPlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
