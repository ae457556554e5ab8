/*
 * Reads, checks and writes the map's rectangle, flags and four masked words. Import and the bloat
 * step both go through MapParamsParse but unmask with different names: the file name for import, a
 * fixed name for bloat. Import and default creation fill the record's parameters first and then
 * switch the model mode from them.
 */
#include "Engine/Map/MapParams.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MsChunk.h"

namespace {

u32 Level(u32 flags) {
    // The level is the top byte of the flags: 0x03000000 is level 3.
    return flags >> MAP_PARAMS_LEVEL_SHIFT;
}

bool CoordOk(float v) {
    return std::isfinite(v) && std::fabs(v) <= MAP_PARAMS_COORD_LIMIT;
}

// A side must be a whole, positive number of terrain chunks, no more than the partitions hold.
bool SideOk(float from, float to) {
    const float side = to - from;
    // Negated so that a NaN side fails along with an empty or reversed one.
    if (!(side > 0.0f))
        return false;
    const float chunks = side / MAP_CHUNK_SIDE;
    return chunks <= float(MAP_PARAMS_SIDE_CHUNKS_MAX) && chunks == std::floor(chunks);
}

}  // namespace

u32 MapParamsMask(const char16_t* name) {
    ASSERT(name && name[0]);
    // Starting the second hash at the next character is valid for a one-letter name too: it then
    // hashes the empty rest.
    return StrHashI(name) ^ (StrHashI(name + 1) << 1);
}

u32 MapParamsParse(u32 size, const void* data, const char16_t* maskName, MapParams* out) {
    ASSERT(out);
    if (!data || size < MAP_PARAMS_BYTES)
        return 0;
    LeReader r(data, size);
    if (r.U32() != MAP_PARAMS_MAGIC || r.U8() != MAP_PARAMS_VERSION)
        return 0;
    // Filled locally and copied out at the end, so a failed parse leaves the caller's values
    // untouched.
    MapParams p{};
    p.minX = r.F32();
    p.minY = r.F32();
    p.maxX = r.F32();
    p.maxY = r.F32();
    p.flags = r.U32();
    const u32 mask = MapParamsMask(maskName);
    for (u32& w : p.words) w = r.U32() ^ mask;
    if (!CoordOk(p.minX) || !CoordOk(p.minY) || !CoordOk(p.maxX) || !CoordOk(p.maxY) || !SideOk(p.minX, p.maxX) ||
        !SideOk(p.minY, p.maxY))
        return 0;
    // A stored level of 0 is raised to 1, so parsed data has no level 0.
    if (Level(p.flags) == 0)
        p.flags |= 1u << MAP_PARAMS_LEVEL_SHIFT;
    if (Level(p.flags) >= MAP_PARAMS_LEVEL_HIGH)
        p.flags |= MAP_PARAMS_FLAG_LEVEL_HIGH;
    *out = p;
    return 1;
}

void MapParamsWrite(const MapParams* params, const char16_t* maskName, Array<u8>* out) {
    ASSERT(params && out);
    // Written whole on the stack first: the array's storage is opaque to the compiler's bounds checks.
    u8 bytes[MAP_PARAMS_BYTES];
    LeWriter w(bytes, sizeof bytes);
    w.U32(MAP_PARAMS_MAGIC);
    w.U8(MAP_PARAMS_VERSION);
    w.F32(params->minX);
    w.F32(params->minY);
    w.F32(params->maxX);
    w.F32(params->maxY);
    w.U32(params->flags);
    const u32 mask = MapParamsMask(maskName);
    // XOR undoes itself, so parsing with the same name restores the words.
    for (u32 word : params->words) w.U32(word ^ mask);
    const u32 at = out->Count();
    out->SetCount(at + MAP_PARAMS_BYTES);
    std::memcpy(out->Data() + at, bytes, sizeof bytes);
}

void MapParamsCreateDefault(const float* extent2, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(extent2 && record);
    const u32 columns = u32(std::lround(extent2[0] / MAP_CHUNK_SIDE));
    const u32 rows = u32(std::lround(extent2[1] / MAP_CHUNK_SIDE));
    // The extent must be an exact number of chunks; rounding alone would hide a remainder.
    ASSERT(float(columns) * MAP_CHUNK_SIDE == extent2[0]);
    ASSERT(float(rows) * MAP_CHUNK_SIDE == extent2[1]);
    MapParams& p = record->params;
    // Centred on the origin; an odd chunk goes to the positive side.
    p.minX = -float(columns / 2) * MAP_CHUNK_SIDE;
    // Five rows put 5 / 2 = 2 chunks below the origin and 3 above it.
    p.minY = -float(rows / 2) * MAP_CHUNK_SIDE;
    p.maxX = float(columns - columns / 2) * MAP_CHUNK_SIDE;
    p.maxY = float(rows - rows / 2) * MAP_CHUNK_SIDE;
    p.flags = (MAP_PARAMS_DEFAULT_LEVEL << MAP_PARAMS_LEVEL_SHIFT) | MAP_PARAMS_FLAG_LEVEL_HIGH;
    for (u32& w : p.words) w = 0;
    MapSwitchModelMode(&p);
}

u32 MapParamsImport(u32, const char16_t* fileName, u32, u32, u32 size, const void* data, const char16_t*,
                    MsProgress*, MapRecord* record) {
    ASSERT(record);
    if (!MapParamsParse(size, data, fileName, &record->params))
        return 0;
    MapSwitchModelMode(&record->params);
    return 1;
}

u32 MapParamsBloat(u32 targetCode, u32, u32 size, const void* data, const char16_t*, MapBloatContext* context,
                   MsProgress*, Array<u8>* out) {
    ASSERT(context && out);
    if (targetCode != MAP_CODE_BLOATED || !data)
        return 1;
    // The bytes are passed on unchanged, words still masked.
    out->Append(static_cast<const u8*>(data), size);
    MapParams p{};
    // A chunk that fails to parse leaves the context alone and still counts as success.
    if (MapParamsParse(size, data, MAP_PARAMS_BLOAT_NAME, &p))
        context->params = p;
    return 1;
}
