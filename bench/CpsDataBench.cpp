// The composite data file: parsing 30,000 records against copying the same bytes, and lookups
// that allocate nothing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/AgentView/CpsTex.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "bench/BenchAllocCount.h"

namespace {

std::vector<u8> File() {
    CpsDataWriter w(3);
    for (u32 r = 0; r < 3; ++r)
        for (u32 p = 0; p < 11; ++p)
            for (u32 l = 0; l < 20; ++l) w.List(r, p, l, {u16(1 + l), u16(2 + l), u16(3 + p)});
    for (u32 i = 1; i < 30000; ++i)
        w.Record(i % 20, i % 11, {{1, 1000 + i}, {2, 2000 + i}, {3, 3000 + i}, {6, 4000 + i}, {7, 5000 + i}});
    return w.Bytes();
}

const std::vector<u8>& Bytes() {
    static const std::vector<u8> bytes = File();
    return bytes;
}

void BM_CpsParse(benchmark::State& state) {
    const std::vector<u8>& bytes = Bytes();
    for (auto _ : state) benchmark::DoNotOptimize(CompositeDataParse(bytes.data(), u32(bytes.size())));
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
    CompositeDataClear();
}
BENCHMARK(BM_CpsParse);

// What parsing is held against: copying the file's bytes once.
void BM_CpsCopyBytes(benchmark::State& state) {
    const std::vector<u8>& bytes = Bytes();
    std::vector<u8> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}
BENCHMARK(BM_CpsCopyBytes);

void BM_CpsLookups(benchmark::State& state) {
    const std::vector<u8>& bytes = Bytes();
    CompositeDataParse(bytes.data(), u32(bytes.size()));
    const u64 before = BenchAllocations();
    u32 i = 0;
    for (auto _ : state) {
        u32 count = 0;
        benchmark::DoNotOptimize(CompositeDataGetList(i % 20, i % 4, i % 11, &count));
        benchmark::DoNotOptimize(CompositeDataGetRecord(1 + i % 29999));
        benchmark::DoNotOptimize(CompositeDataMatches(1 + i % 29999, i % 11, i % 20));
        ++i;
    }
    if (BenchAllocations() != before) state.SkipWithError("a lookup allocated");
    CompositeDataClear();
}
BENCHMARK(BM_CpsLookups);

// A hit of the texture cache: the key's lookup, the archive asked whether the file is there, and a
// new handle for the caller.
void BM_CpsTextureCacheHit(benchmark::State& state) {
    HandleClose(CompositeTextureGet(1000, CPS_TEX_LOW, nullptr));  // the miss that fills the entry
    for (auto _ : state) HandleClose(CompositeTextureGet(1000, CPS_TEX_LOW, nullptr));
    if (CompositeTextureCacheCount() != 1) state.SkipWithError("the hit was not one");
    CompositeTextureCacheClear();
}
BENCHMARK(BM_CpsTextureCacheHit);

// What a hit is held against: the standard map's lookup alone.
void BM_CpsStdMapHit(benchmark::State& state) {
    std::unordered_map<u32, void*> map;
    for (u32 i = 0; i < 64; ++i) map[i * 977u | 0x80000000u] = &map;
    for (auto _ : state) benchmark::DoNotOptimize(map.find(1000u * 977u | 0x80000000u));
}
BENCHMARK(BM_CpsStdMapHit);

}  // namespace
