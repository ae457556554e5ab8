// Small helpers the image tests share.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Img/ImgFmt.h"

// A 32-bit pixel from its channels, alpha highest.
inline u32 Argb(u32 a, u32 r, u32 g, u32 b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// Bytes before the first section of a texture file.
inline constexpr u32 ATEX_HEAD = 12;

// Bytes of one 4 x 4 block of a block format.
inline u32 BlockBytes(u32 format) {
    return ImgFmtGetBitsPerPixel(format) * 2;
}
