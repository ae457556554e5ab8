// Stored Zones chunks: whatever the bytes, the conversion writes an expanded chunk or refuses,
// never failing a check; what it writes the import reads (or refuses) without a failed check, and
// every zone it keeps has the coverage its polygon gives. Input: u16 count of 16-bit name units,
// those units, then the stored chunk.
#include <string>
#include <vector>

#include "Engine/Map/ZnApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

// The conversion classifies every 192-unit square of a zone's bounds clipped to this rectangle,
// four segment walks through the zone's BSP a square: a map of 8 x 8 squares keeps the clipping and
// every classification in play at a sixty-fourth of the cost of 64 x 64.
const float kRect[4] = {-768.0f, -768.0f, 768.0f, 768.0f};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    FuzzHoldHandlePool();
    std::u16string names;
    std::vector<u8> chunk;
    if (!FuzzNamesThenChunk(data, size, &names, &chunk)) return 0;
    Array<u8> out(64);
    if (!ZnBloat(kRect, 0, u32(chunk.size()), chunk.data(), &out)) return 0;
    // Exact-size again: the import must not read past what the conversion wrote.
    const std::vector<u8> expanded(out.Data(), out.Data() + out.Count());
    if (ZnZones* zones = ZnImportData(kRect, 0, u32(expanded.size()), expanded.data(), names.c_str(), false))
        ZnDestroy(zones);
    return 0;
}
