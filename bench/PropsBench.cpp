// Props: a frame (update, gathering and the main list's draw) of 30,000 props with about 2,000 in
// view through a model service that does nothing (the goal is well under a millisecond, with no
// allocation once the lists have grown); the outline build of 30,000 placements of 300 models with
// 100-point outlines against copying the arrays it produces; and the import of 65,535 placements
// against a memcpy of the chunk. QZ_BENCH_SMOKE=1 takes a tenth of everything.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Map/PrApi.h"
#include "Engine/Map/tests/support/PropsFakeServices.h"
#include "Tools/ContentKit/PropsTestChunk.h"
#include "bench/BenchAllocCount.h"
#include "bench/BenchPropsQuiet.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
u32 Scaled(u32 n) {
    return Smoke() ? n / 10 : n;
}

constexpr float kSide = 98304.0f;  // 64 cells of 1536 a side
const float kRect[4] = {0.0f, 0.0f, kSide, kSide};

// Placements on a jittered grid over the whole map, spread over `models` names.
std::vector<PropsTestPlacement> Grid(u32 count, u32 models) {
    std::vector<PropsTestPlacement> out(count);
    u32 seed = 12345;
    for (u32 i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        PropsTestPlacement& p = out[i];
        p.name = i % models;
        p.position = {float(seed % 98000u) + 100.0f, float((seed >> 8) % 98000u) + 100.0f, 0.0f};
    }
    return out;
}

std::u16string Names(u32 models) {
    std::vector<std::u16string> names;
    for (u32 i = 0; i < models; ++i) {
        std::u16string n = u"model";
        for (char c : std::to_string(i)) n.push_back(char16_t(c));
        names.push_back(n + u".mdl");
    }
    return MapTestNames(names);
}

void BM_PropsFrame(benchmark::State& state) {
    QuietScope quiet;
    const std::u16string names = Names(50);
    const MapTestChunk chunk = PropsTestClient({.placements = Grid(Scaled(30000), 50)});
    Props* props = PropsImport(kRect, u32(chunk.size()), chunk.data(), names.c_str(), 0);
    const float camera[3] = {kSide / 2, kSide / 2, -1000.0f};
    const float target[3] = {kSide / 2 + 300.0f, kSide / 2, 0.0f};
    Array<HandleRecord*> list(4096);
    u32 key = 0;
    // Until the models exist and the lists have grown.
    for (int i = 0; i < 3; ++i) {
        PropsUpdate(props, camera, target, 12288.0f);
        list.Clear();
        PropsDraw(props, 0, 0.016f, key++, &list, nullptr);
    }
    const u64 before = BenchAllocations();
    for (auto _ : state) {
        PropsUpdate(props, camera, target, 12288.0f);
        list.Clear();
        PropsDraw(props, 0, 0.016f, key++, &list, nullptr);
        benchmark::DoNotOptimize(list.Data());
    }
    state.counters["visible"] = double(props->main.Count());
    state.counters["allocations"] = double(BenchAllocations() - before);
    PropsDestroy(props);
}
BENCHMARK(BM_PropsFrame)->Unit(benchmark::kMicrosecond);

// Placements as the bloat hands them to the builder: 48 bytes each with no points.
struct BuildInput {
    std::u16string names = Names(300);
    MapTestChunk bytes;
    u32 count = Scaled(30000);

    BuildInput() {
        g_outline.clear();
        for (u32 k = 0; k < 100; ++k) {
            const float a = float(k) * 0.0628f;
            const u32 flags = k == 99 ? 2 : 0;
            g_outline.push_back(PropsOutlineEntry(k < 50 ? 0 : 1, flags, 0, 0,
                                                  200.0f * std::cos(a) + float(k % 3), 200.0f * std::sin(a)));
        }
        g_bounds = {PropsBoundEntry(0, 250.0f)};
        MapTestWriter w;
        for (const auto& p : Grid(count, 300)) PropsTestPlacementBytes(w, p);
        bytes = w.b;
    }
};

void BM_PropsBuildCollision(benchmark::State& state) {
    QuietScope quiet;
    BuildInput in;
    Array<PathSegment> segments(65536);
    Array<u16> planes(65536);
    Array<float> pairs(1024);
    for (auto _ : state) {
        segments.Clear();
        planes.Clear();
        pairs.Clear();
        MapTestChunk bytes = in.bytes;
        benchmark::DoNotOptimize(PropsBuildCollision(in.count, u32(bytes.size()), bytes.data(),
                                                     in.names.c_str(), nullptr, &segments, &planes, &pairs));
    }
    state.counters["segments"] = double(segments.Count());
}
BENCHMARK(BM_PropsBuildCollision)->Unit(benchmark::kMillisecond);

// The floor: copying what the build produces.
void BM_PropsBuildCollisionCopyFloor(benchmark::State& state) {
    QuietScope quiet;
    BuildInput in;
    Array<PathSegment> segments(65536);
    Array<u16> planes(65536);
    Array<float> pairs(1024);
    MapTestChunk bytes = in.bytes;
    PropsBuildCollision(in.count, u32(bytes.size()), bytes.data(), in.names.c_str(), nullptr, &segments,
                        &planes, &pairs);
    Array<PathSegment> segmentsCopy(65536);
    Array<u16> planesCopy(65536);
    for (auto _ : state) {
        segmentsCopy.Clear();
        planesCopy.Clear();
        MapTestChunk copy = in.bytes;
        segmentsCopy.Append(segments.Data(), segments.Count());
        planesCopy.Append(planes.Data(), planes.Count());
        benchmark::DoNotOptimize(copy.data());
        benchmark::DoNotOptimize(segmentsCopy.Data());
    }
}
BENCHMARK(BM_PropsBuildCollisionCopyFloor)->Unit(benchmark::kMillisecond);

struct ImportInput {
    std::u16string names = Names(300);
    MapTestChunk chunk;
    ImportInput() {
        PropsTestClientSpec spec{.placements = Grid(Smoke() ? 6553 : 65535, 300)};
        for (u32 i = 0; i < spec.placements.size(); i += 16) spec.ids.push_back({i, i});
        chunk = PropsTestClient(spec);
    }
};

void BM_PropsImport(benchmark::State& state) {
    QuietScope quiet;
    ImportInput in;
    for (auto _ : state) {
        Props* props = PropsImport(kRect, u32(in.chunk.size()), in.chunk.data(), in.names.c_str(), 0);
        benchmark::DoNotOptimize(props);
        PropsDestroy(props);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(in.chunk.size()));
}
BENCHMARK(BM_PropsImport)->Unit(benchmark::kMillisecond);

void BM_PropsImportMemcpyFloor(benchmark::State& state) {
    ImportInput in;
    std::vector<u8> copy(in.chunk.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), in.chunk.data(), in.chunk.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(in.chunk.size()));
}
BENCHMARK(BM_PropsImportMemcpyFloor)->Unit(benchmark::kMillisecond);

}  // namespace
