// 500 items on the ground: drawing their views (fade, cinematic filter, model update) against as many
// bare ModelUpdate calls on models of the same file, which is the layer's overhead. The items have no
// glow, so each view updates one model as the bare loop does. QZ_BENCH_SMOKE=1 runs one iteration.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvItem.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "bench/BenchAgentWorld.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
constexpr u32 ITEMS = 500;
constexpr u32 ITEM_FILE = 0x4100;
constexpr float WORLD = 5000.0f;
constexpr float DT = 0.0166f;

const u32* ItemInfo(u32) {
    static const u32 words[4] = {ITEM_FILE, 0, 0, AV_ITEM_INFO_NO_GLOW};
    return words;
}

// Items on a grid of 25 x 20 around the camera; their models' graphics handles on the recording
// device, which the task may use.
struct ItemWorld : BenchAgentWorld {
    HandleRecord* device;
    std::vector<CAgentView*> views;
    ItemWorld() : BenchAgentWorld(WORLD) {
        PropGetCurrent()->notInteractive = 0;
        GrRecordInstall();
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        AvServices s{};
        s.ItemCliGetItemInfo = ItemInfo;
        AvSetServices(&s);
        for (u32 i = 0; i < ITEMS; ++i) {
            const u32 id = i + 1;
            AddAgent(id, 1000 + float(i % 25) * 100, 1000 + float(i / 25) * 100);
            views.push_back(AvCreateItemView(id, 1));
        }
        const float eye[3] = {2200, 500, -1500}, target[3] = {2200, 2000, 0};
        AvSetCamera(eye, target);
    }
    // The views go before the device.
    ~ItemWorld() {
        for (CAgentView* v : views) AvManagerDestroyView(v);
        AvSetServices(nullptr);
        HandleClose(device);
    }
};

void Drop(Array<HGrModel>* list) {
    list->SetCount(0, false);
}

void BM_AvItemDraw(benchmark::State& state) {
    ItemWorld world;
    Array<HGrModel> list(ITEMS);
    u32 drawn = 0;
    for (auto _ : state) {
        for (CAgentView* v : world.views) drawn += v->Draw(false, DT, &list);
        Drop(&list);
    }
    benchmark::DoNotOptimize(drawn);
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_AvItemDraw)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark* b) {
    if (Smoke()) b->Iterations(1);
});

void BM_BareModelUpdate(benchmark::State& state) {
    ItemWorld world;  // the same world, so that both sides run under the same state
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(ITEM_FILE, name);
    std::vector<HModel> models;
    for (CAgentView* v : world.views)
        models.push_back(ModelCreate(name, v->Position(), AV_ITEM_MODEL_FLAGS, nullptr));
    Array<HGrModel> list(ITEMS);
    for (auto _ : state) {
        for (HModel m : models) ModelUpdate(m, &list, DT, 0);
        Drop(&list);
    }
    for (HModel m : models) HandleClose(m);
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_BareModelUpdate)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark* b) {
    if (Smoke()) b->Iterations(1);
});

}  // namespace
