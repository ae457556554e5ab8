// Generated DXT3 ground textures for the texture tests and benchmarks: noisy images with every
// level filled, encoded by the program's own encoders.
#pragma once
#include <vector>

#include "Engine/Img/ImgApi.h"

namespace trntest {

inline u8* LevelOf(const void* image, u32 level) {
    return static_cast<u8*>(ImgLevels(image)[level]);
}

// Every block different: alphas, colours and indices from the block's place and level.
inline void* NoisyImage(u32 side, u32 seed = 1) {
    const ImgSize size = {side, side};
    void* image = GrImageAlloc(IMG_FMT_DXT3, size, 0);
    const u32 levels = GrImageGetLevelCount(size);
    u32 x = seed * 2654435761u;
    for (u32 k = 0; k < levels; ++k) {
        u8* p = LevelOf(image, k);
        const u64 bytes = ImgCalcLevelBytes(IMG_FMT_DXT3, size, k);
        for (u64 o = 0; o < bytes; ++o) {
            x = x * 1664525u + 1013904223u;
            p[o] = u8(x >> 24);
        }
    }
    return image;
}

inline std::vector<u8> EncodeImage(const void* image, u32 side, const char16_t* extension = u"attx") {
    Array<u8> out;
    const ImgSize size = {side, side};
    if (!GrImageEncodeToMemory(&out, extension, ImgLevels(image), nullptr, IMG_FMT_DXT3, size, 0)) return {};
    return {out.begin(), out.end()};
}

inline std::vector<u8> TextureFile(u32 side, u32 seed = 1) {
    void* image = NoisyImage(side, seed);
    std::vector<u8> bytes = EncodeImage(image, side);
    GrImageFree(image);
    return bytes;
}

}  // namespace trntest
