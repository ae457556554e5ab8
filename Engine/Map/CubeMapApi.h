// The map's environment cube textures: sample points, each with a cube texture captured there.
// Props and terrain materials take the texture of the sample nearest to them; the composite player
// models take the first sample's. The chunk is stored in its final form (no conversion step).
//
// The chunk is map-file data: every sample head and its DDS data are checked against the remaining
// bytes before they are used, and data that does not decode to a usable cube gets a white cube.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapData.h"

using HGrTextureCube = HandleRecord*;

// ---- Chunk format: sub-chunks with a bare id byte ------------------------------------------------
inline constexpr u32 CUBE_MAP_MAGIC = 0x45425543;  // "CUBE" as bytes
inline constexpr u32 CUBE_MAP_VERSION = 2;
inline constexpr u32 CUBE_MAP_HEAD_BYTES = 8;         // u32 magic, u32 version
inline constexpr u32 CUBE_MAP_SAMPLES_ID = 0;         // u16 count, then the samples
inline constexpr u32 CUBE_MAP_END_ID = 255;
inline constexpr u32 CUBE_MAP_SAMPLE_HEAD_BYTES = 20;  // u32 data size, f32 x, y, z, u32 flags; then DDS
inline constexpr u32 CUBE_MAP_SAMPLE_SHARED = 0x1;     // the first sample's texture may be handed out
// What a sample's texture is made with.
inline constexpr u32 CUBE_MAP_TEXTURE_FLAGS = 1;
// A sample whose data does not decode; the map's fallback where no sample exists (bytes B, G, R, A).
inline constexpr u32 CUBE_MAP_WHITE = 0xFFFFFFFF;
inline constexpr u32 CUBE_MAP_GREY = 0xFF808080;
inline constexpr u32 CUBE_MAP_NO_INDEX = 0xFFFFFFFF;
inline constexpr u32 CUBE_MAP_SAMPLE_STEP = 8;

struct CubeMapSample {
    float x, y, z;
    HGrTextureCube texture;  // owned
    u32 flags;
};

struct CubeMap {
    Array<CubeMapSample> samples{CUBE_MAP_SAMPLE_STEP};
    HGrTextureCube fallback = nullptr;  // made by the map on first need, owned here
};

CubeMap* CubeMapCreate();
// dependencies are accepted and not used. Null when the chunk is short or malformed.
CubeMap* CubeMapImport(u32 size, const void* data, const char16_t* dependencies);
// Closes every sample's texture and the fallback (null allowed).
void CubeMapDestroy(CubeMap* cubeMap);
// The sample nearest in squared 3-D distance; the first of equals; flags are not consulted.
const CubeMapSample* CubeMapFindNearest(const CubeMap* cubeMap, const float* position3);
// Only id 1 designates a sample (the first).
u32 CubeMapIdToIndex(u32 id);
// A new reference to the designated sample's texture when its shared flag is set; else null.
HGrTextureCube CubeMapGetTexture(const CubeMap* cubeMap, u32 id);

// Rows of the component table.
void CubeMapCreateDefault(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress, MapRecord* record);
u32 CubeMapImportHandler(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                         const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
void CubeMapDestroyHandler(u32 chunkCode, MapRecord* record);
