// The root frame's per-frame upkeep while no world is shown: the tick itself with its neighbours
// standing still and the processor self-test left out (goal: under 0.1 ms), and the same tick with the
// 5 ms self-test slice, which bounds the frame rate of the pre-game screens.
#include <benchmark/benchmark.h>

#include "Ui/UiApi.h"

namespace {

UiRootServices Still(bool selfTest) {
    UiRootServices s = *UiRootGetServices();
    s.downloadPump = [] { return 0u; };
    s.textClock = [](u32 ms) { benchmark::DoNotOptimize(ms); };
    s.releaseScratch = [] {};
    s.flushConnections = [] {};
    s.soundUpdate = [] {};
    if (!selfTest) s.selfTest = [](u32) { return true; };
    return s;
}

void BM_UiRootTickWithoutSelfTest(benchmark::State& state) {
    const UiRootServices still = Still(false);
    UiRootSetServicesForTest(&still);
    for (auto _ : state) UiRootTick(0.0166f);
    UiRootSetServicesForTest(nullptr);
}
BENCHMARK(BM_UiRootTickWithoutSelfTest);

void BM_UiRootTickWithSelfTest(benchmark::State& state) {
    const UiRootServices still = Still(true);
    UiRootSetServicesForTest(&still);
    for (auto _ : state) UiRootTick(0.0166f);
    UiRootSetServicesForTest(nullptr);
}
BENCHMARK(BM_UiRootTickWithSelfTest)->Unit(benchmark::kMillisecond);

}  // namespace
