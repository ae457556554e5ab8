// Expansion of downloaded maps and terrain textures into the forms the archive keeps.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

using MapBloatCallback = void (*)(void* userData);

// 1 when the map file (chunk-file type 3) was expanded into the archive, else 0. Runs on the
// archive task. Until map expansion exists a map file is accepted as it is and nothing is written.
u32 MapDownloadBloat(u32 fileId, u32 size, const void* bytes, Array<u8>* out, MapBloatCallback callback,
                     void* userData);
// Converts an "ATTX" terrain texture into `out`; the result counts as success. Until terrain
// textures exist `out` is left empty (the file is kept as it came).
u32 MapDownloadBloatTerrainTexture(u32 size, const void* bytes, Array<u8>* out);
