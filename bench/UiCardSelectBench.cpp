// One animation step and one render collection of a card carousel of 50 cards (with the draw flushed
// on the recording device), which must allocate nothing once running, against the same number of
// spring steps alone: the shared cubic form and the closed form with std::exp.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Ui/CharSelect/UiCardSelect.h"
#include "bench/BenchAllocCount.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 CARDS = 50;
// Each card runs a flip and a scale spring; the row one scroll spring.
constexpr u32 SPRINGS = 2 * CARDS + 1;

std::atomic<u64> g_heapAllocations{0};
bool CountHeap(u32) {
    g_heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return false;
}
constexpr MemTestHooks COUNTING = {CountHeap, nullptr, nullptr};

void BM_CardSelectStepAndRender50(benchmark::State& state) {
    FrameBenchScope scope;
    const UiCardSelectParam param = {0.4f, 0.4f, 0, 1, 1, 8};
    const u32 frame = FrameCreate(0, 0, 0, UiCardSelectProc, reinterpret_cast<uptr>(&param), nullptr);
    const float pos[2] = {0, 0}, size[2] = {1000, 200};
    FrameSetRect(frame, pos, size);
    for (u32 i = 0; i < CARDS; ++i) {
        const UiCardSelectAdd a = {1, nullptr, 0, 0, 1, 1};
        FrameSendMsg(frame, CARD_SELECT_ADD, reinterpret_cast<uptr>(&a), 0);
    }
    FrameSendMsg(frame, CARD_SELECT_SET_SELECTION, CARDS / 2, 0);
    scope.Run(16);
    const float dt = 1.0f / 60;
    const FrameRenderMsg render = {dt, {0, 0, 1, 1}};
    auto once = [&] {
        UiCardSelectDeliverForTest(frame, FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt));
        UiCardSelectDeliverForTest(frame, FRAME_MSG_RENDER, reinterpret_cast<uptr>(&render));
        GrDeviceFlush(FrameBenchScope::s_device);
    };
    // The intro and the springs settle, and every list reaches its size.
    for (u32 i = 0; i < 240; ++i) once();
    const u64 news = BenchAllocations();
    g_heapAllocations = 0;
    MemTestSetHooks(&COUNTING);
    for (auto _ : state) once();
    MemTestSetHooks(nullptr);
    const u64 made = BenchAllocations() - news + g_heapAllocations.load();
    state.counters["allocations"] = static_cast<double>(made);
    if (made) state.SkipWithError("the steady step allocated");
    state.SetItemsProcessed(state.iterations() * CARDS);
    FrameDestroy(frame);
}
BENCHMARK(BM_CardSelectStepAndRender50)->Unit(benchmark::kMicrosecond);

std::vector<MathDamped> Springs() {
    std::vector<MathDamped> springs(SPRINGS);
    for (u32 i = 0; i < SPRINGS; ++i) springs[i] = {i % 2 ? 0.2f : 0.1f, 0, 1, 0};
    return springs;
}

void BM_SpringsCubic(benchmark::State& state) {
    std::vector<MathDamped> springs = Springs();
    float dt = 1.0f / 60;
    for (auto _ : state) {
        for (MathDamped& s : springs) {
            MathSmoothDamp(&s, dt);
            s.target = 1 - s.target;  // keep them moving
        }
        benchmark::DoNotOptimize(springs.data());
        benchmark::DoNotOptimize(dt);
    }
    state.SetItemsProcessed(state.iterations() * SPRINGS);
}
BENCHMARK(BM_SpringsCubic);

void BM_SpringsStdExp(benchmark::State& state) {
    std::vector<MathDamped> springs = Springs();
    float dt = 1.0f / 60;
    for (auto _ : state) {
        for (MathDamped& s : springs) {
            const float omega = 2 / s.smoothTime;
            MathSmoothDampApply(&s.current, s.target, &s.velocity, omega, dt, std::exp(-omega * dt));
            s.target = 1 - s.target;
        }
        benchmark::DoNotOptimize(springs.data());
        benchmark::DoNotOptimize(dt);
    }
    state.SetItemsProcessed(state.iterations() * SPRINGS);
}
BENCHMARK(BM_SpringsStdExp);

}  // namespace
