// The frame system's layout and drawing costs against one 60 Hz frame (16.6 ms): a full re-layout
// and pass over 10,000 frames, a steady render step over 5,000 painted frames (its cached command
// list must not allocate: the allocator calls per step are counted), and a draw-list rebuild over
// 5,000 frames against std::stable_sort of as many keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Os/Evt.h"
#include "bench/FrameBenchScope.h"

namespace {

std::atomic<u64> g_allocs{0};

bool CountMemAlloc(u32) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return false;
}
constexpr MemTestHooks COUNTING = {CountMemAlloc, nullptr, nullptr};

// 200 panels of 49 children each, placed in rows.
void MakeFrames(u32 count, FrameProc proc) {
    u32 panel = 0;
    for (u32 i = 0; i < count; ++i) {
        const bool isPanel = i % 50 == 0;
        const u32 f = FrameCreate(isPanel ? 0 : panel, 0, 0, proc, 0, nullptr);
        const float pos[2] = {isPanel ? float(i / 50 % 20) * 40 : float(i % 50 % 7) * 5,
                              isPanel ? float(i / 1000) * 60 : float(i % 50 / 7) * 5};
        const float size[2] = {isPanel ? 36.0f : 4.0f, isPanel ? 56.0f : 4.0f};
        FrameSetRect(f, pos, size);
        if (isPanel) panel = f;
    }
}

void Step() {
    FrLayoutPass();
    FrContentUpdate(0.016f);
    FrCacheDraw(0.016f);
}

void BM_FrameRelayoutAllAndPass10000(benchmark::State& state) {
    FrameBenchScope scope;
    MakeFrames(10000, nullptr);
    FrLayoutPass();
    for (auto _ : state) {
        FrameRelayoutAll();
        FrameLayoutPass();
    }
}
BENCHMARK(BM_FrameRelayoutAllAndPass10000)->Unit(benchmark::kMillisecond);

void BM_FrameSteadyRenderStep5000(benchmark::State& state) {
    FrameBenchScope scope;
    MakeFrames(5000, FrameLayerColorProc);
    Step();
    Step();
    GrDeviceMeasureFrame(FrameBenchScope::s_device);
    u64 allocs = 0;
    for (auto _ : state) {
        g_allocs = 0;
        MemTestSetHooks(&COUNTING);
        Step();
        MemTestSetHooks(nullptr);
        allocs += g_allocs;
        state.PauseTiming();
        GrDeviceMeasureFrame(FrameBenchScope::s_device);  // hands the frame's records to the back-end
        state.ResumeTiming();
    }
    state.counters["allocs_per_step"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_FrameSteadyRenderStep5000)->Unit(benchmark::kMicrosecond);

void BM_FrameDrawListRebuild5000(benchmark::State& state) {
    FrameBenchScope scope;
    MakeFrames(5000, nullptr);
    FrLayoutPass();
    for (auto _ : state) {
        FrCacheInvalidateDrawList();
        FrCacheBuildDrawList();
    }
}
BENCHMARK(BM_FrameDrawListRebuild5000)->Unit(benchmark::kMicrosecond);

void BM_StdStableSort5000Keys(benchmark::State& state) {
    std::mt19937 random(7);
    std::vector<u32> keys(5000);
    for (u32& k : keys) k = random() % 400;
    std::vector<u32> work;
    for (auto _ : state) {
        work = keys;
        std::stable_sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_StdStableSort5000Keys)->Unit(benchmark::kMicrosecond);

}  // namespace
