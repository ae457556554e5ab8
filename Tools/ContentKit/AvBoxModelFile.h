// A model file of one mesh, a box standing on its origin, for the shadow tests and benchmarks (the
// draw items' bounds then follow the box), in the expanded form of stream 2 or the stored form of
// stream 0.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"
#include "Tools/ContentKit/MdlStoredWriter.h"
#include "Tools/ContentKit/MdlTestWriter.h"

inline constexpr u16 AV_BOX_INDICES = 12;
inline constexpr u32 AV_BOX_VERTICES = 8;
inline constexpr u8 AV_BOX_NO_SLOT = 0x1F;  // a blit byte naming no texture slot

inline void AvPutF32At(std::vector<u8>* o, size_t at, float v) {
    u32 bits = 0;
    std::memcpy(&bits, &v, 4);
    for (u32 i = 0; i < 4; ++i) (*o)[at + i] = u8(bits >> (8 * i));
}

// Corner k of the box: bit 0 picks x, bit 1 y, bit 2 the top (z points down).
inline void AvBoxCorner(float half, float height, u32 k, float out[3]) {
    out[0] = k & 1 ? half : -half;
    out[1] = k & 2 ? half : -half;
    out[2] = k & 4 ? -height : 0;
}

// A model of one mesh: a box half x half across standing on its origin and reaching height upwards
// (z points down), with the given animation (none: bounds only).
inline std::vector<u8> AvBoxModelFile(float half, float height, const MdlTestAnim* animation = nullptr) {
    MdlTestData d;
    MdlTestPart part;
    part.stageCount = 1;
    d.parts.push_back(part);
    d.stages.push_back({});
    MdlTestMesh mesh;
    mesh.vertices = AV_BOX_VERTICES;
    mesh.indices = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    d.meshes.push_back(mesh);
    std::vector<u8> data = MdlTestWriteData(d);
    // The writer leaves the vertices zero: the corners go into the positions after the mesh's
    // counts and its indices.
    std::vector<u8> head;
    for (u32 v :
         {u32(AV_BOX_INDICES), u32(AV_BOX_INDICES), u32(AV_BOX_INDICES), AV_BOX_VERTICES, mesh.format})
        MdlTestPut32(&head, v);
    const auto at = std::search(data.begin(), data.end(), head.begin(), head.end());
    if (at == data.end()) return {};
    const size_t first = size_t(at - data.begin()) + 8 * 4 + 2 * AV_BOX_INDICES;
    const u32 stride = GrFvfGetStride(MdlFvfToRenderer(mesh.format));
    for (u32 k = 0; k < AV_BOX_VERTICES; ++k) {
        float corner[3];
        AvBoxCorner(half, height, k, corner);
        for (u32 a = 0; a < 3; ++a) AvPutF32At(&data, first + size_t{k} * stride + 4 * a, corner[a]);
    }
    MdlTestAnim anim;
    anim.bounds = {0};
    if (animation) anim = *animation;
    return GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"white.dds"})},
                                                 {MDL_CHUNK_DATA, data},
                                                 {MDL_CHUNK_ANIM, MdlTestWriteAnim(anim)}});
}

// The same box as the tool chain stores it (stream 0 of an archive entry, which the client expands on
// first use); the bloated form above belongs in stream 2. The animation's skeleton flag, bound sets,
// link ids and sequences carry over; its other fields are not stored. A skinned box ties every
// vertex to bone 0, as a part combined onto a skeleton must.
inline std::vector<u8> AvBoxStoredModelFile(float half, float height, const MdlTestAnim* animation = nullptr,
                                            bool skinned = false, const std::u16string& texture = u"white.dds") {
    MdlStoredData d;
    if (skinned) d.modelFlags |= 1;  // every vertex carries its group
    d.partRecords.push_back({});
    d.partRecords.back().stageCount = 1;
    d.stages.push_back({});
    // The stage draws the model's own texture, never a caller's slot (a figure's skin slots stay
    // empty without skin art).
    d.stageOption = 1;
    d.stages.back().blit = AV_BOX_NO_SLOT;
    MdlStoredMesh mesh;
    mesh.vertices = AV_BOX_VERTICES;
    // Closed, so that it shows from the side as well as from above: bottom, top and four sides.
    mesh.indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                    2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    mesh.positions.resize(size_t{AV_BOX_VERTICES} * 3);
    for (u32 k = 0; k < AV_BOX_VERTICES; ++k) AvBoxCorner(half, height, k, &mesh.positions[size_t{k} * 3]);
    // Every vertex reads the middle of the texture.
    mesh.texSets = {std::vector<float>(size_t{AV_BOX_VERTICES} * 2, 0.5f)};
    if (skinned) {
        mesh.groupCounts = {u16(AV_BOX_VERTICES)};
        mesh.groupValues = {1};
        mesh.bones = {0};
    }
    d.meshes.push_back(mesh);
    MdlTestAnim given;
    given.bounds = {0};
    if (animation) given = *animation;
    MdlStoredAnim a;
    a.sectionsExtra = given.sections;
    a.bounds = given.bounds;
    a.linkIds = given.linkIds;
    // The one bone carries the links: a link no bone carries is never placed.
    a.bones[0].flags = u32(given.linkIds.size()) << MDL_BONE_LINK_SHIFT;
    a.sequences.clear();
    for (const MdlTestSequence& s : given.sequences) {
        MdlStoredSequence stored;
        stored.id = s.id;
        stored.start = s.start;
        stored.end = s.end;
        stored.firstVariable = s.firstVariable;
        stored.endVariable = s.endVariable;
        a.sequences.push_back(stored);
    }
    // The format keeps sequences sorted by id (players find them by binary search).
    std::stable_sort(a.sequences.begin(), a.sequences.end(),
                     [](const MdlStoredSequence& x, const MdlStoredSequence& y) { return x.id < y.id; });
    return MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, d, a,
                              {{MDL_CHUNK_STORED_TEXTURE_NAMES, MdlStoredWriteList({texture})}});
}
