// Collision streams and cluster model data: whatever the bytes, both collision readers copy only
// whole records that lie inside their chunk, and the cluster check on model data parsed from the
// bytes (whole, and as chunk 4000 of the chunk file) answers both names or neither.
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Riff.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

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
}

void ClusterInfo(const u8* p, u32 size) {
    CModelData* d = ModelDataCreate(u"fuzz.mdl");
    if (MdlReadDataChunk(d, p, size) == MDL_OK) {
        const char16_t* file = u"x";
        const char16_t* texture = u"x";
        const bool ok = GetClusterInfo(d, &file, &texture);
        FuzzCheck(ok ? (file && texture) : (!file && !texture));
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
            const std::vector<u8> copy(static_cast<const u8*>(chunk), static_cast<const u8*>(chunk) + chunkSize);
            ClusterInfo(copy.data(), chunkSize);
            RiffReleaseChunk(riff, MDL_CHUNK_DATA);
        }
        HandleClose(riff);
    }
    return 0;
}
