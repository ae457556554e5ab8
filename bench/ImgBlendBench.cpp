// Blends and block transcoders over a 2048 x 2048 image: ARGB 8888 over ARGB 8888 in pixels per
// second against pixman's OVER of a8r8g8b8 (premultiplied and rounded otherwise, so only the speed
// compares), and each block-to-block kernel in blocks per second against libsquish decoding and
// encoding the same blocks, each comparison only where its library is installed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Engine/Img/ImgBlt.h"

#ifdef QZ_HAVE_PIXMAN
#include <pixman.h>
#endif
#ifdef QZ_HAVE_SQUISH
#include <squish.h>
#endif

namespace {

// QZ_BENCH_SMOKE shrinks the image to 64 pixels a side.
const u32 SIDE = std::getenv("QZ_BENCH_SMOKE") ? 64 : 2048;
const ImgSize SIZE{SIDE, SIDE};
const i64 BLOCKS = i64{SIDE / 4} * (SIDE / 4);

// Random bytes: every bit pattern is a valid pixel or block.
std::vector<u8> Noise(size_t bytes, u32 seed) {
    std::mt19937 random(seed);
    std::vector<u8> out(bytes);
    for (u8& b : out) b = u8(random());
    return out;
}

u32 BlockBytes(u32 format) {
    return format == IMG_FMT_DXT1 ? 8 : 16;
}

std::string Name(u32 format) {
    std::string out;
    for (const char16_t* c = ImgFmtGetName(format); *c; ++c) out += char(*c);
    return out;
}

void BM_BlendArgb8888(benchmark::State& state) {
    const ImgBlitter* blend = ImgBltFind(IMG_FMT_ARGB_8888, IMG_FMT_ARGB_8888, IMG_BLT_BLEND);
    const std::vector<u8> src = Noise(size_t{SIDE} * SIDE * 4, 1);
    std::vector<u8> dest = Noise(src.size(), 2);
    for (auto _ : state) {
        blend->kernel(dest.data(), nullptr, nullptr, SIDE * 4, src.data(), nullptr, SIDE * 4, &SIZE);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * i64{SIDE} * SIDE);
}
BENCHMARK(BM_BlendArgb8888);

#ifdef QZ_HAVE_PIXMAN
void BM_PixmanOver(benchmark::State& state) {
    std::vector<u8> src = Noise(size_t{SIDE} * SIDE * 4, 1), dest = Noise(src.size(), 2);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, int(SIDE), int(SIDE),
                                                 reinterpret_cast<uint32_t*>(src.data()), int(SIDE * 4));
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, int(SIDE), int(SIDE),
                                                 reinterpret_cast<uint32_t*>(dest.data()), int(SIDE * 4));
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, int(SIDE), int(SIDE));
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * i64{SIDE} * SIDE);
}
BENCHMARK(BM_PixmanOver);
#endif

// One block-to-block kernel over the whole image; random blocks take the slow paths where there
// are any.
void BM_Transcode(benchmark::State& state) {
    const u32 dest = u32(state.range(0)), src = u32(state.range(1)), flags = u32(state.range(2));
    state.SetLabel(Name(dest) + " <- " + Name(src) + (flags ? " (preserve rgb)" : ""));
    const ImgBlitter* blitter = ImgBltFind(dest, src, flags);
    if (!blitter) {
        state.SkipWithError("no blitter");
        return;
    }
    const u32 srcPitch = SIDE / 4 * BlockBytes(src), destPitch = SIDE / 4 * BlockBytes(dest);
    const std::vector<u8> in = Noise(size_t{srcPitch} * (SIDE / 4), src);
    std::vector<u8> out = Noise(size_t{destPitch} * (SIDE / 4), dest);
    for (auto _ : state) {
        blitter->kernel(out.data(), nullptr, nullptr, destPitch, in.data(), nullptr, srcPitch, &SIZE);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BLOCKS);
}
BENCHMARK(BM_Transcode)
    ->Args({IMG_FMT_DXT3, IMG_FMT_DXT1, 0})
    ->Args({IMG_FMT_DXT5, IMG_FMT_DXT1, 0})
    ->Args({IMG_FMT_DXT1, IMG_FMT_DXT3, 0})
    ->Args({IMG_FMT_DXT3, IMG_FMT_DXT5, 0})
    ->Args({IMG_FMT_DXT1, IMG_FMT_DXTL, 0})
    ->Args({IMG_FMT_DXT1, IMG_FMT_DXT1, IMG_BLT_PRESERVE_RGB})
    ->Args({IMG_FMT_DXT5, IMG_FMT_DXT5, IMG_BLT_PRESERVE_RGB});

#ifdef QZ_HAVE_SQUISH
// The same blocks decoded into RGBA and encoded again (range fit, its fastest).
void BM_SquishRecode(benchmark::State& state) {
    const int from = int(state.range(0)), to = int(state.range(1));
    const std::vector<u8> in = Noise(size_t(BLOCKS) * (from == squish::kDxt1 ? 8 : 16), 3);
    std::vector<u8> rgba(size_t{SIDE} * SIDE * 4), out(size_t(BLOCKS) * (to == squish::kDxt1 ? 8 : 16));
    for (auto _ : state) {
        squish::DecompressImage(rgba.data(), int(SIDE), int(SIDE), in.data(), from);
        squish::CompressImage(rgba.data(), int(SIDE), int(SIDE), out.data(), to | squish::kColourRangeFit);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BLOCKS);
}
BENCHMARK(BM_SquishRecode)
    ->Args({squish::kDxt1, squish::kDxt3})
    ->Args({squish::kDxt1, squish::kDxt5})
    ->Args({squish::kDxt3, squish::kDxt1})
    ->Args({squish::kDxt5, squish::kDxt3});
#endif

}  // namespace
