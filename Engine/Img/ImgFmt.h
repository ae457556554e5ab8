// Pixel formats: the one description of every format id 0-22 that the image library, the renderer,
// the terrain, the models and the interface exchange; 23 means none. The tables are constant and
// nothing here allocates. Every query takes a format below 23: anything else is the caller's misuse
// and a failed check, never an empty answer. This header also holds the library's shared types.
#pragma once
#include "Base/rtl/Types.h"

// ---- Shared types -------------------------------------------------------------------------------
// A pixel format id.
using GrPixelFormat = u32;

// In pixels of level 0.
struct ImgSize {
    u32 width;
    u32 height;
};
struct ImgPoint {
    u32 x;
    u32 y;
};
// Right and bottom are exclusive.
struct ImgRect {
    u32 left;
    u32 top;
    u32 right;
    u32 bottom;
};

// Bit masks of the channels in a pixel word, in the order the channels lie from bit 0.
struct ImgFmtMasks {
    u32 blue;
    u32 green;
    u32 red;
    u32 alpha;
    bool operator==(const ImgFmtMasks&) const = default;
};

// ---- Format ids ---------------------------------------------------------------------------------
enum : GrPixelFormat {
    IMG_FMT_ARGB_8888 = 0,
    IMG_FMT_XRGB_8888 = 1,
    IMG_FMT_ARGB_4444 = 2,
    IMG_FMT_ARGB_1555 = 3,
    IMG_FMT_RGB_888 = 4,
    IMG_FMT_RGB_565 = 5,
    IMG_FMT_RGB_555 = 6,
    IMG_FMT_R_32F = 7,  // one 32-bit float
    IMG_FMT_AL_88 = 8,
    IMG_FMT_AL_44 = 9,
    IMG_FMT_AL_8 = 10,  // the one byte is luminance and alpha
    IMG_FMT_L_8 = 11,
    IMG_FMT_A_8 = 12,
    IMG_FMT_P_8 = 13,    // index into 256 ARGB 8888 entries
    IMG_FMT_VU_88 = 14,  // signed U in the low byte, signed V in the high byte
    IMG_FMT_DXT1 = 15,
    IMG_FMT_DXT2 = 16,
    IMG_FMT_DXT3 = 17,
    IMG_FMT_DXT4 = 18,
    IMG_FMT_DXT5 = 19,
    IMG_FMT_DXTA = 20,
    IMG_FMT_DXTL = 21,
    IMG_FMT_DXTN = 22,
    IMG_FMT_NONE = 23,  // what a search or a loader reports when nothing fits
    IMG_FMT_COUNT = 23,
};

// A P 8 image's palette: 256 ARGB 8888 words.
inline constexpr u32 IMG_PALETTE_ENTRIES = 256;
inline constexpr u32 IMG_PALETTE_BYTES = IMG_PALETTE_ENTRIES * 4;

// ---- Flags (a format's flags are the OR of these) -----------------------------------------------
enum : u32 {
    IMG_FMT_FLAG_BLOCK = 0x001,         // 4 x 4 blocks: rectangles and sizes are multiples of 4
    IMG_FMT_FLAG_BITFIELDS = 0x002,     // channels are bit fields: masks, colour conversion, mask search
    IMG_FMT_FLAG_LUMINANCE = 0x004,     // grey: the red position holds luminance
    IMG_FMT_FLAG_PALETTE = 0x008,       // needs a palette
    IMG_FMT_FLAG_COLOR = 0x010,         // has colour
    IMG_FMT_FLAG_ALPHA = 0x020,         // has alpha
    IMG_FMT_FLAG_ALPHA_1BIT = 0x040,    // alpha is on or off
    IMG_FMT_FLAG_ALPHA_GRADED = 0x080,  // alpha has more than two levels
    IMG_FMT_FLAG_INTENSITY = 0x100,     // one intensity channel (luminance or a float)
    IMG_FMT_FLAG_DXTN = 0x200,          // marks DXTN
    IMG_FMT_FLAG_SIGNED = 0x400,        // signed channels
};

// ---- Queries ------------------------------------------------------------------------------------
u32 ImgFmtGetFlags(GrPixelFormat format);
// For block formats the block's bits divided by its 16 pixels.
u32 ImgFmtGetBitsPerPixel(GrPixelFormat format);
// What the TGA writer stores as attribute bits: XRGB 8888 has 8 and P 8 has 1.
u32 ImgFmtGetAlphaBits(GrPixelFormat format);
// {4, 4} for block formats, else {1, 1}.
ImgSize ImgFmtGetBlockSize(GrPixelFormat format);
// Zero masks for formats without bit fields (R 32F, P 8, the block formats); AL 8 shares its byte
// between luminance and alpha, VU 88 keeps U in the red and V in the green position.
ImgFmtMasks ImgFmtGetMasks(GrPixelFormat format);
// The display name used in messages (static).
const char16_t* ImgFmtGetName(GrPixelFormat format);
// The lowest id whose masks equal all four, among the luminance formats when `luminance` is set and
// among the bit-field formats otherwise; IMG_FMT_NONE when none. XRGB 8888 and RGB 888 share their
// masks, so a 24-bit layout is the caller's to decide by its bit count.
GrPixelFormat ImgFmtFindByMasks(const ImgFmtMasks& masks, bool luminance);
// One pixel value of the source format as the same colour in the destination format. Both must
// have bit fields or luminance (a failed check otherwise). Narrow channels widen by repeating their
// bits; wide ones narrow by the shared precision tables' rounding; a missing channel reads as 255.
u32 ImgFmtConvertColor(GrPixelFormat destFormat, GrPixelFormat srcFormat, u32 value);

// The block format of a DXT FourCC ("DXT1" to "DXT5", "DXTA", "DXTL", "DXTN" as a little-endian
// u32), IMG_FMT_NONE for any other; and back (0 for a format without a FourCC).
GrPixelFormat ImgFmtFromFourCc(u32 fourCc);
u32 ImgFmtGetFourCc(GrPixelFormat format);
