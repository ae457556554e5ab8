// The image library: pixel formats, image memory, blits between formats and image files.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgMem.h"

// ---- The image API ------------------------------------------------------------------------------
// Wherever a maximum level count is taken, 0 means the whole chain of the size and n means
// min(n, the chain). Palettes (256 ARGB 8888 words) are looked at for P 8 only, where a missing one
// is the caller's misuse.

// A new image block (ImgMemAlloc); for P 8 *palette receives its palette area, for other formats
// null. Free it with GrImageFree.
void* GrImageAlloc(GrPixelFormat format, ImgSize size, u32 maxLevels, u32** palette = nullptr);
void GrImageFree(void* image);
u32 GrImageGetLevelCount(ImgSize size);
// Converts whole images level by level with tight pitches. A route through ARGB 8888 still succeeds
// and is reported to ImgWarnNoDirectBlitter as "GrImageBlt()".
void GrImageBlt(void* const* destLevels, const u32* destPalette, GrPixelFormat destFormat,
                const void* const* srcLevels, const u32* srcPalette, GrPixelFormat srcFormat, ImgSize size,
                u32 maxLevels, u32 flags);
// Converts a rectangle over the levels both sizes have. Point, sizes and rectangle lie on each
// side's block grid and both sizes are powers of two (failed checks otherwise).
void GrImageBltRect(void* const* destLevels, const u32* destPalette, GrPixelFormat destFormat, ImgPoint destPoint,
                    ImgSize destSize, const void* const* srcLevels, const u32* srcPalette, GrPixelFormat srcFormat,
                    ImgRect srcRect, ImgSize srcSize, u32 maxLevels, u32 flags);
// Rebuilds levels first to end - 1 (end 0 or past the chain: to its end) each from the level above
// with the scaler and parameter `p`: in place for ARGB 8888, else through an ARGB 8888 copy.
void GrImageGenerateMips(void* const* levels, const u32* palette, GrPixelFormat format, ImgSize size, u32 first,
                         u32 end, float p);
// Resamples one level-0 image (tight rows) into another of any size and format.
void GrImageScale(void* dest, const u32* destPalette, GrPixelFormat destFormat, ImgSize destSize, const void* src,
                  const u32* srcPalette, GrPixelFormat srcFormat, ImgSize srcSize, float p);
// Replaces a P 8 image block by a new block of `destFormat` (its `levels` levels converted) and frees
// the old one; a route through ARGB 8888 is reported as "Depalettize()".
void Depalettize(void** image, const u32* palette, GrPixelFormat destFormat, ImgSize size, u32 levels);
// Encodes by the path's extension and writes the file; 0 for an unknown extension, a failing
// encoder or a file that cannot be opened.
u32 GrImageSaveFile(const char16_t* path, const void* const* levels, const u32* palette, GrPixelFormat format,
                    ImgSize size, u32 maxLevels);

// ---- Mips, colour, unpacking, sampling --------------------------------------------------------
// Rebuilds levels first..end-1 (first at least 1) from the level above each with the format's
// filter; VU 88 and DXTN go through ARGB 8888. Pitches (one per level) may be null for tight rows.
// Paletted formats, R 32F and odd sides other than 1 have no filter (failed checks).
void ImgGenerateMips(void* const* levels, u32 format, ImgSize size, const u32* pitches, u32 first, u32 end);
// An affine colour matrix: three rows of four, giving the new blue, green and red from the old
// blue, green and red (0-255) plus the fourth column, an offset in the same units. Alpha never
// changes.
struct ImgColorMatrix {
    float m[12];
};
void ImgColorMatrixIdentity(ImgColorMatrix* matrix);
// `matrix` becomes `op` applied after it (offsets included).
void ImgColorMatrixAppend(const ImgColorMatrix* op, ImgColorMatrix* matrix);
// Each operation below is appended to `matrix`. Brightness 0 and contrast 1 change nothing;
// brightness moves by 256 per unit, contrast scales about 128.
void ImgColorMatrixBrightnessContrast(ImgColorMatrix* matrix, float brightness, float contrast);
void ImgColorMatrixChannelBrightness(ImgColorMatrix* matrix, float blue, float green, float red,
                                     float contrast);
void ImgColorMatrixChannelScale(ImgColorMatrix* matrix, float blue, float green, float red);
// Hue rotation (radians) about the grey axis, saturation and value; (0, 1, 1) is the identity up to
// float rounding.
void ImgColorMatrixHsv(ImgColorMatrix* matrix, float hue, float saturation, float value);
// Whether ImgAdjust has a kernel for the format: the formats with colour or intensity but P 8 and
// R 32F, and the block formats but DXTA and DXTN.
bool ImgAdjustHas(u32 format);
// Recolours `levelCount` levels (level 0 of `size`, tight) in place in 16.16 fixed point; block
// formats move their colour endpoints only (DXTL is decoded and encoded again). A format without a
// kernel, no levels or no matrix is the caller's misuse.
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
// The common shape of the image decoders: fills the levels of an image block allocated for the
// format, size and level count that detection reported; false when the data do not hold them.
// `palette` is for paletted formats only.
using ImgDecoder = bool (*)(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                            void* palette);
// The decoder for the data, with what it holds; null when none fits. The probes are tried in the
// order texture files (ATEX and ATTX), DDS, BMP, DCX, PCX, PSD, TGA.
ImgDecoder GrImageDetectFormat(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels);
inline constexpr u32 IMG_PROBE_COUNT = 7;
// Replaces the decoder of probe `probe` (0 texture files, 1 DDS, ...); null restores it. Tests only.
void GrImageSetDecoderForTest(u32 probe, ImgDecoder decoder);
// Decodes an image file recognised by content: 1 with a new image block of the size's whole chain
// (levels the file lacks are left for the caller to generate), 0 for anything else (truncated,
// unknown, a size the gate of ImgCalcCheckSize refuses, a decoder that fails). Every out is reset
// first and may be null; a palette out needs an image out. A P 8 file without a palette out becomes
// ARGB 8888 (a palette with alpha) or RGB 888. Without an image out nothing is decoded unless the
// format is P 8.
u32 GrImageLoadFromMemory(u32 bytes, const void* data, void** outImage, u32** outPalette, u32* outFormat,
                          ImgSize* outSize, u32* outLevels);
// The same for the whole content of a file.
u32 GrImageLoadFile(const char16_t* path, void** outImage, u32** outPalette, u32* outFormat, ImgSize* outSize,
                    u32* outLevels);
// A cube DDS file with all six faces, each with every level it announces: 1 with a new cube block
// (ImgMemAllocCube), else 0.
u32 GrImageLoadCubeDds(u32 bytes, const void* data, void** outFaces, u32* outFormat, ImgSize* outSize,
                       u32* outLevels);

// ---- The program's own texture files (magic "ATEX", or "ATTX" for terrain textures) -----------
inline constexpr u32 ATEX_MAGIC = 0x58455441;
inline constexpr u32 ATTX_MAGIC = 0x58545441;
// True when the bytes are a whole texture file whose size the gate of ImgCalcCheckSize allows: its
// block format, level-0 size and chunk count.
bool ImgAtexDetect(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels);
// Fills levels 0 to levels - 1 of an image block from a detected file; reads nothing past `bytes`
// (missing words read as 0, missing chunks leave zeroed levels). `palette` must be null.
bool ImgAtexDecode(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                   void* palette);
// Writes `levels` levels of a block-format image as a texture file into `out` (its count is the
// file's length). False, writing nothing, for a format without blocks, a side of 65536 or more, no
// levels, or a file that could not be held in memory.
bool ImgAtexWrite(void* const* levelPtrs, u32 format, ImgSize size, u32 levels, u32 magic, Array<u8>* out);
bool ImgAtexWriteAtex(void* const* levelPtrs, u32 format, ImgSize size, u32 levels, Array<u8>* out);
bool ImgAtexWriteAttx(void* const* levelPtrs, u32 format, ImgSize size, u32 levels, Array<u8>* out);
// Expands a texture file that holds its top level (or the first few) into a whole mip chain written
// with ImgAtexWriteAtex into `out`. Without a state word it runs to the end and returns the writer's
// result (0 when the data do not load). With one, each call does one step and returns 1 while work
// remains (the word non-zero); the call that finishes returns the result and clears the word.
u32 ImgAtexBloat(u32 bytes, const void* data, Array<u8>* out, uptr* state);
// Frees a stepped expansion left half way and clears its word; a cleared word is left alone.
void ImgAtexBloatAbandon(uptr* state);

// ---- DDS files ----------------------------------------------------------------------------------
// What ImgDdsTest reports a file holds.
enum : u32 {
    IMG_DDS_KIND_PLAIN = 0,
    IMG_DDS_KIND_VOLUME = 1,
    IMG_DDS_KIND_CUBE = 2,
};
// Bytes of levels 0 to levels - 1 (each as ImgCalcLevelBytes), in 64 bits.
u64 ImgLevelsSize(GrPixelFormat format, ImgSize size, u32 levels);
// True when the bytes are a DDS file this library reads: a FourCC block format, a bump map, or bit
// fields whose masks and bit count name one format (24-bit RGB masks are RGB 888). Its size passes
// the gate of ImgCalcCheckSize; the level count is the header's, limited by the size's chain and
// then to the levels whose data the file holds (for a cube, those of one face); 0 levels is false.
bool ImgDdsTest(const void* data, u32 bytes, GrPixelFormat* format, ImgSize* size, u32* levels, u32* kind);
// Copies `levels` levels (at most what ImgDdsTest reported, for its format and size); false, copying
// nothing, for data that do not hold them. `palette` must be null.
bool ImgDdsDecode(const void* data, u32 bytes, GrPixelFormat format, ImgSize size, u32 levels,
                  void* const* levelPtrs, void* palette);
// The six faces of a cube file, face after face, each with all its levels; false, copying nothing,
// unless `levels` is the level count the header announces (limited by the size) and all six faces'
// data are present.
bool ImgDdsDecodeCube(const void* data, u32 bytes, GrPixelFormat format, ImgSize size, u32 levels,
                      void* const* const faces[IMG_MEM_CUBE_FACES]);
// Writes a DDS file of the levels (never a cube or a volume); false for a palette format or a file
// that could not be held in memory. The palette is not read.
bool ImgDdsEncode(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                  u32 levels, Array<u8>* out);
// The top level's width x height x bits per pixel / 8 bytes as they lie in memory; false unless
// there is exactly one level of a format without a palette.
bool ImgRawEncode(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                  u32 levels, Array<u8>* out);

// ---- BMP files -----------------------------------------------------------------------------------
// True when the block is a BMP this library reads: 8-bit (colour table or RLE8), 16-, 24- and
// 32-bit plain, or bit fields naming one format; the size field equals the byte count, bottom-up
// only. One level.
bool ImgBmpTest(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels);
// Fills level 0 (and the palette when given). RLE8 data that ends early blanks the rest with 255;
// false for plain rows the block does not hold or a block that is not what the test reported.
bool ImgBmpDecode(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                  void* palette);
// One level of XRGB 8888 or RGB 565 (bit fields), RGB 888, RGB 555 or P 8; with `rle`, a P 8 image
// is written RLE8 when that makes the file smaller. False for any other format or level count.
bool ImgBmpEncode(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                  u32 levels, u32 rle, Array<u8>* out);
bool ImgBmpEncodePlain(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                       u32 levels, Array<u8>* out);
bool ImgBmpEncodeRle(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                     u32 levels, Array<u8>* out);

// ---- PCX and DCX files ---------------------------------------------------------------------------
// True when the block is an 8-bit PCX of one plane (grey, or colour with its palette block) or three
// planes (RGB 888) whose header agrees with itself and the byte count. One level.
bool ImgPcxTest(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels);
// Fills level 0 (and the palette from the palette block when given); data that ends early reads as 0.
bool ImgPcxDecode(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                  void* palette);
// One level of RGB 888, L 8 (with a grey-ramp palette block) or P 8, appended to `out`.
bool ImgPcxEncode(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                  u32 levels, Array<u8>* out);
// True when the block is a DCX whose pages are PCX pages of one format, each half the size of the one
// before; the level count is the page count, limited to the size's chain.
bool ImgDcxTest(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels);
// Fills the levels page by page; the palette is refilled by every page (the last stays).
bool ImgDcxDecode(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                  void* palette);
// One PCX page per level (1 to 1,024), appended to `out`. A page that cannot be written answers
// false and leaves the pages before it.
bool ImgDcxEncode(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                  u32 levels, Array<u8>* out);

// ---- PSD files -----------------------------------------------------------------------------------
// True when the block is an 8-bit PSD of grey, indexed (one channel) or RGB (three channels, or four
// and more: ARGB 8888) pixels. One level.
bool ImgPsdTest(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels);
// Fills level 0 from the first channels, raw or PackBits (and the palette, which needs 768 bytes of
// colour data); false for a section past the block, another compression or a row that does not use
// exactly its byte count.
bool ImgPsdDecode(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image, void* palette);
// One level of ARGB 8888, RGB 888, L 8 or P 8, written raw.
bool ImgPsdEncode(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size, u32 levels,
                  Array<u8>* out);

// ---- TGA files -----------------------------------------------------------------------------------
// True when the block is a TGA file this library reads (colour-mapped 8-bit, true-colour 15, 16,
// 24 or 32 bits, grey 8 bits; plain or run-length; an optional footer whose signature is matched
// ignoring ASCII case). Every field is checked against the byte count; one level.
bool ImgTgaTest(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels);
// Fills level 0 (and the 256-entry palette when given; entries the map lacks are opaque black).
// Run-length data that ends early reads as 0; false when the block is not what the test reported.
bool ImgTgaDecode(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                  void* palette);
// Run-length packets of a top-down level taken bottom row first, across row ends, into at most
// `space` bytes: the bytes written, or `space` when they did not fit.
u32 ImgTgaRleEncode(const void* pixels, ImgSize size, u32 bytesPerPixel, u8* out, u32 space);
// One level of ARGB 8888, ARGB 1555, RGB 888, RGB 555, L 8, A 8 or P 8, bottom-up, run-length when
// that is smaller than plain rows, with the footer; false for anything else.
bool ImgTgaEncode(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                  u32 levels, Array<u8>* out);

// ---- JPEG writing --------------------------------------------------------------------------------
// One level of XRGB 8888 at quality 95, appended to `out`, through "gdiplus.dll": started on the
// first JPEG and kept for the process (a failed start is not retried). False for any other format,
// a zero side or another level count, or when the library is not available or fails. The palette is
// not read. Any thread may call it.
bool ImgJpegEncode(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                   u32 levels, Array<u8>* out);
// Test hook: shuts the library down and forgets the first use, so the next JPEG starts it again.
void ImgJpegReset();

// ---- Encoding by extension --------------------------------------------------------------------
// Just behind the last '.' of the path's file name; the whole path when the name has none, so a bare
// extension names itself.
const char16_t* GrImageGetExtension(const char16_t* path);
// The encoder of the path's extension (ASCII case ignored): "atex", "attx", "bmp", "dcx", "dds",
// "jpg", "pcx", "psd", "raw", "rle" (BMP with RLE8 where smaller), "tga". `out` is emptied first; 0
// for an unknown extension or a failing encoder.
u32 GrImageEncodeByExtension(const char16_t* path, const void* const* levelPtrs, const u32* palette,
                             GrPixelFormat format, ImgSize size, u32 levels, Array<u8>* out);
// The same with the levels of the size's chain limited by `maxLevels` (0: all); a P 8 image without
// a palette is the caller's misuse.
u32 GrImageEncodeToMemory(Array<u8>* out, const char16_t* extension, const void* const* levelPtrs,
                          const u32* palette, GrPixelFormat format, ImgSize size, u32 maxLevels);
