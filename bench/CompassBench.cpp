// The compass's per-frame and per-move work: the dot rebuild of 500 agents against a plain loop
// writing the same vertices into a std::vector, the strip refill of a 3000-unit move (one strip of
// 256 blocks) against memcpy of the same bytes, and the DXT1 conversion of a 512 x 512 minimap
// tile through GrImageBlt against libsquish on the same pixels where it is installed; the stroke
// ribbons of 8 strokes of 200 points, rebuilt as every frame does, against a plain Catmull-Rom loop
// writing the same vertices (the steady loop allocates nothing: the counter shows it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Img/ImgApi.h"
#include "Game/Compass/CompassCanvas.h"
#include "Game/Compass/CompassMap.h"
#include "bench/BenchAllocCount.h"
#include "Game/Compass/CompassTarget.h"

#ifdef QZ_HAVE_SQUISH
#include <squish.h>
#endif

namespace {

constexpr u32 kAgents = 500;

// 500 agents in a ring of spirals inside the range, all answering one group.
struct BenchAgents {
    std::vector<float> xy;
    BenchAgents() {
        for (u32 i = 0; i < kAgents; ++i) {
            const float a = float(i) * 0.37f, r = 4400.0f * float(i + 1) / kAgents;
            xy.push_back(r * std::cos(a));
            xy.push_back(r * std::sin(a));
        }
    }
};
const BenchAgents& Agents() {
    static const BenchAgents a;
    return a;
}

const CompassDotSource kBenchDots = {
    [](u32 mask, std::vector<u32>* ids) {
        if (mask != 0x1F808) return;
        for (u32 i = 1; i <= kAgents; ++i) ids->push_back(i);
    },
    [](u32 agent, float out[2]) {
        out[0] = Agents().xy[2 * (agent - 1)];
        out[1] = Agents().xy[2 * (agent - 1) + 1];
        return true;
    },
    [](u32 agent) { return 0xFF000000u | agent; },
};

void BM_CompassDotRebuild(benchmark::State& state) {
    const float c[2] = {0, 0}, f[2] = {0.6f, 0.8f};
    const CompassSquare sq = CompassGetSquare(110, 121, nullptr);
    CompassDots dots;
    for (auto _ : state) {
        CompassBuildDots(kBenchDots, c, f, sq, 7, &dots);
        benchmark::DoNotOptimize(dots.vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_CompassDotRebuild);

// The same vertices and indices written by a plain loop, with no queries or range test.
void BM_CompassDotPlainLoop(benchmark::State& state) {
    std::vector<CompassDotVertex> vertices;
    std::vector<u16> indices;
    const float m = 0.0234375f * 110;
    for (auto _ : state) {
        vertices.clear();
        indices.clear();
        for (u32 i = 0; i < kAgents; ++i) {
            const float x = Agents().xy[2 * i] * 0.01f, y = Agents().xy[2 * i + 1] * 0.01f;
            CompassAppendDotQuad(&vertices, &indices, x, y, m, 0xFF000000u | i, 0);
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_CompassDotPlainLoop);

// A world of 512 x 512-texel tiles, every one loaded from memory.
const CompassMapSource kBenchMap = {
    [](float out[4]) { out[0] = 0, out[1] = 0, out[2] = 96.0f * 2048, out[3] = 96.0f * 2048; },
    [](float out[4]) { out[0] = 0, out[1] = 0, out[2] = 2048, out[3] = 2048; },
    [] { return 0u; },
    [](u32 file, CompassDxtImage* out) {
        const u32 side = file == 9153 ? 8 : 512;
        out->width = out->height = side;
        out->blocks.assign(size_t{side / 4} * (side / 4) * 8, static_cast<u8>(file));
        return true;
    },
    [](i32 column, i32 row) { return 1u + static_cast<u32>(column + 4 * row); },
    9153,
};

void BM_CompassStripRefill(benchmark::State& state) {
    CompassSetMapSourceForTest(&kBenchMap);
    {
        CompassMap map(0);
        map.Layout(CompassGetSquare(110, 121, nullptr));
        // The window's left edge falls on a 32-texel column: each 3000-unit step exposes one strip.
        const float f[2] = {0, 1};
        float c[2] = {96.0f * 1000 + 6036, 96.0f * 1000};
        map.Update(c, f);
        bool there = false;
        for (auto _ : state) {
            c[0] += there ? -3000 : 3000;
            there = !there;
            map.Update(c, f);
        }
        state.counters["blocks/move"] = double(map.m_blocksWritten) / double(state.iterations() + 1);
    }
    CompassSetMapSourceForTest(nullptr);
}
BENCHMARK(BM_CompassStripRefill);

void BM_CompassStripMemcpy(benchmark::State& state) {
    std::vector<u8> tile(size_t{128} * 128 * 8, 3), ring(size_t{128} * 128 / 2);
    for (auto _ : state) {
        // 32 block rows of 8 blocks each.
        for (u32 row = 0; row < 32; ++row) std::memcpy(ring.data() + row * 32 * 8, tile.data() + row * 128 * 8, 8 * 8);
        benchmark::DoNotOptimize(ring.data());
    }
}
BENCHMARK(BM_CompassStripMemcpy);

// A 512 x 512 tile of smooth colour with some edges, as a terrain map looks.
std::vector<u32> TilePixels() {
    std::vector<u32> px(size_t{512} * 512);
    for (u32 y = 0; y < 512; ++y)
        for (u32 x = 0; x < 512; ++x) {
            const u32 r = (x * 255 / 511), g = (y * 255 / 511), b = ((x / 37 + y / 53) % 2) ? 200 : 60;
            px[size_t{y} * 512 + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    return px;
}

void BM_CompassTileToDxt1(benchmark::State& state) {
    const std::vector<u32> px = TilePixels();
    const ImgSize size{512, 512};
    void* src = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
    std::memcpy(ImgLevels(src)[0], px.data(), px.size() * 4);
    void* dst = GrImageAlloc(IMG_FMT_DXT1, size, 1);
    for (auto _ : state) {
        GrImageBlt(ImgLevels(dst), nullptr, IMG_FMT_DXT1, ImgLevels(src), nullptr, IMG_FMT_ARGB_8888, size, 1, 0);
        benchmark::DoNotOptimize(ImgLevels(dst)[0]);
    }
    GrImageFree(dst);
    GrImageFree(src);
}
BENCHMARK(BM_CompassTileToDxt1)->Unit(benchmark::kMillisecond);

#ifdef QZ_HAVE_SQUISH
void BM_CompassTileToDxt1Squish(benchmark::State& state) {
    const std::vector<u32> px = TilePixels();
    std::vector<u8> rgba(px.size() * 4), blocks(size_t{128} * 128 * 8);
    for (size_t i = 0; i < px.size(); ++i) {
        rgba[4 * i] = u8(px[i] >> 16), rgba[4 * i + 1] = u8(px[i] >> 8), rgba[4 * i + 2] = u8(px[i]);
        rgba[4 * i + 3] = 255;
    }
    for (auto _ : state) {
        squish::CompressImage(rgba.data(), 512, 512, blocks.data(), squish::kDxt1 | squish::kColourRangeFit);
        benchmark::DoNotOptimize(blocks.data());
    }
}
BENCHMARK(BM_CompassTileToDxt1Squish)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

namespace {

constexpr u32 kStrokes = 8;
constexpr u32 kStrokePoints = 200;

struct BenchStrokes {
    std::vector<float> xy, alpha;
    BenchStrokes() {
        for (u32 s = 0; s < kStrokes; ++s)
            for (u32 i = 0; i < kStrokePoints; ++i) {
                const float a = float(i) * 0.05f + float(s);
                xy.push_back(55 + 30 * std::cos(a) * float(i) / kStrokePoints);
                xy.push_back(55 + 30 * std::sin(a) * float(i) / kStrokePoints);
                alpha.push_back(1 - float(i) / kStrokePoints);
            }
    }
};

void BM_CompassRibbons(benchmark::State& state) {
    static const BenchStrokes strokes;
    std::vector<CompassDotVertex> vertices;
    std::vector<u16> indices;
    const float centre[2] = {55, 55};
    u64 steadyAllocations = 0;
    for (auto _ : state) {
        const u64 before = BenchAllocations();
        vertices.clear();
        indices.clear();
        for (u32 s = 0; s < kStrokes; ++s) {
            const CompassRibbonInput in{strokes.xy.data() + 2 * s * kStrokePoints,
                                        strokes.alpha.data() + s * kStrokePoints, kStrokePoints, 0xFFFFFFFFu};
            CompassBuildRibbon(in, centre, 41.25f, &vertices, &indices);
        }
        benchmark::DoNotOptimize(vertices.data());
        if (state.iterations() > 1) steadyAllocations += BenchAllocations() - before;
    }
    state.counters["steady_allocations"] = double(steadyAllocations);
    state.SetItemsProcessed(state.iterations() * kStrokes * kStrokePoints);
}
BENCHMARK(BM_CompassRibbons);

// The spline alone: four points of the curve per segment, two vertices each, no clamp or flips.
void BM_CompassRibbonsPlainLoop(benchmark::State& state) {
    static const BenchStrokes strokes;
    std::vector<CompassDotVertex> vertices;
    for (auto _ : state) {
        vertices.clear();
        for (u32 s = 0; s < kStrokes; ++s) {
            const float* P = strokes.xy.data() + 2 * s * kStrokePoints;
            for (u32 i = 0; i < kStrokePoints; ++i) {
                const u32 i0 = i ? i - 1 : 0, i2 = std::min(i + 1, kStrokePoints - 1),
                          i3 = std::min(i + 2, kStrokePoints - 1);
                const u32 steps = i == kStrokePoints - 1 ? 1 : 4;
                for (u32 k = 0; k < steps; ++k) {
                    const float t = 0.25f * float(k);
                    float pt[2];
                    for (int d = 0; d < 2; ++d) {
                        const float p0 = P[2 * i0 + d], p1 = P[2 * i + d], p2 = P[2 * i2 + d], p3 = P[2 * i3 + d];
                        const float v = (p2 - p0) / 2, u = p0 - 2.5f * p1 + 2 * p2 - 0.5f * p3,
                                    w = (-p0 + 3 * p1 - 3 * p2 + p3) / 2;
                        pt[d] = p1 + v * t + u * t * t + w * t * t * t;
                    }
                    vertices.push_back({pt[0] - 1.92f, pt[1], 0, 0xFFFFFFFFu, 0, 0.25f});
                    vertices.push_back({pt[0] + 1.92f, pt[1], 0, 0xFFFFFFFFu, 0.5f, 0.25f});
                }
            }
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kStrokes * kStrokePoints);
}
BENCHMARK(BM_CompassRibbonsPlainLoop);

}  // namespace
