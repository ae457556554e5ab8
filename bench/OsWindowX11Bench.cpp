// A full repaint of a 640 x 480 plain window on a display: the bitmap put through shared memory
// against a plain image put (goal: under 1 ms). Needs a display (run under xvfb-run); headless the
// benchmarks report that they were skipped.
#include <benchmark/benchmark.h>

#include <cstring>

#include "Os/OsWindow.h"

namespace {

struct Plain : OsWindow {
    u8 shade = 0;
    void Draw(u8* pixels, u32 width) override { std::memset(pixels, shade++, static_cast<size_t>(width) * 480 * 3); }
};

void Repaint(benchmark::State& state, bool shm) {
    if (OsWindowIsHeadless()) {
        state.SkipWithError("no display");
        for (auto _ : state) {
        }
        return;
    }
    PlatSetXShmForTest(shm);
    Plain w;
    OsWindowCreate(&w, "bench", 640, 480, false);
    for (auto _ : state) OsWindowRedraw(&w);
    OsWindowDestroy(&w);
    PlatSetXShmForTest(true);
}

void BM_RepaintShm(benchmark::State& state) {
    Repaint(state, true);
}
void BM_RepaintPutImage(benchmark::State& state) {
    Repaint(state, false);
}
BENCHMARK(BM_RepaintShm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintPutImage)->Unit(benchmark::kMicrosecond);

}  // namespace
