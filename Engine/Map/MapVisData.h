// VisData (component 20): heights of what stands on the ground (structures, props), per cell of
// every terrain tile, that the map visibility takes as cell tops where they lie above the terrain,
// and the visibility's height margin. Maps without the chunk see from the terrain alone.
//
// Safety: the chunk is archive data. The import validates the whole block once (offset table,
// every tile offset, every run-length stream, finite numbers); a chunk that fails leaves the map
// without VisData and logs the tile. What it keeps is then applied without further checks.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapData.h"

// ---- Chunk format ---------------------------------------------------------------------------------
inline constexpr u32 MAP_VIS_DATA_MAGIC = 0x44534956;  // "VISD" read as bytes
inline constexpr u32 MAP_VIS_DATA_HEAD_BYTES = 16;     // magic, zero word, f32 margin, u32 block size
inline constexpr u32 MAP_VIS_DATA_NO_TILE = 0xFFFFFFFF;
inline constexpr u32 MAP_VIS_DATA_TILE_HEAD_BYTES = 8;  // f32 base, f32 step
// A tile is 3072 units: 16 x 16 visibility cells of 192 units, row by row.
inline constexpr u32 MAP_VIS_DATA_TILE_SIDE = 16;
inline constexpr u32 MAP_VIS_DATA_TILE_CELLS = MAP_VIS_DATA_TILE_SIDE * MAP_VIS_DATA_TILE_SIDE;
inline constexpr float MAP_VIS_DATA_TILE_UNITS = 3072.0f;

struct MapVisData {
    u32 tilesX, tilesY;  // ceil of the map's sides / 3072
    float margin;        // the chunk's height margin
    Array<u8> block;     // offset table, then the tile records
};

// One cell of the visibility: top is its smallest z, bottom its largest (z grows downwards).
struct MapVisCell {
    float top, bottom;
};

// Checks a chunk against a map of tilesX x tilesY tiles and builds the object; null when the chunk
// is not whole and valid (a bad tile is logged at level 2 by its coordinates).
MapVisData* MapVisDataParse(u32 size, const void* data, u32 tilesX, u32 tilesY);
void MapVisDataFree(MapVisData* visData);

// Lowers the tops of one tile's 16 x 16 cells to the stored heights where those lie higher.
// A tile outside the data or without a record changes nothing.
void MapVisDataApplyTile(const MapVisData* visData, u32 tileX, u32 tileY, MapVisCell* cells);

// The component's table row: no default object; the import never fails the map (a bad chunk only
// leaves it without VisData); a valid chunk sets the visibility's height margin.
void MapVisDataCreateDefault(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress,
                             MapRecord* record);
u32 MapVisDataImport(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                     const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
void MapVisDataDestroy(u32 chunkCode, MapRecord* record);
