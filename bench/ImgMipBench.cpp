// Mip chains and resampling: a 2048 x 2048 ARGB 8888 chain against memcpy of its level 0, DXT1
// and DXT5 chains against libsquish's decompress-then-compress of the same levels, and the cubic
// resampler and the halving against stb_image_resize (Catmull-Rom, wrapping edges), each library
// comparison only where it is installed. QZ_BENCH_SMOKE shrinks every image to 64 pixels a side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgScale.h"

#ifdef QZ_HAVE_SQUISH
#include <squish.h>
#endif
#ifdef QZ_HAVE_STB_RESIZE
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#endif

namespace {

// Only the variable's presence counts, so QZ_BENCH_SMOKE=0 shrinks the images as well; a side
// already below 64 is kept.
u32 Side(u32 side) {
    return std::getenv("QZ_BENCH_SMOKE") ? std::min(side, 64u) : side;
}

// Counts the shifts until the side reaches zero: 2048 gives 12 levels (2048 down to 1) and 64
// gives 7. The side must be below 2^31, because a 32-bit value may not be shifted by 32.
u32 LevelCount(u32 side) {
    u32 n = 1;
    while (side >> n) ++n;
    return n;
}

// A full chain of one format, level 0 random, the others to be made.
struct Chain {
    u32 format;
    ImgSize size;
    std::vector<std::vector<u8>> levels;
    // Points into the buffers of levels, in the same order. Those buffers must not be resized
    // after the constructor, and a copied Chain would still point at the original's.
    std::vector<void*> pointers;
    Chain(u32 f, u32 side, bool equalAlpha) : format(f), size{side, side} {
        // Seeded from side and format, so a given chain starts from the same level 0 on every run.
        std::mt19937 random(side + f);
        for (u32 i = 0; i < LevelCount(side); ++i) levels.emplace_back(ImgCalcLevelBytes(f, size, i));
        for (u8& b : levels[0]) b = u8(random());
        // Alpha is byte 3 of each little-endian ARGB 8888 pixel, hence the start and the stride.
        // In a DXT level the same writes would land in block data, and the DXT benchmarks pass
        // false.
        if (equalAlpha)
            for (size_t k = 3; k < levels[0].size(); k += 4) levels[0][k] = 0xFF;
        for (auto& l : levels) pointers.push_back(l.data());
    }
    // Leaves out the last level, which is no other level's parent. At 2048 a side the chain holds
    // 22,369,620 bytes, so this returns 22,369,616.
    u64 SourceBytes() const {
        u64 n = 0;
        for (size_t i = 0; i + 1 < levels.size(); ++i) n += levels[i].size();
        return n;
    }
    // Counts the 4 x 4 blocks of level 1 and below, rounding up so that sides of 2 and 1 still
    // take one block each. At 2048 a side that is 65,536 for level 1 and 87,383 in all. Reads the
    // width alone, so the chain must be square.
    u64 MadeBlocks() const {
        u64 n = 0;
        for (u32 i = 1; i < levels.size(); ++i) {
            const u32 side = std::max(size.width >> i, 1u);
            n += u64{(side + 3) / 4} * ((side + 3) / 4);
        }
        return n;
    }
};

void BM_GenerateMipsArgb8888(benchmark::State& state) {
    const bool equalAlpha = state.range(0) == 0;
    state.SetLabel(equalAlpha ? "equal alphas" : "mixed alphas");
    Chain chain(IMG_FMT_ARGB_8888, Side(2048), equalAlpha);
    for (auto _ : state) {
        ImgGenerateMips(chain.pointers.data(), chain.format, chain.size, nullptr, 1,
                        u32(chain.levels.size()));
        benchmark::ClobberMemory();
    }
    // The rate counts the bytes of the parent levels, not of the levels made, which puts it on the
    // same footing as the memcpy of level 0.
    state.SetBytesProcessed(state.iterations() * i64(chain.SourceBytes()));
}
BENCHMARK(BM_GenerateMipsArgb8888)->Arg(0)->Arg(1);

// The bound: one read and write of level 0.
void BM_MemcpyLevel0(benchmark::State& state) {
    Chain chain(IMG_FMT_ARGB_8888, Side(2048), true);
    std::vector<u8> out(chain.levels[0].size());
    for (auto _ : state) {
        std::memcpy(out.data(), chain.levels[0].data(), out.size());
        // Makes the compiler assume the copied bytes may be read, so it cannot drop a copy whose
        // result is otherwise unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * i64(out.size()));
}
BENCHMARK(BM_MemcpyLevel0);

void BM_GenerateMipsDxt(benchmark::State& state) {
    // The benchmark argument is the format value itself, passed straight to the chain.
    Chain chain(u32(state.range(0)), Side(2048), false);
    state.SetLabel(state.range(0) == IMG_FMT_DXT1 ? "DXT1" : "DXT5");
    for (auto _ : state) {
        ImgGenerateMips(chain.pointers.data(), chain.format, chain.size, nullptr, 1,
                        u32(chain.levels.size()));
        benchmark::ClobberMemory();
    }
    // Items are the blocks made, as in BM_SquishMipChain, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * i64(chain.MadeBlocks()));
}
// Wall time on both sides: libsquish may spread its work over threads.
BENCHMARK(BM_GenerateMipsDxt)
    ->Arg(IMG_FMT_DXT1)
    ->Arg(IMG_FMT_DXT5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef QZ_HAVE_SQUISH
// The 2:1 box average of square RGBA rows; a side of 1 stays 1.
void BoxHalve(u8* child, const u8* parent, u32 ps) {
    // The offsets are in bytes: a parent side of 4 gives dx 4 and dy 16. At a side of 1 both are
    // 0, so the four reads hit the same pixel and (4p + 2) / 4 gives p back. An odd side above 1
    // would lose its last row and column.
    const u32 cs = std::max(ps / 2, 1u), dx = ps > 1 ? 4 : 0, dy = ps > 1 ? ps * 4 : 0;
    for (u32 y = 0; y < cs; ++y)
        for (u32 x = 0; x < cs; ++x)
            for (u32 c = 0; c < 4; ++c) {
                const u8* p = &parent[(size_t{y} * 2 * ps + x * 2) * 4 + c];
                // Adding 2 rounds to nearest: 1, 2, 2 and 2 sum to 7 and give 9 / 4 = 2. The sum
                // is made in int, so four bytes of 255 do not overflow.
                child[(size_t{y} * cs + x) * 4 + c] = u8((p[0] + p[dx] + p[dy] + p[dx + dy] + 2) / 4);
            }
}

// Each level: the parent decompressed, box-halved and compressed with the range fit.
void BM_SquishMipChain(benchmark::State& state) {
    Chain chain(u32(state.range(0)), Side(2048), false);
    state.SetLabel(state.range(0) == IMG_FMT_DXT1 ? "DXT1" : "DXT5");
    const int flags =
        (state.range(0) == IMG_FMT_DXT1 ? squish::kDxt1 : squish::kDxt5) | squish::kColourRangeFit;
    const u32 side = chain.size.width;
    // Both buffers are sized for the largest step and reused for the smaller ones. The extra 4
    // bytes leave room for a whole child pixel when the side is 1.
    std::vector<u8> parent(size_t{side} * side * 4), child(parent.size() / 4 + 4);
    for (auto _ : state) {
        // Levels must go in rising order, since from level 2 on the parent is the one compressed
        // in the step before.
        for (u32 i = 1; i < chain.levels.size(); ++i) {
            const u32 ps = std::max(side >> (i - 1), 1u), cs = std::max(ps / 2, 1u);
            squish::DecompressImage(parent.data(), int(ps), int(ps), chain.pointers[i - 1], flags);
            BoxHalve(child.data(), parent.data(), ps);
            squish::CompressImage(child.data(), int(cs), int(cs), chain.pointers[i], flags);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * i64(chain.MadeBlocks()));
}
BENCHMARK(BM_SquishMipChain)
    ->Arg(IMG_FMT_DXT1)
    ->Arg(IMG_FMT_DXT5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

std::vector<u32> Pixels(u32 side) {
    // Seeding by side alone gives BM_ImgScale and BM_StbResize identical source pixels for the
    // same size.
    std::mt19937 random(side);
    std::vector<u32> out(size_t{side} * side);
    for (u32& p : out) p = random();
    return out;
}

// Arguments: source side, destination side.
void BM_ImgScale(benchmark::State& state) {
    // Keeps the ratio of the arguments when Side shrinks the source: at 64, 1024 to 768 becomes 48
    // and 2048 to 1024 becomes 32. Multiplying first keeps the integer division from losing the
    // ratio.
    const u32 from = Side(u32(state.range(0))), to = from * u32(state.range(1)) / u32(state.range(0));
    const std::vector<u32> src = Pixels(from);
    std::vector<u32> dest(size_t{to} * to);
    // Chosen from the computed sides, so the 2048 to 1024 pair takes the halving and 1024 to 768
    // the cubic path.
    const bool half = to * 2 == from;
    state.SetLabel(half ? "ImgScaleHalf" : "ImgScaleCubic");
    for (auto _ : state) {
        if (half)
            ImgScaleHalf(dest.data(), src.data(), {from, from}, 0.5f);
        else
            ImgScaleCubic(dest.data(), {to, to}, src.data(), {from, from}, 0.5f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * i64{to} * to);
}
BENCHMARK(BM_ImgScale)->Args({1024, 768})->Args({2048, 1024})->Unit(benchmark::kMillisecond);

#ifdef QZ_HAVE_STB_RESIZE
void BM_StbResize(benchmark::State& state) {
    const u32 from = Side(u32(state.range(0))), to = from * u32(state.range(1)) / u32(state.range(0));
    const std::vector<u32> src = Pixels(from);
    std::vector<u32> dest(size_t{to} * to);
    for (auto _ : state) {
        // Strides of 0 mean tightly packed rows. The 4 and 3 are the channel count and the index
        // of the alpha channel, and the linear colour space leaves out any sRGB conversion.
        stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(src.data()), int(from), int(from),
                                   0, reinterpret_cast<unsigned char*>(dest.data()), int(to), int(to), 0, 4,
                                   3, 0, STBIR_EDGE_WRAP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR,
                                   nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * i64{to} * to);
}
BENCHMARK(BM_StbResize)->Args({1024, 768})->Args({2048, 1024})->Unit(benchmark::kMillisecond);
#endif

}  // namespace
