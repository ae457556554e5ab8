// Writers of the small components' chunks, field by field as the file formats lay them out, for the
// tests, the fuzz seeds and the benchmarks.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MsChunk.h"

using MapTestChunk = std::vector<u8>;

struct MapTestWriter {
    MapTestChunk b;
    MapTestWriter& U8(u32 v) {
        b.push_back(u8(v));
        return *this;
    }
    MapTestWriter& U16(u32 v) { return U8(v).U8(v >> 8); }
    MapTestWriter& U32(u32 v) { return U16(v).U16(v >> 16); }
    MapTestWriter& I32(i32 v) { return U32(u32(v)); }
    MapTestWriter& F32(float v) {
        u8 p[4];
        LeWriteF32(p, v);
        b.insert(b.end(), p, p + 4);
        return *this;
    }
    MapTestWriter& Bytes(const MapTestChunk& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

// ---- Light: u32 magic, u8 version, u16 count, 24-byte records --------------------------------------
struct MapTestLightSpec {
    i32 x, y, z;
    u32 range1, range2;
    u8 blue, green, red, code;
};
inline MapTestChunk MapTestLights(const std::vector<MapTestLightSpec>& lights, u32 promised = ~0u, u32 version = 2) {
    MapTestWriter w;
    w.U32(0x4554494C).U8(version).U16(promised == ~0u ? u32(lights.size()) : promised);
    for (const auto& l : lights)
        w.I32(l.x).I32(l.y).I32(l.z).U32(l.range1).U32(l.range2).U8(l.blue).U8(l.green).U8(l.red).U8(l.code);
    return w.b;
}

// ---- Collision: u32 magic, u8 version, u16 objects, u16 total points, objects of u8 k + 9-byte points
struct MapTestCollPoint {
    i32 x, y;
    u8 flags;
};
inline MapTestChunk MapTestCollision(const std::vector<std::vector<MapTestCollPoint>>& objects, u32 total = ~0u) {
    u32 sum = 0;
    for (const auto& o : objects) sum += u32(o.size());
    MapTestWriter w;
    w.U32(0xFA9A8550).U8(0).U16(u32(objects.size())).U16(total == ~0u ? sum : total);
    for (const auto& o : objects) {
        w.U8(u32(o.size()));
        for (const auto& p : o) w.I32(p.x).I32(p.y).U8(p.flags);
    }
    return w.b;
}

// ---- Cube maps: "CUBE", u32 version, sub-chunk 0 (u16 count, samples), sub-chunk 255 --------------
// A DDS cube of six DXT1 faces of side x side texels, one level.
inline MapTestChunk MapTestDdsCube(u32 side = 4, u32 faces = 6) {
    const u32 faceBytes = ((side + 3) / 4) * ((side + 3) / 4) * 8;
    MapTestChunk file(128 + size_t(faceBytes) * faces, 0);
    file[0] = 'D', file[1] = 'D', file[2] = 'S', file[3] = ' ';
    LeWrite32(&file[4], 124);
    LeWrite32(&file[8], 0x21007);
    LeWrite32(&file[12], side);
    LeWrite32(&file[16], side);
    LeWrite32(&file[28], 1);
    LeWrite32(&file[76], 32);
    LeWrite32(&file[80], 4);
    file[84] = 'D', file[85] = 'X', file[86] = 'T', file[87] = '1';
    LeWrite32(&file[112], faces == 6 ? 0xFE00 : 0x7E00);
    for (size_t i = 128; i < file.size(); ++i) file[i] = u8(i * 7);
    return file;
}
struct MapTestCubeSample {
    float x, y, z;
    u32 flags;
    MapTestChunk dds;
    u32 sizeOverride = ~0u;  // a data size other than the bytes that follow
};
inline MapTestChunk MapTestCubeMap(const std::vector<MapTestCubeSample>& samples, u32 version = 2, bool end = true) {
    MapTestWriter w;
    w.U8('C').U8('U').U8('B').U8('E').U32(version).U8(0).U16(u32(samples.size()));
    for (const auto& s : samples)
        w.U32(s.sizeOverride == ~0u ? u32(s.dds.size()) : s.sizeOverride).F32(s.x).F32(s.y).F32(s.z).U32(s.flags).Bytes(s.dds);
    if (end) w.U8(255);
    return w.b;
}

// ---- Locations: u32 magic, u32 version, sub-chunks 0 / 1 (u16 count, records), 255 -----------------
struct MapTestLocStored {
    float x, y;
    u8 angle;
    u16 value;
};
// Stored form: bare id bytes, 11-byte records.
inline MapTestChunk MapTestLocationsStored(const std::vector<std::pair<u32, std::vector<MapTestLocStored>>>& lists,
                                           bool end = true) {
    MapTestWriter w;
    w.U32(0x090923F8).U32(0);
    for (const auto& [id, points] : lists) {
        w.U8(id).U16(u32(points.size()));
        for (const auto& p : points) w.F32(p.x).F32(p.y).U8(p.angle).U16(p.value);
    }
    if (end) w.U8(255);
    return w.b;
}
struct MapTestLocPoint {
    float x, y, value, angle;
};
// Loaded form: id byte and u32 size, 16-byte records.
inline MapTestChunk MapTestLocationsLoaded(const std::vector<std::pair<u32, std::vector<MapTestLocPoint>>>& lists,
                                           bool end = true) {
    MapTestWriter w;
    w.U32(0x090923F8).U32(0);
    for (const auto& [id, points] : lists) {
        w.U8(id).U32(2 + 16 * u32(points.size())).U16(u32(points.size()));
        for (const auto& p : points) w.F32(p.x).F32(p.y).F32(p.value).F32(p.angle);
    }
    if (end) w.U8(255).U32(0);
    return w.b;
}

// ---- Occluders: u32 magic, u32 version, sub-chunk 0 (u16 count, records), 255 ----------------------
struct MapTestQuad {
    u32 tag;
    std::vector<std::array<float, 3>> corners;
};
inline MapTestChunk MapTestOccluders(const std::vector<MapTestQuad>& quads, bool end = true) {
    MapTestWriter w;
    w.U32(0x46554342).U32(1).U8(0).U16(u32(quads.size()));
    for (const auto& q : quads) {
        w.U8(u32(q.corners.size())).U32(q.tag);
        for (const auto& c : q.corners) w.F32(c[0]).F32(c[1]).F32(c[2]);
    }
    if (end) w.U8(255);
    return w.b;
}
// A square of side 2 x half around (x, y, z) on the ground plane.
inline MapTestQuad MapTestSquare(float x, float y, float z = 0.0f, float half = 10.0f, u32 tag = 0) {
    return {tag, {{x - half, y - half, z}, {x + half, y - half, z}, {x + half, y + half, z}, {x - half, y + half, z}}};
}

// ---- Sound: u32 magic, u32 version, sub-chunk 0 (two u16 names), 1 (u16 count, sources), 255 ---------
struct MapTestSoundSource {
    u16 first, second;
    i32 x, y;
    u32 inner, outer, middle;
};
inline MapTestChunk MapTestSound(u16 defaultFirst, u16 defaultSecond, const std::vector<MapTestSoundSource>& sources,
                                 u32 version = 2) {
    MapTestWriter w;
    w.U32(0x6D736E64).U32(version).U8(0).U16(defaultFirst).U16(defaultSecond).U8(1).U16(u32(sources.size()));
    for (const auto& s : sources) {
        w.U16(s.first).U16(s.second).I32(s.x).I32(s.y).U32(s.inner).U32(s.outer);
        if (version >= 2) w.U32(s.middle);
    }
    w.U8(255);
    return w.b;
}
// A file-name list: each name terminated, then an empty one.
inline std::u16string MapTestNames(const std::vector<std::u16string>& names) {
    std::u16string list;
    for (const auto& n : names) {
        list += n;
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}
