/*
 * Creates, imports, converts and destroys the terrain of a map record, and gives others access to
 * its heights and light textures. Creation and import require an empty terrain slot, fill it and
 * then hand the terrain to the record's zones. Conversion does the same with a context of its own,
 * from the bytes it has just written. Destruction empties the slot, so that another terrain can
 * follow. The height accessors lend pointers into the terrain, which are good only while it lives.
 */
#include "Engine/Map/MapTerrain.h"

#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/ZnApi.h"

namespace {

constexpr u32 KIND_SERVER = 2;
// Given to TrnImport when there is no dependency list, in place of a null pointer.
constexpr char16_t NO_NAMES[] = {0};

TrnWorldRect Rect(const MapParams& p) {
    return {p.minX, p.minY, p.maxX, p.maxY};
}

}  // namespace

void MapTerrainCreateDefault(const float*, u32 kind, u32, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->terrain);
    ASSERT_MSG(kind != KIND_SERVER, "Clients cannot create server maps");
    auto* terrain = TrnCreate(Rect(record->params), record->params.flags);
    record->terrain = terrain;
    ZnSetTerrain(record->zones, terrain);
}

// Returns 0 without data or when the import fails; the record and its zones are then unchanged.
u32 MapTerrainImport(u32 chunkCode, const char16_t*, u32 kind, u32, u32 size, const void* data,
                     const char16_t* dependencies, MsProgress* progress, MapRecord* record) {
    ASSERT(chunkCode == MAP_CODE_BLOATED);
    ASSERT(record && !record->terrain);
    ASSERT_MSG(kind != KIND_SERVER, "Clients cannot create server maps");
    // A Dependencies chunk without its data chunk has nothing to import.
    if (!data) return 0;
    MsProgress local;
    if (!progress) {
        MsProgressInit(&local, nullptr, nullptr);
        progress = &local;
    }
    TrnTerrain* terrain = TrnImport(Rect(record->params), record->params.flags, data, size,
                                    dependencies ? dependencies : NO_NAMES, progress);
    if (!terrain) return 0;
    record->terrain = terrain;
    ZnSetTerrain(record->zones, terrain);
    return 1;
}

void MapTerrainDestroy(u32, MapRecord* record) {
    ASSERT(record);
    // A failed import leaves nothing to destroy.
    if (record->terrain) TrnDestroy(static_cast<TrnTerrain*>(record->terrain));
    record->terrain = nullptr;
}

// Returns 1 when there is nothing to convert (another target code or no data) and 0 only when the
// conversion or the import of its output fails.
u32 MapTerrainBloat(u32 targetCode, u32 kind, u32 size, const void* data, const char16_t*,
                    MapBloatContext* context, MsProgress* progress, Array<u8>* out) {
    ASSERT(context && out);
    if (targetCode != MAP_CODE_BLOATED) return 1;
    ASSERT_MSG(kind != KIND_SERVER, "Clients cannot bloat server maps");
    if (!data) return 1;
    MsProgress local;
    MsProgressInit(&local, nullptr, nullptr);
    const TrnWorldRect rect = Rect(context->params);
    // out may already hold bytes. An offset stays right when the array grows, where a pointer
    // might not: with 100 bytes before and 500 after, the import reads 400 bytes from 100.
    const u32 at = out->Count();
    if (!TrnBloat(rect, data, size, progress ? progress : &local, out)) return 0;
    // The context's earlier terrain goes only once the new bytes are written.
    if (context->terrain) TrnDestroy(static_cast<TrnTerrain*>(context->terrain));
    // The conversion may run off the interactive thread: no texture names, and no progress of its own.
    MsProgressInit(&local, nullptr, nullptr);
    context->terrain =
        TrnImport(rect, context->params.flags, out->Data() + at, out->Count() - at, NO_NAMES, &local);
    // The conversion's zones, made earlier, export over this terrain for the sight and path builders.
    ZnSetTerrain(context->zones, static_cast<TrnTerrain*>(context->terrain));
    return context->terrain ? 1 : 0;
}

HandleRecord* MapGetTerrainLightTexture(i32 x, i32 y, u32* textureClass) {
    if (textureClass) *textureClass = 0;
    const MapRecord* record = MapGetCurrent();
    const auto* terrain = record ? static_cast<const TrnTerrain*>(record->terrain) : nullptr;
    // A zero count would turn the upper clamp bound below into -1.
    if (!terrain || terrain->countX == 0 || terrain->countY == 0) return nullptr;
    // The terrain's sample bounds are checks of its own: a point off the map takes the edge.
    const u32 sx = u32(std::clamp<i64>(x, 0, i64(terrain->countX) - 1));
    // With 256 rows, -3 becomes 0 and 300 becomes 255.
    const u32 sy = u32(std::clamp<i64>(y, 0, i64(terrain->countY) - 1));
    return TrnGetChunkLightTexture(terrain, sx, sy, textureClass);
}

const TileGrid* MapTerrainHeightGrid(const MapRecord* record) {
    const auto* terrain = record ? static_cast<const TrnTerrain*>(record->terrain) : nullptr;
    return terrain ? &terrain->map.heights.tiles : nullptr;
}

EnvHeightSource MapTerrainHeightSource(const MapRecord* record) {
    const auto* terrain = record ? static_cast<const TrnTerrain*>(record->terrain) : nullptr;
    if (!terrain) return {};
    const TrnRect full = TrnQueryFullSampleRect(terrain);
    EnvHeightSource source;
    source.width = full.x1 - full.x0;
    source.height = full.y1 - full.y0;
    source.context = terrain;
    // Captures nothing; the terrain arrives through context, so the source must not outlive it.
    source.sample = [](const void* context, u32 column, u32 row) {
        const auto* t = static_cast<const TrnTerrain*>(context);
        return *TrnGridSampleAt(&t->map.heights.tiles, column, row);
    };
    return source;
}
