// Single colour conversion between pixel formats.
#include "Engine/Img/ImgFmt.h"

namespace {

// Keeps the top bits and drops the rest without rounding: 200 in 5 bits is 200 >> 3 = 25. Expects
// 1 to 8 bits.
u32 Bits(u32 channel, u32 bits) {
    return channel >> (8 - bits);
}

}  // namespace

// Takes only the two 32-bit formats as source; XRGB gets full alpha first, whatever its top byte
// held. Any other source or an unlisted destination gives 0, which a caller cannot tell from a
// converted black.
u32 ImgFmtConvertColor(u32 destFormat, u32 srcFormat, u32 value) {
    if (srcFormat == IMG_FMT_XRGB_8888)
        value |= 0xFF000000u;
    else if (srcFormat != IMG_FMT_ARGB_8888)
        return 0;
    const u32 a = value >> 24, r = (value >> 16) & 0xFF, g = (value >> 8) & 0xFF, b = value & 0xFF;
    // Luminance with the usual integer weights.
    const u32 l = (r * 77 + g * 150 + b * 29) >> 8;
    switch (destFormat) {
    case IMG_FMT_ARGB_8888:
        return value;
    case IMG_FMT_XRGB_8888:
        return value | 0xFF000000u;
    case IMG_FMT_ARGB_4444:
        return Bits(a, 4) << 12 | Bits(r, 4) << 8 | Bits(g, 4) << 4 | Bits(b, 4);
    case IMG_FMT_ARGB_1555:
        return Bits(a, 1) << 15 | Bits(r, 5) << 10 | Bits(g, 5) << 5 | Bits(b, 5);
    case IMG_FMT_RGB_888:
        return value & 0xFFFFFF;
    case IMG_FMT_RGB_565:
        return Bits(r, 5) << 11 | Bits(g, 6) << 5 | Bits(b, 5);
    case IMG_FMT_RGB_555:
        return Bits(r, 5) << 10 | Bits(g, 5) << 5 | Bits(b, 5);
    case IMG_FMT_AL_88:
        // The weights sum to 256, so white stays at 255.
        return a << 8 | l;
    case IMG_FMT_AL_44:
        return Bits(a, 4) << 4 | Bits(l, 4);
    case IMG_FMT_AL_8:
    case IMG_FMT_L_8:
        return l;
    case IMG_FMT_A_8:
        return a;
    default:
        return 0;
    }
}
