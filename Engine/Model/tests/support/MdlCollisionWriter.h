// Collision streams for tests: chunk files of 16-byte elements written field by field, with the
// chunk heads the readers expect (or any other, to show a refusal).
#pragma once
#include <utility>
#include <vector>

#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Model/MdlFile.h"
#include "Tools/ContentKit/MdlTestWriter.h"

// Element i of a test list: four words derived from a seed, so that each element differs.
inline std::vector<u8> MdlTestCollisionItems(u32 n, u32 seed) {
    std::vector<u8> o;
    for (u32 i = 0; i < n; ++i)
        for (u32 w = 0; w < 4; ++w) MdlTestPut32(&o, seed * 1000 + i * 10 + w);
    return o;
}

// A list chunk: version, count, then count elements (items may hold any number of bytes).
inline std::vector<u8> MdlTestCollisionList(u32 version, u32 count, const std::vector<u8>& items) {
    std::vector<u8> o;
    MdlTestPut32(&o, version);
    MdlTestPut32(&o, count);
    o.insert(o.end(), items.begin(), items.end());
    return o;
}

struct MdlTestShapeRecord {
    u32 kind;
    u32 n;             // the count stored in the head
    u32 itemsWritten;  // elements that follow
};

// Chunk 4011: version, the record count, then each record's head and elements.
inline std::vector<u8> MdlTestCollisionShapes(u32 version, u32 count, const std::vector<MdlTestShapeRecord>& rs) {
    std::vector<u8> o;
    MdlTestPut32(&o, version);
    MdlTestPut32(&o, count);
    u32 seed = 1;
    for (const MdlTestShapeRecord& r : rs) {
        MdlTestPut32(&o, r.kind);
        MdlTestPut32(&o, r.n);
        const std::vector<u8> items = MdlTestCollisionItems(r.itemsWritten, seed++);
        o.insert(o.end(), items.begin(), items.end());
    }
    return o;
}

inline std::vector<u8> MdlTestCollisionStream(const std::vector<std::pair<u32, std::vector<u8>>>& chunks,
                                              u32 type = MDL_FILE_TYPE_MODEL) {
    return GrTestChunkFile(type, chunks);
}
