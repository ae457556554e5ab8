// The map's own CPU time per frame: MapUpdate, the reflection pass and the main pass on the
// recording renderer, for a 4 x 4-chunk map with 2,000 props and 50 ground-cover zones (through model
// services that answer at once), shores in every cell, the default water, sky and flat terrain. The goal is
// well under 2 ms a frame once the camera walks; a teleport frame (the camera jumping across the map every
// frame, so visibility, terrain and shores start over) is reported beside it. QZ_BENCH_SMOKE=1
// takes a tenth of the props.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/ShrApi.h"
#include "Engine/Map/ZnApi.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Tools/ContentKit/PropsTestChunk.h"
#include "Engine/Map/tests/support/ShrTestChunk.h"
#include "Engine/Map/tests/support/ZnFakeServices.h"
#include "Engine/Map/tests/support/ZnTestChunk.h"
#include "bench/BenchPropsQuiet.h"

namespace {

constexpr float SIDE = 4 * MAP_CHUNK_SIDE;
constexpr float UP[3] = {0, 0, -1};

constexpr u32 ZONES = 50;

u32 PropCount() {
    return std::getenv("QZ_BENCH_SMOKE") ? 200 : 2000;
}

struct FrameWorld {
    HandleRecord* device = nullptr;
    MapRecord* record = nullptr;
    QuietScope quiet;
    ZnFake zoneFake;
    Array<HandleRecord*> list{4096};
    u64 models = 0;  // main-pass models handed to the renderer

    FrameWorld() {
        // The renderer's lists would hold the service's stand-in handles: the props gather nothing.
        g_quietRender = nullptr;
        zoneFake.record = false;
        zoneFake.gather = false;
        GrResetForTest();
        GrRecordInstall();
        GrRecordSetKeep(false);
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        MapPropRegister();
        const float extent[2] = {SIDE, SIDE};
        record = MapRecordCreate(MAP_KIND_CLIENT, extent, nullptr);
        float rect[4];
        MapParamsRect(record->params, rect);

        std::vector<PropsTestPlacement> placements(PropCount());
        u32 seed = 12345;
        for (PropsTestPlacement& p : placements) {
            seed = seed * 1103515245u + 12345u;
            p.name = seed % 4;
            p.position = {rect[0] + float(seed % 12000u) + 100.0f,
                          rect[1] + float((seed >> 8) % 12000u) + 100.0f, 0.0f};
        }
        const MapTestChunk props = PropsTestClient({.placements = placements});
        const std::u16string propNames = MapTestNames({u"a.mdl", u"b.mdl", u"c.mdl", u"d.mdl"});
        PropsDestroy(static_cast<Props*>(record->props));
        record->props = PropsImport(rect, u32(props.size()), props.data(), propNames.c_str(), 0);

        shrtest::Chunk shores;
        const float cell = SHR_CELL_UNITS;
        for (float y = rect[1]; y + cell <= rect[3]; y += cell)
            for (float x = rect[0]; x + cell <= rect[2]; x += cell)
                shores.chains.push_back(shrtest::Square(x + 400.0f, y + 1536.0f, 100.0f));
        const MapTestChunk shoreBytes = shores.Write();
        const std::u16string shoreNames = MapTestNames({u"\\bench\\surf.dds"});
        ShrDestroy(static_cast<Shore*>(record->shore));
        auto* shore = ShrImport(rect, u32(shoreBytes.size()), shoreBytes.data(), shoreNames.c_str());
        for (ShrChain* chain : shore->chains) chain->textureSize[0] = chain->textureSize[1] = 128;
        record->shore = shore;

        zntest::Stored zones;
        zones.defs = {zntest::Def{}};
        zones.defs[0].layers[0].radiusSelf = 12.0f;
        zones.defs[0].layers[0].density = 0.6f;
        for (u32 i = 0; i < ZONES; ++i) {
            zntest::Zone z;
            z.points = zntest::Square(rect[0] + 600.0f + float(i % 10) * 1150.0f,
                                      rect[1] + 600.0f + float(i / 10) * 2300.0f, 500.0f);
            z.seed = u8(i);
            zones.zones.push_back(z);
        }
        const MapTestChunk storedZones = zones.Write();
        Array<u8> zoneBytes(4096);
        const std::u16string zoneNames = MapTestNames({u"bush"});
        if (ZnBloat(rect, 0, u32(storedZones.size()), storedZones.data(), &zoneBytes)) {
            ZnDestroy(static_cast<ZnZones*>(record->zones));
            auto* zn = ZnImportData(rect, 0, zoneBytes.Count(), zoneBytes.Data(), zoneNames.c_str(), false);
            ZnSetTerrain(zn, static_cast<TrnTerrain*>(record->terrain));
            ZnSetEnvironment(zn, record->environment);
            ZnMapAfterLoad(zn);
            record->zones = zn;
        }
        MapSetCurrent(record);
    }
    ~FrameWorld() {
        MapSetCurrent(nullptr);
        HandleClose(device);
        GrResetForTest();
        g_quietRender = kRender;
    }
    void Frame(const float* eye, const float* target) {
        float viewDir[3];
        MapUpdate(eye, target, 1.0f / 60.0f, UP, viewDir);
        MapDrawReflection(0, nullptr, 1.0f / 60.0f);
        u32 wanted = 0, colour = 0;
        MapDraw(&list, nullptr, 1.0f / 60.0f, &wanted, &colour);
        models += list.Count();
        list.Clear();
        GrDeviceFlush(nullptr);
    }
};

void BM_MapFrameWalk(benchmark::State& state) {
    FrameWorld world;
    float angle = 0;
    const auto at = [&](float* eye, float* target) {
        const float c = SIDE / 2, r = 2000.0f;
        eye[0] = c + r * std::cos(angle), eye[1] = c + r * std::sin(angle), eye[2] = -600.0f;
        target[0] = c + (r + 400) * std::cos(angle + 0.2f),
        target[1] = c + (r + 400) * std::sin(angle + 0.2f);
        target[2] = 0.0f;
    };
    float eye[3], target[3];
    // Until the terrain is built around the walk and the lists have grown.
    for (int i = 0; i < 120; ++i) {
        at(eye, target);
        world.Frame(eye, target);
    }
    world.models = 0;
    for (auto _ : state) {
        angle += 0.001f;  // about 120 units a second at 60 frames
        at(eye, target);
        world.Frame(eye, target);
    }
    state.counters["models"] = benchmark::Counter(double(world.models), benchmark::Counter::kAvgIterations);
    state.counters["zones"] =
        double(world.record->zones ? static_cast<ZnZones*>(world.record->zones)->zoneSet.zones.Count() : 0);
    state.counters["visibleProps"] = double(static_cast<Props*>(world.record->props)->main.Count());
}
BENCHMARK(BM_MapFrameWalk)->Unit(benchmark::kMicrosecond);

void BM_MapFrameTeleport(benchmark::State& state) {
    FrameWorld world;
    const float a[2][3] = {{1500, 1500, -600}, {SIDE - 1500, SIDE - 1500, -600}};
    const float t[2][3] = {{1900, 1500, 0}, {SIDE - 1900, SIDE - 1500, 0}};
    u32 i = 0;
    world.Frame(a[0], t[0]);
    for (auto _ : state) {
        ++i;
        world.Frame(a[i & 1], t[i & 1]);
    }
}
BENCHMARK(BM_MapFrameTeleport)->Unit(benchmark::kMicrosecond);

}  // namespace
