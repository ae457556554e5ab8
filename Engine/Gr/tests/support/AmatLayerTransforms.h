// The transform entries of a material image's layer list, for images whose callers supply no
// transform list: each entry must then read -1, or the fixed-function path refuses the layers.
#pragma once
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Gr/GrMaterial.h"

// The layers' transform entries that are not -1 (none when the image has no layer list).
inline std::vector<u32> AmatTransformEntries(const u8* image, u32 size) {
    std::vector<u32> out;
    GrAmatLayers layers{};
    if (!GrAmatFindLayers(image, size, &layers)) return out;
    for (u32 k = 0; k < layers.count; ++k)
        if (const u32 t = LeRead32(layers.arrays[2] + 4 * k); t != 0xFFFFFFFFu) out.push_back(t);
    return out;
}
