// Environment chunks and their name lists from the archive: whatever the bytes, the import either
// builds a state whose records hold only shared names, or returns null keeping no name at all.
// Input: u16 count of 16-bit name units, those units, then the chunk.
#include <cmath>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/EnvApi.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const size_t units = LeRead16(data);
    if (2 + units * 2 > size) return 0;
    std::u16string names;
    for (size_t i = 0; i < units; ++i) names.push_back(char16_t(LeRead16(data + 2 + 2 * i)));
    names.append(2, u'\0');  // the list ends with an empty name whatever the bytes
    // An exact-size heap copy, so that any read past the end is seen.
    const std::vector<u8> chunk(data + 2 + units * 2, data + size);
    EnvState* st = EnvImport(u32(chunk.size()), chunk.data(), names.c_str());
    if (!st) {
        FuzzCheck(EnvStrEntryCountForTest() == 0);
        return 0;
    }
    for (EnvRecord* r : st->regions) {
        FuzzCheck(r->settings.groupFlags <= ENV_GROUP_ALL && r->settings.water.kind <= ENV_WATER_KIND_MAX);
        FuzzCheck(std::isfinite(r->settings.x) && std::isfinite(r->settings.outer2));
    }
    EnvStateFree(st);
    FuzzCheck(EnvStrEntryCountForTest() == 0);
    return 0;
}
