// Map loading and conversion walk each chunk once: loading a synthetic 50 MB client map whose rows
// only check their first word, against one memcpy of the same bytes (a few per cent more is the
// goal); converting it with copy-through rows, against two memcpy passes; and reading a
// Dependencies list of 10,000 names (well under a millisecond). QZ_BENCH_SMOKE=1 shrinks them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapPath.h"
#include "Tools/ContentKit/MapTestMap.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

u32 g_sink = 0;
u32 CheckHead(u32, const char16_t*, u32, u32, u32 size, const void* data, const char16_t*, MsProgress*, MapRecord*) {
    if (data && size >= 4) g_sink += LeRead32(data);
    return 1;
}
// Nothing was built, so there is nothing for the real clean-up to find.
void BuildsNothing(u32, MapRecord*) {}

// The real table with every component still to come reading its first word.
struct HeadTable {
    std::vector<MapComponentDesc> rows{MapComponentTable, MapComponentTable + MAP_COMPONENT_COUNT};
    HeadTable() {
        for (u32 c = 0; c < MAP_COMPONENT_COUNT; ++c)
            if (rows[c].destroy) rows[c].import = CheckHead, rows[c].destroy = BuildsNothing;
        MapSetComponentTableForTest(rows.data());
    }
    ~HeadTable() { MapSetComponentTableForTest(nullptr); }
};

// Header, Map Parameters and the remaining bytes spread over the other client components.
MapTestBytes MakeMap(u32 code, u32 totalBytes) {
    MapTestImage image = MapTestMinimal(code);
    const MapKindDesc& kind = MapKindTable[MAP_KIND_CLIENT];
    const u32 share = totalBytes / kind.count;
    for (u32 i = 0; i < kind.count; ++i) {
        const u32 c = kind.entries[i].component;
        if (c == MAP_COMPONENT_HEADER || c == MAP_COMPONENT_PARAMS || c == MAP_COMPONENT_MISSION) continue;
        image.Data(c, code, MapTestBytes(share, u8(c)));
    }
    return image.Build();
}

u32 MapBytes() {
    return Smoke() ? (1u << 20) : (50u << 20);
}

void BM_MapRecordLoad(benchmark::State& state) {
    HeadTable table;
    const MapTestBytes image = MakeMap(MAP_CODE_BLOATED, MapBytes());
    for (auto _ : state) {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        MapRecord* record =
            MapRecordLoad(MAP_KIND_CLIENT, u"bench", 0, u32(image.size()), image.data(), &progress);
        if (!record) state.SkipWithError("map did not load");
        else MapRecordDestroy(record);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(image.size()));
}
BENCHMARK(BM_MapRecordLoad)->Unit(benchmark::kMillisecond);

void BM_MemcpyOnce(benchmark::State& state) {
    const MapTestBytes image = MakeMap(MAP_CODE_BLOATED, MapBytes());
    std::vector<u8> copy(image.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), image.data(), image.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(image.size()));
}
BENCHMARK(BM_MemcpyOnce)->Unit(benchmark::kMillisecond);

// The real table with every conversion copying its chunk through: the synthetic chunks are filler.
struct CopyTable {
    std::vector<MapComponentDesc> rows{MapComponentTable, MapComponentTable + MAP_COMPONENT_COUNT};
    CopyTable() {
        for (MapComponentDesc& row : rows) row.bloat = nullptr;
        MapSetComponentTableForTest(rows.data());
    }
    ~CopyTable() { MapSetComponentTableForTest(nullptr); }
};

void BM_MapBloat(benchmark::State& state) {
    CopyTable table;
    const MapTestBytes image = MakeMap(MAP_CODE_STRIPPED, MapBytes());
    for (auto _ : state) {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        Array<u8> out;
        if (!MapBloat(u"bench", u32(image.size()), image.data(), MAP_KIND_CLIENT, MAP_CODE_BLOATED, &progress, &out))
            state.SkipWithError("map did not convert");
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(image.size()));
}
BENCHMARK(BM_MapBloat)->Unit(benchmark::kMillisecond);

void BM_MemcpyTwice(benchmark::State& state) {
    const MapTestBytes image = MakeMap(MAP_CODE_STRIPPED, MapBytes());
    for (auto _ : state) {
        std::vector<u8> a(image.size()), b(image.size());
        std::memcpy(a.data(), image.data(), image.size());
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(image.size()));
}
BENCHMARK(BM_MemcpyTwice)->Unit(benchmark::kMillisecond);

void BM_MapPathRead(benchmark::State& state) {
    std::vector<std::u16string> names;
    const u32 count = Smoke() ? 100 : 10000;
    for (u32 i = 0; i < count; ++i) names.push_back(u"Models\\Props\\prop" + std::u16string(1, char16_t(u'a' + i % 26)) +
                                                    u".src");
    const MapTestBytes chunk = MapTestDependencies(names);
    for (auto _ : state) {
        Array<char16_t> out(4096);
        if (!MapPathRead(u32(chunk.size()), chunk.data(), &out)) state.SkipWithError("list refused");
        benchmark::DoNotOptimize(out.Data());
    }
    state.counters["names"] = count;
}
BENCHMARK(BM_MapPathRead)->Unit(benchmark::kMicrosecond);

}  // namespace
