// The inverse palette's grid against an exact nearest-colour search of the same 65,536 colours (a
// k-d tree where nanoflann is installed, else a full scan), and an image block's allocation against
// one plain heap request of the same size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgPal.h"
#include "Engine/Img/ImgPrec.h"

#ifdef QZ_HAVE_NANOFLANN
#include <nanoflann.hpp>
#endif

namespace {

using Palette = std::array<u32, 256>;
using Point = std::array<float, 3>;

constexpr u32 PALETTES = 16;

// Opaque random colours, as a palette made for an image would mostly be.
const std::vector<Palette>& Palettes() {
    static const std::vector<Palette> palettes = [] {
        std::mt19937 random(42);
        std::vector<Palette> out(PALETTES);
        for (Palette& p : out)
            for (u32& e : p) e = random() | 0xFF000000;
        return out;
    }();
    return palettes;
}

// Every RGB 565 colour widened to bytes as the grid sees it.
const std::vector<Point>& Colours() {
    static const std::vector<Point> colours = [] {
        std::vector<Point> out(IMG_PAL_TRANSPARENT);
        for (u32 k = 0; k < IMG_PAL_TRANSPARENT; ++k)
            out[k] = {float(IMG_PREC_5_TO_8[k >> 11]), float(IMG_PREC_6_TO_8[(k >> 5) & 0x3F]),
                      float(IMG_PREC_5_TO_8[k & 0x1F])};
        return out;
    }();
    return colours;
}

Point Entry(u32 argb) {
    return {float((argb >> 16) & 0xFF), float((argb >> 8) & 0xFF), float(argb & 0xFF)};
}

float Distance(const Point& a, const Point& b) {
    float d = 0;
    for (u32 i = 0; i < 3; ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

#ifdef QZ_HAVE_NANOFLANN
struct Cloud {
    std::vector<Point> points;
    size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(size_t i, size_t dim) const { return points[i][dim]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};
using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, 3>;
#endif

// The exact nearest entry of every colour (the palette is all opaque).
void ExactNearest(const Palette& p, std::vector<u8>* out) {
    const std::vector<Point>& colours = Colours();
    out->resize(colours.size());
#ifdef QZ_HAVE_NANOFLANN
    Cloud cloud;
    for (u32 e : p) cloud.points.push_back(Entry(e));
    Tree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(8));
    for (size_t k = 0; k < colours.size(); ++k) {
        u32 index = 0;
        float d = 0;
        tree.knnSearch(colours[k].data(), 1, &index, &d);
        (*out)[k] = u8(index);
    }
#else
    for (size_t k = 0; k < colours.size(); ++k) {
        u32 best = 0;
        for (u32 i = 1; i < p.size(); ++i)
            if (Distance(Entry(p[i]), colours[k]) < Distance(Entry(p[best]), colours[k])) best = i;
        (*out)[k] = u8(best);
    }
#endif
}

void BM_ImgPalBuildInverse(benchmark::State& state) {
    u32 i = 0;
    for (auto _ : state) {
        u8* inverse = ImgPalBuildInverse(Palettes()[i++ % PALETTES].data());
        benchmark::DoNotOptimize(inverse);
        ImgPalFreeInverse(inverse);
    }
    // How far the grid is from exact: colours mapped to an entry that is not a nearest one.
    u64 farther = 0;
    float worst = 0;
    std::vector<u8> exact;
    for (const Palette& p : Palettes()) {
        ExactNearest(p, &exact);
        u8* inverse = ImgPalBuildInverse(p.data());
        for (u32 k = 0; k < IMG_PAL_TRANSPARENT; ++k) {
            const float extra =
                Distance(Entry(p[inverse[k]]), Colours()[k]) - Distance(Entry(p[exact[k]]), Colours()[k]);
            farther += extra > 0;
            worst = std::max(worst, extra);
        }
        ImgPalFreeInverse(inverse);
    }
    state.counters["coloursNotNearest"] = double(farther) / PALETTES;
    state.counters["worstExtraSquared"] = worst;
}
BENCHMARK(BM_ImgPalBuildInverse)->Unit(benchmark::kMicrosecond);

void BM_ExactNearestSearch(benchmark::State& state) {
    u32 i = 0;
    std::vector<u8> exact;
    for (auto _ : state) {
        ExactNearest(Palettes()[i++ % PALETTES], &exact);
        benchmark::DoNotOptimize(exact.data());
    }
}
BENCHMARK(BM_ExactNearestSearch)->Unit(benchmark::kMicrosecond);

constexpr ImgSize CHAIN_SIZE = {256, 256};

void BM_ImgMemAllocDxt5Chain(benchmark::State& state) {
    for (auto _ : state) {
        void* block = ImgMemAlloc(IMG_FMT_DXT5, CHAIN_SIZE, 0);
        benchmark::DoNotOptimize(block);
        MemFree(block);
    }
}
BENCHMARK(BM_ImgMemAllocDxt5Chain);

// The same byte count as the block: its level table and every level.
size_t ChainBytes() {
    const u32 levels = ImgCalcLevelCount(CHAIN_SIZE);
    size_t bytes = sizeof(void*) * std::max(levels + IMG_MEM_SPARE_SLOTS, IMG_MEM_MIN_SLOTS);
    for (u32 i = 0; i < levels; ++i) bytes += size_t(ImgCalcLevelBytes(IMG_FMT_DXT5, CHAIN_SIZE, i));
    return bytes;
}

void BM_MallocSameBytes(benchmark::State& state) {
    const size_t bytes = ChainBytes();
    for (auto _ : state) {
        void* block = std::malloc(bytes);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_MallocSameBytes);

// As above, also writing a table of the block's size, as every image block does.
void BM_MallocSameBytesWritingATable(benchmark::State& state) {
    const size_t bytes = ChainBytes(),
                 table = sizeof(void*) * (ImgCalcLevelCount(CHAIN_SIZE) + IMG_MEM_SPARE_SLOTS);
    for (auto _ : state) {
        void* block = std::malloc(bytes);
        benchmark::DoNotOptimize(block);
        std::memset(block, 0, table);
        benchmark::ClobberMemory();
        std::free(block);
    }
}
BENCHMARK(BM_MallocSameBytesWritingATable);

}  // namespace
