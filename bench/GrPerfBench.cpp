// Counter adds sit in per-draw paths: ten million adds, spread over the counters as draws spread
// them, against the same increments of a plain array; and frame ends at 1,000 frames a second once
// the history is at its steady size.
#include <benchmark/benchmark.h>

#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDdi.h"

namespace {

constexpr u32 ADDS = 10000000;

void BM_GrPerfAdd(benchmark::State& state) {
    GrPerfResetForTest();
    for (auto _ : state) {
        for (u32 i = 0; i < ADDS; ++i) GrPerfAdd(i & 15, i);
        benchmark::DoNotOptimize(GrPerfGetTotal(3));
    }
    state.SetItemsProcessed(i64(state.iterations()) * ADDS);
}
BENCHMARK(BM_GrPerfAdd)->Unit(benchmark::kMillisecond);

void BM_GrPerfAddCounterFromTheBackEnd(benchmark::State& state) {
    GrPerfResetForTest();
    for (auto _ : state) {
        for (u32 i = 0; i < ADDS; ++i) benchmark::DoNotOptimize(GR_DDI_CALLBACKS.perfAddCounter(14 + (i & 3), i));
    }
    state.SetItemsProcessed(i64(state.iterations()) * ADDS);
}
BENCHMARK(BM_GrPerfAddCounterFromTheBackEnd)->Unit(benchmark::kMillisecond);

void BM_PlainArrayIncrement(benchmark::State& state) {
    u32 counters[GR_PERF_COUNTERS] = {};
    for (auto _ : state) {
        for (u32 i = 0; i < ADDS; ++i) {
            counters[i & 15] += i;
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(counters[3]);
    }
    state.SetItemsProcessed(i64(state.iterations()) * ADDS);
}
BENCHMARK(BM_PlainArrayIncrement)->Unit(benchmark::kMillisecond);

u32 g_now;

void BM_GrPerfEndFrameAtSteadyState(benchmark::State& state) {
    g_now = 0;
    GrPerfSetClockForTest([] { return ++g_now; });
    GrPerfResetForTest();
    for (u32 i = 0; i < 2000; ++i) GrPerfEndFrame();
    for (auto _ : state) GrPerfEndFrame();
    state.counters["records"] = double(GrPerfGetHistoryForTest().allocated);
    GrPerfSetClockForTest(nullptr);
    GrPerfResetForTest();
}
BENCHMARK(BM_GrPerfEndFrameAtSteadyState);

}  // namespace
