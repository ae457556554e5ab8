// Expanded Zones chunks and their name lists from the archive: whatever the bytes, the import either
// builds zones whose coverage cells lie within the coverage bytes, or returns null; the object it
// builds updates, exports and is destroyed without a failed check. Input: u16 count of 16-bit name
// units, those units, then the chunk. Cluster models are not loaded: their names would reach the
// archive.
#include <string>
#include <vector>

#include "Engine/Map/ZnApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

const float kRect[4] = {-6144.0f, -6144.0f, 6144.0f, 6144.0f};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    FuzzHoldHandlePool();
    std::u16string names;
    std::vector<u8> chunk;
    if (!FuzzNamesThenChunk(data, size, &names, &chunk)) return 0;
    ZnZones* zones = ZnImportData(kRect, 0x20, u32(chunk.size()), chunk.data(), names.c_str(), false);
    if (!zones) return 0;
    const u32 bytes = ZnZoneSetGetCoverageBytes(&zones->zoneSet).Count();
    for (const IZones::Zone* z : zones->zoneSet.zones) {
        FuzzCheck(z->vertexCount >= ZN_MIN_VERTICES && z->vertexCount <= ZN_MAX_VERTICES);
        FuzzCheck(u64(z->coverageOffset) +
                      u64(z->coverageX1 - z->coverageX0) / 4 * u64(z->coverageY1 - z->coverageY0) <=
                  bytes);
    }
    const float eye[3] = {100, -200, -50}, target[3] = {0, 0, 0};
    ZnUpdate(zones, eye, target);
    Array<ZnExportRecord> out(64);
    ZnExport(zones, 2, true, &out);
    ZnDestroy(zones);
    return 0;
}
