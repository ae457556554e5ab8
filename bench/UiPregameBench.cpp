// The pre-game scene's per-frame update with eight figures standing in their slots, and its spring
// step against the same critically damped step with its decay from std::exp.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrInternal.h"
#include "Net/Session/GcApi.h"
#include "Os/tests/PrTestServices.h"
#include "Text/TextApi.h"
#include "Ui/CharSelect/UiChModel.h"
#include "Ui/UiPregame.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 FIGURES = 8;
constexpr float STEP = 1.0f / 60;

void BM_PregameFrameUpdate8Figures(benchmark::State& state) {
    FrameBenchScope scope;
    // The screens the scene makes read the preferences and ask for their texts; no string file ever
    // arrives.
    PrTestInstall();
    PrStartup();
    TextSetFileSource([](u32) {}, 1024);
    const u32 scene = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, UiPregameProc, 0, nullptr);
    const u32 select = FrameGetChild(scene, UI_PREGAME_CHILD_SELECT);
    GcCharacterEntry entry{};
    entry.appearanceLength = 1;  // an empty summary: nothing to dress
    for (u32 i = 0; i < FIGURES; ++i) {
        entry.name[0] = char16_t(u'A' + i);
        HUiChModel figure = UiChModelCreate();
        FrameNotifyParent(select, 7, reinterpret_cast<uptr>(&entry), reinterpret_cast<uptr>(figure));
        HandleClose(figure);
    }
    // The per-frame update as the frame system hands it out (broadcast 61 with the step).
    const float step = STEP;
    for (auto _ : state) FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&step), 0);
    FrameDestroy(scene);
    PrSetServices(nullptr);
    PrResetForTest();
}
BENCHMARK(BM_PregameFrameUpdate8Figures);

void BM_PregameSpringsCubic(benchmark::State& state) {
    UiPregameCamera camera;
    UiPregameCameraInit(&camera);
    camera.state = 3;
    for (auto _ : state) {
        camera.pitch.target = camera.pitch.target > 0.5f ? 0 : 1;
        UiPregameCameraStep(&camera, STEP);
        benchmark::DoNotOptimize(camera);
    }
}
BENCHMARK(BM_PregameSpringsCubic);

// The same six springs with k = exp(-x).
void ExpStep(MathDamped* d, float dt) {
    const float omega = 2 / d->smoothTime;
    MathSmoothDampApply(&d->current, d->target, &d->velocity, omega, dt, std::exp(-omega * dt));
}
void BM_PregameSpringsExp(benchmark::State& state) {
    UiPregameCamera camera;
    UiPregameCameraInit(&camera);
    for (auto _ : state) {
        camera.pitch.target = camera.pitch.target > 0.5f ? 0 : 1;
        for (MathDamped* d : {&camera.pitch, &camera.yaw, &camera.distance, &camera.fov, &camera.offsetRadius,
                              &camera.offsetHeight})
            ExpStep(d, STEP);
        benchmark::DoNotOptimize(camera);
    }
}
BENCHMARK(BM_PregameSpringsExp);

}  // namespace
