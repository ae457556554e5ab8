// Ground-cover zones for the tests and benchmarks: definitions from plain layer descriptions, and a
// zone set with its own definitions and model tables over a map rectangle.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Map/ZnApi.h"

struct ZnTestSlot {
    std::u16string name;
    float weight = 1.0f;
    u32 flags = 0;
};

struct ZnTestLayer {
    u32 fadeband = ZN_FADEBAND_MEDIUM;
    float radiusSelf = 5.0f;  // level 0
    float radiusLower = 0.0f;
    float density = 1.0f;
    float scale = 0.0f;
    u8 noise = ZN_NOISE_NONE;
    std::vector<ZnTestSlot> slots;
};

struct ZnTestDef {
    u32 id = 0;
    std::u16string name;  // empty: none
    std::vector<ZnTestLayer> layers;

    IZones::Def* Create(ZnDefTable* table) const {
        std::vector<u32> fadebands, counts, flags;
        std::vector<float> self, lower, density, scale, weights;
        std::vector<u8> noise;
        std::u16string names;
        for (const ZnTestLayer& l : layers) {
            fadebands.push_back(l.fadeband);
            self.push_back(l.radiusSelf);
            lower.push_back(l.radiusLower);
            density.push_back(l.density);
            scale.push_back(l.scale);
            noise.push_back(l.noise);
            counts.push_back(u32(l.slots.size()));
            for (const ZnTestSlot& s : l.slots) {
                weights.push_back(s.weight);
                flags.push_back(s.flags);
                names += s.name;
                names.push_back(u'\0');
            }
        }
        return ZnDefCreate(table, id, name.empty() ? nullptr : name.c_str(), u32(layers.size()),
                           fadebands.data(), self.data(), lower.data(), density.data(), scale.data(),
                           noise.data(), counts.data(), weights.data(), names.c_str(), flags.data());
    }
};

// One layer of one model: the simplest definition that places something.
inline ZnTestDef ZnTestSimpleDef(u32 id, float radiusSelf, const std::u16string& model = u"grass") {
    ZnTestDef d;
    d.id = id;
    ZnTestLayer l;
    l.radiusSelf = radiusSelf;
    l.slots.push_back({model, 1.0f, 0});
    d.layers.push_back(l);
    return d;
}

// Wound with the inside on the positive side of every edge: clockwise with y up.
inline std::vector<Vec2> ZnTestRect(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

// A regular polygon of n vertices, wound as ZnTestRect.
inline std::vector<Vec2> ZnTestCircle(float cx, float cy, float r, u32 n) {
    std::vector<Vec2> v;
    for (u32 i = 0; i < n; ++i) {
        const double a = -2.0 * 3.14159265358979323846 * double(i) / double(n);
        v.push_back({cx + r * float(std::cos(a)), cy + r * float(std::sin(a))});
    }
    return v;
}

inline constexpr PartitionRect ZN_TEST_MAP_RECT = {-6144.0f, -6144.0f, 6144.0f, 6144.0f};

// A zone set with its own tables; torn down in the order the component uses.
struct ZnTestZones {
    ZnDefTable defs;
    ZnModelTable models;
    ZnZoneSet set;

    explicit ZnTestZones(const PartitionRect& rect = ZN_TEST_MAP_RECT, bool withPartition = true) {
        ZnDefTableInit(&defs);
        ZnModelTableInit(&models);
        ZnZoneSetInit(&set, rect, withPartition, &defs);
    }
    ~ZnTestZones() {
        ZnZoneSetDestroy(&set);
        ZnModelTableDestroy(&models);
        ZnDefTableDestroy(&defs);
    }
    ZnTestZones(const ZnTestZones&) = delete;
    ZnTestZones& operator=(const ZnTestZones&) = delete;

    IZones::Def* Def(const ZnTestDef& d) { return d.Create(&defs); }
    // A zone with computed coverage, linked into the partition.
    IZones::Zone* Zone(u32 defId, const std::vector<Vec2>& v, u32 seed = 0, float waterLevel = 0.0f) {
        IZones::Zone* z = ZnZoneCreate(&set, defId, u32(v.size()), v.data(), seed, waterLevel,
                                       ZN_COVERAGE_COMPUTE, nullptr);
        ZnZoneSetInsert(&set, z);
        return z;
    }
};
