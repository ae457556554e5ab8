// Flips and unpackers: a 2048 x 2048 ARGB 8888 chain flipped against memcpy of its bytes, DXT1 and
// DXT5 chains flipped in blocks per second against memcpy of their blocks (no decoding: near memory
// speed), and the DXT5 unpacker on a 1024 x 1024 chain against libsquish decompressing and
// compressing the same blocks, where it is installed. QZ_BENCH_SMOKE shrinks every image to 64
// pixels a side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgMem.h"

#ifdef QZ_HAVE_SQUISH
#include <squish.h>
#endif

namespace {

u32 Side(u32 side) {
    return std::getenv("QZ_BENCH_SMOKE") ? std::min(side, 64u) : side;
}

// A full chain of random bytes.
struct Chain {
    u32 format;
    ImgSize size;
    std::vector<std::vector<u8>> levels;
    std::vector<void*> pointers;
    Chain(u32 f, u32 side) : format(f), size{side, side} {
        std::mt19937 random(side + f);
        for (u32 i = 0; i < ImgCalcLevelCount(size); ++i) {
            levels.emplace_back(ImgCalcLevelBytes(f, size, i));
            for (u8& b : levels.back()) b = u8(random());
        }
        for (auto& l : levels) pointers.push_back(l.data());
    }
    u64 Bytes() const {
        u64 n = 0;
        for (const auto& l : levels) n += l.size();
        return n;
    }
    u64 Blocks() const { return Bytes() / (format == IMG_FMT_DXT1 ? 8 : 16); }
    std::vector<u8> Flat() const {
        std::vector<u8> out;
        for (const auto& l : levels) out.insert(out.end(), l.begin(), l.end());
        return out;
    }
};

// Range 0: 1 left-right, 2 top-bottom, 3 both.
void Flip(benchmark::State& state, Chain& chain, const std::string& name) {
    const u32 lr = state.range(0) & 1, tb = state.range(0) >> 1;
    state.SetLabel(name + (lr && tb ? " both" : lr ? " left-right" : " top-bottom"));
    const ImgFlipParams params = {chain.size.width, chain.size.height, u32(chain.levels.size()), lr, tb};
    for (auto _ : state) {
        ImgFlipImage(chain.pointers.data(), chain.format, params);
        benchmark::ClobberMemory();
    }
}

void BM_FlipArgb8888(benchmark::State& state) {
    Chain chain(IMG_FMT_ARGB_8888, Side(2048));
    Flip(state, chain, "ARGB 8888");
    state.SetBytesProcessed(state.iterations() * i64(chain.Bytes()));
}
BENCHMARK(BM_FlipArgb8888)->Arg(1)->Arg(2)->Arg(3);

// The bound: every byte of the chain read and written once.
void BM_MemcpyArgb8888(benchmark::State& state) {
    const Chain chain(IMG_FMT_ARGB_8888, Side(2048));
    const std::vector<u8> in = chain.Flat();
    std::vector<u8> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), out.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * i64(out.size()));
}
BENCHMARK(BM_MemcpyArgb8888);

void BM_FlipDxt(benchmark::State& state) {
    Chain chain(u32(state.range(1)), Side(2048));
    Flip(state, chain, state.range(1) == IMG_FMT_DXT1 ? "DXT1" : "DXT5");
    state.SetItemsProcessed(state.iterations() * i64(chain.Blocks()));
}
BENCHMARK(BM_FlipDxt)->ArgsProduct({{1, 2, 3}, {IMG_FMT_DXT1, IMG_FMT_DXT5}});

void BM_MemcpyBlocks(benchmark::State& state) {
    const Chain chain(u32(state.range(0)), Side(2048));
    state.SetLabel(state.range(0) == IMG_FMT_DXT1 ? "DXT1" : "DXT5");
    const std::vector<u8> in = chain.Flat();
    std::vector<u8> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), out.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * i64(chain.Blocks()));
}
BENCHMARK(BM_MemcpyBlocks)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5);

// The chain is restored outside the timed loop, so every run meets the same blocks.
void BM_UnpackDxt5(benchmark::State& state) {
    Chain chain(IMG_FMT_DXT5, Side(1024));
    const std::vector<std::vector<u8>> original = chain.levels;
    const u32 key = u32(state.range(0));
    for (auto _ : state) {
        ImgUnpackLevels(chain.pointers.data(), IMG_FMT_DXT5, chain.size, u32(chain.levels.size()), key);
        benchmark::ClobberMemory();
        state.PauseTiming();
        for (size_t i = 0; i < original.size(); ++i)
            std::memcpy(chain.levels[i].data(), original[i].data(), original[i].size());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * i64(chain.Blocks()));
}
BENCHMARK(BM_UnpackDxt5)->Arg(0)->Arg(1);

#ifdef QZ_HAVE_SQUISH
void BM_SquishDecodeEncodeDxt5(benchmark::State& state) {
    const Chain chain(IMG_FMT_DXT5, Side(1024));
    const std::vector<u8> in = chain.Flat();
    std::vector<u8> out(in.size());
    u8 rgba[64];
    for (auto _ : state) {
        for (size_t k = 0; k < in.size(); k += 16) {
            squish::Decompress(rgba, &in[k], squish::kDxt5);
            squish::Compress(rgba, &out[k], squish::kDxt5);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * i64(chain.Blocks()));
}
BENCHMARK(BM_SquishDecodeEncodeDxt5)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
