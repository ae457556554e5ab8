// A small ground-cover world for tests and benchmarks: definitions made from layer descriptions,
// zones from polygons, the zone set and the zone map over a map rectangle that straddles the origin,
// all answered by the fake services (flat terrain at altitude 0, water far below unless set).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Engine/Map/ZnApi.h"
#include "Engine/Map/ZnMap.h"
#include "Engine/Map/tests/support/ZnFakeServices.h"
#include "Engine/Map/tests/support/ZnTestBuild.h"

// A layer of the given slots (one "bush" by default); radiusSelf 12 is level 1.
inline ZnTestLayer ZnLayer(float radiusSelf = 12.0f, std::vector<ZnTestSlot> slots = {{u"bush", 1.0f, 0}}) {
    ZnTestLayer l;
    l.radiusSelf = radiusSelf;
    l.slots = std::move(slots);
    return l;
}

struct ZnTestWorld {
    ZnFake fake;
    ZnDefTable defs;
    ZnModelTable models;
    ZnZoneSet set;
    ZnMap map;
    float rect[4];

    explicit ZnTestWorld(float half = 6144.0f, bool withTerrain = true) : rect{-half, -half, half, half} {
        ZnDefTableInit(&defs);
        ZnModelTableInit(&models);
        ZnZoneSetInit(&set, PartitionRect{rect[0], rect[1], rect[2], rect[3]}, true, &defs);
        if (withTerrain) set.terrain = ZnFakeTerrain();
        ZnMapInit(&map, rect, 0, 1, &set, &models);
    }
    ~ZnTestWorld() {
        ZnMapDestroy(&map);
        ZnZoneSetDestroy(&set);
        ZnModelTableDestroy(&models);
        ZnDefTableDestroy(&defs);
    }
    ZnTestWorld(const ZnTestWorld&) = delete;
    ZnTestWorld& operator=(const ZnTestWorld&) = delete;

    u32 AddDef(const std::vector<ZnTestLayer>& layers) {
        ZnTestDef def;
        def.layers = layers;
        return def.Create(&defs)->id;
    }

    // Vertices wound with the interior on the right of each edge (clockwise, y up).
    IZones::Zone* AddZone(u32 defId, const std::vector<Vec2>& vertices, u32 seed = 7,
                          float waterLevel = 10000.0f) {
        IZones::Zone* zone = ZnZoneCreate(&set, defId, static_cast<u32>(vertices.size()), vertices.data(),
                                          seed, waterLevel, ZN_COVERAGE_COMPUTE, nullptr);
        ZnZoneSetInsert(&set, zone);
        return zone;
    }
    IZones::Zone* AddRect(u32 defId, float x0, float y0, float x1, float y1, u32 seed = 7,
                          float waterLevel = 10000.0f) {
        return AddZone(defId, {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}, seed, waterLevel);
    }

    std::vector<IZones::Instance> Cell(u32 level, i32 cx, i32 cy, u32* mask = nullptr) {
        IZones::Instance* run = nullptr;
        u32 m = 0;
        const u32 k = ZnMapCellRun(&map, level, cx, cy, &run, &m);
        if (mask) *mask = m;
        return std::vector<IZones::Instance>(run, run + k);
    }
    // A window of one level around a cell, populated; the other levels stay empty.
    void Open(u32 level, i32 x0, i32 y0, i32 x1, i32 y1) {
        const i32 w[4] = {x0, y0, x1, y1};
        ZnMapSetWindow(&map, level, nullptr);
        ZnMapSetWindow(&map, level, w);
    }
};
