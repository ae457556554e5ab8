// Writers of the props chunk in both forms, field by field, for the tests, fuzz seeds and benchmarks.
#pragma once
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Map/PathSegment.h"
#include "Tools/ContentKit/MapTestChunks.h"

// Builds a props chunk as bytes from plain records, in a client form and a source form that share
// the magic, the version byte and the section ids. The client form buffers each section in its own
// writer, because the section's byte size precedes it; the source form writes straight through and
// stores no sizes. Counts are taken from the vectors, so a spec holds just the records and the
// switches for optional parts.
struct PropsTestPlacement {
    u32 name = 0;
    std::array<float, 3> position{0, 0, 0};
    std::array<float, 3> up{0, 0, -1};
    std::array<float, 3> forward{0, 1, 0};
    float scale = 1.0f;
    float radius = 0.0f;
    u32 flags = 0;
    std::vector<std::array<float, 2>> points;
};

struct PropsTestSourcePlacement {
    u32 name = 0;
    std::array<float, 3> position{0, 0, 0};
    u32 a = 0, b = 0, c = 0;
    u32 scale = 128;
    u32 flags = 0;
    std::vector<std::array<i32, 2>> points;
};

struct PropsTestEntry {
    u32 first, second;  // id and prop index, or prop index and texture name index
};

struct PropsTestClientSpec {
    std::vector<PropsTestPlacement> placements;
    std::vector<PathSegment> segments;
    std::vector<u16> planes;
    std::vector<std::array<float, 2>> portals;
    std::vector<PropsTestEntry> ids;
    bool textures = false;
    u32 texturesLead = 0;
    std::vector<PropsTestEntry> textureEntries;
    u32 version = 17;
    bool end = true;
};

// The size covers the body alone, not the five header bytes, so a body holding just a 16-bit zero
// count is stored as size 2.
inline void PropsTestSub(MapTestWriter& w, u32 id, const MapTestWriter& body) {
    w.U8(id).U32(u32(body.b.size())).Bytes(body.b);
}

// A record takes 48 bytes plus 8 for each point, so two points make 64. The name has 16 bits and
// the flags and point count 8 each, which limits a placement to 255 points.
inline void PropsTestPlacementBytes(MapTestWriter& w, const PropsTestPlacement& p) {
    w.U16(p.name);
    for (float v : p.position) w.F32(v);
    for (float v : p.up) w.F32(v);
    for (float v : p.forward) w.F32(v);
    w.F32(p.scale).F32(p.radius).U8(p.flags).U8(u32(p.points.size()));
    for (const auto& q : p.points) w.F32(q[0]).F32(q[1]);
}

// Sections 0 to 4 are written even when empty: a default spec gives 5 bytes of header, 41 of
// sections and 5 of terminator, 51 in all.
inline MapTestChunk PropsTestClient(const PropsTestClientSpec& s) {
    MapTestWriter w;
    w.U32(0x39583392).U8(s.version);
    MapTestWriter placements;
    placements.U16(u32(s.placements.size()));
    for (const auto& p : s.placements) PropsTestPlacementBytes(placements, p);
    PropsTestSub(w, 0, placements);
    MapTestWriter segments;
    segments.U32(u32(s.segments.size()));
    for (const auto& seg : s.segments) {
        u8 raw[PATH_SEGMENT_BYTES];
        PathSegmentWrite(raw, seg);
        segments.Bytes(MapTestChunk(raw, raw + PATH_SEGMENT_BYTES));
    }
    PropsTestSub(w, 1, segments);
    MapTestWriter planes;
    planes.U32(u32(s.planes.size()));
    for (u16 v : s.planes) planes.U16(v);
    PropsTestSub(w, 2, planes);
    MapTestWriter portals;
    portals.U32(u32(s.portals.size()));
    for (const auto& q : s.portals) portals.F32(q[0]).F32(q[1]);
    PropsTestSub(w, 3, portals);
    MapTestWriter ids;
    ids.U16(u32(s.ids.size()));
    for (const auto& e : s.ids) ids.U16(e.first).U16(e.second);
    PropsTestSub(w, 4, ids);
    // With no entries this still writes a three-byte body; clearing the flag drops the section
    // entirely.
    if (s.textures) {
        MapTestWriter t;
        t.U8(s.texturesLead).U16(u32(s.textureEntries.size()));
        for (const auto& e : s.textureEntries) t.U16(e.first).U16(e.second);
        PropsTestSub(w, 6, t);
    }
    if (s.end) w.U8(255).U32(0);
    return w.b;
}

struct PropsTestSourceSpec {
    std::vector<PropsTestSourcePlacement> placements;
    std::vector<PropsTestEntry> ids;
    bool textures = false;
    std::vector<PropsTestEntry> textureEntries;
    u32 version = 17;
};

inline MapTestChunk PropsTestSource(const PropsTestSourceSpec& s) {
    MapTestWriter w;
    w.U32(0x39583392).U8(s.version);
    w.U8(0).U16(u32(s.placements.size()));
    for (const auto& p : s.placements) {
        w.U16(p.name);
        for (float v : p.position) w.F32(v);
        w.U8(p.a).U8(p.b).U8(p.c).U8(p.scale).U8(p.flags).U8(u32(p.points.size()));
        // Negative coordinates pass through the unsigned cast first: -1 becomes 0xFFFFFFFF, then
        // is stored in two bytes.
        for (const auto& q : p.points) w.U16(u32(q[0])).U16(u32(q[1]));
    }
    w.U8(4).U16(u32(s.ids.size()));
    for (const auto& e : s.ids) w.U16(e.first).U16(e.second);
    if (s.textures) {
        w.U8(6).U8(0).U16(u32(s.textureEntries.size()));
        for (const auto& e : s.textureEntries) w.U16(e.first).U16(e.second);
    }
    // The terminator is a lone id here, without the zero size the client form adds.
    w.U8(255);
    return w.b;
}
