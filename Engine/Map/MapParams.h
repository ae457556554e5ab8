// Map Parameters (component 12): the map's world rectangle, a flags word holding the data's format
// level, and four parameter words for the Path and Sight components. The chunk stores the words
// masked with a hash of the map's name.
#pragma once
#include "Engine/Map/MapData.h"

inline constexpr u32 MAP_PARAMS_MAGIC = 0x5943EEEF;
inline constexpr u32 MAP_PARAMS_VERSION = 2;
inline constexpr u32 MAP_PARAMS_BYTES = 41;  // later bytes are ignored
inline constexpr u32 MAP_PARAMS_LEVEL_SHIFT = 24;
inline constexpr u32 MAP_PARAMS_LEVEL_HIGH = 3;       // from this level the model mode is on
inline constexpr u32 MAP_PARAMS_FLAG_LEVEL_HIGH = 1u << 5;
// The level of a fresh default map.
inline constexpr u32 MAP_PARAMS_DEFAULT_LEVEL = 3;

// The conversion unmasks the stored words with this name's mask, whatever the map's file name;
// map writers that want the words to survive conversion mask them with it too.
inline constexpr char16_t MAP_PARAMS_BLOAT_NAME[] = u"Mpbn";

// Bounds on the rectangle: it later sizes partitions of up to 255 cells of 1,536 units, the
// visibility window and the terrain, so each side is a whole number of terrain chunks, at most 127.
inline constexpr float MAP_PARAMS_COORD_LIMIT = 2097151.0f;
inline constexpr u32 MAP_PARAMS_SIDE_CHUNKS_MAX = 127;

// StrHashI(name) ^ (StrHashI(name + 1) << 1); an empty name is a failed check.
u32 MapParamsMask(const char16_t* name);
// Reads the 41-byte chunk; 0 when it is short, of another magic or version, or its rectangle is
// out of bounds. Words are unmasked with the name's mask.
u32 MapParamsParse(u32 size, const void* data, const char16_t* maskName, MapParams* out);
// Appends the chunk, masking the words with the name's mask (writers and tests).
void MapParamsWrite(const MapParams* params, const char16_t* maskName, Array<u8>* out);

void MapParamsCreateDefault(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress,
                            MapRecord* record);
u32 MapParamsImport(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                    const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
u32 MapParamsBloat(u32 targetCode, u32 kind, u32 size, const void* data, const char16_t* dependencies,
                   MapBloatContext* context, MsProgress* progress, Array<u8>* out);
