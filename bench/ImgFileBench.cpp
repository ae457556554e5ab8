// Texture files: ATEX decoding and writing in MB/s of level data against memcpy of the same bytes,
// DDS loading against memcpy of the file, and loading a 256 x 256 DXT5 ATEX in microseconds against
// memcpy of its level bytes. Every third block of each level is a solid or transparent one, so the
// run sections carry part of the data. QZ_BENCH_SMOKE shrinks every image to 64 pixels a side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

// A cap, not a replacement: a side already below 64 is kept.
u32 Side(u32 side) {
    return std::getenv("QZ_BENCH_SMOKE") ? std::min(side, 64u) : side;
}

// Owns `image` through a raw pointer that the destructor frees, so pass it by reference: a copy
// would free the same memory again.
struct Texture {
    u32 format;
    ImgSize size;
    u32 levels;
    void* image;
    u64 levelBytes;
    // `levels` is computed from `size`, which works because `size` is declared before it.
    Texture(u32 f, u32 side) : format(f), size{side, side}, levels(ImgCalcLevelCount(size)) {
        image = ImgMemAlloc(f, size, levels);
        // Seeded by side and format, so benchmarks that ask for the same pair get identical level
        // data.
        std::mt19937 random(side + f);
        // A block is 16 pixels, so its bytes are bits per pixel * 16 / 8: 4 bits give 8 bytes for
        // DXT1, 8 bits give 16 for DXT5.
        const u32 blockBytes = ImgFmtGetBitsPerPixel(f) * 2;
        levelBytes = ImgLevelsSize(f, size, levels);
        for (u32 i = 0; i < levels; ++i) {
            auto* level = static_cast<u8*>(ImgLevels(image)[i]);
            const u64 n = ImgCalcLevelBytes(f, size, i);
            for (u64 k = 0; k < n; ++k) level[k] = u8(random());
            // Runs after the random fill and overwrites part of blocks 0, 3, 6 and so on. Starting
            // at 0 means that even a level of a single block gets one.
            for (u64 b = 0; b < n / blockBytes; b += 3) {
                // In DXT5 the first 8 bytes are the alpha half: equal zero end points and zero
                // indices make all 16 pixels alpha 0, while the colour half stays random. In DXT1
                // this clears the two end colours, which the next line sets again.
                std::memset(level + b * blockBytes, 0, blockBytes / 2);  // one alpha
                // Stored little-endian, this makes the first end colour 0x0000 and the second
                // 0xFFFF. A first colour not above the second puts a DXT1 block in its
                // three-colour mode, where index 3 means transparent.
                if (f == IMG_FMT_DXT1) LeWrite32(level + b * blockBytes, 0xFFFF0000);
            }
        }
    }
    ~Texture() { MemFree(image); }
    std::vector<u8> Atex() const {
        Array<u8> out;
        ImgAtexWriteAtex(ImgLevels(image), format, size, levels, &out);
        return {out.begin(), out.end()};
    }
    std::vector<u8> Dds() const {
        Array<u8> out;
        ImgDdsEncode(ImgLevels(image), nullptr, format, size, levels, &out);
        return {out.begin(), out.end()};
    }
};

void BM_AtexDecode(benchmark::State& state) {
    const Texture t(u32(state.range(0)), Side(1024));
    const std::vector<u8> file = t.Atex();
    // Allocated once and decoded into again by each iteration, so the figure holds no allocation
    // of the image.
    void* out = ImgMemAlloc(t.format, t.size, t.levels);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ImgAtexDecode(file.data(), u32(file.size()), t.format, t.size, t.levels, out, nullptr));
        benchmark::ClobberMemory();
    }
    // Counts level bytes rather than the size of the ATEX file, which keeps the rate comparable
    // with BM_LevelMemcpy.
    state.SetBytesProcessed(i64(state.iterations()) * i64(t.levelBytes));
    MemFree(out);
}
BENCHMARK(BM_AtexDecode)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5);

void BM_AtexWrite(benchmark::State& state) {
    const Texture t(u32(state.range(0)), Side(1024));
    Array<u8> out;
    for (auto _ : state) benchmark::DoNotOptimize(ImgAtexWriteAtex(ImgLevels(t.image), t.format, t.size, t.levels, &out));
    state.SetBytesProcessed(i64(state.iterations()) * i64(t.levelBytes));
}
BENCHMARK(BM_AtexWrite)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5);

// The yardstick for both: the level bytes copied once.
void BM_LevelMemcpy(benchmark::State& state) {
    // The texture serves just to supply `levelBytes`; the bytes copied below are a constant fill.
    const Texture t(u32(state.range(0)), Side(1024));
    std::vector<u8> src(t.levelBytes, 1), dst(t.levelBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(t.levelBytes));
}
BENCHMARK(BM_LevelMemcpy)->Arg(IMG_FMT_DXT1)->Arg(IMG_FMT_DXT5);

void BM_DdsLoad(benchmark::State& state) {
    const Texture t(IMG_FMT_DXT5, Side(1024));
    const std::vector<u8> file = t.Dds();
    for (auto _ : state) {
        void* image = nullptr;
        GrImageLoadFromMemory(u32(file.size()), file.data(), &image, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(image);
        // Each load returns an image of its own, so it has to be freed inside the loop, and that
        // cost is timed too.
        MemFree(image);
    }
    // Counts file bytes, header included, to match BM_DdsFileMemcpy; the ATEX benchmarks above
    // count level bytes.
    state.SetBytesProcessed(i64(state.iterations()) * i64(file.size()));
}
BENCHMARK(BM_DdsLoad);

void BM_DdsFileMemcpy(benchmark::State& state) {
    const Texture t(IMG_FMT_DXT5, Side(1024));
    const std::vector<u8> file = t.Dds();
    std::vector<u8> dst(file.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), file.data(), file.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(file.size()));
}
BENCHMARK(BM_DdsFileMemcpy);

// Takes the same loader call as BM_DdsLoad, with an ATEX file. No byte count is set, so the result
// is the time per load.
void BM_LoadAtex256(benchmark::State& state) {
    const Texture t(IMG_FMT_DXT5, Side(256));
    const std::vector<u8> file = t.Atex();
    for (auto _ : state) {
        void* image = nullptr;
        GrImageLoadFromMemory(u32(file.size()), file.data(), &image, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(image);
        MemFree(image);
    }
}
BENCHMARK(BM_LoadAtex256)->Unit(benchmark::kMicrosecond);

void BM_LoadAtex256Memcpy(benchmark::State& state) {
    const Texture t(IMG_FMT_DXT5, Side(256));
    // Sized by the level data, not the ATEX file: the top level alone is 64 * 64 blocks of 16
    // bytes, 65536 bytes. Both buffers exist before the loop, so the copy is timed without
    // allocation.
    std::vector<u8> src(t.levelBytes, 1), dst(t.levelBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LoadAtex256Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
