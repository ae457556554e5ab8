// Expansion of compact textures into whole mip chains, in ms for a 1024 x 1024 DXT1 and DXT5 top
// level, against the three parts of the same work done by an outside codec and resizer.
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

// The outside parts of the same work, each alone: decompressing the top level, halving it down the
// chain, and compressing every new level with the fast range fit.
struct Outside {
    bool dxt1;
    int flags;
    int side;
    std::vector<unsigned char> rgba;
    std::vector<unsigned char> blocks;
    explicit Outside(i64 format)
        : dxt1(format == IMG_FMT_DXT1), flags(dxt1 ? squish::kDxt1 : squish::kDxt5), side(int(Side())),
          rgba(size_t(side) * side * 4), blocks(size_t(side) * side * (dxt1 ? 1 : 2) / 2) {
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = u8(i * 7 / 4096 + (i & 3) * 50);
        squish::CompressImage(rgba.data(), side, side, blocks.data(), flags | squish::kColourRangeFit);
    }
    const char* Label() const { return dxt1 ? "DXT1" : "DXT5"; }
};

void BM_SquishDecompressTop(benchmark::State& state) {
    Outside o(state.range(0));
    for (auto _ : state) {
        squish::DecompressImage(o.rgba.data(), o.side, o.side, o.blocks.data(), o.flags);
        benchmark::DoNotOptimize(o.rgba.data());
    }
    state.SetLabel(o.Label());
}
BENCHMARK(BM_SquishDecompressTop)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5)->Unit(benchmark::kMillisecond);

void BM_StbHalvingChain(benchmark::State& state) {
    Outside o(state.range(0));
    std::vector<unsigned char> levels(o.rgba.size());
    for (auto _ : state) {
        const unsigned char* above = o.rgba.data();
        unsigned char* at = levels.data();
        for (int s = o.side / 2; s >= 1; s /= 2) {
            stbir_resize_uint8(above, s * 2, s * 2, 0, at, s, s, 0, 4);
            above = at;
            at += size_t(s) * s * 4;
        }
        benchmark::DoNotOptimize(levels.data());
    }
    state.SetLabel(o.Label());
}
BENCHMARK(BM_StbHalvingChain)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5)->Unit(benchmark::kMillisecond);

void BM_SquishCompressChain(benchmark::State& state) {
    Outside o(state.range(0));
    std::vector<unsigned char> out(o.blocks.size() + 64);
    for (auto _ : state) {
        for (int s = o.side / 2; s >= 1; s /= 2)
            squish::CompressImage(o.rgba.data(), s, s, out.data(), o.flags | squish::kColourRangeFit);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(o.Label());
}
BENCHMARK(BM_SquishCompressChain)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5)->Unit(benchmark::kMillisecond);

}  // namespace
