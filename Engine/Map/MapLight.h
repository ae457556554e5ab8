// The map's fixed point lights (lamps, fires, glowing props). Each stored light becomes a renderer
// point light when the map is imported; the renderer then lights the models near it.
//
// The Light chunk is map-file data: its count is checked against the bytes before any light is made.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/MapData.h"

// ---- Chunk format -------------------------------------------------------------------------------
inline constexpr u32 MAP_LIGHT_MAGIC = 0x4554494C;  // "LITE" as bytes
inline constexpr u32 MAP_LIGHT_VERSION = 2;
inline constexpr u32 MAP_LIGHT_HEAD_BYTES = 5;      // u32 magic, u8 version; then u16 count
inline constexpr u32 MAP_LIGHT_RECORD_BYTES = 24;   // i32 x, y, z, u32 range 1, range 2, colour[3], u8 code
// intensity = code x step + base: code 128 is 0, the byte spans -30 .. just under 30.
inline constexpr float MAP_LIGHT_INTENSITY_STEP = 0.234375f;
inline constexpr float MAP_LIGHT_INTENSITY_BASE = -30.0f;

// Records grow by 9 and handles by 64: a map holds a few dozen lights.
inline constexpr u32 MAP_LIGHT_RECORD_STEP = 9;
inline constexpr u32 MAP_LIGHT_HANDLE_STEP = 64;

struct MapLightRecord {
    float x, y, z;
    u8 color[3];  // blue, green, red as stored
    float intensity;
    float range1, range2;
};

// Entry i of handles belongs to record i.
struct MapLights {
    Array<MapLightRecord> records{MAP_LIGHT_RECORD_STEP};
    Array<HGrLight> handles{MAP_LIGHT_HANDLE_STEP};
};

float MapLightIntensity(u8 code);
MapLights* MapLightCreate();
// Reads a chunk into an empty object; 0 (nothing created) when the chunk is short or malformed.
u32 MapLightRead(MapLights* lights, u32 size, const void* data);
// Closes every light and frees the object (null allowed).
void MapLightDestroy(MapLights* lights);

// Rows of the component table.
void MapLightCreateDefault(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress, MapRecord* record);
u32 MapLightImport(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size, const void* data,
                   const char16_t* dependencies, MsProgress* progress, MapRecord* record);
void MapLightDestroyHandler(u32 chunkCode, MapRecord* record);
