// Writer of the client's Sight chunk from lists of nodes, objects and volumes, field by field as the
// format lays it out, for the tests, the fuzz seeds and the benchmarks; any block may be replaced
// by raw bytes, and the head and end spoiled.
#pragma once
#include <array>
#include <optional>
#include <vector>

#include "Engine/Map/StApi.h"
#include "Tools/ContentKit/MapTestChunks.h"
#include "Engine/Model/tests/support/MdlCollisionWriter.h"

namespace sttest {

using Plane = std::array<float, 4>;  // nx, ny, nz, d: inside when n.p + d <= 0

struct Volume {
    u32 flags = ST_VOLUME_CATEGORY_8;
    std::vector<Plane> planes;
};

struct Object {
    std::vector<u32> volumes;  // indexes into Chunk::volumes
    float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    u32 id = ST_NO_ID;
};

struct Node {
    int low = -1, high = -1;  // indexes into Chunk::nodes, -1 for none
    float split = 0.0f;
    std::vector<u32> objects;
};

// The box lo <= p <= hi as six planes.
inline Volume Box(std::array<float, 3> lo, std::array<float, 3> hi, u32 flags = ST_VOLUME_CATEGORY_8) {
    Volume v;
    v.flags = flags;
    for (u32 a = 0; a < 3; ++a) {
        Plane below{0, 0, 0, lo[a]}, above{0, 0, 0, -hi[a]};
        below[a] = -1.0f;
        above[a] = 1.0f;
        v.planes.push_back(below);
        v.planes.push_back(above);
    }
    return v;
}

struct Chunk {
    u32 magic = ST_MAGIC;
    u32 version = ST_VERSION;
    std::vector<Node> nodes;  // nodes[0] is the root; written in this order
    std::vector<Object> objects;
    std::vector<Volume> volumes;
    std::optional<MapTestChunk> nodeBlock, objectBlock, volumeBlock;  // raw bytes instead
    bool end = true;
    u32 cutAt = ~0u;

    MapTestChunk NodeBlock() const {
        std::vector<u32> at;
        u32 size = 0;
        for (const Node& n : nodes) {
            at.push_back(size);
            size += ST_NODE_HEAD_BYTES + 4 * u32(n.objects.size());
        }
        MapTestWriter w;
        for (const Node& n : nodes) {
            w.U32(n.low < 0 ? 0 : at[size_t(n.low)]).U32(n.high < 0 ? 0 : at[size_t(n.high)]);
            w.F32(n.split).U32(u32(n.objects.size()));
            for (u32 o : n.objects) w.U32(o);
        }
        return w.b;
    }

    // Volumes first, then one list per object; listAt receives each object's list offset.
    MapTestChunk VolumeBlock(std::vector<u32>* listAt) const {
        MapTestWriter w;
        std::vector<u32> volumeAt;
        for (const Volume& v : volumes) {
            volumeAt.push_back(u32(w.b.size()));
            w.U32(v.flags).U32(u32(v.planes.size()));
            for (const Plane& p : v.planes) w.F32(p[0]).F32(p[1]).F32(p[2]).F32(p[3]);
        }
        for (const Object& o : objects) {
            listAt->push_back(u32(w.b.size()));
            w.U32(u32(o.volumes.size()));
            for (u32 v : o.volumes) w.U32(volumeAt[v]);
        }
        return w.b;
    }

    MapTestChunk ObjectBlock(const std::vector<u32>& listAt) const {
        MapTestWriter w;
        for (size_t i = 0; i < objects.size(); ++i) {
            const Object& o = objects[i];
            w.U32(i < listAt.size() ? listAt[i] : 0);
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 4; ++c) w.F32(o.rows[r][c]);
            w.U32(o.id);
        }
        return w.b;
    }

    MapTestChunk Write() const {
        std::vector<u32> listAt;
        const MapTestChunk volumeBytes = volumeBlock ? *volumeBlock : VolumeBlock(&listAt);
        const MapTestChunk objectBytes = objectBlock ? *objectBlock : ObjectBlock(listAt);
        const MapTestChunk nodeBytes = nodeBlock ? *nodeBlock : NodeBlock();
        MapTestWriter w;
        w.U32(magic).U32(version);
        w.U8(ST_NODE_BLOCK_ID).U32(u32(nodeBytes.size())).Bytes(nodeBytes);
        w.U8(ST_OBJECT_BLOCK_ID).U32(u32(objectBytes.size())).Bytes(objectBytes);
        w.U8(ST_VOLUME_BLOCK_ID).U32(u32(volumeBytes.size())).Bytes(volumeBytes);
        if (end) w.U8(ST_END_ID).U32(0);
        if (cutAt < w.b.size()) w.b.resize(cutAt);
        return w.b;
    }
};

// One root holding one object of the given volumes, identity placement.
inline Chunk OneObject(std::vector<Volume> volumes, u32 id = ST_NO_ID) {
    Chunk c;
    c.volumes = std::move(volumes);
    Object o;
    for (u32 i = 0; i < c.volumes.size(); ++i) o.volumes.push_back(i);
    o.id = id;
    c.objects.push_back(o);
    Node root;
    root.objects = {0};
    c.nodes.push_back(root);
    return c;
}

// A model's collision stream holding these sight volumes. Kinds 0 to 4 give the flags 0xC, 0xD,
// 0xE, 0x4 and 0x8; a volume whose flags are none of these is written with kind 99, which the
// reader skips.
inline std::vector<u8> ModelVolumes(const std::vector<Volume>& volumes) {
    constexpr u32 kindFlags[] = {0xC, 0xD, 0xE, 0x4, 0x8};
    MapTestWriter w;
    w.U32(1).U32(u32(volumes.size()));
    for (const Volume& v : volumes) {
        u32 kind = 99;
        for (u32 k = 0; k < 5; ++k)
            if (kindFlags[k] == v.flags) kind = k;
        w.U32(kind).U32(u32(v.planes.size()));
        for (const Plane& p : v.planes) w.F32(p[0]).F32(p[1]).F32(p[2]).F32(p[3]);
    }
    return MdlTestCollisionStream({{MDL_CHUNK_COLLISION_RECORDS, w.b}});
}

}  // namespace sttest
