// The blit kernels over a 2048 x 2048 image: plain copies against memcpy of the same bytes, every
// widening and narrowing in pixels per second, the DXT1 and DXT5 decoders into ARGB 8888 against
// libsquish's image decoder where libsquish is installed, the encoding kernels against the bare
// block encoder, the blends into block formats, and the engine's cost per call around a kernel.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgPal.h"

#ifdef QZ_HAVE_SQUISH
#include <squish.h>
#endif

namespace {

// QZ_BENCH_SMOKE shrinks the image to 64 pixels a side.
const u32 SIDE = std::getenv("QZ_BENCH_SMOKE") ? 64 : 2048;
const ImgSize SIZE{SIDE, SIDE};

u32 RowBytes(u32 format) {
    const ImgSize block = ImgFmtGetBlockSize(format);
    return (SIDE + block.width - 1) / block.width * ImgFmtGetBitsPerPixel(format) * block.width *
           block.height / 8;
}

u32 Rows(u32 format) {
    return SIDE / ImgFmtGetBlockSize(format).height;
}

// Random bytes: every bit pattern is a valid pixel or block.
std::vector<u8> Noise(size_t bytes, u32 seed) {
    std::mt19937 random(seed);
    std::vector<u8> out(bytes);
    for (u8& b : out) b = u8(random());
    return out;
}

const u32* Palette() {
    static const std::vector<u32> palette = [] {
        std::vector<u32> p(IMG_PALETTE_ENTRIES);
        std::mt19937 random(3);
        for (u32& e : p) e = random();
        return p;
    }();
    return palette.data();
}

const u8* Inverse() {
    static const u8* inverse = ImgPalBuildInverse(Palette());
    return inverse;
}

std::string Name(u32 format) {
    std::string out;
    for (const char16_t* c = ImgFmtGetName(format); *c; ++c) out += char(*c);
    return out;
}

// Runs the blitter of (dest, src, flags) over the whole image per iteration.
void RunKernel(benchmark::State& state, u32 dest, u32 src, u32 flags) {
    state.SetLabel(Name(dest) + " <- " + Name(src));
    const ImgBlitter* blitter = ImgBltFind(dest, src, flags);
    if (!blitter) {
        state.SkipWithError("no blitter");
        return;
    }
    const std::vector<u8> in = Noise(size_t{RowBytes(src)} * Rows(src), src);
    std::vector<u8> out(size_t{RowBytes(dest)} * Rows(dest));
    for (auto _ : state) {
        blitter->kernel(out.data(), Palette(), Inverse(), RowBytes(dest), in.data(), Palette(), RowBytes(src),
                        &SIZE);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * i64{SIDE} * SIDE);
    state.SetBytesProcessed(state.iterations() * i64(out.size()));
}

void BM_Copy(benchmark::State& state) {
    const u32 format = u32(state.range(0));
    RunKernel(state, format, format, 0);
}
BENCHMARK(BM_Copy)->Arg(IMG_FMT_ARGB_8888)->Arg(IMG_FMT_RGB_888)->Arg(IMG_FMT_RGB_565)->Arg(IMG_FMT_L_8);

// The bound of a plain copy.
void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = size_t{SIDE} * SIDE * size_t(state.range(0));
    const std::vector<u8> in = Noise(bytes, 1);
    std::vector<u8> out(bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * i64{SIDE} * SIDE);
    state.SetBytesProcessed(state.iterations() * i64(bytes));
}
BENCHMARK(BM_Memcpy)->Arg(4)->Arg(3)->Arg(2)->Arg(1);

void BM_Widen(benchmark::State& state) {
    RunKernel(state, IMG_FMT_ARGB_8888, u32(state.range(0)), 0);
}
BENCHMARK(BM_Widen)->DenseRange(IMG_FMT_XRGB_8888, IMG_FMT_VU_88);

void BM_Narrow(benchmark::State& state) {
    RunKernel(state, u32(state.range(0)), IMG_FMT_ARGB_8888, 0);
}
BENCHMARK(BM_Narrow)
    ->DenseRange(IMG_FMT_XRGB_8888, IMG_FMT_RGB_555)
    ->DenseRange(IMG_FMT_AL_88, IMG_FMT_VU_88);

void BM_Decode(benchmark::State& state) {
    RunKernel(state, IMG_FMT_ARGB_8888, u32(state.range(0)), 0);
}
BENCHMARK(BM_Decode)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5);

#ifdef QZ_HAVE_SQUISH
void BM_SquishDecompressImage(benchmark::State& state) {
    const u32 format = u32(state.range(0));
    const std::vector<u8> in = Noise(size_t{RowBytes(format)} * Rows(format), format);
    std::vector<u8> out(size_t{SIDE} * SIDE * 4);
    const int flags = format == IMG_FMT_DXT1 ? squish::kDxt1 : squish::kDxt5;
    for (auto _ : state) {
        squish::DecompressImage(out.data(), int(SIDE), int(SIDE), in.data(), flags);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * i64{SIDE} * SIDE);
}
BENCHMARK(BM_SquishDecompressImage)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5);
#endif

// Encoding kernels: gathering and writing around the block encoder.
void BM_Encode(benchmark::State& state) {
    RunKernel(state, u32(state.range(0)), IMG_FMT_ARGB_8888, 0);
}
BENCHMARK(BM_Encode)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5);

// The block encoder alone over the same pixels, already in block order.
void BM_BareEncoder(benchmark::State& state) {
    const u32 format = u32(state.range(0));
    state.SetLabel(Name(format));
    const ImgDxtCoding coding = ImgDxtGetCoding(format);
    const std::vector<u8> in = Noise(size_t{SIDE} * SIDE * 4, IMG_FMT_ARGB_8888);
    const u32* pixels = reinterpret_cast<const u32*>(in.data());
    for (auto _ : state) {
        for (size_t block = 0; block < size_t{SIDE} * SIDE / 16; ++block) {
            u32 scratch[16], words[IMG_DXT_MAX_WORDS], count = 0;
            std::memcpy(scratch, pixels + block * 16, sizeof scratch);
            ImgDxtEncodeBlock(words, &count, scratch, coding.type, coding.mode);
            benchmark::DoNotOptimize(words);
        }
    }
    state.SetItemsProcessed(state.iterations() * i64{SIDE} * SIDE);
}
BENCHMARK(BM_BareEncoder)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5);

// Blends into block formats, from pixels and between blocks (random blocks take the merging path).
void BM_Blend(benchmark::State& state) {
    RunKernel(state, u32(state.range(0)), u32(state.range(1)), u32(state.range(2)));
}
BENCHMARK(BM_Blend)
    ->Args({IMG_FMT_DXT1, IMG_FMT_ARGB_8888, IMG_BLT_BLEND})
    ->Args({IMG_FMT_DXT5, IMG_FMT_ARGB_8888, IMG_BLT_BLEND})
    ->Args({IMG_FMT_DXT1, IMG_FMT_DXT1, IMG_BLT_BLEND})
    ->Args({IMG_FMT_DXT5, IMG_FMT_DXT5, IMG_BLT_BLEND});

// One ImgBltRect call of a side x side rectangle into a 64 x 64 image: the engine's fixed cost
// around the kernel, and with a pair without a direct kernel the route through ARGB 8888.
void BM_RectCall(benchmark::State& state) {
    const u32 side = u32(state.range(0)), dest = u32(state.range(1)), src = u32(state.range(2));
    constexpr ImgSize IMAGE{64, 64};
    std::vector<u8> out(size_t{64} * 64 * 4);
    const std::vector<u8> in = Noise(out.size(), 9);
    void* destLevels[1] = {out.data()};
    const void* srcLevels[1] = {in.data()};
    u32 kind = 0;
    for (auto _ : state) {
        ImgBltRect(destLevels, nullptr, dest, {0, 0}, IMAGE, nullptr, srcLevels, nullptr, src,
                   {0, 0, side, side}, IMAGE, nullptr, 1, 0, &kind);
        benchmark::ClobberMemory();
    }
    state.SetLabel(Name(dest) + " <- " + Name(src) + (kind == 2 ? ", through ARGB 8888" : ", direct"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RectCall)
    ->Args({1, IMG_FMT_ARGB_8888, IMG_FMT_ARGB_8888})
    ->Args({16, IMG_FMT_ARGB_8888, IMG_FMT_ARGB_8888})
    ->Args({1, IMG_FMT_RGB_565, IMG_FMT_ARGB_8888})
    ->Args({16, IMG_FMT_RGB_565, IMG_FMT_ARGB_8888})
    ->Args({1, IMG_FMT_ARGB_4444, IMG_FMT_RGB_565})
    ->Args({16, IMG_FMT_ARGB_4444, IMG_FMT_RGB_565});

}  // namespace
