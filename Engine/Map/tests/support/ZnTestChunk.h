// Writers of the Zones chunk in both forms (expanded: what the client imports; stored: what the
// conversion reads), field by field as the format lays them out, for the tests, the fuzz seeds and
// the benchmarks. Switches promise other counts or sizes than the content has.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "Tools/ContentKit/MapTestChunks.h"

namespace zntest {

inline constexpr u32 MAGIC = 0x59220320;
inline constexpr u32 VERSION = 10;

struct Layer {
    u32 fadeband = 1;
    float radiusSelf = 5.0f;  // level 0
    float radiusLower = 0.0f;
    float density = 1.0f;
    float scale = 0.0f;
    u8 noise = 0;
    std::vector<float> weights{1.0f};
    std::vector<u32> flags{0};
    u32 promisedModels = ~0u;  // the model count written, when not the slots'
};

struct Def {
    u32 id = 1;
    std::u16string name = u"def";  // stored form only
    std::vector<Layer> layers{Layer{}};
    u32 promisedSlots = ~0u;  // N, when not the sum of the layers' slots
    u32 Slots() const {
        u32 n = 0;
        for (const Layer& l : layers) n += u32(l.weights.size());
        return n;
    }
};

struct Zone {
    u32 defId = 1;
    u8 seed = 0;
    float water = 0.0f;     // expanded form
    u16 waterCode = 32768;  // stored form
    std::vector<std::pair<float, float>> points;
    u32 promisedPoints = ~0u;
    u32 coverageOffset = 0;  // expanded form
    i32 rect[4] = {0, 0, 0, 0};
};

inline void Definition(MapTestWriter& w, const Def& d, bool stored) {
    w.U32(d.id);
    if (stored) {
        for (char16_t c : d.name) w.U16(c);
        w.U16(0);
    }
    w.U32(u32(d.layers.size())).U32(d.promisedSlots == ~0u ? d.Slots() : d.promisedSlots);
    for (const Layer& l : d.layers) w.U32(l.fadeband);
    for (const Layer& l : d.layers) w.F32(l.radiusSelf);
    for (const Layer& l : d.layers) w.F32(l.radiusLower);
    for (const Layer& l : d.layers) w.F32(l.density);
    for (const Layer& l : d.layers) w.F32(l.scale);
    for (const Layer& l : d.layers) w.U8(l.noise);
    for (const Layer& l : d.layers) w.U32(l.promisedModels == ~0u ? u32(l.weights.size()) : l.promisedModels);
    for (const Layer& l : d.layers)
        for (float x : l.weights) w.F32(x);
    for (const Layer& l : d.layers)
        for (u32 f : l.flags) w.U32(f);
}

inline void SubChunk(MapTestWriter& w, u32 id, const MapTestChunk& body, u32 size = ~0u) {
    w.U8(id).U32(size == ~0u ? u32(body.size()) : size).Bytes(body);
}

// Sub-chunk 2: K name indices and their 4-bit size classes.
inline MapTestChunk Clusters(const std::vector<u32>& indices, const std::vector<u8>& classes) {
    MapTestWriter w;
    w.U8(u32(indices.size()));
    for (u32 i : indices) w.U32(i);
    for (size_t k = 0; k < indices.size(); k += 2)
        w.U8((k < classes.size() ? classes[k] : 0) | (k + 1 < classes.size() ? classes[k + 1] << 4 : 0));
    return w.b;
}

struct Expanded {
    u32 magic = MAGIC;
    u32 version = VERSION;
    std::vector<Def> defs;
    u32 promisedDefs = ~0u;
    MapTestChunk clusters = Clusters({}, {});
    std::vector<Zone> zones;
    u32 promisedZones = ~0u;
    MapTestChunk coverage;
    bool end = true;
    u32 cutAt = ~0u;

    MapTestChunk Write() const {
        MapTestWriter w;
        w.U32(magic).U32(version);
        MapTestWriter d;
        d.U32(promisedDefs == ~0u ? u32(defs.size()) : promisedDefs);
        for (const Def& def : defs) Definition(d, def, false);
        SubChunk(w, 1, d.b);
        SubChunk(w, 2, clusters);
        MapTestWriter z;
        z.U32(promisedZones == ~0u ? u32(zones.size()) : promisedZones);
        SubChunk(w, 3, z.b);  // the size covers the count alone
        for (const Zone& zone : zones) {
            w.U32(zone.defId).U8(zone.seed).F32(zone.water);
            w.U32(zone.promisedPoints == ~0u ? u32(zone.points.size()) : zone.promisedPoints);
            for (const auto& p : zone.points) w.F32(p.first).F32(p.second);
            w.U32(zone.coverageOffset);
            for (i32 v : zone.rect) w.I32(v);
        }
        SubChunk(w, 4, coverage);
        if (end) SubChunk(w, 255, {});
        if (cutAt < w.b.size()) w.b.resize(cutAt);
        return w.b;
    }
};

struct Stored {
    u32 magic = MAGIC;
    u8 version = VERSION;
    std::vector<Def> defs;
    u32 promisedDefs = ~0u;
    MapTestChunk clusters = Clusters({}, {});
    std::vector<Zone> zones;
    u32 promisedZones = ~0u;
    MapTestChunk endBody;
    bool end = true;
    u32 cutAt = ~0u;

    MapTestChunk Write() const {
        MapTestWriter w;
        w.U32(magic).U8(version);
        w.U8(1).U32(0xDEADBEEF);  // a size nothing reads
        w.U32(promisedDefs == ~0u ? u32(defs.size()) : promisedDefs);
        for (const Def& def : defs) Definition(w, def, true);
        SubChunk(w, 2, clusters);
        w.U8(3).U32(0xDEADBEEF);
        w.U32(promisedZones == ~0u ? u32(zones.size()) : promisedZones);
        for (const Zone& zone : zones) {
            w.U32(zone.defId).U8(zone.seed).U16(zone.waterCode);
            w.U32(zone.promisedPoints == ~0u ? u32(zone.points.size()) : zone.promisedPoints);
            for (const auto& p : zone.points) w.F32(p.first).F32(p.second);
        }
        if (end) SubChunk(w, 255, endBody);
        if (cutAt < w.b.size()) w.b.resize(cutAt);
        return w.b;
    }
};

// A square of side 2 x half around (x, y), wound with the inside on the positive side.
inline std::vector<std::pair<float, float>> Square(float x, float y, float half) {
    return {{x - half, y - half}, {x - half, y + half}, {x + half, y + half}, {x + half, y - half}};
}

// A regular polygon of n vertices around (x, y), wound as Square.
inline std::vector<std::pair<float, float>> Polygon(u32 n, float x, float y, float radius) {
    std::vector<std::pair<float, float>> p;
    for (u32 i = 0; i < n; ++i) {
        const double a = -6.283185307179586 * double(i) / double(n);
        p.push_back({x + radius * float(std::cos(a)), y + radius * float(std::sin(a))});
    }
    return p;
}

}  // namespace zntest
