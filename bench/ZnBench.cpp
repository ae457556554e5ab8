// Ground cover: the disc test of a candidate point against a 100-vertex zone through the zone's BSP,
// against the plain test of the disc against every edge, on the same random discs (the answers are
// checked equal before timing). QZ_BENCH_SMOKE=1 takes a tenth of the discs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Map/tests/support/ZnTestBuild.h"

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

}  // namespace
