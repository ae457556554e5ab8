// The skill image's material images (normal and dimmed), kept as constant bytes the generator
// (Tools/SkImageMatGen) writes.
#pragma once
#include "Base/rtl/Types.h"

enum : u32 {
    GM_SKIMAGE_MATERIAL_NORMAL = 0,  // textures [icon, border atlas]
    GM_SKIMAGE_MATERIAL_DIMMED = 1,  // textures [icon, border atlas, grey]
    GM_SKIMAGE_MATERIAL_COUNT = 2,
};

struct GmCtlSkImageMaterialBytes {
    const u8* bytes;
    u32 size;
};
// Null bytes for an unknown image.
GmCtlSkImageMaterialBytes GmCtlSkImageMaterialImage(u32 which);
