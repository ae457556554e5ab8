// The DXT1 and DXT5 block encoder on the fixed synthetic set of the tests, side by side with
// libsquish (range fit and cluster fit) and stb_dxt (normal and high quality) where they are
// installed: blocks per second, and the RGB error (RMSE) of every encoder's blocks as this
// client's decoder shows them. Pixels are swizzled for the other libraries outside the timed loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/tests/ImgDxtTestBlocks.h"

#ifdef QZ_HAVE_SQUISH
#include <squish.h>
#endif
#ifdef QZ_HAVE_STB_DXT
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#endif

namespace {

constexpr u32 BLOCK_BYTES[2] = {8, 16};  // DXT1, DXT5

const std::vector<ImgDxtTestBlock>& Set() {
    static const std::vector<ImgDxtTestBlock> set = ImgDxtTestBlocks();
    return set;
}

// The set as R, G, B, A bytes for the other libraries.
const std::vector<u8>& SetRgba() {
    static const std::vector<u8> rgba = [] {
        std::vector<u8> out;
        for (const ImgDxtTestBlock& b : Set())
            for (u32 p : b.pixels) out.insert(out.end(), {u8(p >> 16), u8(p >> 8), u8(p), u8(p >> 24)});
        return out;
    }();
    return rgba;
}

// RGB error of the encoded set as this client decodes it; DXT1 counts the pixels it keeps opaque.
double Rmse(const std::vector<u8>& blocks, bool dxt5) {
    double sum = 0;
    u64 count = 0;
    const ImgDxtCoding coding = ImgDxtGetCoding(dxt5 ? IMG_FMT_DXT5 : IMG_FMT_DXT1);
    for (size_t i = 0; i < Set().size(); ++i) {
        u32 decoded[16];
        ImgDxtDecodeBlock(decoded, &blocks[i * BLOCK_BYTES[dxt5]], coding.type, coding.mode);
        for (u32 p = 0; p < 16; ++p) {
            const u32 want = Set()[i].pixels[p];
            if (!dxt5 && want >> 24 < 128) continue;
            for (u32 shift = 0; shift < 24; shift += 8) {
                const double d = double(want >> shift & 0xFF) - double(decoded[p] >> shift & 0xFF);
                sum += d * d;
                ++count;
            }
        }
    }
    return count ? std::sqrt(sum / double(count)) : 0;
}

// Each iteration encodes the whole set into `blocks` through `encodeSet`.
template <typename EncodeSet>
void RunSet(benchmark::State& state, bool dxt5, EncodeSet encodeSet) {
    std::vector<u8> blocks(Set().size() * BLOCK_BYTES[dxt5]);
    for (auto _ : state) {
        encodeSet(blocks.data());
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * i64(Set().size()));
    state.counters["rmse"] = Rmse(blocks, dxt5);
    state.SetLabel(dxt5 ? "DXT5" : "DXT1");
}

// The same, block by block.
template <typename Encode>
void Run(benchmark::State& state, bool dxt5, Encode encode) {
    RunSet(state, dxt5, [&](u8* blocks) {
        for (size_t i = 0; i < Set().size(); ++i) encode(i, blocks + i * BLOCK_BYTES[dxt5]);
    });
}

void BM_EncodeBlock(benchmark::State& state) {
    const bool dxt5 = state.range(0) != 0;
    const ImgDxtCoding coding = ImgDxtGetCoding(dxt5 ? IMG_FMT_DXT5 : IMG_FMT_DXT1);
    Run(state, dxt5, [&](size_t i, u8* out) {
        u32 pixels[16], words[IMG_DXT_MAX_WORDS], count = 0;
        std::copy(Set()[i].pixels, Set()[i].pixels + 16, pixels);
        ImgDxtEncodeBlock(words, &count, pixels, coding.type, coding.mode);
        for (u32 w = 0; w < count; ++w) LeWrite32(out + 4 * w, words[w]);
    });
}
BENCHMARK(BM_EncodeBlock)->Arg(0)->Arg(1);

#ifdef QZ_HAVE_SQUISH
// The set laid out as one image four pixels high, block i at columns 4i to 4i + 3.
const std::vector<u8>& SetImageRgba() {
    static const std::vector<u8> image = [] {
        const size_t n = Set().size();
        std::vector<u8> out(n * 64);
        for (size_t i = 0; i < n; ++i)
            for (u32 p = 0; p < 16; ++p)
                std::copy_n(&SetRgba()[i * 64 + p * 4], 4, &out[((p / 4) * n * 4 + i * 4 + p % 4) * 4]);
        return out;
    }();
    return image;
}

void BM_SquishCompressImage(benchmark::State& state) {
    const bool dxt5 = state.range(0) != 0;
    const int flags = (dxt5 ? squish::kDxt5 : squish::kDxt1) | int(state.range(1));
    RunSet(state, dxt5, [&](u8* blocks) {
        squish::CompressImage(SetImageRgba().data(), int(Set().size() * 4), 4, blocks, flags);
    });
}
BENCHMARK(BM_SquishCompressImage)
    ->Args({0, squish::kColourRangeFit})
    ->Args({1, squish::kColourRangeFit})
    ->Args({0, squish::kColourClusterFit})
    ->Args({1, squish::kColourClusterFit});
#endif

#ifdef QZ_HAVE_STB_DXT
void BM_StbCompressDxtBlock(benchmark::State& state) {
    const bool dxt5 = state.range(0) != 0;
    const int mode = int(state.range(1));
    Run(state, dxt5,
        [&](size_t i, u8* out) { stb_compress_dxt_block(out, &SetRgba()[i * 64], dxt5 ? 1 : 0, mode); });
}
BENCHMARK(BM_StbCompressDxtBlock)
    ->Args({0, STB_DXT_NORMAL})
    ->Args({1, STB_DXT_NORMAL})
    ->Args({0, STB_DXT_HIGHQUAL})
    ->Args({1, STB_DXT_HIGHQUAL});
#endif

}  // namespace
