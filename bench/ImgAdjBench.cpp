// Colour adjustment of a 2048 x 2048 image: an ARGB 8888 mip chain against memcpy of the same bytes
// (every byte read and written once), and the DXT1 and DXT5 endpoint transform in blocks per second
// against libsquish decoding and encoding the same blocks where it is installed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

#ifdef QZ_HAVE_SQUISH
#include <squish.h>
#endif

namespace {

// QZ_BENCH_SMOKE shrinks the image to 64 pixels a side.
const u32 SIDE = std::getenv("QZ_BENCH_SMOKE") ? 64 : 2048;
const ImgSize SIZE{SIDE, SIDE};
const i64 BLOCKS = i64{SIDE / 4} * (SIDE / 4);

// Brightness, contrast and a hue turn: every coefficient in use.
ImgColorMatrix Matrix() {
    ImgColorMatrix m;
    ImgColorMatrixIdentity(&m);
    ImgColorMatrixBrightnessContrast(&m, 0.1f, 1.2f);
    ImgColorMatrixHsv(&m, 0.5f, 0.8f, 0.9f);
    return m;
}

// An image block of the format with every level filled with random bytes; its byte count.
void* Image(u32 format, u32 levels, u64* bytes) {
    void* image = ImgMemAlloc(format, SIZE, levels);
    *bytes = 0;
    std::mt19937 random(format);
    for (u32 i = 0; i < levels; ++i) {
        const u64 n = ImgCalcLevelBytes(format, SIZE, i);
        u8* level = static_cast<u8*>(ImgLevels(image)[i]);
        for (u64 k = 0; k < n; ++k) level[k] = u8(random());
        *bytes += n;
    }
    return image;
}

void BM_AdjustArgb8888Chain(benchmark::State& state) {
    u64 bytes = 0;
    const u32 levels = ImgCalcLevelCount(SIZE);
    void* image = Image(IMG_FMT_ARGB_8888, levels, &bytes);
    const ImgColorMatrix m = Matrix();
    for (auto _ : state) {
        ImgAdjust(ImgLevels(image), IMG_FMT_ARGB_8888, SIZE, levels, &m);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * i64(bytes));
    MemFree(image);
}
BENCHMARK(BM_AdjustArgb8888Chain);

// The bound: the chain's bytes read and written once.
void BM_MemcpyChain(benchmark::State& state) {
    const u64 bytes = ImgLevelsSize(IMG_FMT_ARGB_8888, SIZE, ImgCalcLevelCount(SIZE));
    std::vector<u8> in(bytes, 0x5A), out(bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * i64(bytes));
}
BENCHMARK(BM_MemcpyChain);

// Level 0 of a random DXT image: two endpoints per block and an index remap.
void BM_AdjustDxt(benchmark::State& state) {
    const u32 format = u32(state.range(0));
    u64 bytes = 0;
    void* image = Image(format, 1, &bytes);
    const ImgColorMatrix m = Matrix();
    for (auto _ : state) {
        ImgAdjust(ImgLevels(image), format, SIZE, 1, &m);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BLOCKS);
    MemFree(image);
}
BENCHMARK(BM_AdjustDxt)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5);

#ifdef QZ_HAVE_SQUISH
// What recolouring costs through pixels: the blocks decoded and encoded again (range fit, its
// fastest), the colour change itself left out.
void BM_SquishRecode(benchmark::State& state) {
    const int flags = int(state.range(0));
    std::mt19937 random(7);
    std::vector<u8> blocks(size_t(BLOCKS) * (flags == squish::kDxt1 ? 8 : 16));
    for (u8& b : blocks) b = u8(random());
    std::vector<u8> rgba(size_t{SIDE} * SIDE * 4);
    for (auto _ : state) {
        squish::DecompressImage(rgba.data(), int(SIDE), int(SIDE), blocks.data(), flags);
        squish::CompressImage(rgba.data(), int(SIDE), int(SIDE), blocks.data(),
                              flags | squish::kColourRangeFit);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BLOCKS);
}
BENCHMARK(BM_SquishRecode)->Arg(squish::kDxt1)->Arg(squish::kDxt5);
#endif

}  // namespace
