// The character queues at 10,000 records across 500 views: hits and the damage bound to them
// enqueued, run, struck and finished in one update (goal: at most 1 us per record; the update ends
// with the ghost step, as the frame does, so that the impacts' ended ghosts are recycled), the record
// pools against new/delete, and a frame of the 500 views in a fight, updated and drawn with their
// bars (models stubbed; goal under 2 ms). QZ_BENCH_SMOKE=1 uses 16 views.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharQueue.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "bench/BenchAgentWorld.h"

namespace {

u32 Views() {
    return std::getenv("QZ_BENCH_SMOKE") ? 16 : 500;
}
// Ten hits by each view and ten damages on its neighbour: twenty records per view.
constexpr u32 HITS_PER_VIEW = 10;
constexpr float WORLD = 20000.0f;

struct QueueWorld : BenchAgentWorld {
    std::vector<CCharAgentView*> views;
    HandleRecord* device;
    QueueWorld() : BenchAgentWorld(WORLD) {
        // The views' bars and linked models make textures: the task may, on the recording device.
        PropGetCurrent()->notInteractive = 0;
        GrRecordInstall();
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        AvCharShutdown();
        AvCharStartup();
        for (u32 id = 1; id <= Views(); ++id) {
            AddAgent(id, 500.0f + float(id % 40) * 400.0f, 500.0f + float(id / 40) * 400.0f);
            auto* v = new CCharAgentView(id, AV_CHAR_VIEW_TYPE, 0x20000001, 3, 0);
            AvManagerAddView(v);
            views.push_back(v);
        }
    }
    ~QueueWorld() {
        // The views hold textures of the device: they go first.
        AvShutdown();
        AvStartup();
        HandleClose(device);
    }
};

void BM_AvCharQueueUpdate(benchmark::State& state) {
    QueueWorld world;
    const u32 n = u32(world.views.size());
    Array<HGrModel> ghostModels(64);
    for (auto _ : state) {
        for (u32 i = 0; i < n; ++i) {
            CCharAgentView* attacker = world.views[i];
            CCharAgentView* victim = world.views[(i + 1) % n];
            for (u32 k = 0; k < HITS_PER_VIEW; ++k) {
                attacker->QueueAction(AV_ACT_HIT);
                victim->QueueDamage(attacker->AgentId(), -0.01f, 0, AV_DAMAGE_NO_NUMBER);
            }
        }
        for (CCharAgentView* v : world.views) v->RunActions();
        // Pre-impact, then impact: the damage is played (a trigger due now may fall to the next step).
        AvTriggerAdvance(0.001f);
        AvTriggerAdvance(0.001f);
        for (CCharAgentView* v : world.views) v->PlayFreeEffects();
        ghostModels.SetCount(0, false);
        AvGhostUpdateAll(0.001f, &ghostModels);
        benchmark::DoNotOptimize(AvCharQueueFifoCount());
    }
    state.SetItemsProcessed(state.iterations() * i64(n) * HITS_PER_VIEW * 2);
}
BENCHMARK(BM_AvCharQueueUpdate)->Unit(benchmark::kMillisecond);

// Taking and returning as many records as one update of the world above does.
void BM_AvCharQueuePoolRecords(benchmark::State& state) {
    const u32 count = Views() * HITS_PER_VIEW;
    std::vector<AvAction*> actions(count);
    std::vector<AvEffect*> effects(count);
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i) {
            actions[i] = AvActionAlloc();
            effects[i] = AvEffectAlloc();
        }
        for (u32 i = 0; i < count; ++i) {
            AvEffectFree(effects[i]);
            AvActionFree(actions[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * i64(count) * 2);
}
BENCHMARK(BM_AvCharQueuePoolRecords);

void BM_AvCharQueueNewDeleteRecords(benchmark::State& state) {
    const u32 count = Views() * HITS_PER_VIEW;
    std::vector<AvAction*> actions(count);
    std::vector<AvEffect*> effects(count);
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i) {
            actions[i] = new AvAction{};
            effects[i] = new AvEffect{};
        }
        for (u32 i = 0; i < count; ++i) {
            delete effects[i];
            delete actions[i];
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * i64(count) * 2);
}
BENCHMARK(BM_AvCharQueueNewDeleteRecords);

// Every view wounded and losing health, so that the bars of those in range are drawn and rebuilt
// now and then; the camera over the middle of the views, in an instance (bars are not shown in
// towns).
void BM_AvCharViewsFrame(benchmark::State& state) {
    QueueWorld world;
    AvServices services{};
    services.MsCliGetInstanceType = [] { return 1u; };
    AvSetServices(&services);
    for (CCharAgentView* v : world.views) {
        v->SetBoundsForTest(20, 100);  // a stubbed model has no bounds, which keeps a view out of the grid
        v->SetVitalValue(AV_VITAL_HEALTH, 0.9f);
        v->QueueVitalRate(AV_VITAL_HEALTH, -0.01f);
    }
    const float eye[3] = {8500, 3000, -1500}, target[3] = {8500, 3500, 0};
    AvSetCamera(eye, target);
    Array<HGrModel> list(64);
    u32 first = 0, count = 0;
    for (auto _ : state) {
        AvUpdate(0.0166f);
        list.SetCount(0, false);
        AvCollectModels(&list, &first, 0.0166f, &count);
        benchmark::DoNotOptimize(list.Count());
    }
    state.counters["models"] = double(count);
    state.counters["views"] = double(world.views.size());
    AvSetServices(nullptr);
}
BENCHMARK(BM_AvCharViewsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
