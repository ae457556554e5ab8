// Software drawing per splash frame: a full 512 x 360 blend with the shine pass (goal under 2 ms),
// and unpacking the 460 x 136 logo's BC1 blocks (goal under 1 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include "Net/Download/DnDialog.h"

namespace {

struct Canvas {
    std::vector<u8> px;
    DnDrawContext dc{};
    Canvas(u32 w, u32 h) : px(w * h * 3, 90) {
        dc.pixels = px.data();
        dc.width = w;
        dc.height = h;
    }
};

void BM_BlendAndShine512x360(benchmark::State& state) {
    Canvas cv(512, 360);
    u32 counter = 0;
    DnShine shine(0, DnRect{0, 0, 512, 360}, DnColor{255, 255, 255, 255}, DnColor{0, 0, 0, 255},
                  DnColor{200, 200, 200, 255}, &counter);
    for (auto _ : state) {
        DnDrawFill(&cv.dc, DnColor{64, 64, 128, 240}, DnRect{0, 0, 512, 360});
        counter = (counter + 8) % 1000;
        shine.Draw(&cv.dc);
        benchmark::DoNotOptimize(cv.px.data());
    }
}
BENCHMARK(BM_BlendAndShine512x360)->Unit(benchmark::kMicrosecond);

void BM_DecodeLogo460x136(benchmark::State& state) {
    // The logo as built into the program (460 x 136 here), unpacked once as the dialog does.
    const DnImageRecord* logo = DnGetLogoImage();
    Canvas cv(logo->width, logo->height);
    DnImage image(0, DnRect{0, 0, i32(logo->width), i32(logo->height)}, logo);
    for (auto _ : state) {
        image.Draw(&cv.dc);
        benchmark::DoNotOptimize(cv.px.data());
    }
}
BENCHMARK(BM_DecodeLogo460x136)->Unit(benchmark::kMicrosecond);

}  // namespace
