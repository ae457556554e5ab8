// Writer of the Shore chunk, field by field as the format lays it out, for the tests, the fuzz seeds
// and the benchmarks; switches cut it short or spoil its head and end.
#pragma once
#include <string>
#include <vector>

#include "Tools/ContentKit/MapTestChunks.h"

namespace shrtest {

struct Chain {
    u32 flags = 0;
    float slope = 1.0f;
    float opacity = 1.0f;
    float rate = 1.0f;
    std::vector<std::pair<float, float>> points;
    u32 texture = 0;
    u32 promisedPoints = ~0u;  // the point count written, when not the real one
};

struct Chunk {
    u32 magic = 0x53484F52;
    u32 version = 3;
    std::vector<Chain> chains;
    u32 promisedChains = ~0u;
    bool end = true;        // sub-chunk 255
    u32 cutAt = ~0u;        // bytes kept, when short of all

    MapTestChunk Write() const {
        MapTestWriter w;
        w.U32(magic).U32(version).U32(promisedChains == ~0u ? u32(chains.size()) : promisedChains);
        for (const Chain& c : chains) {
            w.U32(c.flags).F32(c.slope).F32(c.opacity).F32(c.rate);
            w.U32(c.promisedPoints == ~0u ? u32(c.points.size()) : c.promisedPoints);
            for (const auto& p : c.points) w.F32(p.first).F32(p.second);
            w.U32(c.texture);
        }
        if (end) {
            u32 at = 0;
            Array<u8> sub;
            MsChunkWriteBegin(MAP_CODE_BLOATED, 255, 0, &at, &sub);
            MsChunkWriteEnd(MAP_CODE_BLOATED, at, &sub);
            w.b.insert(w.b.end(), sub.begin(), sub.end());
        }
        if (cutAt < w.b.size())
            w.b.resize(cutAt);
        return w.b;
    }
};

// A closed square of side 2 x half around (x, y).
inline Chain Square(float x, float y, float half = 100.0f, u32 texture = 0) {
    Chain c;
    c.flags = 1;
    c.points = {{x - half, y - half}, {x + half, y - half}, {x + half, y + half}, {x - half, y + half}};
    c.texture = texture;
    return c;
}

}  // namespace shrtest
