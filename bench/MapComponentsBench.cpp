// The small map components' per-frame and per-load work. MapSoundUpdate over 5,000 sources with eight
// voices playing runs every frame (well under 100 microseconds is the goal). OccludersCollectNear
// runs twice a frame: 20,000 quads over a large map through the ball tree, against a scan of every
// centre (the tree wins by far when few are near). Location conversion and import walk the bytes
// once: both against one memcpy of the converted chunk. QZ_BENCH_SMOKE=1 shrinks them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Map/LocApi.h"
#include "Engine/Map/OccludersApi.h"
#include "Engine/Map/SoundApi.h"
#include "Tools/ContentKit/MapTestChunks.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

// A reproducible spread of coordinates.
struct Lcg {
    u32 state = 12345;
    float Next(float range) {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) * range;
    }
};

// Large enough that a query point has a handful of quads within range.
constexpr float MAP_SIDE = 2000000.0f;

void BM_MapSoundUpdate(benchmark::State& state) {
    const u32 count = Smoke() ? 50 : 5000;
    Lcg lcg;
    std::vector<MapTestSoundSource> sources;
    // Four sources around the listener for the blend and the choice layer, the rest far away.
    for (i32 i = 0; i < 4; ++i) sources.push_back({0, 1, i * 10, 0, 100, 400, 200});
    while (sources.size() < count)
        sources.push_back({2, 3, i32(lcg.Next(MAP_SIDE)) + 10000, i32(lcg.Next(MAP_SIDE)) + 10000, 100, 1000, 500});
    const MapTestChunk chunk = MapTestSound(0, 1, sources);
    const std::u16string names = MapTestNames({u"a.wav", u"b.wav", u"c.wav", u"d.wav"});
    MapSoundData* data = MapSoundImport(chunk.data(), u32(chunk.size()), names.c_str());
    float at[3] = {5, 5, 0};
    for (auto _ : state) {
        at[0] = at[0] == 5.0f ? 6.0f : 5.0f;
        MapSoundUpdate(data, at);
    }
    state.counters["voices"] = float(data->blend.voices.Count() + data->choice.voices.Count());
    MapSoundDestroy(data);
}
BENCHMARK(BM_MapSoundUpdate)->Unit(benchmark::kMicrosecond);

struct OccluderField {
    Occluders* occ = nullptr;
    std::vector<float> points;  // query points, x y z
    OccluderField() {
        const u32 count = Smoke() ? 200 : 20000;
        Lcg lcg;
        std::vector<MapTestQuad> quads;
        for (u32 i = 0; i < count; ++i) quads.push_back(MapTestSquare(lcg.Next(MAP_SIDE), lcg.Next(MAP_SIDE), 0, 50, i));
        const MapTestChunk chunk = MapTestOccluders(quads);
        occ = OccludersImport(u32(chunk.size()), chunk.data());
        for (u32 i = 0; i < 64; ++i) {
            points.push_back(lcg.Next(MAP_SIDE));
            points.push_back(lcg.Next(MAP_SIDE));
            points.push_back(0);
        }
    }
    ~OccluderField() { OccludersDestroy(occ); }
};

void BM_OccludersCollectNearTree(benchmark::State& state) {
    OccluderField field;
    Array<Vec3> corners;
    u32 i = 0, count = 0, found = 0;
    for (auto _ : state) {
        corners.Clear();
        OccludersCollectNear(field.occ, &field.points[(i++ % 64) * 3], &corners, &count);
        found += count;
    }
    state.counters["near"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OccludersCollectNearTree)->Unit(benchmark::kMicrosecond);

void BM_OccludersCollectNearScan(benchmark::State& state) {
    OccluderField field;
    Array<Vec3> corners;
    u32 i = 0, found = 0;
    const float r2 = OCCLUDERS_NEAR_RANGE * OCCLUDERS_NEAR_RANGE;
    for (auto _ : state) {
        corners.Clear();
        const float* p = &field.points[(i++ % 64) * 3];
        for (const Occluder* o : field.occ->items) {
            const float dx = o->centre.x - p[0], dy = o->centre.y - p[1], dz = o->centre.z - p[2];
            if (dx * dx + dy * dy + dz * dz <= r2) {
                corners.Append(o->corners.Data(), o->corners.Count());
                ++found;
            }
        }
    }
    state.counters["near"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OccludersCollectNearScan)->Unit(benchmark::kMicrosecond);

MapTestChunk StoredLocations() {
    std::vector<MapTestLocStored> points(Smoke() ? 100 : 65535);
    for (u32 i = 0; i < points.size(); ++i) points[i] = {float(i), -float(i), u8(i), u16(i)};
    return MapTestLocationsStored({{0, points}, {1, points}});
}

void BM_LocBloat(benchmark::State& state) {
    const MapTestChunk stored = StoredLocations();
    Array<u8> out;
    for (auto _ : state) {
        out.Clear();
        benchmark::DoNotOptimize(LocBloat(u32(stored.size()), stored.data(), &out));
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(out.Count()));
}
BENCHMARK(BM_LocBloat)->Unit(benchmark::kMicrosecond);

void BM_LocImport(benchmark::State& state) {
    const MapTestChunk stored = StoredLocations();
    Array<u8> out;
    LocBloat(u32(stored.size()), stored.data(), &out);
    for (auto _ : state) {
        Locations* loc = LocImport(out.Count(), out.Data());
        benchmark::DoNotOptimize(loc);
        LocDestroy(loc);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(out.Count()));
}
BENCHMARK(BM_LocImport)->Unit(benchmark::kMicrosecond);

void BM_LocMemcpy(benchmark::State& state) {
    const MapTestChunk stored = StoredLocations();
    Array<u8> out;
    LocBloat(u32(stored.size()), stored.data(), &out);
    std::vector<u8> copy(out.Count());
    for (auto _ : state) {
        std::memcpy(copy.data(), out.Data(), out.Count());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(out.Count()));
}
BENCHMARK(BM_LocMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
