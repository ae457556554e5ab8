// Text in the plain windows is drawn on every paint of a dialog: a wrapped page of the built-in
// font into a 512 x 360 window should take well under a millisecond.
#include <benchmark/benchmark.h>

#include "Os/OsWindow.h"

namespace {

constexpr char PAGE[] =
    "Vantreth is currently installed at this location. What would you like to do? Run it from its "
    "current location, reinstall it to its current location, or uninstall it. Disable virus scanner "
    "if you experience installation issues. Downloading the files that the game needs; this may take "
    "a while on a slow connection.\nPlease insert the next disc when asked.";

struct PageWindow : OsWindow {
    u32 font = 0;
    u32 lines = 0;
    void Draw(u8*, u32) override {
        lines = 0;
        const char* text = PAGE;
        for (i32 top = 8; *text && top + 15 <= 352; top += 17, ++lines) {
            const char* next = text;
            OsWindowText t = {font, {255, 255, 255}, {8, top, 504, top + 17}, 0x10, text, &next};
            OsWindowDrawText(this, &t);
            text = next;
        }
    }
};

void BM_WrappedPage(benchmark::State& state) {
    // Second argument 1: the FreeType face a screen uses.
    OsWindowUseFacesForTest(static_cast<i32>(state.range(1)));
    PageWindow w;
    OsWindowCreate(&w, "bench", 512, 360, false);
    w.font = OsWindowAddFont(&w, static_cast<i32>(-state.range(0)), false, false);
    for (auto _ : state) {
        OsWindowRedraw(&w);
        benchmark::DoNotOptimize(OsWindowGetPixels(&w));
    }
    state.counters["lines"] = w.lines;
    OsWindowDestroy(&w);
    OsWindowUseFacesForTest(-1);
}
BENCHMARK(BM_WrappedPage)->Args({15, 0})->Args({22, 0})->Args({15, 1})->Args({22, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
