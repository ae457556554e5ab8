// Ground overlays per frame on the recording renderer over a flat 4 x 4-chunk terrain: 200 discs of
// radius 300 rebuilt every frame (a moving camera marks them all), beside the terrain's disc queries
// alone for the same discs; and 1,000 overlays of three animated layers drawn without rebuilding
// (target well under 1 ms a frame).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"
#include "Tools/ContentKit/MapTestMap.h"

namespace {

constexpr float SIDE = 4 * TRN_CHUNK_SIZE;

struct OverlayWorld {
    trntest::UpdateWorld w;
    MapRecord* record = nullptr;
    HandleRecord* texture = nullptr;
    std::vector<HMapOverlay> overlays;
    Array<HandleRecord*> list{2048};

    OverlayWorld() {
        w.Create(4, 4, [](u32, u32) { return 0.0f; });
        w.RunUntilIdle(w.CentreOf(2.0f, 2.0f), 400);
        const float rect[4] = {0, 0, SIDE, SIDE};
        record = MapTestInstallBare(rect);
        record->terrain = &w.terrain;
        texture = GrBuildColorTextureDefault(0xFF808080);
    }
    ~OverlayWorld() {
        for (HMapOverlay o : overlays) HandleClose(o);
        HandleClose(texture);
        record->terrain = nullptr;
        MapTestRemoveBare();
    }
    void Add(u32 count, float radius, u32 layers, const u32* flags) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(radius + 100, SIDE - radius - 100);
        const std::vector<HandleRecord*> textures(layers, texture);
        const float d[2] = {0.6f, 0.8f};
        for (u32 i = 0; i < count; ++i) {
            HMapOverlay o = MapOverlayCreateCircle(radius, layers, textures.data(), flags);
            MapOverlaySetPosition(o, {u(rng), u(rng), 0, 0}, d);
            overlays.push_back(o);
        }
    }
    void Draw(float dt) {
        list.SetCount(0);
        MapOverlaysDraw(record, &list, dt);
    }
};

void BM_OverlaysRebuiltEveryFrame(benchmark::State& state) {
    OverlayWorld world;
    world.Add(200, 300, 1, nullptr);
    for (auto _ : state) {
        MapOverlaysMarkReproject(world.record);
        world.Draw(0.016f);
        benchmark::DoNotOptimize(world.list.Count());
    }
}
BENCHMARK(BM_OverlaysRebuiltEveryFrame)->Unit(benchmark::kMillisecond);

// The terrain's part of the same frame: each disc's geometry over unchanged ground.
void BM_DiscQueriesAlone(benchmark::State& state) {
    trntest::UpdateWorld w;
    w.Create(4, 4, [](u32, u32) { return 0.0f; });
    w.RunUntilIdle(w.CentreOf(2.0f, 2.0f), 400);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(400, SIDE - 400);
    struct Slot {
        TrnDisc disc;
        HandleRecord* geoset = nullptr;
        u32 key = 0, changed = 0;
    };
    std::vector<Slot> slots(200);
    for (Slot& s : slots) s.disc = {u(rng), u(rng), 300};
    for (auto _ : state)
        for (Slot& s : slots) TrnQueryDiscGeometry(&w.terrain, s.disc, &s.geoset, &s.key, &s.changed);
    for (Slot& s : slots)
        if (s.geoset) HandleClose(s.geoset);
}
BENCHMARK(BM_DiscQueriesAlone)->Unit(benchmark::kMillisecond);

void BM_AnimateThreeLayers(benchmark::State& state) {
    OverlayWorld world;
    const u32 flags[3] = {MAP_OVERLAY_PULSE_ALPHA, MAP_OVERLAY_PULSE_SIZE, MAP_OVERLAY_SPIN};
    world.Add(1000, 40, 3, flags);
    world.Draw(0.016f);  // built once
    for (auto _ : state) {
        world.Draw(0.016f);
        benchmark::DoNotOptimize(world.list.Count());
    }
}
BENCHMARK(BM_AnimateThreeLayers)->Unit(benchmark::kMicrosecond);

}  // namespace
