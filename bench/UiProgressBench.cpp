// One time step of 200 animated progress bars (flashing thin bars, glowing label bars with a fading ghost,
// mission bars cross-fading their tints, status bars fading between arts) against a plain loop that sets as many model colours directly, in the same run; the step
// must build nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Controls/UiCtl.h"
#include "bench/FrameBenchScope.h"

namespace {

u32 BarCount() {
    return std::getenv("QZ_BENCH_SMOKE") ? 4 : 200;
}

// A new flash, glow and variant, tint or art on every bar.
void Restart(const std::vector<u32>& bars, u32 round) {
    for (u32 b : bars) {
        if (FrameHasHandler(b, UiCtlProgressStatusProc)) {
            FrameSendMsg(b, CTL_PROGRESS_SET_KIND, round % 2 + 1, 0);
        } else if (FrameHasHandler(b, UiCtlProgressMissionProc)) {
            const u32 tint = round % 2 ? 0xFF000000u : 0xFFFFFFFFu;
            FrameSendMsg(b, CTL_PROGRESS_SET_FILL_COLOR, reinterpret_cast<uptr>(&tint), 0);
            FrameSendMsg(b, CTL_PROGRESS_SET_FRAME_COLOR, reinterpret_cast<uptr>(&tint), 0);
        } else {
            FrameSendMsg(b, CTL_PROGRESS_FLASH, 0, 0);  // also the label bar's glow
            if (FrameHasHandler(b, UiCtlProgressProc)) FrameSendMsg(b, CTL_PROGRESS_SET_VARIANT, round % 3 + 1, 0);
        }
    }
}

void BM_UiProgressStep200(benchmark::State& state) {
    FrameBenchScope scope;
    const u32 n = BarCount();
    std::vector<u32> bars;
    for (u32 i = 0; i < n; ++i) {
        constexpr FrameProc SKINS[4] = {UiCtlProgressThinProc, UiCtlProgressProc, UiCtlProgressMissionProc,
                                        UiCtlProgressStatusProc};
        const bool thin = i % 4 == 0;
        const u32 b = FrameCreate(0, 0, 0, SKINS[i % 4], 0, nullptr);
        const float pos[2] = {0, static_cast<float>(i)}, size[2] = {200, thin ? 3.0f : 24.0f};
        FrameSetRect(b, pos, size);
        FrameSendMsg(b, CTL_PROGRESS_SET_VALUE, 40, 0);
        bars.push_back(b);
    }
    scope.Run(16);
    // Steps of 10 us keep every animation running for thousands of steps, so they are restarted (and
    // the restart's repaints drawn) only now and then, outside the timing.
    const float step[2] = {1e-5f, 1e-5f};
    constexpr u32 RESTART_EVERY = 4096;
    u32 round = 0;
    for (auto _ : state) {
        if (round++ % RESTART_EVERY == 0) {
            state.PauseTiming();
            Restart(bars, round);
            scope.Run(1);
            state.ResumeTiming();
        }
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(step), 0);
    }
    // The steps recolour only: no model is made.
    const u32 models = GrModelGetLiveCountForTest();
    for (u32 i = 0; i < 16; ++i) FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(step), 0);
    if (GrModelGetLiveCountForTest() != models) state.SkipWithError("a step built models");
    state.SetItemsProcessed(state.iterations() * n);
    for (u32 b : bars) FrameDestroy(b);
}
BENCHMARK(BM_UiProgressStep200);

void BM_PlainModelColors200(benchmark::State& state) {
    FrameBenchScope scope;
    const u32 n = BarCount();
    HandleRecord* white = GrBuildColorMaterial(0xFFFFFFFFu, 992, 0);
    const UiProgressStrip unit = {0, 1, 1, {{{0, 0, 1, 1}, 0, 0, 1, 1}, {}}};
    std::vector<HandleRecord*> models;
    for (u32 i = 0; i < 2 * n; ++i) models.push_back(UiCtlProgressStripModel(unit, white));
    HandleClose(white);
    u32 round = 0;
    for (auto _ : state) {
        ++round;
        for (HandleRecord* m : models) {
            const u32 color = 0xFF000000u | round;
            GrModelSetColor(m, &color);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    for (HandleRecord* m : models) HandleClose(m);
}
BENCHMARK(BM_PlainModelColors200);

}  // namespace
