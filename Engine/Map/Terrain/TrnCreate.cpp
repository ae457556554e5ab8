// Making a terrain (flat by default, or empty for the import to fill) and destroying one.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnQueryWalk.h"

namespace {

constexpr u32 TILE = TILE_GRID_TILE;
constexpr u32 TILE_ELEMENTS = TILE * TILE;
// 1/96 as the single-precision constant the extent has always used.
constexpr float PER_SAMPLE = 0.010416667f;
constexpr float MAX_SIZE = float(TRN_CREATE_MAX_SAMPLES) * TRN_SAMPLE_SPACING;

u32 ExtentCount(float size, const char16_t* axis) {
    // The rect comes from the map's parameters: NaN and negatives would reach MathRound's checks.
    if (!(size > 0)) size = 0;
    if (size > MAX_SIZE) {
        LogPrint(2, u"Terrain %s size %g is too large; %u samples used.", axis, double(size),
                 TRN_CREATE_MAX_SAMPLES);
        size = MAX_SIZE;
    }
    u32 n = MathRoundUnsigned(size * PER_SAMPLE);
    if (n == 0) return 2 * TRN_CHUNK_SAMPLES;
    return (n + TILE - 1) / TILE * TILE;
}

// Every real tile (not the closing column and row) of a byte grid set to one value.
void FillByteTiles(TiledGrid* grid, u32 tx, u32 ty, u8 value) {
    for (u32 r = 0; r < ty; ++r)
        for (u32 c = 0; c < tx; ++c)
            std::memset(grid->tiles[r * grid->tilesPerRow + c], value, TILE_ELEMENTS);
}

}  // namespace

void TrnComputeExtent(const TrnWorldRect& mapRect, u32 counts[2], TrnWorldRect* terrainRect) {
    counts[0] = ExtentCount(mapRect.maxX - mapRect.minX, u"width");
    counts[1] = ExtentCount(mapRect.maxY - mapRect.minY, u"height");
    terrainRect->minX = mapRect.minX;
    terrainRect->maxY = mapRect.maxY;
    terrainRect->maxX = mapRect.minX + TRN_SAMPLE_SPACING * float(counts[0]);
    terrainRect->minY = mapRect.maxY - TRN_SAMPLE_SPACING * float(counts[1]);
}

TrnTerrain* TrnTerrainNew(u32 countX, u32 countY, const TrnWorldRect& rect, u32 flags) {
    auto* terrain = static_cast<TrnTerrain*>(MEM_ALLOC(sizeof(TrnTerrain), MEM_FLAG_ZERO));
    TrnTerrainInit(terrain, 0, countX, countY, rect, flags);
    TrnChunkTableInit(&terrain->chunks, countX, countY);
    TrnTaskQueuesInit(&terrain->tasks);
    TrnTexSetInit(&terrain->texSet);
    TrnUpdateStateInit(terrain);
    TrnPrefsApply(terrain);
    if (flags & TRN_CREATE_TEXSET_OPTION) TrnTexSetSetOption(terrain, 1);
    return terrain;
}

void TrnFillDefault(TrnTerrain* terrain) {
    ASSERT(terrain);
    const u32 tx = terrain->chunksX, ty = terrain->chunksY;
    TileGrid* heights = &terrain->map.heights.tiles;
    // The closing column and row stay at 0 and the chunk ranges are left as made.
    for (u32 r = 0; r < ty; ++r)
        for (u32 c = 0; c < tx; ++c)
            std::fill_n(heights->tiles[r * heights->tilesPerRow + c], TILE_ELEMENTS, TRN_DEFAULT_HEIGHT);
    FillByteTiles(&terrain->map.ground, tx, ty, 0);
    const u8 byte = 0;
    const u32 type = 0;
    TrnMapSetGroundBytes(&terrain->map, 1, &byte);
    TrnMapSetGroundTypes(&terrain->map, 1, &type);
}

TrnTerrain* TrnCreate(const TrnWorldRect& mapRect, u32 flags) {
    u32 counts[2];
    TrnWorldRect rect;
    TrnComputeExtent(mapRect, counts, &rect);
    TrnTerrain* terrain = TrnTerrainNew(counts[0], counts[1], rect, flags);
    TrnFillDefault(terrain);
    const TrnTexSet& set = terrain->texSet;
    const float level = std::min(set.diffuse * std::sin(set.sunElevation) + set.ambient, 1.0f);
    TrnShadowStoreReset(&terrain->map.shadows);
    FillByteTiles(&terrain->map.intensity, terrain->chunksX, terrain->chunksY,
                  u8(MathRoundUnsigned(std::max(level, 0.0f) * 255.0f)));
    TrnTexSetLoadList(terrain, 0, nullptr);
    const u8 black[3] = {0, 0, 0};
    TrnTexSetSetShadowColourRgb(terrain, black);
    return terrain;
}

void TrnDestroy(TrnTerrain* terrain) {
    ASSERT(terrain);
    if (terrain) {
        TrnUpdateFlush(terrain);
        TrnUpdateStateFree(terrain);
        TrnTexSetFree(&terrain->texSet);
        TrnTaskQueuesFree(&terrain->tasks);
        TrnChunkTableFree(&terrain->chunks);
        TrnMapFree(&terrain->map);
        MemFree(terrain);
    }
    // The shared scratch outlives one terrain only until the next is destroyed.
    TrnLodScratchClear();
    TrnLineScratchClear();
    TrnGeometrySoupClear();
}
