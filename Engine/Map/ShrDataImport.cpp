// The Shore chunk.
#include <cmath>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/ShrApi.h"

namespace {

// Reads the fixed head, the points and then a texture index. The cursor moves and the shore gains
// a chain only after every check has passed.
bool ReadChain(Shore* shore, const Array<const char16_t*>& names, const u8** cursor, const u8* end) {
    if (size_t(end - *cursor) < SHR_CHAIN_HEAD_BYTES) return false;
    const u8* p = *cursor;
    const u32 flags = LeRead32(p);
    const float slope = LeReadF32(p + 4);
    const float opacity = LeReadF32(p + 8);
    const float rate = LeReadF32(p + 12);
    const u32 n = LeRead32(p + 16);
    p += SHR_CHAIN_HEAD_BYTES;
    // Each test is written so that NaN fails it as well.
    if (!(opacity >= 0.0f && opacity <= 1.0f) || !(std::fabs(slope) <= SHR_COORD_LIMIT) ||
        !std::isfinite(rate))
        return false;
    // A chain of fewer than two points has no segment; the count is checked before the points.
    if (n < SHR_CHAIN_POINTS_MIN || u64(n) * SHR_POINT_BYTES + SHR_CHAIN_TAIL_BYTES > u64(end - p))
        return false;
    // The count has been checked against the remaining bytes, so the chunk's size limits this
    // allocation.
    Array<Vec2> points(SHR_POINT_STEP);
    points.SetCount(n);
    for (u32 i = 0; i < n; ++i, p += SHR_POINT_BYTES) {
        points[i] = {LeReadF32(p), LeReadF32(p + 4)};
        if (!(std::fabs(points[i].x) <= SHR_COORD_LIMIT && std::fabs(points[i].y) <= SHR_COORD_LIMIT))
            return false;
    }
    const u32 texture = LeRead32(p);
    p += SHR_CHAIN_TAIL_BYTES;
    if (texture >= names.Count()) return false;
    // Creation returns null only for too few points or a null array, and both are ruled out here.
    ShrChain* chain = ShrChainCreate(flags, slope, opacity, rate, n, points.Data(), names[texture]);
    ASSERT(chain);
    shore->chains.Push(chain);
    *cursor = p;
    return true;
}

bool ReadChains(Shore* shore, const Array<const char16_t*>& names, const u8** cursor, const u8* end) {
    if (end - *cursor < 4) return false;
    const u32 count = LeRead32(*cursor);
    *cursor += 4;
    // Room only for the records the bytes can hold.
    const u32 fit = u32(size_t(end - *cursor) / SHR_CHAIN_RECORD_MIN);
    if (count > fit) return false;
    shore->chains.Reserve(count);
    // Chains read before a bad record stay in the shore; ShrImport then destroys it whole.
    for (u32 i = 0; i < count; ++i)
        if (!ReadChain(shore, names, cursor, end)) return false;
    return true;
}

}  // namespace

// Returns a complete shore or null, never a partial one.
Shore* ShrImport(const float* rect4, u32 size, const void* data, const char16_t* names) {
    ASSERT(size == 0 || data);
    Shore* shore = ShrCreate(rect4);
    Array<const char16_t*> nameList(SHR_CHAIN_STEP);
    // The names lie one after another up to an empty one, and their order gives the index a chain
    // record uses. The list only borrows them; ShrChainCreate makes the lasting copy.
    for (const char16_t* n = names; n && *n; n += StrLen(n) + 1) nameList.Push(n);
    const u8* cursor = static_cast<const u8*>(data);
    const u8* end = cursor + (data ? size : 0);
    // The size test comes first, so an empty or short chunk is refused before any byte is read.
    bool ok = size >= SHR_HEAD_BYTES && LeRead32(cursor) == SHR_MAGIC && LeRead32(cursor + 4) == SHR_VERSION;
    if (ok) {
        cursor += SHR_HEAD_BYTES;
        // The chains must be followed by the end chunk, so data that stops after the last chain
        // fails too.
        ok = ReadChains(shore, nameList, &cursor, end) &&
             MsChunkRead(SHR_END_MODE, &cursor, end, SHR_END_ID, nullptr);
    }
    if (!ok) {
        ShrDestroy(shore);
        return nullptr;
    }
    return shore;
}
