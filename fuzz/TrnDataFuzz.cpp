// The terrain chunk in both forms: map-file data. The first byte picks the import of the expanded
// form or the conversion of the stored form (whose output is imported in turn); the rest is the
// chunk. The map rect is made to span the counts the chunk declares, so that the steps past the
// parameters are reached. Whatever the bytes, the import builds a terrain of the declared counts or
// fails, and a conversion either fails or writes what imports or fails cleanly.
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Services/MsProgress.h"
#include "fuzz/FuzzUtil.h"

namespace {

constexpr char16_t NO_NAMES[] = {0};
// Larger maps run the same code over more samples.
constexpr u64 MAX_SAMPLES = 256 * 256;

TrnWorldRect RectFor(u64 countX, u64 countY) {
    return {0.0f, 0.0f, 96.0f * float(countX), 96.0f * float(countY)};
}

void Import(const std::vector<u8>& c, const TrnWorldRect& rect, u32 countX, u32 countY) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TrnTerrain* t = TrnImport(rect, 0, c.data(), u32(c.size()), NO_NAMES, &progress);
    FuzzCheck(progress.ranges.Count() == 1);
    if (!t) return;
    FuzzCheck(t->countX == countX && t->countY == countY);
    TrnDestroy(t);
}

void Expanded(const std::vector<u8>& c) {
    // Header 8, sub-chunk head 5, then the counts.
    if (c.size() < 21) return Import(c, RectFor(32, 32), 32, 32);
    const u32 countX = LeRead32(&c[13]), countY = LeRead32(&c[17]);
    if (u64(countX) * countY > MAX_SAMPLES) return;
    Import(c, RectFor(countX, countY), countX, countY);
}

void Stored(const std::vector<u8>& c) {
    u64 countX = 32, countY = 32;
    if (c.size() >= 13) {
        const u32 packed = LeRead32(&c[9]);
        countX = ((packed >> 24) + 1) * 32;
        countY = ((packed >> 16 & 0xFF) + 1) * 32;
    }
    if (countX * countY > MAX_SAMPLES) return;
    const TrnWorldRect rect = RectFor(countX, countY);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    Array<u8> out;
    if (!TrnBloat(rect, c.data(), u32(c.size()), &progress, &out)) {
        FuzzCheck(out.Count() == 0);
        return;
    }
    Import(std::vector<u8>(out.begin(), out.end()), rect, u32(countX), u32(countY));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 2 || size > (1u << 22)) return 0;
    FuzzHoldHandlePool();
    // An exact-size heap copy, so that any read past the end is seen.
    const std::vector<u8> chunk(data + 1, data + size);
    if (data[0] % 2 == 0)
        Expanded(chunk);
    else
        Stored(chunk);
    return 0;
}
