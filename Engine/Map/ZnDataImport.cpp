// The Zones component: its object, the import of the expanded chunk and the per-frame entries.
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/ZnApi.h"

namespace {

constexpr u32 NAME_STEP = 64;
constexpr u32 DEF_HEAD_BYTES = 12;         // id, L, N
constexpr u32 LAYER_BYTES = 25;            // five words, the noise byte and the model count
constexpr u32 SLOT_BYTES = 8;              // weight and placement flags
constexpr u32 ZONE_FIXED_BYTES = 13 + 20;  // head and tail around the points
constexpr u32 POINT_BYTES = 8;
// Instance slots are bytes.
constexpr u32 LAYER_SLOTS_MAX = 256;
constexpr u8 NOISE_MAX = ZN_NOISE_CROP;
constexpr float SCALE_MAX = 0.5f;
// 192-unit squares covering MATH_ROUND_LIMIT with room to spare.
constexpr i32 COVERAGE_SQUARES_MAX = 1 << 16;
// Far beyond any definition the tools write; keeps a definition's block well inside 32 bits.
constexpr u64 DEF_SLOTS_MAX = 0x100000;

// U8 and U32 leave both the cursor and the target untouched when too few bytes remain.
struct Reader {
    const u8* at;
    const u8* end;
    u64 Left() const { return u64(end - at); }
    bool U8(u8* v) {
        if (Left() < 1) return false;
        *v = *at++;
        return true;
    }
    bool U32(u32* v) {
        if (Left() < 4) return false;
        *v = LeRead32(at);
        at += 4;
        return true;
    }
};

PartitionRect MapRectOf(const float* rect4) {
    return {rect4[0], rect4[1], rect4[2], rect4[3]};
}

bool Finite(const float* v, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Reads n little-endian words from p.
template <typename T>
void Words(const u8* p, u32 n, Array<T>* out) {
    // Each word is copied bit for bit, so the same code fills integer and float arrays.
    static_assert(sizeof(T) == 4);
    out->SetCount(n);
    for (u32 i = 0; i < n; ++i) {
        const u32 w = LeRead32(p + 4 * u64(i));
        std::memcpy(&(*out)[i], &w, 4);
    }
}

// One definition record; false refuses the chunk. An id of 0 consumes its names and is skipped:
// the free-id pick could hand it a later definition's slot.
bool ReadDef(ZnZones* zones, Reader* r, Array<const char16_t*>* consumed,
             const Array<const char16_t*>& names) {
    // The three head words are followed by the layer and slot data, 25 bytes per layer and 8 per
    // slot.
    u32 id = 0, layers = 0, slots = 0;
    if (!r->U32(&id) || !r->U32(&layers) || !r->U32(&slots)) return false;
    const u64 bytes = u64(LAYER_BYTES) * layers + u64(SLOT_BYTES) * slots;
    if (bytes > r->Left()) return false;
    // Each slot uses up one name. The subtraction cannot wrap, because consumed grows only by slot
    // counts that have passed this test.
    if (u64(slots) > u64(names.Count()) - consumed->Count() || slots >= DEF_SLOTS_MAX) return false;
    const u8* p = r->at;
    // The cursor leaves the record here, and the columns are read through p.
    r->at += bytes;

    Array<u32> fadebands(NAME_STEP), counts(NAME_STEP), flags(NAME_STEP);
    Array<float> radiusSelf(NAME_STEP), radiusLower(NAME_STEP), density(NAME_STEP), scale(NAME_STEP),
        weights(NAME_STEP);
    // The data is stored by column, not by layer. With 3 layers and 4 slots the noise bytes start
    // at 60, the model counts at 63, the weights at 75 and the flags at 91, and the record ends at
    // 107. The columns after the noise bytes can therefore start at odd offsets.
    Words(p, layers, &fadebands);
    Words(p + 4 * u64(layers), layers, &radiusSelf);
    Words(p + 8 * u64(layers), layers, &radiusLower);
    Words(p + 12 * u64(layers), layers, &density);
    Words(p + 16 * u64(layers), layers, &scale);
    const u8* noise = p + 20 * u64(layers);
    Words(p + 21 * u64(layers), layers, &counts);
    Words(p + 25 * u64(layers), slots, &weights);
    Words(p + 25 * u64(layers) + 4 * u64(slots), slots, &flags);

    // Summed in 64 bits so that large counts cannot wrap around to a matching total.
    u64 sum = 0;
    for (u32 i = 0; i < layers; ++i) {
        sum += counts[i];
        // A negative radius inverts the ground test's window; each test fails NaN as well.
        if (counts[i] > LAYER_SLOTS_MAX || !(radiusSelf[i] >= 0.0f) || !std::isfinite(radiusSelf[i]) ||
            !std::isfinite(radiusLower[i]) || !std::isfinite(density[i]) ||
            !(scale[i] >= 0.0f && scale[i] <= SCALE_MAX) || noise[i] > NOISE_MAX)
            return false;
    }
    // ZnDefCreate adds up the model counts itself and reads that many weights, flags and names, so
    // a larger sum than slots would take it past the end of these arrays.
    if (sum != slots || !Finite(weights.Data(), slots)) return false;

    // Names are consumed before the id is looked at, so a skipped definition does not shift the
    // names of those after it or the indices ReadClusters uses.
    const u32 first = consumed->Count();
    for (u32 s = 0; s < slots; ++s) consumed->Push(names[first + s]);
    if (id == 0) {
        LogPrint(2, u"Zones: Zone definition without an id skipped");
        return true;
    }
    // A duplicate id is refused here because ZnDefCreate asserts that the slot is empty.
    if (id > ZN_MAX_DEF_ID || ZnDefFind(&zones->defs, id)) return false;
    // The names are consecutive in the list, so the first one's address carries them all.
    IZones::Def* def = ZnDefCreate(&zones->defs, id, nullptr, layers, fadebands.Data(), radiusSelf.Data(),
                                   radiusLower.Data(), density.Data(), scale.Data(), noise, counts.Data(),
                                   weights.Data(), slots ? names[first] : nullptr, flags.Data());
    return def != nullptr;
}

// Reads sub-chunk 1. The count is limited by the 12-byte record head before any definition is
// created, and one bad definition refuses the whole chunk.
bool ReadDefs(ZnZones* zones, Reader* r, Array<const char16_t*>* consumed,
              const Array<const char16_t*>& names) {
    u32 count = 0;
    if (!MsChunkRead(MAP_CODE_BLOATED, &r->at, r->end, 1, nullptr) || !r->U32(&count)) return false;
    if (count > r->Left() / DEF_HEAD_BYTES) return false;
    for (u32 i = 0; i < count; ++i)
        if (!ReadDef(zones, r, consumed, names)) return false;
    return true;
}

// Reads sub-chunk 2: a count byte, one 32-bit name index per entry, then the packed size classes.
// The indices refer to the names in the order the definitions consumed them, so ReadDefs has to
// run first. A count of 0 is valid and registers nothing.
bool ReadClusters(ZnZones* zones, Reader* r, const Array<const char16_t*>& consumed) {
    u8 k = 0;
    if (!MsChunkRead(MAP_CODE_BLOATED, &r->at, r->end, 2, nullptr) || !r->U8(&k)) return false;
    if (k == 0) return true;
    // Two classes share a byte, rounded up: 5 entries take 3 bytes.
    const u32 classBytes = (u32(k) + 1) / 2;
    if (r->Left() < 4u * k + classBytes) return false;
    // A count byte cannot exceed 255, so fixed arrays hold every entry.
    const char16_t* picked[255];
    ZnTexSize sizes[255];
    for (u32 i = 0; i < k; ++i) {
        const u32 index = LeRead32(r->at + 4 * i);
        if (index >= consumed.Count()) return false;
        picked[i] = consumed[index];
    }
    const u8* classes = r->at + 4u * k;
    for (u32 i = 0; i < k; ++i) {
        // Even entries use the low four bits and odd ones the high four: a first byte of 0x21
        // gives class 1 to entry 0 and class 2 to entry 1.
        const u32 cls = (i % 2 == 0) ? (classes[i / 2] & 0xF) : (classes[i / 2] >> 4);
        sizes[i] = ZnTexSizeClass(cls);
    }
    r->at += 4u * k + classBytes;
    ZnClusterModelsRegister(&zones->models, k, picked, sizes);
    return true;
}

// A zone the data describes badly is left out with a line in the log; the chunk still loads.
bool ZoneKept(ZnZones* zones, u32 defId, u32 n, const Vec2* points, float water) {
    if (n > ZN_MAX_VERTICES) {
        LogPrint(2, u"Zone vertex count exceeded 100");
        return false;
    }
    if (n < ZN_MIN_VERTICES) {
        LogPrint(2, u"Zone vertex count below 3");
        return false;
    }
    // Written as a negated <= so that NaN fails too; the water test below does the same.
    for (u32 i = 0; i < n; ++i)
        if (!(std::fabs(points[i].x) <= MATH_ROUND_LIMIT && std::fabs(points[i].y) <= MATH_ROUND_LIMIT)) {
            LogPrint(2, u"Zone vertex out of range");
            return false;
        }
    if (!(std::fabs(water) <= MATH_ROUND_LIMIT)) {
        LogPrint(2, u"Zone water level out of range");
        return false;
    }
    // Id 0 stands for a zone without a definition and is let through.
    if (defId != 0 && !ZnDefFind(&zones->defs, defId)) {
        LogPrint(2, u"Zone definition %u does not exist", defId);
        return false;
    }
    return true;
}

// Reads sub-chunk 3. ZoneKept looks up definitions, so they must already be loaded. The coverage
// offset and rectangle are taken as they are and checked later by ReadCoverage, once the number of
// coverage bytes is known.
bool ReadZones(ZnZones* zones, Reader* r) {
    u32 count = 0;
    if (!MsChunkRead(MAP_CODE_BLOATED, &r->at, r->end, 3, nullptr) || !r->U32(&count)) return false;
    if (count > r->Left() / ZONE_FIXED_BYTES) return false;
    Array<Vec2> points(NAME_STEP);
    for (u32 z = 0; z < count; ++z) {
        if (r->Left() < 13) return false;
        const u32 defId = LeRead32(r->at);
        const u8 seed = r->at[4];
        const float water = LeReadF32(r->at + 5);
        const u32 n = LeRead32(r->at + 9);
        r->at += 13;
        // Covers the points and the 20-byte tail in one test, so the reads below need none of
        // their own. Four points need 32 + 20 = 52 bytes.
        if (u64(n) * POINT_BYTES + 20 > r->Left()) return false;
        points.SetCount(n);
        for (u32 i = 0; i < n; ++i)
            points[i] = {LeReadF32(r->at + 8 * u64(i)), LeReadF32(r->at + 8 * u64(i) + 4)};
        r->at += u64(n) * POINT_BYTES;
        const u32 offset = LeRead32(r->at);
        i32 rect[4];
        for (u32 i = 0; i < 4; ++i) rect[i] = i32(LeRead32(r->at + 4 + 4 * i));
        // The cursor is past the whole record before ZoneKept decides, so a skipped zone leaves it
        // at the next one.
        r->at += 20;
        if (!ZoneKept(zones, defId, n, points.Data(), water)) continue;
        // The level still has the fraction of its stored step and is rounded here. ZoneKept has
        // already held it within MATH_ROUND_LIMIT.
        IZones::Zone* zone = ZnZoneCreate(&zones->zoneSet, defId, n, points.Data(), seed,
                                          float(MathRound(water)), offset, rect);
        if (zones->zoneSet.withPartition) ZnZoneSetInsert(&zones->zoneSet, zone);
    }
    ZnZoneSetTrim(&zones->zoneSet);
    return true;
}

// Reads sub-chunk 4, the coverage bytes shared by all zones, and then checks each zone against
// them. The zones are already in the set at this point, so a false return relies on ZnImportData
// destroying everything.
bool ReadCoverage(ZnZones* zones, Reader* r) {
    u32 size = 0;
    if (!MsChunkRead(MAP_CODE_BLOATED, &r->at, r->end, 4, &size)) return false;
    ZnZoneSetCoverageBytes(&zones->zoneSet, size, r->at);
    r->at += size;
    // Every kept zone's cells must lie within the bytes.
    for (const IZones::Zone* z : zones->zoneSet.zones) {
        // Squares beyond any map rectangle would overflow the lookups' 32-bit sums even without rows.
        for (i32 v : {z->coverageX0, z->coverageY0, z->coverageX1, z->coverageY1})
            if (v < -COVERAGE_SQUARES_MAX || v > COVERAGE_SQUARES_MAX) return false;
        // Four squares of a row share one byte, hence the width has to be a multiple of 4. A
        // rectangle 8 wide and 3 high takes 2 * 3 = 6 bytes, so with offset 10 the sub-chunk needs
        // at least 16. An empty rectangle passes as long as its offset is not beyond the size.
        const i64 w = i64(z->coverageX1) - z->coverageX0, h = i64(z->coverageY1) - z->coverageY0;
        if (w < 0 || h < 0 || w % 4 != 0) return false;
        if (u64(z->coverageOffset) + u64(w / 4) * u64(h) > size) return false;
    }
    return true;
}

// The parts are handed each other's addresses: the zone set gets the definition table, the map
// gets the zone set and the model table. This sets the order of the calls, and the object must
// stay where it was allocated.
ZnZones* NewZones(const float* rect4, u32 mapFlags, bool withGrids) {
    auto* zones = new ZnZones();
    ZnDefTableInit(&zones->defs);
    ZnModelTableInit(&zones->models);
    ZnZoneSetInit(&zones->zoneSet, MapRectOf(rect4), withGrids, &zones->defs);
    ZnMapInit(&zones->map, rect4, mapFlags, withGrids ? 1 : 0, &zones->zoneSet, &zones->models);
    zones->map.cluster.rect = {rect4[0], rect4[1], rect4[2], rect4[3]};
    zones->map.cluster.mapFlags = mapFlags;
    return zones;
}

}  // namespace

// Makes a component with no definitions and no zones; neither the cluster setup nor a map reset
// runs.
ZnZones* ZnCreate(const float* rect4, u32 mapFlags) {
    ASSERT(rect4);
    return NewZones(rect4, mapFlags, true);
}

// Builds a component from the expanded chunk, or returns null after destroying the partial one.
// The names are strings laid end to end and closed by an empty one. With clusters false the
// cluster setup is left out and only the map is reset.
ZnZones* ZnImportData(const float* rect4, u32 mapFlags, u32 size, const void* data, const char16_t* names,
                      bool clusters) {
    ASSERT_MSG(size == 0 || data, "ZnApi");
    ASSERT(rect4);
    ZnZones* zones = NewZones(rect4, mapFlags, true);
    Array<const char16_t*> list(NAME_STEP), consumed(NAME_STEP);
    // Keeps pointers into the caller's block and copies nothing. The strings "a" and "bc" give two
    // entries, and a null block gives an empty list.
    for (const char16_t* n = names; n && *n; n += StrLen(n) + 1) list.Push(n);
    Reader r{static_cast<const u8*>(data), static_cast<const u8*>(data) + (data ? size : 0)};
    u32 magic = 0, version = 0;
    // The order carries data forward: ReadDefs fills consumed for ReadClusters and the definition
    // table for ReadZones, and ReadCoverage checks the zones just read. Null data gives an empty
    // range, so the first read already fails. Sub-chunk 255 only has to be present.
    const bool ok = r.U32(&magic) && magic == ZN_CHUNK_MAGIC && r.U32(&version) &&
                    version == ZN_CHUNK_VERSION && ReadDefs(zones, &r, &consumed, list) &&
                    ReadClusters(zones, &r, consumed) && ReadZones(zones, &r) && ReadCoverage(zones, &r) &&
                    MsChunkRead(MAP_CODE_BLOATED, &r.at, r.end, 255, nullptr);
    if (!ok) {
        ZnDestroy(zones);
        return nullptr;
    }
    if (clusters)
        ZnMapAfterLoad(zones);
    else
        ZnMapReset(&zones->map);
    return zones;
}

ZnZones* ZnImport(const float* rect4, u32 mapFlags, u32 size, const void* data, const char16_t* names) {
    return ZnImportData(rect4, mapFlags, size, data, names, true);
}

// The clusters are set up before the map is reset.
void ZnMapAfterLoad(ZnZones* zones) {
    ASSERT(zones);
    ZnClusterSetup(zones);
    ZnMapReset(&zones->map);
}

// Zones go before definitions, because ZnDefTableDestroy asserts that no definition is still
// referenced.
void ZnDestroy(ZnZones* zones) {
    ASSERT_MSG(zones, "ZnApi");
    ZnZoneSetDestroy(&zones->zoneSet);
    ZnMapDestroy(&zones->map);
    ZnModelTableDestroy(&zones->models);
    ZnDefTableDestroy(&zones->defs);
    delete zones;
}

void ZnUpdate(ZnZones* zones, const float* eye3, const float* target3) {
    ASSERT_MSG(zones, "ZnApi");
    ZnMapUpdate(&zones->map, eye3, target3);
}

void ZnDraw(ZnZones* zones, u32 pass, float timeStep, float windSway, u32 frameCount,
            Array<HandleRecord*>* list) {
    ASSERT_MSG(zones && list, "ZnApi");
    ZnMapDraw(&zones->map, pass, timeStep, windSway, frameCount, list);
}

void ZnSetUpdatesEnabled(ZnZones* zones, bool enabled) {
    ASSERT_MSG(zones, "ZnApi");
    // The stored flag has the opposite sense of the argument.
    zones->map.frozen = enabled ? 0 : 1;
}

void ZnExport(ZnZones* zones, u32 level, bool obstaclesOnly, Array<ZnExportRecord>* out) {
    ASSERT_MSG(zones && level < ZN_LEVELS && out, "ZnApi");
    ZnExportAll(&zones->map, level, obstaclesOnly ? 1 : 0, out);
}

// ---- The map's component row ----------------------------------------------------------------------

void ZnCreateDefaultHandler(const float*, u32, u32, MsProgress*, MapRecord* record) {
    // The pointer is overwritten below, so the record must not hold a component yet.
    ASSERT(record && !record->zones);
    float rect[4];
    MapParamsRect(record->params, rect);
    record->zones = ZnCreate(rect, record->params.flags);
}

u32 ZnImportHandler(u32, const char16_t*, u32, u32, u32 size, const void* data, const char16_t* dependencies,
                    MsProgress*, MapRecord* record) {
    ASSERT(record && !record->zones);
    // A Dependencies chunk without its data chunk has nothing to import.
    if (!data) return 0;
    float rect[4];
    MapParamsRect(record->params, rect);
    record->zones = ZnImport(rect, record->params.flags, size, data, dependencies);
    // A failed import leaves the record with null zones and returns 0, the same result as for
    // absent data.
    return record->zones ? 1 : 0;
}

void ZnDestroyHandler(u32, MapRecord* record) {
    ASSERT(record);
    if (record->zones) ZnDestroy(static_cast<ZnZones*>(record->zones));
    // Cleared so that the create and import handlers find the record empty again.
    record->zones = nullptr;
}

// Expands the chunk into out and then imports the result into the context. Returns 1 when there is
// nothing to convert and 0 when the conversion or the import fails.
u32 ZnBloatHandler(u32 targetCode, u32, u32 size, const void* data, const char16_t* dependencies,
                   MapBloatContext* context, MsProgress*, Array<u8>* out) {
    ASSERT(context && out);
    if (targetCode != MAP_CODE_BLOATED || !data) return 1;
    float rect[4];
    MapParamsRect(context->params, rect);
    // The output may already hold other data, so the new chunk's start is remembered as an offset,
    // which stays valid when the array grows.
    const u32 at = out->Count();
    if (!ZnBloat(rect, context->params.flags, size, data, out)) return 0;
    // The sight and path builders export from what was just written; they need no clusters.
    if (context->zones) ZnDestroy(static_cast<ZnZones*>(context->zones));
    // The import reads directly from out's buffer, so nothing may be appended to out until it
    // returns.
    context->zones =
        ZnImportData(rect, context->params.flags, out->Count() - at, out->Data() + at, dependencies, false);
    // Whichever row runs first, the conversion's zones end up with its terrain.
    if (context->zones && context->terrain)
        ZnSetTerrain(context->zones, static_cast<TrnTerrain*>(context->terrain));
    return context->zones ? 1 : 0;
}
