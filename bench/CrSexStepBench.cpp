// The creation sex step's per-frame pass (broadcast 61): its two previews drawn into their render
// targets, against the same pass on a device without render targets, where the cards keep their
// fixed pictures and nothing is drawn.
#include <benchmark/benchmark.h>

#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrApi.h"
#include "Os/tests/PrTestServices.h"
#include "Text/TextApi.h"
#include "Ui/CharCreate/CharCreate.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr float STEP = 1.0f / 60;
constexpr u32 RENDER_TARGETS = 0x10000;

void SexStepPass(benchmark::State& state, u32 caps) {
    FrameBenchScope scope;
    PrTestInstall();
    PrStartup();
    TextSetFileSource([](u32) {}, 1024);
    HandleRecord* device = FrameBenchScope::s_device;
    if (GrDeviceGetProfile(device) >= GR_DEVICE_PROFILE_COUNT) GrDeviceSelectProfile(device, 2);
    GrDeviceSetSetting(device, GrDeviceGetProfile(device), GR_SETTING_CAPS, caps);
    static CrContext c;
    c = {};
    c.chapter = 3;
    c.group = 2;
    c.profession = 1;
    c.step = CR_STEP_SEX;
    c.pendingProfession = CR_PROFESSION_NONE;
    const u32 step = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, CrSexProc, reinterpret_cast<uptr>(&c), nullptr);
    CrSexState seen;
    CrSexGetState(step, &seen);
    if (seen.renders != (caps != 0)) state.SkipWithError("the step did not take the device's capability");
    const float dt = STEP;
    for (auto _ : state) {
        FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt), 0);
        GrDeviceFlush(device);
    }
    FrameDestroy(step);
    PrSetServices(nullptr);
    PrResetForTest();
}

void BM_SexStepTwoPreviews(benchmark::State& state) {
    SexStepPass(state, RENDER_TARGETS);
}
BENCHMARK(BM_SexStepTwoPreviews)->Unit(benchmark::kMicrosecond);

void BM_SexStepFixedPictures(benchmark::State& state) {
    SexStepPass(state, 0);
}
BENCHMARK(BM_SexStepFixedPictures)->Unit(benchmark::kMicrosecond);

}  // namespace
