// The terrain's row of the component table: the map's parameters give its rect and creation flags.
#pragma once
#include "Base/rtl/TileGrid.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapData.h"

void MapTerrainCreateDefault(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress,
                             MapRecord* record);
u32 MapTerrainImport(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                     const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
void MapTerrainDestroy(u32 chunkCode, MapRecord* record);
// Converts the chunk, then imports what it wrote into the conversion's own terrain (heights only,
// for the path and sight builders).
u32 MapTerrainBloat(u32 targetCode, u32 kind, u32 size, const void* data, const char16_t* dependencies,
                    MapBloatContext* context, MsProgress* progress, Array<u8>* out);

// The record's terrain heights for the map visibility; null without a terrain.
const TileGrid* MapTerrainHeightGrid(const MapRecord* record);
// The record's terrain heights over its full sample rectangle, as the cloud masks read them; empty
// (no sample function) without a terrain.
EnvHeightSource MapTerrainHeightSource(const MapRecord* record);
