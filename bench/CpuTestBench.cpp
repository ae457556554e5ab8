// The processor self-test: the rate of steps (the calibration's input) and the length of one
// frame's slice once calibrated, which should stay near its 5 ms budget.
#include <benchmark/benchmark.h>

#include "Os/ExeCpuTest.h"

namespace {

void BM_CpuTestStep(benchmark::State& state) {
    ExeCpuTestResetForTest();
    ExeCpuTestRunStepsForTest(EXE_CPU_TEST_TABLES);  // the filling steps
    for (auto _ : state) {
        if (!ExeCpuTestRunStepsForTest(1)) state.SkipWithError("self-test mismatch");
    }
    state.counters["steps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CpuTestStep);

void BM_CpuTestFrameSlice(benchmark::State& state) {
    ExeCpuTestResetForTest();
    for (int i = 0; i < 400; ++i) ExeCpuTest(5);  // calibrate
    for (auto _ : state) {
        if (!ExeCpuTest(5)) state.SkipWithError("self-test mismatch");
    }
}
BENCHMARK(BM_CpuTestFrameSlice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
