// The image library: pixel formats, image memory, blits between formats and image files.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgMem.h"

// Image memory for `levels` levels of a {width, height} image. The least form knows ARGB 8888,
// XRGB 8888 and RGB 888 with one level; others are failed checks.
void* GrImageAlloc(u32 format, const u32 size[2], u32 levels);
void GrImageFree(void* image);
// Converts a whole {width, height} image between two formats (rows packed, top row first). The
// least form knows the three formats above; the channels B, G, R lead in each.
void GrImageBlt(void* dest, u32 destFormat, const void* src, u32 srcFormat, const u32 size[2]);
// Writes the image, the encoder chosen by the file's extension (".bmp" for RGB 888, ".raw": the top
// level as it lies in memory, one level only; ".atex" and ".attx": a block-format level as a texture
// file); false when the file cannot be written or no encoder fits.
bool GrImageSaveFile(const char16_t* path, const void* image, u32 format, const u32 size[2], u32 levels);

// ---- Mips, colour, unpacking, sampling --------------------------------------------------------
// Rebuilds levels first..end-1 (first at least 1) from the level above each with the format's
// filter; VU 88 and DXTN go through ARGB 8888. Pitches (one per level) may be null for tight rows.
// Paletted formats, R 32F and odd sides other than 1 have no filter (failed checks).
void ImgGenerateMips(void* const* levels, u32 format, ImgSize size, const u32* pitches, u32 first, u32 end);
// 4 x 5 colour matrices (rows applied to B, G, R, A, 1).
struct ImgColorMatrix {
    float m[4][5];
};
void ImgColorMatrixIdentity(ImgColorMatrix* matrix);
void ImgColorMatrixBrightnessContrast(ImgColorMatrix* matrix, float brightness, float contrast);
void ImgColorMatrixHsv(ImgColorMatrix* matrix, float hue, float saturation, float value);
// Applies the matrix to every pixel of `levels` levels (ARGB/XRGB 8888 only in this form).
void ImgAdjust(void* const* levels, u32 format, ImgSize size, u32 levelCount, const ImgColorMatrix* matrix);
// Unpackers of two half-precision masks packed in one alpha channel (0-127, 128-255): key 1 keeps
// the lower mask, key 0 the upper one, each widened to 0-255; colour is kept. Whether (format, key)
// has one: ARGB 8888 and DXT5, keys 0 and 1.
bool ImgUnpackHas(u32 format, u32 key);
// Unpacks every level in place; a (format, key) without an unpacker is the caller's misuse.
void ImgUnpackLevels(void* const* levels, u32 format, ImgSize size, u32 levelCount, u32 key);
// The alpha of a DXT5 level-0 image at the normalised point {u, v}, each in [0, 1]: the texel
// nearest below (u (w - 1), v (h - 1)). A null image, another format, a side of 0 or a point
// outside (NaN included) is the caller's misuse.
u8 ImgSampleDxt5Alpha(const void* bits, GrPixelFormat format, ImgSize size, const float point[2]);

// ---- Flips -------------------------------------------------------------------------------------
// What to mirror: level-0 size, the level count, and the directions (0 or 1 each).
struct ImgFlipParams {
    u32 width;
    u32 height;
    u32 levels;
    u32 leftRight;
    u32 topBottom;
};
// Mirrors every level in place. Block levels move whole blocks and the fields inside them; levels
// that are neither whole blocks nor inside one block go through ARGB 8888 and are re-encoded. A
// DXTN image is the caller's misuse (a failed check); P 8 flips its indices, not its palette.
void ImgFlipImage(void* const* levels, GrPixelFormat format, const ImgFlipParams& params);

// ---- Texture files ------------------------------------------------------------------------------
// Level 0 sides above this are refused before anything is allocated.
inline constexpr u32 IMG_LOAD_MAX_SIDE = 4096;
// The common shape of the image decoders: fills the levels of an image block allocated for the
// format, size and level count that detection reported. `palette` is for paletted formats only.
using ImgDecoder = void (*)(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                            void* palette);
// The decoder for the data (texture files first, then DDS), with what it holds; null when none fits.
ImgDecoder GrImageDetectFormat(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels);
// Decodes a texture file or a DDS file with a FourCC format: 1 with a new image block holding the
// file's levels, 0 for anything else (truncated, unknown, a side of 0 or above the bound). Every
// out is reset first and may be null.
u32 GrImageLoadFromMemory(u32 bytes, const void* data, void** outImage, u32* outFormat, ImgSize* outSize,
                          u32* outLevels);
// A cube DDS file with all six faces: 1 with a new cube block (ImgMemAllocCube), else 0.
u32 GrImageLoadCubeDds(u32 bytes, const void* data, void** outFaces, u32* outFormat, ImgSize* outSize,
                       u32* outLevels);

// ---- The program's own texture files (magic "ATEX", or "ATTX" for terrain textures) -----------
inline constexpr u32 ATEX_MAGIC = 0x58455441;
inline constexpr u32 ATTX_MAGIC = 0x58545441;
// True when the bytes are a whole texture file: its block format, level-0 size and chunk count.
bool ImgAtexDetect(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels);
// Fills levels 0 to levels - 1 of an image block from a detected file; reads nothing past `bytes`
// (missing words read as 0, missing chunks leave zeroed levels). `palette` must be null.
void ImgAtexDecode(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                   void* palette);
// Writes `levels` levels of a block-format image as a texture file into `out` (its count is the
// file's length). False, writing nothing, for a format without blocks, a side of 65536 or more, no
// levels, or a file that could not be held in memory.
bool ImgAtexWrite(void* const* levelPtrs, u32 format, ImgSize size, u32 levels, u32 magic, Array<u8>* out);
bool ImgAtexWriteAtex(void* const* levelPtrs, u32 format, ImgSize size, u32 levels, Array<u8>* out);
bool ImgAtexWriteAttx(void* const* levelPtrs, u32 format, ImgSize size, u32 levels, Array<u8>* out);
