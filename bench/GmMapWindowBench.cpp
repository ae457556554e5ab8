// The map window's heavy paths against plain loops doing the same writes: a zoom change with 200
// visible markers (13 pages rebuilt, 800 vertices; within 3x, and no allocation after the first
// change), the agents layer with 500 agents, and cutting a 2,048 x 2,048 DXT1 image into 64
// textures against memcpy of its 2 MiB. QZ_BENCH_SMOKE=1 takes small inputs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/BenchAllocCount.h"
#include "bench/BenchSmoke.h"
#include "Game/Compass/CompassMarker.h"
#include "Game/Map/GmMapGeometry.h"
#include "Game/Map/GmMapWindow.h"
#include "Game/Map/GmMapWindowLayer.h"
#include "Game/Map/GmMapWindowView.h"

namespace {

u32 MarkerCount() { return bench::SmokeOr(20u, 200u); }
u32 AgentCount() { return bench::SmokeOr(50u, 500u); }
u32 ImageSide() { return bench::SmokeOr(512u, 2048u); }

// Lays the markers on a grid 40 wide at 200 game units: id 1 lands at (-3800, -4000), id 200 at
// (-4000, -3000). Every id up to 200 stays inside the scene's map rectangle of -4800 to 4800.
CompassMarkerRecord MarkerOf(u32 id) {
    return {id, float(id % 40) * 200 - 4000, float(id / 40) * 200 - 4000, 0, 1, 0, nullptr};
}

const CompassMarkerSource kMarkers = {
    [](u32 id, CompassMarkerRecord* out) {
        // Ids run from 1 to MarkerCount(), so 0 finds no marker.
        if (id == 0 || id > MarkerCount()) return false;
        *out = MarkerOf(id);
        return true;
    },
    [](u32* cursor, CompassMarkerRecord* out) {
        // The cursor holds the last id handed out. Started at 0 it yields id 1 first, and with 200
        // markers it stops once it reaches 200.
        if (*cursor >= MarkerCount()) return false;
        *out = MarkerOf(++*cursor);
        return true;
    },
    [](u32* w, u32* h, const u32** words, u32* n) { *w = *h = *n = 0, *words = nullptr; },
    [] { return false; },
    [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
    [](float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; },
    [](u32, u32, u32) { return true; },
};

// One map of 9600 x 9600 game units at world-map (0, 0)-(100, 100), no device, no frame.
struct Scene {
    // Both hosts are members handed over by address, so they are filled in before they are
    // installed, and the destructor takes them out again before they die.
    Scene() {
        map = GmMapDefaultHost();
        // 9600 game units over the view's 100 world-map units make 96 game units per unit, the
        // divisor in the plain loops below.
        map.mapRect = [](float out[4]) { out[0] = out[1] = -4800, out[2] = out[3] = 4800; };
        map.observing = [] { return true; };
        map.controlledAgent = [] { return 1u; };
        map.agentHasView = [](u32) { return true; };
        GmMapSetHostForTest(&map);
        window = GmMapWindowDefaultHost();
        window.markers = &kMarkers;
        window.focusMarker = [] { return 0u; };
        window.queryAgents = [](u32 mask, std::vector<u32>* ids) {
            ids->clear();
            // Only one dot group's mask gets agents; the others get an emptied list, so the agents
            // are not repeated for each group.
            if (mask != COMPASS_DOT_GROUPS[4].mask) return;
            for (u32 i = 1; i <= AgentCount(); ++i) ids->push_back(i);
        };
        window.agentPoint = [](u32 a, float out[2]) {
            // Agents stand 25 to a row at 300 game units: agent 1 at (-3700, -4000), agent 500 at
            // (-4000, 2000).
            out[0] = float(a % 25) * 300 - 4000, out[1] = float(a / 25) * 300 - 4000;
            return true;
        };
        window.agentColor = [](u32) { return 0xFF00FF00u; };
        GmMapWindowSetHostForTest(&window);
        view = GmMapWindowViewCreate(0, false);
        view->size[0] = 512, view->size[1] = 512;
        view->mapRect[2] = view->mapRect[3] = 100;
    }
    ~Scene() {
        delete view;
        GmMapWindowSetHostForTest(nullptr);
        GmMapSetHostForTest(nullptr);
    }
    GmMapHost map{};
    GmMapWindowHost window{};
    GmMapWindowView* view = nullptr;
};

void BM_MarkerZoomChange(benchmark::State& state) {
    Scene scene;
    GmMapWindowLayer* layer = GmMapLayerMarkersCreate(scene.view);
    layer->Update(0);
    layer->ZoomChanged();
    layer->Update(0);  // the first change grows every page's arrays
    // Counting starts after the warm-up, and the counter is a total over the whole run: one
    // allocation per zoom change would show as the number of iterations.
    const u64 before = BenchAllocations();
    for (auto _ : state) {
        layer->ZoomChanged();
        layer->Update(0);
    }
    state.counters["allocations"] = double(BenchAllocations() - before);
    // The layer was created on the scene's view, so it goes before the scene's destructor deletes
    // that view.
    delete layer;
}
BENCHMARK(BM_MarkerZoomChange);

// The same 800 vertices written by a plain loop.
void BM_MarkerPlainLoop(benchmark::State& state) {
    // Sized once outside the timed loop, so that only the writes are measured.
    std::vector<CompassDotVertex> vs(4 * MarkerCount());
    for (auto _ : state) {
        for (u32 i = 0; i < MarkerCount(); ++i) {
            const CompassMarkerRecord r = MarkerOf(i + 1);
            // Marker 1 at (-3800, -4000) gives x = 1000 / 96 = 10.4 and y = 8800 / 96 = 91.7; y
            // counts down from the map's top edge and is negated in the vertices.
            const float x = (r.x + 4800) / 96, y = (4800 - r.y) / 96, h = 16;
            vs[4 * i] = {x - h, -y + h, 0, 0xFFFFFFFFu, 0, 0};
            vs[4 * i + 1] = {x + h, -y + h, 0, 0xFFFFFFFFu, 0.25f, 0};
            vs[4 * i + 2] = {x - h, -y - h, 0, 0xFFFFFFFFu, 0, 0.25f};
            vs[4 * i + 3] = {x + h, -y - h, 0, 0xFFFFFFFFu, 0.25f, 0.25f};
        }
        benchmark::DoNotOptimize(vs.data());
    }
}
BENCHMARK(BM_MarkerPlainLoop);

void BM_AgentsUpdate(benchmark::State& state) {
    Scene scene;
    GmMapWindowLayer* layer = GmMapLayerAgentsCreate(scene.view);
    for (auto _ : state) layer->Update(0.016f);
    delete layer;
}
BENCHMARK(BM_AgentsUpdate);

void BM_AgentsPlainLoop(benchmark::State& state) {
    std::vector<CompassDotVertex> vs;
    std::vector<u16> idx;
    for (auto _ : state) {
        // Clearing keeps the capacity, so only the early passes pay for growing the arrays.
        vs.clear();
        idx.clear();
        for (u32 a = 1; a <= AgentCount(); ++a) {
            const float x = (float(a % 25) * 300 - 4000 + 4800) / 96, y = (4800 - (float(a / 25) * 300 - 4000)) / 96;
            CompassAppendDotQuad(&vs, &idx, x, -y, 7, 0xFF00FF00u, 0);
        }
        benchmark::DoNotOptimize(vs.data());
    }
}
BENCHMARK(BM_AgentsPlainLoop);

CompassDxtImage Image() {
    CompassDxtImage img;
    img.width = img.height = ImageSide();
    // DXT1 stores each 4 x 4 texel block in 8 bytes: a side of 2048 gives 512 x 512 x 8 =
    // 2,097,152 bytes.
    img.blocks.assign(size_t(ImageSide() / 4) * (ImageSide() / 4) * 8, 0x5A);
    return img;
}

void BM_LocalCut(benchmark::State& state) {
    const CompassDxtImage img = Image();
    // Pieces of 256 texels a side: 2048 gives 8 x 8 = 64 cuts, the smoke side of 512 gives 4.
    const u32 n = ImageSide() / 256;
    // One 256 x 256 DXT1 texture is 64 x 64 blocks of 8 bytes. All cuts reuse this buffer, and 64
    // of them add up to the 2 MiB that the memcpy case moves.
    std::vector<u8> texture(32768);
    for (auto _ : state)
        for (u32 r = 0; r < n; ++r)
            for (u32 c = 0; c < n; ++c) {
                GmMapLocalCut(img, c, r, texture.data());
                benchmark::DoNotOptimize(texture.data());
            }
}
BENCHMARK(BM_LocalCut);

void BM_LocalMemcpy(benchmark::State& state) {
    const CompassDxtImage img = Image();
    std::vector<u8> copy(img.blocks.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), img.blocks.data(), img.blocks.size());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_LocalMemcpy);

}  // namespace
