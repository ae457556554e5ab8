// A model file of one mesh, a box standing on its origin, for the shadow tests and benchmarks: the
// draw items' bounds then follow the box.
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"
#include "Tools/ContentKit/MdlTestWriter.h"

inline constexpr u16 AV_BOX_INDICES = 12;
inline constexpr u32 AV_BOX_VERTICES = 8;

inline void AvPutF32At(std::vector<u8>* o, size_t at, float v) {
    u32 bits = 0;
    std::memcpy(&bits, &v, 4);
    for (u32 i = 0; i < 4; ++i) (*o)[at + i] = u8(bits >> (8 * i));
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
        const float corner[3] = {k & 1 ? half : -half, k & 2 ? half : -half, k & 4 ? -height : 0};
        for (u32 a = 0; a < 3; ++a) AvPutF32At(&data, first + size_t{k} * stride + 4 * a, corner[a]);
    }
    MdlTestAnim anim;
    anim.bounds = {0};
    if (animation) anim = *animation;
    return GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"white.dds"})},
                                                 {MDL_CHUNK_DATA, data},
                                                 {MDL_CHUNK_ANIM, MdlTestWriteAnim(anim)}});
}
