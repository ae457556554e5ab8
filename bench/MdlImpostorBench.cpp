// Impostors: one frame's impostor updates for 5,000 far instances of 50 models (µs per frame, to be
// set against 16.7 ms at 60 frames a second; the steady path allocates nothing), the rebalance over
// 14 sheets of 64 small views against std::sort of the same priority list, and a view render
// counted in draws on the recorder. QZ_BENCH_SMOKE=1 makes 50 instances of 5 models.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/ModelApi.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

constexpr float kSwitchSq = 1000.0f * 1000.0f;

struct Scene {
    HandleRecord* device = nullptr;
    std::vector<CModelInstance*> instances;
    std::vector<u32> impostors;
    Scene(u32 models, u32 perModel, u32 sheets) {
        GrResetForTest();
        GrRecordInstall();
        GrRecordSetKeep(false);
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        GrDeviceSetSetting(device, 0, GR_SETTING_CAPS, MODEL_IMPOSTOR_SUPPORT);
        GrDeviceSelectProfile(device, 0);
        ModelSetKeepData(1);
        ModelImpostorResetForTests();
        ModelImpostorStartup(sheets, MODEL_IMPOSTOR_SHEET_SIZE, MODEL_IMPOSTOR_SHEET_SIZE);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> spread(-20000.0f, 20000.0f);
        for (u32 m = 0; m < models; ++m) {
            CModelAnim* anim = ModelAnimCreate(u"anim");
            CModelData* data = ModelDataCreate(u"data");
            anim->flags |= MODEL_ANIM_FLAG_IMPOSTOR;
            anim->bounds[0][0] = 30.0f;
            anim->bounds[0][1] = 60.0f;
            anim->bounds[0][2] = 0.0f;
            anim->impostorDistance = 3000.0f;
            for (u32 i = 0; i < perModel; ++i) {
                auto* inst = new CModelInstance;
                const float p[3] = {spread(rng), spread(rng), 0.0f};
                ModelInstanceConstruct(inst, anim, data, 0, p);
                inst->AddRef();
                instances.push_back(inst);
                impostors.push_back(inst->impostor);
            }
        }
    }
    ~Scene() {
        for (CModelInstance* inst : instances) inst->Release();
        ModelImpostorResetForTests();
        ModelSetKeepData(0);
        ModelRecordReleaseAll();
        HandleClose(device);
        GrResetForTest();
    }
    void Frame(i32 tick) {
        static constexpr float CAMERA[3] = {0.0f, 0.0f, 0.0f};
        for (u32 idx : impostors) {
            u32 considered = 0;
            benchmark::DoNotOptimize(ModelImpostorUpdate(idx, CAMERA, kSwitchSq, tick, 0, &considered));
        }
    }
};

void BM_ImpostorUpdateFrame(benchmark::State& state) {
    Scene scene(Smoke() ? 5 : 50, Smoke() ? 10 : 100, MODEL_IMPOSTOR_SHEETS);
    i32 tick = 1;
    scene.Frame(tick);  // renders the wanted views once
    for (auto _ : state) {
        tick += 1667;
        scene.Frame(tick);
    }
    state.counters["instances"] = double(scene.impostors.size());
    state.counters["views"] = double(ModelImpostorRenderedViews());
}
BENCHMARK(BM_ImpostorUpdateFrame)->Unit(benchmark::kMicrosecond);

// Full sheets and more wanted views than regions: each round wants a shifted half of them.
void BM_ImpostorRebalance(benchmark::State& state) {
    const u32 models = Smoke() ? 8 : 14 * 64 / 4;
    Scene scene(models, 1, Smoke() ? 1 : MODEL_IMPOSTOR_SHEETS);
    i32 tick = 1;
    for (auto _ : state) {
        tick += 60000;
        for (u32 i = 0; i < scene.impostors.size(); ++i) {
            if ((i + u32(tick / 60000)) % 2) continue;
            // Cameras on four sides: four views per model are wanted.
            for (u32 side = 0; side < 4; ++side) {
                const float* p = scene.instances[i]->position;
                const float camera[4][3] = {{p[0] - 5000, p[1], 0}, {p[0] + 5000, p[1], 0},
                                            {p[0], p[1] - 5000, 0}, {p[0], p[1] + 5000, 0}};
                u32 considered = 0;
                ModelImpostorUpdate(scene.impostors[i], camera[side], kSwitchSq, tick, 0, &considered);
            }
        }
        ModelImpostorScheduleNow(tick);
    }
    state.counters["views"] = double(ModelImpostorRenderedViews());
}
BENCHMARK(BM_ImpostorRebalance)->Unit(benchmark::kMicrosecond);

// The reference: std::sort of a priority list of the same length (every view of every image).
void BM_StdSortPriorityList(benchmark::State& state) {
    const u32 n = (Smoke() ? 8 : 14 * 64 / 4) * MODEL_IMPOSTOR_VIEWS;
    std::mt19937 rng(7);
    std::vector<std::array<u32, 3>> base(n);
    for (u32 i = 0; i < n; ++i) base[i] = {u32(rng() % 3), i / 8, i % 8};
    std::vector<std::array<u32, 3>> list;
    for (auto _ : state) {
        list = base;
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            if (a[0] != b[0]) return a[0] > b[0];
            return a[1] != b[1] ? a[1] < b[1] : a[2] < b[2];
        });
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_StdSortPriorityList)->Unit(benchmark::kMicrosecond);

// One view render (a device reset renders every placed view again): the draws it sends, counted on
// the recorder.
void BM_ImpostorViewRender(benchmark::State& state) {
    Scene scene(1, 1, MODEL_IMPOSTOR_SHEETS);
    GrRecordSetKeep(true);
    const float* p = scene.instances[0]->position;
    const float camera[3] = {p[0], p[1] - 5000.0f, 0.0f};
    u32 considered = 0;
    ModelImpostorUpdate(scene.impostors[0], camera, kSwitchSq, 1, 0, &considered);
    u64 draws = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GrDeviceFlush(scene.device);
        GrRecordClear();
        GrDeviceReset(scene.device);
        state.ResumeTiming();
        ModelImpostorTick(1);
        GrDeviceFlush(scene.device);
        draws += GrRecordOfOpcode(GR_CMD_DRAW_BATCH).size();
    }
    state.counters["draws"] = benchmark::Counter(double(draws), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ImpostorViewRender)->Unit(benchmark::kMicrosecond);

}  // namespace
