// DXT blocks: the one encoder of 16 ARGB 8888 pixels into a 4 x 4 block, the whole-block decoder,
// the alpha halves on their own and the makers of constant blocks. Every caller of the library that
// writes or reads a block format goes through here, so this code fixes the look of all compressed
// textures: the encoder is deterministic (integer arithmetic but for one double-precision line fit)
// and the decoder's roundings are exact.
//
// Blocks as words: the encoder and the constant-block makers hand out u32 words (a colour half is
// endpoints c0 | c1 << 16, then the 2-bit indices; an alpha half is two words), which the caller
// stores little-endian. The decoder and the sampler read block bytes as they lie in an image.
// Block contents come straight from texture files: every bit pattern decodes and nothing here
// checks them. Reentrant; nothing allocates.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Img/ImgFmt.h"

// ---- Block types and alpha modes ---------------------------------------------------------------
// Which halves a block has and which pixels the colour half serves.
enum ImgDxtBlockType : u32 {
    IMG_DXT_TYPE_OPAQUE = 0,    // colour half only, every pixel counts (four colours)
    IMG_DXT_TYPE_ONE_BIT = 1,   // DXT1: colour half only, pixels of alpha >= 128 count
    IMG_DXT_TYPE_EXPLICIT = 2,  // DXT2, DXT3: 4-bit alpha half, then the colour half
    IMG_DXT_TYPE_INTERP = 3,    // DXT4, DXT5, DXTA, DXTL, DXTN: interpolated alpha half, then colour
};
// How colour and alpha relate in the stored block.
enum ImgDxtAlphaMode : u32 {
    IMG_DXT_MODE_STRAIGHT = 0,
    IMG_DXT_MODE_PREMULTIPLIED = 1,  // colour stored times the alpha the block decodes to
    IMG_DXT_MODE_NORMALISED = 2,     // DXTL: alpha = max(R, G, B), colour divided by it
    IMG_DXT_MODE_ALPHA_ONLY = 3,     // the alpha half alone (DXTA)
};
// The (type, mode) pair that encodes and decodes each block format; DXTN is encoded straight after
// its red has moved into alpha and is decoded by its blit kernel alone.
struct ImgDxtCoding {
    ImgDxtBlockType type;
    ImgDxtAlphaMode mode;
};
// Failed check for a format without a block.
ImgDxtCoding ImgDxtGetCoding(GrPixelFormat format);

// Colours are compared in a luma/chroma space scaled so that 255 maps to 16,777,215.
struct ImgDxtYcc {
    u32 y;
    u32 cb;
    u32 cr;
};
// Words of an encoded block: alpha half (2) then colour half (2).
inline constexpr u32 IMG_DXT_MAX_WORDS = 4;
// A block search stops once its error per counted pixel falls below this.
inline constexpr u32 IMG_DXT_GOOD_ERROR_SHIFT = 19;
// The refinement moves: blue, green, red of either endpoint.
inline constexpr u32 IMG_DXT_MOVES = 6;

// ---- Encoding ----------------------------------------------------------------------------------
// Encodes 16 pixels (pixel i at column i % 4, row i / 4) into `block` and sets `words` to the count
// written (2 or 4). The pixels are scratch: modes 1 and 2 rewrite them, so callers pass a copy.
void ImgDxtEncodeBlock(u32 block[IMG_DXT_MAX_WORDS], u32* words, u32 pixels[16], u32 type, u32 mode);
// The alpha halves of 16 pixels.
void ImgDxtEncodeAlphaExplicit(u32 block[2], const u32 pixels[16]);
void ImgDxtEncodeAlphaInterp(u32 block[2], const u32 pixels[16]);
// Colour endpoints {c0, c1} and indices of 16 pixels; pixels of alpha below `threshold` (0 or 128)
// do not count and take index 3.
void ImgDxtEncodeColor(u32 endpoints[2], u32* indices, const u32 pixels[16], u32 threshold);
// The steps of the colour search, over the n counted pixels' luma/chroma values and their box.
void ImgDxtFitEndpoints(u32 endpoints[2], const ImgDxtYcc* ycc, u32 n, const ImgDxtYcc& boxMin,
                        const ImgDxtYcc& boxMax);
// The least-squares line of j over x among n samples, evaluated at x = from and x = to, clamped
// into u32; a flat or too steep line gives the mean of j at both ends.
void ImgDxtLineFit(u32 out[2], const u32* x, const u32* j, u32 n, u32 from, u32 to);
// The four entries of the candidate endpoints as ARGB (alpha 0) and as luma/chroma; `n` counted
// pixels decide which order of endpoints is valid (a failed check otherwise).
void ImgDxtBuildPalette(u32 rgb[4], ImgDxtYcc ycc[4], const u32 endpoints[2], u32 n);
// Index per pixel (3 for those in no `counted` bit), the summed distance and, per channel blue,
// green, red, the summed signed difference pixel - entry. Returns the summed distance.
u32 ImgDxtAssignIndices(u32* indices, i32 sums[3], const u32 pixels[16], u32 counted, u32 n, const u32 rgb[4],
                        const ImgDxtYcc ycc[4]);
// Refinement move k (0-5) of the best endpoints, steered by the channel's summed difference and
// ordered for n counted pixels.
void ImgDxtRefineMove(u32 out[2], const u32 best[2], const i32 sums[3], u32 k, u32 n);
u32 ImgDxtColorDistance(const ImgDxtYcc& a, const ImgDxtYcc& b);
ImgDxtYcc ImgDxtColorToYcc(u32 argb);
// Alpha 0; each channel clamped to 0-255.
u32 ImgDxtYccToColor(const ImgDxtYcc& ycc);

// ---- Decoding ----------------------------------------------------------------------------------
// 16 pixels of the block bytes for type 1-3 and mode 0-3 (other values are the caller's misuse).
void ImgDxtDecodeBlock(u32 pixels[16], const void* block, u32 type, u32 mode);
// Replace each pixel's alpha by the half's value and keep bits 0-23.
void ImgDxtDecodeAlphaExplicit(u32 pixels[16], const u32 block[2]);
void ImgDxtDecodeAlphaInterp(u32 pixels[16], const u32 block[2]);
// The eight levels of an interpolated alpha half's two end values.
void ImgDxtAlphaLevels(u32 levels[8], u32 a0, u32 a1);
// The four colour entries of a colour half's endpoint word (c0 | c1 << 16) with `alpha` in entries
// 0-2 (and 3 with four colours); entry 3 of a three-colour half has alpha 0 and keeps its colour.
void ImgDxtColorPalette(u32 palette[4], u32 endpoints, u32 alpha);

// ---- Constant blocks ---------------------------------------------------------------------------
// A colour block (endpoints word, index word) that decodes to (nearly) the colour everywhere; the
// alpha byte is ignored. Three-colour blocks only where allowed (DXT1).
void ImgDxtMakeSolidBlock(u32 block[2], u32 argb, bool threeColor);
// An interpolated alpha half of one alpha (below 256) everywhere.
void ImgDxtMakeAlphaBlock(u32 block[2], u32 alpha);
// Fills level 0 of a DXT1 image block (ImgMemAlloc) of that size with the solid block of the colour,
// three-colour blocks allowed.
void ImgDxtFillColor(void* image, u32 argb, ImgSize size);
