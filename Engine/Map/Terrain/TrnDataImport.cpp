// The terrain's expanded form read into a new terrain, step by step with progress.
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Services/MsProgress.h"

namespace {

// Builds a terrain from the expanded stream by running a fixed table of steps over one cursor. The
// parameters step validates the counts and, in mode 0, creates the terrain that the later steps
// fill through the shared context. Heights, ground and intensity are copied tile by tile, after
// which FillClosingEdges repeats the last column and row. Texture names arrive separately and are
// applied only when the whole table has succeeded. Any failing step makes TrnImportData destroy
// the terrain and return null.
constexpr u32 TILE = TILE_GRID_TILE;
constexpr u32 TILE_ELEMENTS = TILE * TILE;
constexpr u32 MODE = MAP_CODE_BLOATED;

// The closing column copies the last real column, then the closing row the last real row
// (its extra-column sample included).
template <class T>
void FillClosingEdges(TileGridOf<T>* grid, u32 countX, u32 countY) {
    // With countX = 64, column 64 repeats column 63. The columns must go first, because the row
    // loop runs to x == countX and takes the corner from the sample just written.
    for (u32 y = 0; y < countY; ++y)
        *TrnGridSampleAt(grid, countX, y) = *TrnGridSampleAt(grid, countX - 1, y);
    for (u32 x = 0; x <= countX; ++x)
        *TrnGridSampleAt(grid, x, countY) = *TrnGridSampleAt(grid, x, countY - 1);
}

// count x * count y bytes in 1024-byte tiles into a byte grid; the largest byte goes to *maxOut.
u32 ReadByteTiles(const u8** cursor, const u8* end, u32 id, TrnTerrain* terrain, TiledGrid* grid,
                  u32* maxOut) {
    if (!MsChunkRead(MODE, cursor, end, id, nullptr)) return 0;
    const u32 tx = terrain->chunksX, ty = terrain->chunksY;
    if (!TrnDataRemains(*cursor, end, u64(terrain->countX) * terrain->countY)) return 0;
    u8 top = 0;
    for (u32 r = 0; r < ty; ++r)
        for (u32 c = 0; c < tx; ++c, *cursor += TILE_ELEMENTS) {
            // The input holds whole tiles one after another, so each is a straight copy. The row
            // step is the grid's own tilesPerRow, not tx, since the grid also has closing tiles.
            u8* tile = grid->tiles[r * grid->tilesPerRow + c];
            std::memcpy(tile, *cursor, TILE_ELEMENTS);
            for (u32 i = 0; i < TILE_ELEMENTS; ++i) top = tile[i] > top ? tile[i] : top;
        }
    FillClosingEdges(grid, terrain->countX, terrain->countY);
    if (maxOut) *maxOut = top;
    return 1;
}

// A list {u8 n, n bytes}.
u32 ReadList(const u8** cursor, const u8* end, u32 id, const u8** values, u32* count) {
    if (!MsChunkRead(MODE, cursor, end, id, nullptr)) return 0;
    if (!TrnDataRemains(*cursor, end, 1)) return 0;
    // On success values points into the input itself, so it is valid only as long as that buffer.
    // The outputs and the cursor change only after the length check.
    const u32 n = **cursor;
    if (!TrnDataRemains(*cursor + 1, end, n)) return 0;
    *values = *cursor + 1;
    *count = n;
    *cursor += 1 + n;
    return 1;
}

// Passed through TrnRunSteps as its user pointer; the steps advance cursor in place.
struct ImportRun {
    const u8* cursor;
    const u8* end;
    TrnImportContext* context;
};

// Order matters beyond the stream layout: parameters supply the terrain, ground supplies the
// largest index that the ground bytes are checked against, and the ground types are padded to the
// number of ground bytes.
constexpr TrnImportStep IMPORT_STEPS[TRN_IMPORT_STEPS] = {
    TrnImportHeader,      TrnImportParams,       TrnImportHeights, TrnImportGround,
    TrnImportGroundBytes, TrnImportGroundTypes,  TrnImportTwoBit,  TrnImportIntensity,
    TrnImportShadows,     TrnImportExtraTexture, TrnImportEnd,
};

u32 RunImportStep(u32 index, void* user) {
    auto* run = static_cast<ImportRun*>(user);
    return IMPORT_STEPS[index](&run->cursor, run->end, run->context);
}

// Names separated by a 0 and ended by an empty one; with creation flag 8 the first is the extra
// texture's file.
void TakeTextureNames(TrnTerrain* terrain, const char16_t* names) {
    // Holds pointers into names, not copies of the strings.
    Array<const char16_t*> list;
    bool first = true;
    for (const char16_t* p = names; *p; p += std::char_traits<char16_t>::length(p) + 1, first = false) {
        if (first && (terrain->flags & TRN_CREATE_SPECIAL_TEXTURE)) {
            const TrnTexSet& s = terrain->texSet;
            // Changes only the file and passes the present values back, so what
            // TrnImportExtraTexture set earlier survives.
            TrnTexSetSetShine(terrain, p, s.shineStrength, s.shineScale, s.shineNormalScale, s.shineHeight);
            continue;
        }
        list.Push(p);
    }
    TrnTexSetLoadList(terrain, list.Count(), list.Data());
}

}  // namespace

bool TrnRectMatchesCounts(const TrnWorldRect& rect, u32 countX, u32 countY) {
    // Widened before subtracting so that large float coordinates lose nothing in the difference.
    // One unit of slack is allowed: 64 samples accept a width from 6143 to 6145.
    const double w = double(rect.maxX) - double(rect.minX), h = double(rect.maxY) - double(rect.minY);
    // NaN compares false and is refused with the rest.
    return std::fabs(w - 96.0 * countX) <= 1.0 && std::fabs(h - 96.0 * countY) <= 1.0;
}

u32 TrnRunSteps(MsProgress* progress, const float* weights, u32 count, u32 (*step)(u32, void*), void* user) {
    for (u32 i = 0; i < count; ++i) {
        // Each step reports inside its own weighted range, which is popped before the next one
        // starts. The first step to return 0 ends the run, and later steps are not called.
        MsProgressPush(progress, weights[i]);
        if (!step(i, user)) {
            // The caller's own ranges must stay on top for its pops.
            progress->ranges.SetCount(progress->ranges.Count() - 1);
            return 0;
        }
        MsProgressPop(progress);
    }
    return 1;
}

// ---- Steps

u32 TrnImportHeader(const u8** cursor, const u8* end, TrnImportContext*) {
    if (!TrnDataRemains(*cursor, end, TRN_DATA_HEADER_BYTES)) return 0;
    if (LeRead32(*cursor) != TRN_DATA_MAGIC || LeRead32(*cursor + 4) != TRN_DATA_VERSION) return 0;
    *cursor += TRN_DATA_HEADER_BYTES;
    return 1;
}

u32 TrnImportParams(const u8** cursor, const u8* end, TrnImportContext* context) {
    if (!MsChunkRead(MODE, cursor, end, TRN_DATA_PARAMS, nullptr)) return 0;
    if (!TrnDataRemains(*cursor, end, TRN_DATA_PARAMS_BYTES)) return 0;
    const u8* p = *cursor;
    const u32 countX = LeRead32(p), countY = LeRead32(p + 4);
    const float distance = LeReadF32(p + 8), sun = LeReadF32(p + 12);
    const u16 colour = LeRead16(p + 16);
    const float ambient = LeReadF32(p + 18), diffuse = LeReadF32(p + 22);
    // Readers copy whole tiles and the edge fill reads column countX - 1, so zero counts and
    // partial tiles must be refused.
    if (countX == 0 || countY == 0 || countX % TILE || countY % TILE) return 0;
    if (u64(countX) * countY > TRN_DATA_MAX_SAMPLES) return 0;
    if (!std::isfinite(distance) || !(distance >= 0)) return 0;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(sun >= 0 && sun <= TRN_SUN_ELEVATION_MAX)) return 0;
    if (!std::isfinite(ambient) || !std::isfinite(diffuse)) return 0;
    // Every query indexes samples from the rect: it must span the counts.
    if (!TrnRectMatchesCounts(context->rect, countX, countY)) return 0;
    // Comes after the checks, so refused parameters create no terrain. In other modes the context
    // must already hold one, which is then filled instead.
    if (context->mode == 0) context->terrain = TrnTerrainNew(countX, countY, context->rect, context->flags);
    TrnTerrain* terrain = context->terrain;
    ASSERT(terrain);
    TrnSetViewRadius(terrain, distance);
    // Levels below the minimum are raised to it, not refused.
    TrnTexSetSetAmbient(terrain, ambient < TRN_LEVEL_MIN ? TRN_LEVEL_MIN : ambient);
    TrnTexSetSetSunAngle(terrain, sun);
    TrnTexSetSetShadowColour(terrain, colour);
    TrnTexSetSetDiffuse(terrain, diffuse < TRN_LEVEL_MIN ? TRN_LEVEL_MIN : diffuse);
    // The declared size is not followed.
    *cursor += TRN_DATA_PARAMS_BYTES;
    return 1;
}

u32 TrnImportHeights(const u8** cursor, const u8* end, TrnImportContext* context) {
    TrnTerrain* terrain = context->terrain;
    if (!MsChunkRead(MODE, cursor, end, TRN_DATA_HEIGHTS, nullptr)) return 0;
    // The product is formed in 64 bits, at 4 bytes a sample, before anything is read.
    if (!TrnDataRemains(*cursor, end, u64(terrain->countX) * terrain->countY * 4)) return 0;
    TileGrid* grid = &terrain->map.heights.tiles;
    const u8* p = *cursor;
    for (u32 r = 0; r < terrain->chunksY; ++r)
        for (u32 c = 0; c < terrain->chunksX; ++c) {
            float* tile = grid->tiles[r * grid->tilesPerRow + c];
            for (u32 i = 0; i < TILE_ELEMENTS; ++i, p += 4) {
                const float h = LeReadF32(p);
                // The negated comparison also catches NaN. Tiles already written stay as they are,
                // since the caller discards the terrain on failure.
                if (!(std::fabs(h) <= TRN_HEIGHT_LIMIT)) return 0;
                tile[i] = h;
            }
        }
    *cursor = p;
    FillClosingEdges(grid, terrain->countX, terrain->countY);
    // Runs last so that the ranges are computed from finished samples, closing edges included.
    TrnZRangeComputeAll(&terrain->map.heights);
    return 1;
}

u32 TrnImportGround(const u8** cursor, const u8* end, TrnImportContext* context) {
    TrnTerrain* terrain = context->terrain;
    // The largest index is kept in the context for the next step to check.
    return ReadByteTiles(cursor, end, TRN_DATA_GROUND, terrain, &terrain->map.ground, &context->groundMax);
}

u32 TrnImportGroundBytes(const u8** cursor, const u8* end, TrnImportContext* context) {
    const u8* values = nullptr;
    u32 n = 0;
    // The list must be longer than the largest ground index: index 3 needs at least 4 entries, and
    // an empty list can never pass.
    if (!ReadList(cursor, end, TRN_DATA_GROUND_BYTES, &values, &n)) return 0;
    // Every ground index must name an entry.
    if (context->groundMax >= n) return 0;
    TrnMapSetGroundBytes(&context->terrain->map, n, values);
    return 1;
}

u32 TrnImportGroundTypes(const u8** cursor, const u8* end, TrnImportContext* context) {
    const u8* values = nullptr;
    u32 n = 0;
    if (!ReadList(cursor, end, TRN_DATA_GROUND_TYPES, &values, &n)) return 0;
    TrnMap* map = &context->terrain->map;
    // A shorter list than the ground bytes is padded with type 0.
    const u32 count = n > map->groundBytes.Count() ? n : map->groundBytes.Count();
    // Zero-filled, which provides the type 0 padding up to count.
    u32 types[256] = {};
    // The top bit is dropped: 0x85 becomes type 5.
    for (u32 i = 0; i < n; ++i) types[i] = values[i] & 0x7F;
    TrnMapSetGroundTypes(map, count, types);
    return 1;
}

u32 TrnImportTwoBit(const u8** cursor, const u8* end, TrnImportContext* context) {
    if (!MsChunkRead(MODE, cursor, end, TRN_DATA_TWO_BIT, nullptr)) return 0;
    return TrnTwoBitGridRead(&context->terrain->map.twoBit, cursor, end);
}

u32 TrnImportIntensity(const u8** cursor, const u8* end, TrnImportContext* context) {
    TrnTerrain* terrain = context->terrain;
    // No maximum is wanted here, because intensities do not index a list.
    return ReadByteTiles(cursor, end, TRN_DATA_INTENSITY, terrain, &terrain->map.intensity, nullptr);
}

u32 TrnImportShadows(const u8** cursor, const u8* end, TrnImportContext* context) {
    u32 size = 0;
    if (!MsChunkRead(MODE, cursor, end, TRN_DATA_SHADOWS, &size)) return 0;
    const u8* bodyEnd = *cursor + size;
    // Records are read through a separate pointer. The shared cursor then jumps to the declared
    // end, so spare bytes after the last record are skipped.
    const u8* p = *cursor;
    // Records running past the declared body are refused.
    if (!TrnShadowStoreRead(&context->terrain->map.shadows, &p, bodyEnd)) return 0;
    *cursor = bodyEnd;
    return 1;
}

u32 TrnImportExtraTexture(const u8** cursor, const u8* end, TrnImportContext* context) {
    const u8* start = *cursor;
    u32 id = 0, size = 0;
    // Reads whatever sub-chunk comes next, since this one is optional. With any other id the
    // cursor goes back, leaving it for the end step.
    const u32 fits = MsChunkReadAny(MODE, cursor, end, &id, &size);
    if (id != TRN_DATA_TWO_BIT || *cursor == start) {
        *cursor = start;
        return 1;
    }
    // The fit is judged only once the id shows that the sub-chunk belongs to this step.
    if (!fits || !TrnDataRemains(*cursor, end, TRN_DATA_EXTRA_BYTES)) return 0;
    // The body's first byte is skipped, so the floats start at offset 1. The file name is not part
    // of the body and is passed as null; TakeTextureNames supplies it later.
    const u8* p = *cursor + 1;
    // The four words are the shine's strength, scale, normal scale and height.
    TrnTexSetSetShine(context->terrain, nullptr, LeReadF32(p), LeReadF32(p + 4), LeReadF32(p + 8),
                      LeReadF32(p + 12));
    *cursor += TRN_DATA_EXTRA_BYTES;
    return 1;
}

u32 TrnImportEnd(const u8** cursor, const u8* end, TrnImportContext*) {
    // Reading stops here; bytes after the end sub-chunk are not looked at.
    return MsChunkRead(MODE, cursor, end, TRN_DATA_END, nullptr);
}

// ---- Entry

TrnTerrain* TrnImportData(TrnImportContext* context, const u8* data, u32 size, const char16_t* names,
                          MsProgress* progress) {
    ASSERT(context && data && names && progress);
    ImportRun run{data, data + size, context};
    if (!TrnRunSteps(progress, TRN_IMPORT_WEIGHTS, TRN_IMPORT_STEPS, RunImportStep, &run)) {
        // Applies in every mode, so a terrain the caller put into the context is destroyed as
        // well, and the cleared pointer shows it is gone. It is null when mode 0 failed before the
        // parameters step created one.
        if (context->terrain) TrnDestroy(context->terrain);
        context->terrain = nullptr;
        return nullptr;
    }
    TakeTextureNames(context->terrain, names);
    return context->terrain;
}

TrnTerrain* TrnImport(const TrnWorldRect& mapRect, u32 flags, const void* data, u32 size,
                      const char16_t* names, MsProgress* progress) {
    ASSERT(data && names && progress);
    // Mode 0 with no terrain, so the parameters step creates it; on success the caller receives
    // it.
    TrnImportContext context{0, mapRect, flags, nullptr, 0};
    TrnTerrain* terrain = TrnImportData(&context, static_cast<const u8*>(data), size, names, progress);
    if (!terrain) LogPrint(2, u"Terrain: Failed to import data.");
    return terrain;
}
