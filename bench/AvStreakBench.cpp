// A frame of 200 weapon streaks of 128 fading segments each, updated and collected on the
// recording device: goal under 1 ms with no allocation. QZ_BENCH_SMOKE=1 uses 4 streaks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Handle.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelInstance.h"
#include "bench/BenchAllocCount.h"

namespace {

u32 Streaks() {
    return std::getenv("QZ_BENCH_SMOKE") ? 4 : 200;
}

// A weapon with its two streak points, posed at a place the frame moves.
HModel MakeWeapon() {
    CModelAnim* anim = ModelAnimCreate(u"streak");
    anim->linkLocationCount = 2;
    anim->linkLocations.resize(2 * MDL_LINK_LOCATION_BYTES);
    for (u32 i = 0; i < 2; ++i)
        LeWrite32(anim->linkLocations.data() + i * MDL_LINK_LOCATION_BYTES, AV_STREAK_LINK_ID);
    auto* inst = new CModelInstance;
    const float origin[3] = {0, 0, 0};
    ModelInstanceConstruct(inst, anim, ModelDataCreate(u"streak"), 0, origin);
    inst->flags |= MODEL_FLAG_CONTENT | MODEL_FLAG_POSED;
    // Posed points start at +infinity: the whole point is set.
    for (u32 i = 0; i < 2; ++i) {
        const float at[3] = {0, 0, float(i) * 40};
        std::copy_n(at, 3, inst->linkLocations[i].position);
    }
    return HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
}

void BM_AvStreakFrame(benchmark::State& state) {
    GrResetForTest();
    GrRecordInstall();
    HandleRecord* device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
    ModelSetKeepData(1);
    std::vector<HModel> weapons;
    for (u32 i = 0; i < Streaks(); ++i) weapons.push_back(MakeWeapon());
    // Kind 10 fades its 100 alpha over 0.5 s; emitted within 0.1 s, each streak holds its 128
    // segments for some 25 frames, and the set is made again (untimed) before any dies.
    auto refill = [&] {
        AvStreakShutdown();
        for (HModel w : weapons) AvStreakCreate(10, w, 0.1f, AV_STREAK_LIST_ONLY);
    };
    Array<HGrModel> list{256};
    const float dt = 1.0f / 60;
    float angle = 0;
    auto frame = [&] {
        angle += 0.1f;
        for (HModel w : weapons) ModelFromHandle(w)->linkLocations[1].position[0] = angle;
        list.Clear();
        AvStreakUpdateAll(&list, dt);
    };
    u64 allocations = 0;
    u32 frames = 0;
    for (auto _ : state) {
        if (frames++ % 20 == 0) {
            state.PauseTiming();
            refill();
            for (u32 i = 0; i < 8; ++i) frame();  // all 128 segments out
            state.ResumeTiming();
        }
        const u64 before = BenchAllocations();
        frame();
        allocations += BenchAllocations() - before;
    }
    state.counters["allocations"] = double(allocations);
    state.counters["streaks"] = double(list.Count());
    AvStreakShutdown();
    for (HModel w : weapons) HandleClose(w);
    ModelSetKeepData(0);
    ModelRecordReleaseAll();
    HandleClose(device);
    GrResetForTest();
}
BENCHMARK(BM_AvStreakFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
