// The cloud masks are made once per map: every terrain sample of a 127 x 127-chunk map (about 16.5
// million) read into up to five 2048 x 2048 masks, each mipmapped and encoded as DXT5. Against it,
// the DXT5 encoder alone on the same finished image, to show what the sampling and alpha add.
// QZ_BENCH_SMOKE=1 makes 64 x 64 masks once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/EnvApi.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

u32 Side() {
    return Smoke() ? 64 : 2048;
}

// Hills as the sum of a column and a row profile: every sample differs without a 64 MB grid.
struct Hills {
    std::vector<float> columns, rows;
    explicit Hills(u32 samples) : columns(samples), rows(samples) {
        for (u32 i = 0; i < samples; ++i) {
            columns[i] = -600.0f * std::sin(float(i) * 0.013f) - 400.0f;
            rows[i] = -500.0f * std::cos(float(i) * 0.011f) - 300.0f;
        }
    }
    static float Sample(const void* self, u32 column, u32 row) {
        const auto* h = static_cast<const Hills*>(self);
        return h->columns[column] + h->rows[row];
    }
};

void Once(benchmark::internal::Benchmark* b) {
    if (Smoke()) b->Iterations(1);
}

void BM_CloudMaskTexture(benchmark::State& state) {
    const u32 samples = 2 * Side() - 1;  // rounds up to twice the mask side
    const Hills hills(samples);
    const EnvHeightSource source{samples, samples, &hills, &Hills::Sample};
    for (auto _ : state) {
        HandleRecord* mask = CloudMaskTexture(1600, 0.25f, source);
        benchmark::DoNotOptimize(mask);
        HandleClose(mask);
    }
    state.SetItemsProcessed(i64(state.iterations()) * Side() * Side());
}
BENCHMARK(BM_CloudMaskTexture)->Unit(benchmark::kMillisecond)->Apply(Once);

void BM_Dxt5EncoderAlone(benchmark::State& state) {
    const ImgSize size{Side(), Side()};
    void* argb = GrImageAlloc(IMG_FMT_ARGB_8888, size, 0);
    u32* texels = static_cast<u32*>(ImgLevels(argb)[0]);
    for (u32 i = 0; i < size.width * size.height; ++i) texels[i] = 0x00FFFFFFu | ((i * 2654435761u) >> 24) << 24;
    ImgGenerateMips(ImgLevels(argb), IMG_FMT_ARGB_8888, size, nullptr, 1, GrImageGetLevelCount(size));
    void* dxt = GrImageAlloc(IMG_FMT_DXT5, size, 0);
    for (auto _ : state) {
        GrImageBlt(ImgLevels(dxt), nullptr, IMG_FMT_DXT5, ImgLevels(argb), nullptr, IMG_FMT_ARGB_8888, size, 0, 0);
        benchmark::DoNotOptimize(ImgLevels(dxt)[0]);
    }
    GrImageFree(dxt);
    GrImageFree(argb);
    state.SetItemsProcessed(i64(state.iterations()) * Side() * Side());
}
BENCHMARK(BM_Dxt5EncoderAlone)->Unit(benchmark::kMillisecond)->Apply(Once);

}  // namespace
