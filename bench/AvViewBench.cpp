// The agent views at 1,000 standing agents on a 20,000-unit map: a steady frame (update, stamping,
// drawing and collecting with the models stubbed; goal under 1 ms on one core with no allocation),
// picking through the view grid against a pass over every view, the directly indexed view table
// against std::unordered_map, and a repeated animation lookup against its first. QZ_BENCH_SMOKE=1
// uses 16 views and one iteration of the frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvManagerTest.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Map/MapVis.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelInstance.h"
#include "Net/Msg/MsgApi.h"
#include "bench/BenchAgentWorld.h"
#include "bench/BenchAllocCount.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
u32 Views() {
    return Smoke() ? 16 : 1000;
}
constexpr float WORLD = 20000.0f;

// Agents 1..n standing at random points, each with a plain view; the camera over the middle.
struct ViewWorld : BenchAgentWorld {
    std::vector<CAgentView*> views;
    ViewWorld() : BenchAgentWorld(WORLD) {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(500.0f, WORLD - 500.0f);
        for (u32 id = 1; id <= Views(); ++id) {
            const float x = d(rng), y = d(rng);
            AddAgent(id, x, y);
            auto* v = new CAgentView(id, AV_VIEW_GADGET);
            v->SetBoundsForTest(20, 100);
            AvManagerAddView(v);
            views.push_back(v);
        }
        const float eye[3] = {WORLD / 2, WORLD / 2 - 3000, -2000}, target[3] = {WORLD / 2, WORLD / 2, 0};
        AvSetCamera(eye, target);
    }
};

void BM_AvSteadyFrame(benchmark::State& state) {
    ViewWorld world;
    Array<HGrModel> list(64);
    u32 first = 0, count = 0;
    for (u32 i = 0; i < 4; ++i) {  // lets the tables and lists reach their size
        AvUpdate(0.0166f);
        list.SetCount(0, false);
        AvCollectModels(&list, &first, 0.0166f, &count);
    }
    const u64 before = BenchAllocations();
    u64 frames = 0;
    for (auto _ : state) {
        AvUpdate(0.0166f);
        list.SetCount(0, false);
        AvCollectModels(&list, &first, 0.0166f, &count);
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(BenchAllocations() - before) / double(frames);
    state.counters["views"] = Views();
}
BENCHMARK(BM_AvSteadyFrame)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark* b) {
    if (Smoke()) b->Iterations(1);
});

// Rays across the map at the views' height, one per row of 100 units.
constexpr float RAY_Z = -50.0f;
const float ALONG_X[3] = {1, 0, 0};

void BM_AvPickThroughGrid(benchmark::State& state) {
    ViewWorld world;
    u32 hits = 0;
    for (auto _ : state)
        for (float y = 500; y < WORLD - 500; y += Smoke() ? 5000 : 100) {
            const float origin[3] = {WORLD / 2 - 2500, y, RAY_Z};
            hits += AvPickAgentRay(AV_VIEW_GADGET, origin, ALONG_X) != nullptr;
        }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_AvPickThroughGrid);

// The same exact ray test over every view.
void BM_AvPickBruteForce(benchmark::State& state) {
    ViewWorld world;
    u32 hits = 0;
    for (auto _ : state)
        for (float y = 500; y < WORLD - 500; y += Smoke() ? 5000 : 100) {
            const float origin[3] = {WORLD / 2 - 2500, y, RAY_Z};
            float best = AV_PICK_LENGTH;
            CAgentView* hit = nullptr;
            for (CAgentView* v : world.views) {
                float d = best;
                if (v->IntersectRay(origin, ALONG_X, &d) && d >= AV_PICK_MIN_FREE) {
                    best = d;
                    hit = v;
                }
            }
            hits += hit != nullptr;
        }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_AvPickBruteForce);

std::vector<u32> LookupIds() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<u32> d(1, Views());
    std::vector<u32> ids(4096);
    for (u32& id : ids) id = d(rng);
    return ids;
}

void BM_AvViewTableLookup(benchmark::State& state) {
    ViewWorld world;
    const std::vector<u32> ids = LookupIds();
    uptr sum = 0;
    for (auto _ : state)
        for (u32 id : ids) sum += uptr(AvGetView(id));
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_AvViewTableLookup);

void BM_UnorderedMapViewLookup(benchmark::State& state) {
    ViewWorld world;
    std::unordered_map<u32, CAgentView*> map;
    for (CAgentView* v : world.views) map[v->AgentId()] = v;
    const std::vector<u32> ids = LookupIds();
    uptr sum = 0;
    for (auto _ : state)
        for (u32 id : ids) sum += uptr(map.find(id)->second);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_UnorderedMapViewLookup);

// A model of 200 sequences over the twelve classes, on the recording device.
struct AnimModel {
    HandleRecord* device;
    HModel model;
    AnimModel() {
        GrResetForTest();
        GrRecordInstall();
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ModelSetKeepData(1);
        CModelAnim* anim = ModelAnimCreate(u"bench");
        for (u32 i = 0; i < 200; ++i) {
            const u32 row = i % AV_ACTIONS, letter = AvLetterCode(AvWeaponClassLetter(i % AV_WEAPON_CLASSES));
            const u32 base = AV_ACTION_TABLE[row].sequenceId;
            const u32 id = base >= 0xFFFFFFFC ? i : AvSequenceId(base, letter);
            anim->sequences.push_back({id, 0, i * 100, i * 100 + 100, 0, 0, 0, nullptr});
        }
        auto* inst = new CModelInstance;
        const float origin[3] = {0, 0, 0};
        ModelInstanceConstruct(inst, anim, ModelDataCreate(u"bench"), 0, origin);
        inst->flags |= MODEL_FLAG_CONTENT;
        model = HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
    }
    ~AnimModel() {
        HandleClose(model);
        ModelSetKeepData(0);
        ModelRecordReleaseAll();
        HandleClose(device);
        GrResetForTest();
    }
};

// Every (class, action) pair once on a fresh set: the search through classes and alternates.
void BM_AvCharAnimFindFirst(benchmark::State& state) {
    AnimModel m;
    u32 found = 0;
    for (auto _ : state) {
        AvAnimSet* set = AvCharAnimAcquire(m.model, false);
        for (u32 action = 0; action < AV_ACTIONS; ++action)
            for (u32 k = 0; k < AV_WEAPON_CLASSES; ++k) {
                u32 id = 0, index = 0;
                found += AvCharAnimFind(set, k, action, &id, &index);
            }
        AvCharAnimRelease(set);
        AvCharAnimShutdown();  // the next pass builds it again
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_AvCharAnimFindFirst);

// The same pairs again: each answered from the set's cache.
void BM_AvCharAnimFindRepeated(benchmark::State& state) {
    AnimModel m;
    AvAnimSet* set = AvCharAnimAcquire(m.model, false);
    u32 found = 0;
    for (auto _ : state)
        for (u32 action = 0; action < AV_ACTIONS; ++action)
            for (u32 k = 0; k < AV_WEAPON_CLASSES; ++k) {
                u32 id = 0, index = 0;
                found += AvCharAnimFind(set, k, action, &id, &index);
            }
    benchmark::DoNotOptimize(found);
    AvCharAnimRelease(set);
    AvCharAnimShutdown();
}
BENCHMARK(BM_AvCharAnimFindRepeated);

}  // namespace

int main(int argc, char** argv) {
    AvSeqStaticInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
