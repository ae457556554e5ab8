// The world map's tag work on world 0 (362 maps): the layer lists of every map, and the tags' refresh
// plus placement that every viewport change runs while dragging (culled at one world-map unit per
// pixel) and while the whole world shows (every tag), against a plain loop over the same list that
// computes each map's position and the culling test (the refresh's own per-map work). The target is
// under 0.5 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Map/GmMapCtlLocationTag.h"
#include "Game/Map/GmMapGeometry.h"
#include "Game/Map/GmMapWorld.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "bench/FrameBenchScope.h"

namespace {

// The constant table alone: an outpost, no quest, every map unlocked.
GmMapHost TableHost() {
    GmMapHost h{};
    h.instanceType = [] { return 0u; };
    h.observing = [] { return false; };
    h.mapId = [] { return 0u; };
    h.mapRegion = [] { return 0u; };
    h.questMap = [] { return GM_MAP_NONE; };
    h.pvpCharacter = [] { return false; };
    h.mapUnlocked = [](u32) { return true; };
    h.factionValue = [] { return 0u; };
    h.mission = ConstMissionGet;
    return h;
}

std::vector<u32> World0() {
    u32 count = 0;
    const u32* ids = ConstMissionGetWorldMaps(0, &count);
    return std::vector<u32>(ids, ids + count);
}

void BM_TagLayerLists(benchmark::State& state) {
    const std::vector<u32> maps = World0();
    std::vector<GmMapLayerInput> inputs;
    for (u32 m : maps) {
        const ConstMission* r = ConstMissionGet(m);
        GmMapLayerInput in{};
        in.map = m, in.world = r->worldId, in.flags = r->flags, in.displayType = r->mapType;
        in.d = m % 4, in.party = (m & 8) != 0, in.mode = m % 2, in.side = GM_MAP_SIDE_NONE;
        inputs.push_back(in);
    }
    for (auto _ : state)
        for (const GmMapLayerInput& in : inputs) benchmark::DoNotOptimize(GmMapTagBuildLayers(in));
    state.SetItemsProcessed(state.iterations() * i64(inputs.size()));
}
BENCHMARK(BM_TagLayerLists)->Unit(benchmark::kMicrosecond);

void BM_PlainPositionAndCulling(benchmark::State& state) {
    const GmMapHost host = TableHost();
    GmMapSetHostForTest(&host);
    const std::vector<u32> maps = World0();
    const float box[4] = {1000, 1000, 5000, 5000};
    for (auto _ : state) {
        u32 inside = 0;
        for (u32 m : maps) {
            float p[2];
            GmMapGetMapPosition(m, p);
            inside += p[0] >= box[0] && p[0] < box[2] && p[1] >= box[1] && p[1] < box[3];
        }
        benchmark::DoNotOptimize(inside);
    }
    GmMapSetHostForTest(nullptr);
    state.SetItemsProcessed(state.iterations() * i64(maps.size()));
}
BENCHMARK(BM_PlainPositionAndCulling)->Unit(benchmark::kMicrosecond);

// World 0's map frame, 1024 x 768, on the recording device; the tags' names never decode (no string
// file). It opens one-to-one on the world's centre: there is no player.
struct WorldScene {
    static constexpr float kSize[2] = {1024, 768};
    FrameBenchScope scope;
    PropSet* set = PropSetCreate(0);
    GmMapHost map = GmMapQuietHost();
    GmMapWorldHost world = GmMapWorldQuietHost();
    u32 frame = 0;

    WorldScene() {
        set->notInteractive = 0;  // the frames touch the device with this set current
        PropSetCurrent(set);
        TextSetFileSource([](u32) {}, 1024);
        map.observing = [] { return false; };
        map.mapUnlocked = [](u32) { return true; };
        GmMapSetHostForTest(&map);
        GmMapWorldSetHostForTest(&world);
        frame = FrameCreate(0, 0, 132, GmMapWorldProc, 0, nullptr);
        const float pos[2] = {0, 0};
        FrameSetRect(frame, pos, kSize);
        FrameLayoutPass();
        Step();
    }
    ~WorldScene() {
        if (frame) FrameDestroy(frame);
        Step();
        GmMapWorldSetHostForTest(nullptr);
        GmMapSetHostForTest(nullptr);
        PropSetCurrent(set);
        FrameSystemShutdown();
        PropSetDestroy(set);
        PropSetCurrent(nullptr);
    }
    // A frame step; the scene's property set comes back after it.
    void Step() {
        FrameBenchScope::Run(1);
        PropSetCurrent(set);
    }
    u32 Tags() const {
        u32 n = 0;
        for (u32 m : World0())
            if (FrameGetChild(frame, m + GM_MAP_WORLD_CHILD_TAG_BASE)) ++n;
        return n;
    }
};

// A drag across the world: each change moves the view 1 degree along a circle of 2000 units around
// the world's centre (35 units, a fast mouse move), so tags come and go at the edges as they do.
void DragCentre(u32 step, float out[2]) {
    const float a = float(step % 360) * 3.14159265f / 180;
    out[0] = 4096 + 2000 * std::cos(a), out[1] = 4608 + 2000 * std::sin(a);
}

void BM_TagRefreshAndPlacementDragging(benchmark::State& state) {
    WorldScene scene;
    float c[2];
    DragCentre(0, c);
    if (!GmMapWorldMoveTagsForTest(scene.frame, c, true)) {
        state.SkipWithError("no world map");
        return;
    }
    u32 step = 0, tags = 0;
    for (auto _ : state) {
        DragCentre(++step, c);
        GmMapWorldMoveTagsForTest(scene.frame, c, true);
        state.PauseTiming();
        tags += scene.Tags();
        state.ResumeTiming();
    }
    state.counters["tags_kept"] = step ? double(tags) / double(step) : 0.0;
    state.counters["budget_us"] = 500;
    state.SetItemsProcessed(state.iterations() * i64(World0().size()));
}
BENCHMARK(BM_TagRefreshAndPlacementDragging)->Unit(benchmark::kMicrosecond);

// The same loop over a moving culling box, the plain alternative to the dragging case.
void BM_PlainPositionAndCullingDragging(benchmark::State& state) {
    WorldScene scene;
    const std::vector<u32> maps = World0();
    u32 step = 0;
    for (auto _ : state) {
        float c[2];
        DragCentre(++step, c);
        // The visible 1024 x 768 grown by 200 and 100 pixels, at one unit per pixel.
        const float box[4] = {c[0] - 712, c[1] - 484, c[0] + 712, c[1] + 484};
        u32 inside = 0;
        for (u32 m : maps) {
            float p[2];
            GmMapGetMapPosition(m, p);
            inside += p[0] >= box[0] && p[0] < box[2] && p[1] >= box[1] && p[1] < box[3];
        }
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * i64(maps.size()));
}
BENCHMARK(BM_PlainPositionAndCullingDragging)->Unit(benchmark::kMicrosecond);

// Unculled: every tag of the world exists and is placed, as in the overview and the zoom animations.
void BM_TagRefreshAndPlacementEveryTag(benchmark::State& state) {
    WorldScene scene;
    const float c[2] = {4096, 4608};
    if (!GmMapWorldMoveTagsForTest(scene.frame, c, false)) {
        state.SkipWithError("no world map");
        return;
    }
    for (auto _ : state) GmMapWorldMoveTagsForTest(scene.frame, c, false);
    state.counters["tags"] = double(scene.Tags());
    state.counters["budget_us"] = 500;
    state.SetItemsProcessed(state.iterations() * i64(World0().size()));
}
BENCHMARK(BM_TagRefreshAndPlacementEveryTag)->Unit(benchmark::kMicrosecond);

}  // namespace
