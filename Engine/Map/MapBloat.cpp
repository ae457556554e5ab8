#include "Engine/Map/MapBloat.h"

#include "Base/rtl/Riff.h"

u32 MapDownloadBloat(u32 fileId, u32 size, const void* bytes, Array<u8>* out, MapBloatCallback callback,
                     void* userData) {
    return RiffGetType(bytes ? size : 0, bytes) == 3 ? 1 : 0;
}

u32 MapDownloadBloatTerrainTexture(u32 size, const void* bytes, Array<u8>* out) {
    return 1;
}
