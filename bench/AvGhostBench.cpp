// A round of 200 ghosts made from one model, half of them following an agent, through their time-up
// to the free list; steady rounds reuse the records, handles and triggers and should allocate
// nothing. QZ_BENCH_SMOKE=1 uses 8 ghosts.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Base/rtl/Handle.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelInstance.h"
#include "bench/BenchAgentWorld.h"
#include "bench/BenchAllocCount.h"

namespace {

// Times the full life of a batch of ghosts and counts the heap allocations made on the way. A
// round creates the ghosts from one model, attaches those with an odd index to the agent, then
// steps the triggers and the ghosts through eight frames. One round runs before timing to fill the
// pools, so the counter shows what a steady round costs.
u32 Ghosts() {
    return std::getenv("QZ_BENCH_SMOKE") ? 8 : 200;
}
constexpr u32 SEQ = 0x100;
constexpr u32 TICKS_PER_SECOND = 100000;
constexpr u32 AGENT = 1;

HModel MakeModel() {
    CModelAnim* anim = ModelAnimCreate(u"ghost");
    // The sequence is 50,000 ticks, half a second, while a round advances 8 * 0.1 = 0.8 s, so it
    // can run out within the round.
    anim->sequences.push_back({SEQ, 0, 0, TICKS_PER_SECOND / 2, 0, 0, 0, nullptr});
    auto* inst = new CModelInstance;
    const float origin[3] = {0, 0, 0};
    ModelInstanceConstruct(inst, anim, ModelDataCreate(u"ghost"), 0, origin);
    return HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
}

void BM_AvGhostRound(benchmark::State& state) {
    BenchAgentWorld world(6000);
    BenchAgentWorld::AddAgent(AGENT, 3000, 3000);
    auto* view = new CAgentView(AGENT, 1);
    AvManagerAddView(view);
    AvTriggerClockReset();
    HModel model = MakeModel();
    Array<HGrModel> list{2 * Ghosts()};
    const float at[3] = {2990, 3010, 0};
    auto round = [&] {
        for (u32 i = 0; i < Ghosts(); ++i) {
            HandleRecord* g = AvGhostCreateFromModel(model, SEQ, 0.0f, at, 0);
            if (i % 2) AvGhostAttachToAgent(g, AGENT);
        }
        for (u32 frame = 0; frame < 8; ++frame) {
            // Emptied each frame so that the models collected don't pile up over the rounds.
            list.Clear();
            AvTriggerAdvance(0.1f);
            AvGhostUpdateAll(0.1f, &list);
        }
    };
    round();
    u64 allocations = 0, rounds = 0;
    for (auto _ : state) {
        const u64 before = BenchAllocations();
        round();
        // Adds up the differences around the rounds alone, leaving out what the benchmark loop
        // itself may allocate.
        allocations += BenchAllocations() - before;
        ++rounds;
    }
    state.counters["allocs_per_round"] = double(allocations) / double(rounds);
    state.counters["records"] = double(AvGhostCountsForTest().free + AvGhostCountsForTest().ending);
    // The ghosts go before the model they were made from.
    AvGhostShutdown();
    HandleClose(model);
}
BENCHMARK(BM_AvGhostRound)->Unit(benchmark::kMicrosecond);

}  // namespace
