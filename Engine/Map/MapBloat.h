// Conversion of a map's stored form (stream 0, "Stripped" chunks) into the form the game loads
// (stream 1, "Bloated"), and the download's hooks that run it for each fetched map and terrain
// texture. Conversion runs on the task that loads maps, so components' scratch needs no lock.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Services/MsProgress.h"

inline constexpr u32 MAP_BLOAT_OUT_STEP = 0x20000;

// Converts a chunk-file image from code targetCode - 1 to targetCode into out; 1 when every
// component converted. fileName only names the map in log texts.
u32 MapBloat(const char16_t* fileName, u32 size, const void* data, u32 kind, u32 targetCode, MsProgress* progress,
             Array<u8>* out);
// Converts the image of archive entry fileId and writes the result to its stream 1.
u32 MapRebloat(u32 fileId, u32 kind, u32 size, const void* data, Array<u8>* out, MsProgress* progress);
// Logs "Map '%s' %s chunk '%s %s %s'" (not at level 2 while events play back).
void MapLogChunkError(int level, const char16_t* fileName, const char16_t* what, const char16_t* componentName,
                      u32 code, u32 flag);

// Runs for each downloaded map entry on the download's archive task. Always 1: the checksum has
// passed, and a map that does not convert is rebuilt or replaced when it loads.
u32 MapDownloadBloat(u32 fileId, u32 size, const void* bytes, Array<u8>* out, MsProgressCallback callback,
                     void* userData);
// Appends, each once, the archive ids that the Dependencies lists of a downloaded map name: the
// files (prop models, terrain textures) its conversion reads. Plain paths are left out.
void MapDownloadNeeds(u32 size, const void* bytes, Array<u32>* ids);
// Converts a terrain texture into its expanded form in out (TrnTextureBloat): 1, or 0 with out
// empty, so that the file is kept as it came.
u32 MapDownloadBloatTerrainTexture(u32 size, const void* bytes, Array<u8>* out);
