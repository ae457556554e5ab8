// Ground cover: the disc test of a candidate point against a 100-vertex zone through the zone's BSP,
// against the plain test of the disc against every edge, on the same random discs (the answers are
// checked equal before timing). QZ_BENCH_SMOKE=1 takes a tenth of the discs. Then the population
// of all five windows over a 200-zone map, a camera walk, and the export over a whole map.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Map/tests/support/ZnTestBuild.h"
#include "Engine/Map/tests/support/ZnTestWorld.h"

namespace {

u32 DiscCount() {
    return std::getenv("QZ_BENCH_SMOKE") ? 400 : 4000;
}

struct Disc {
    Vec2 p;
    float r;
};

bool PlainDisc(const std::vector<Vec2>& v, const Disc& d) {
    bool inside = false;
    const float r2 = d.r * d.r;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        if (MathDistSqPointSegment2d(d.p, v[j], v[i]) < r2) return false;
        if ((v[i].y > d.p.y) != (v[j].y > d.p.y) &&
            d.p.x < (v[j].x - v[i].x) * (d.p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
            inside = !inside;
    }
    return inside;
}

struct DiscWorld {
    std::vector<Vec2> poly = ZnTestCircle(0, 0, 2000, 100);
    std::vector<Disc> discs;
    ZnTestZones zones;
    IZones::Zone* zone;

    DiscWorld() {
        zone = zones.Zone(0, poly);
        RandomPm gen;
        RandomPmSeed(&gen, 11);
        for (u32 i = 0, n = DiscCount(); i < n; ++i)
            discs.push_back({{RandomPmFloat(&gen) * 4400 - 2200, RandomPmFloat(&gen) * 4400 - 2200},
                             RandomPmFloat(&gen) * 60});
    }
};

DiscWorld& World() {
    static DiscWorld* world = new DiscWorld();
    return *world;
}

void BM_ZnZoneContainsDisc(benchmark::State& state) {
    DiscWorld& w = World();
    for (const Disc& d : w.discs) {
        if (ZnZoneContainsDisc(&w.zones.set, w.zone, d.p, d.r) != PlainDisc(w.poly, d)) {
            state.SkipWithError("the tree and the plain test disagree");
            return;
        }
    }
    for (auto _ : state) {
        u32 inside = 0;
        for (const Disc& d : w.discs) inside += ZnZoneContainsDisc(&w.zones.set, w.zone, d.p, d.r);
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * i64(w.discs.size()));
}
BENCHMARK(BM_ZnZoneContainsDisc);

void BM_ZnPlainDiscAgainstEveryEdge(benchmark::State& state) {
    DiscWorld& w = World();
    for (auto _ : state) {
        u32 inside = 0;
        for (const Disc& d : w.discs) inside += PlainDisc(w.poly, d);
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * i64(w.discs.size()));
}
BENCHMARK(BM_ZnPlainDiscAgainstEveryEdge);

// ---- Population and streaming --------------------------------------------------------------------------
// A map of the given half size with 200 zones (random quadrilaterals, all five levels of layers)
// over flat terrain.
struct ZnBenchWorld : ZnTestWorld {
    explicit ZnBenchWorld(float half) : ZnTestWorld(half) {
        fake.record = false;
        fake.height = [](u32, u32) { return -100.0f; };
        std::vector<ZnTestLayer> layers;
        const float radii[5] = {5, 12, 30, 60, 120};
        for (u32 i = 0; i < 5; ++i) {
            layers.push_back(ZnLayer(radii[i]));
            layers[i].radiusLower = radii[i];
            layers[i].density = 0.6f;
            layers[i].scale = 0.3f;
        }
        const u32 def = AddDef(layers);
        RandomPm random;
        RandomPmSeed(&random, 99);
        for (u32 z = 0; z < 200; ++z) {
            const float cx = (RandomPmFloat(&random) * 2 - 1) * half * 0.9f;
            const float cy = (RandomPmFloat(&random) * 2 - 1) * half * 0.9f;
            const float r = 500 + RandomPmFloat(&random) * 3000;
            AddZone(def, {{cx - r, cy}, {cx, cy + r}, {cx + r, cy}, {cx, cy - r}}, z & 0xFF);
        }
    }
};

void BM_ZnPopulateFiveWindows(benchmark::State& state) {
    ZnBenchWorld world(24576.0f);
    const float eye[3] = {100, 100, -500}, target[3] = {0, 0, 0};
    ZnMapUpdate(&world.map, eye, target);
    for (auto _ : state) {
        ZnMapReset(&world.map);
        benchmark::DoNotOptimize(world.map.pools[0].Count());
    }
    u32 records = 0;
    for (const Array<IZones::Instance>& pool : world.map.pools) records += pool.Count();
    state.counters["instances"] = static_cast<double>(records);
}
BENCHMARK(BM_ZnPopulateFiveWindows)->Unit(benchmark::kMillisecond);

// 600 units a second at 60 frames a second, 1,000 frames a run.
void BM_ZnCameraWalk(benchmark::State& state) {
    ZnBenchWorld world(24576.0f);
    float eye[3] = {-5000, -3000, -500};
    ZnMapUpdate(&world.map, eye, eye);
    for (auto _ : state) {
        for (u32 frame = 0; frame < 1000; ++frame) {
            eye[0] += 10.0f * ((frame / 250) % 2 ? -1.0f : 1.0f);
            eye[1] += 10.0f;
            const float target[3] = {eye[0] + 300, eye[1] + 300, 0};
            ZnMapUpdate(&world.map, eye, target);
        }
        eye[1] -= 10000.0f;
        state.PauseTiming();
        ZnMapUpdate(&world.map, eye, eye);
        state.ResumeTiming();
    }
    state.counters["frame_us"] =
        benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ZnCameraWalk)->Unit(benchmark::kMillisecond);

// Level 1 over a map of 20 x 20 terrain chunks.
void BM_ZnExportAll(benchmark::State& state) {
    ZnBenchWorld world(10.0f * 3072.0f);
    const float eye[3] = {0, 0, -500};
    ZnMapUpdate(&world.map, eye, eye);
    Array<ZnExportRecord> out{16384};
    for (auto _ : state) {
        out.Clear();
        ZnExportAll(&world.map, 1, 0, &out);
    }
    state.counters["records"] = static_cast<double>(out.Count());
}
BENCHMARK(BM_ZnExportAll)->Unit(benchmark::kMillisecond);

}  // namespace
