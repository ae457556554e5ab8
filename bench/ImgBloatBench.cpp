// Expansion of compact textures into whole mip chains, in ms for a 1024 x 1024 DXT1 and DXT5 top
// level, against the work of an outside codec and resizer on the same pixels: decompressing the top
// level, halving down the chain and compressing every new level with the fast range fit.
// QZ_BENCH_SMOKE shrinks the image to 64 pixels a side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "Engine/Img/ImgApi.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <squish.h>
#include <stb/stb_image_resize.h>

namespace {

u32 Side() {
    return std::getenv("QZ_BENCH_SMOKE") ? 64u : 1024u;
}

// A compact file of smooth colours (as textures are), its top level encoded by the library.
std::vector<u8> Compact(GrPixelFormat format, u32 side) {
    std::vector<u32> argb(size_t(side) * side);
    std::mt19937 random(side + format);
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x)
            argb[size_t(y) * side + x] = u32(x * 255 / side) << 16 | u32(y * 255 / side) << 8 | (random() & 31) |
                                         u32(255 - (x + y) * 127 / side) << 24;
    void* image = GrImageAlloc(format, {side, side}, 1);
    const void* const src[1] = {argb.data()};
    GrImageBlt(ImgLevels(image), nullptr, format, src, nullptr, IMG_FMT_ARGB_8888, {side, side}, 1, 0);
    Array<u8> out;
    ImgAtexWriteAtex(ImgLevels(image), format, {side, side}, 1, &out);
    GrImageFree(image);
    return {out.begin(), out.end()};
}

void BM_AtexBloat(benchmark::State& state) {
    const GrPixelFormat format = u32(state.range(0));
    const std::vector<u8> compact = Compact(format, Side());
    for (auto _ : state) {
        Array<u8> out;
        benchmark::DoNotOptimize(ImgAtexBloat(u32(compact.size()), compact.data(), &out, nullptr));
    }
    state.SetLabel(format == IMG_FMT_DXT1 ? "DXT1" : "DXT5");
}
BENCHMARK(BM_AtexBloat)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5)->Unit(benchmark::kMillisecond);

// The same chain from outside parts: decompress, halve each level from the one above, compress.
void BM_OutsideChain(benchmark::State& state) {
    const bool dxt1 = state.range(0) == IMG_FMT_DXT1;
    const int flags = (dxt1 ? squish::kDxt1 : squish::kDxt5);
    const int side = int(Side());
    std::vector<unsigned char> top(size_t(side) * side * 4);
    std::vector<unsigned char> blocks(size_t(side) * side * (dxt1 ? 1 : 2) / 2 + 16);
    squish::CompressImage(top.data(), side, side, blocks.data(), flags | squish::kColourRangeFit);
    for (auto _ : state) {
        squish::DecompressImage(top.data(), side, side, blocks.data(), flags);
        std::vector<unsigned char> above = top;
        for (int s = side / 2; s >= 1; s /= 2) {
            std::vector<unsigned char> level(size_t(s) * s * 4);
            stbir_resize_uint8(above.data(), s * 2, s * 2, 0, level.data(), s, s, 0, 4);
            std::vector<unsigned char> packed(size_t(std::max(s, 4)) * std::max(s, 4) + 16);
            squish::CompressImage(level.data(), s, s, packed.data(), flags | squish::kColourRangeFit);
            benchmark::DoNotOptimize(packed.data());
            above.swap(level);
        }
    }
    state.SetLabel(dxt1 ? "DXT1" : "DXT5");
}
BENCHMARK(BM_OutsideChain)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5)->Unit(benchmark::kMillisecond);

}  // namespace
