// Footprint chunk lookups: the module's chunk table against std::unordered_map on the same keys,
// 256 chunks and a mix of present and missing keys (QZ_BENCH_SMOKE=1 uses 16 chunks); and one
// footprint cut across about eight terrain cells on a sloped ground.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvLater.h"

namespace {

// Times footprint chunk lookups in the module's table and in a hash map, then the building of one
// footprint's geometry. Keys returns twice COUNT keys and both lookup benchmarks insert the first
// half, so about half of the lookups miss. The last benchmark needs no chunk table: it passes its
// input and a height function straight to the builder.
const u32 COUNT = std::getenv("QZ_BENCH_SMOKE") ? 16 : 256;

std::vector<AvFootChunkKey> Keys() {
    RandomSeed(5, 6);
    std::vector<AvFootChunkKey> keys(COUNT * 2);
    // Coordinates run from -32 to 31, so negative chunks are covered. A key in the second half may
    // equal an inserted one and then counts as found.
    for (AvFootChunkKey& k : keys) k = {i32(RandomNext() % 64) - 32, i32(RandomNext() % 64) - 32};
    return keys;
}

// Going through u32 first stops a negative x from spreading its sign over y's half: x = -1, y = 1
// packs to 0x1FFFFFFFF.
u64 Packed(AvFootChunkKey k) {
    return u64(u32(k.x)) | u64(u32(k.y)) << 32;
}

void BM_AvFootprintChunkTable(benchmark::State& state) {
    const std::vector<AvFootChunkKey> keys = Keys();
    AvFootprintSetHeadlessForTest(true, 0);
    AvFootprintStartup();
    for (u32 i = 0; i < COUNT; ++i) AvFootprintChunkMakeForTest(keys[i]);
    u32 found = 0;
    for (auto _ : state) {
        for (const AvFootChunkKey& k : keys) found += AvFootprintChunkExists(k);
        benchmark::DoNotOptimize(found);
    }
    AvFootprintShutdown();
    AvFootprintSetHeadlessForTest(false, 0);
    state.SetItemsProcessed(i64(state.iterations()) * i64(keys.size()));
}
BENCHMARK(BM_AvFootprintChunkTable);

void BM_AvFootprintUnorderedMap(benchmark::State& state) {
    const std::vector<AvFootChunkKey> keys = Keys();
    std::unordered_map<u64, u32> table;
    for (u32 i = 0; i < COUNT; ++i) table.emplace(Packed(keys[i]), i);
    u32 found = 0;
    for (auto _ : state) {
        for (const AvFootChunkKey& k : keys) found += table.count(Packed(k)) != 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(i64(state.iterations()) * i64(keys.size()));
}
BENCHMARK(BM_AvFootprintUnorderedMap);

// A tilted plane, -242.5 at the footprint's centre (1010, 990).
float Sloped(float x, float y, void*) {
    return 0.25f * x - 0.5f * y;
}

void BM_AvFootprintCutEightCells(benchmark::State& state) {
    AvFootprintInput in{};
    in.centre[0] = 1010;
    in.centre[1] = 990;
    // 0.8 and 0.6 make a unit vector, so the direction doesn't alter the size set by scale.
    in.forward[0] = 0.8f;
    in.forward[1] = 0.6f;
    in.normal[2] = -1;
    in.scale = 14;  // 196 x 98 at an angle: about eight cells
    Array<AvFootVertex> vertices(64);
    Array<u16> indices(64);
    for (auto _ : state) {
        benchmark::DoNotOptimize(AvFootprintBuild(in, Sloped, nullptr, &vertices, &indices));
        benchmark::DoNotOptimize(indices.Data());
    }
    state.counters["vertices"] = vertices.Count();
}
BENCHMARK(BM_AvFootprintCutEightCells);

}  // namespace
