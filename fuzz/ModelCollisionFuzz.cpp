// Collision streams and cluster model data: whatever the bytes, both collision readers copy only
// whole records that lie inside their chunk, and the cluster check on model data parsed from the
// bytes (whole, and as chunk 4000 of the chunk file) answers both names or neither. The diagnostic
// displays' geometry of what was read (hull solids, shape quads, normal lines, bone colours) indexes
// only vertices it made.
#include <bit>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Riff.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/MdlTexDiag.h"
#include "Engine/Model/ModelApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

void CheckIndices(const std::vector<u16>& indices, size_t vertexCount) {
    for (u16 i : indices) FuzzCheck(i < vertexCount);
}

void Displays(const Array<u32>& codes, const Array<u32>& counts, const Array<ModelCollisionRecord>& hulls,
              const Array<ModelCollisionRecord>& shapes) {
    u32 at = 0;
    std::vector<float> planes, vertices;
    std::vector<u16> indices;
    for (u32 h = 0; h < codes.Count(); ++h) {
        (void)MdlTexHullColor(codes[h]);
        planes.clear();
        for (u32 i = 0; i < counts[h]; ++i)
            for (u32 w = 0; w < 4; ++w) planes.push_back(std::bit_cast<float>(hulls[at + i].words[w]));
        at += counts[h];
        vertices.clear();
        indices.clear();
        const u32 result = MdlTexHullSolid(planes.data(), counts[h], &vertices, &indices);
        FuzzCheck(result == MDL_HULL_OK || indices.empty());
        FuzzCheck(indices.size() % 3 == 0);
        CheckIndices(indices, vertices.size() / MDL_DIAG_HULL_FLOATS);
    }
    MdlDiagQuads markers[3], walls[2];
    (void)MdlTexShapeWalk(shapes.Data(), shapes.Count(), markers, walls);
    for (const MdlDiagQuads* q : {&markers[0], &markers[1], &markers[2], &walls[0], &walls[1]}) {
        FuzzCheck(q->indices.size() % 6 == 0 && q->indices.size() / 6 <= MDL_DIAG_QUADS_MAX);
        CheckIndices(q->indices, q->vertices.size() / 3);
    }
}

// The normal lines and bone colours of every mesh the parse accepted.
void MeshDisplays(const CModelData* d) {
    for (u32 m = 0; m < d->meshes.count; ++m) {
        MdlDiagMesh lines;
        if (MdlTexNormalLines(d->meshes.records[m], &lines)) {
            FuzzCheck(lines.vertexCount <= 2 * MDL_DIAG_LINES_MAX &&
                      lines.indices.size() == 3 * (lines.vertexCount / 2));
            CheckIndices(lines.indices, lines.vertexCount);
        }
        MdlDiagMesh bones;
        if (MdlTexBoneCopy(d->meshes.records[m], &bones))
            FuzzCheck(bones.vertices.size() == size_t{bones.vertexCount} * 20);
    }
}

void ReadStream(const u8* p, u32 size) {
    u32 a = 7, b = 7;
    Array<ModelCollisionRecord> first(16), second(16), records(16);
    ModelReadCollisionDataBytes(p, size, &a, &b, &first, &second);
    // Every record copied came from the stream: 16 bytes each plus a chunk head.
    FuzzCheck(u64{first.Count()} * 16 < u64{size} + 1 && u64{second.Count()} * 16 < u64{size} + 1);
    Array<u32> codes(16), counts(16);
    ModelReadCollisionShapesBytes(p, size, &codes, &counts, &records);
    FuzzCheck(codes.Count() == counts.Count());
    u64 total = 0;
    for (u32 i = 0; i < codes.Count(); ++i) {
        const u32 c = codes[i];
        FuzzCheck(c == 12 || c == 13 || c == 14 || c == 4 || c == 8);
        total += counts[i];
    }
    FuzzCheck(total == records.Count() && total * 16 <= size);
    Displays(codes, counts, records, first);
}

void ClusterInfo(const u8* p, u32 size) {
    CModelData* d = ModelDataCreate(u"fuzz.mdl");
    if (MdlReadDataChunk(d, p, size) == MDL_OK) {
        const char16_t* file = u"x";
        const char16_t* texture = u"x";
        const bool ok = GetClusterInfo(d, &file, &texture);
        FuzzCheck(ok ? (file && texture) : (!file && !texture));
        MeshDisplays(d);
    }
    delete d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > (1u << 16)) return 0;
    FuzzHoldHandlePool();
    const std::vector<u8> bytes(data, data + size);
    ReadStream(bytes.data(), u32(size));
    ClusterInfo(bytes.data(), u32(size));
    if (HRiff riff = MdlFileOpen(u32(size), bytes.data())) {
        u32 chunkSize = 0;
        if (const void* chunk = RiffReadChunk(riff, MDL_CHUNK_DATA, &chunkSize)) {
            const std::vector<u8> copy(static_cast<const u8*>(chunk),
                                       static_cast<const u8*>(chunk) + chunkSize);
            ClusterInfo(copy.data(), chunkSize);
            RiffReleaseChunk(riff, MDL_CHUNK_DATA);
        }
        HandleClose(riff);
    }
    return 0;
}
