// Pixel formats: the one description of every format id 0-22; 23 means none.
#pragma once
#include "Base/rtl/Types.h"

enum : u32 {
    IMG_FMT_ARGB_8888 = 0,
    IMG_FMT_XRGB_8888 = 1,
    IMG_FMT_ARGB_4444 = 2,
    IMG_FMT_ARGB_1555 = 3,
    IMG_FMT_RGB_888 = 4,
    IMG_FMT_RGB_565 = 5,
    IMG_FMT_RGB_555 = 6,
    IMG_FMT_R_32F = 7,
    IMG_FMT_AL_88 = 8,
    IMG_FMT_AL_44 = 9,
    IMG_FMT_AL_8 = 10,
    IMG_FMT_L_8 = 11,
    IMG_FMT_A_8 = 12,
    IMG_FMT_P_8 = 13,
    IMG_FMT_VU_88 = 14,
    IMG_FMT_DXT1 = 15,
    IMG_FMT_DXT2 = 16,
    IMG_FMT_DXT3 = 17,
    IMG_FMT_DXT4 = 18,
    IMG_FMT_DXT5 = 19,
    IMG_FMT_DXTA = 20,
    IMG_FMT_DXTL = 21,
    IMG_FMT_DXTN = 22,
    IMG_FMT_NONE = 23,
    IMG_FMT_COUNT = 23,
};

enum : u32 {
    IMG_FMT_FLAG_BLOCK = 0x001,
    IMG_FMT_FLAG_BITFIELDS = 0x002,
    IMG_FMT_FLAG_LUMINANCE = 0x004,
    IMG_FMT_FLAG_PALETTE = 0x008,
    IMG_FMT_FLAG_COLOR = 0x010,
    IMG_FMT_FLAG_ALPHA = 0x020,
    IMG_FMT_FLAG_ALPHA_1BIT = 0x040,
    IMG_FMT_FLAG_ALPHA_GRADED = 0x080,
    IMG_FMT_FLAG_INTENSITY = 0x100,
    IMG_FMT_FLAG_DXTN = 0x200,
    IMG_FMT_FLAG_SIGNED = 0x400,
};

struct ImgSize {
    u32 width;
    u32 height;
};

// Each takes a format below 23 (a failed check otherwise).
u32 ImgFmtGetFlags(u32 format);
u32 ImgFmtGetBitsPerPixel(u32 format);
u32 ImgFmtGetAlphaBits(u32 format);
// {4, 4} for block formats, else {1, 1}.
ImgSize ImgFmtGetBlockSize(u32 format);
// The display name used in messages.
const char16_t* ImgFmtGetName(u32 format);
// The block format of a DXT FourCC ("DXT1" to "DXT5", "DXTA", "DXTL", "DXTN" as a little-endian
// u32), IMG_FMT_NONE for any other; and back (0 for a format without a FourCC).
u32 ImgFmtFromFourCc(u32 fourCc);
u32 ImgFmtGetFourCc(u32 format);

// One colour from a source format to a destination format (both at most 32 bits per pixel). Least
// form: the source is ARGB or XRGB 8888; the destinations are the colour and alpha formats of up to
// 32 bits without a palette or blocks; any other pair gives 0.
u32 ImgFmtConvertColor(u32 destFormat, u32 srcFormat, u32 value);
