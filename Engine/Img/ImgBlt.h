// Blits between images: the registry of blitters, each converting (or copying) a rectangle from
// one format into another, and the blits over several mip levels at once.
#pragma once
#include <span>

#include "Base/rtl/Types.h"
#include "Engine/Img/ImgFmt.h"

// ---- Blit flags (OR of) ----------------------------------------------------------------------------
enum : u32 {
    IMG_BLT_BLEND = 1,           // the source is blended over the destination
    IMG_BLT_PRESERVE_ALPHA = 2,  // the destination keeps its alpha; only colour is written
    IMG_BLT_PRESERVE_RGB = 4,    // the destination keeps its colour; only alpha is written
};

// ---- Blitters --------------------------------------------------------------------------------------
// A kernel writes the destination rectangle of `size` pixels (not rounded to blocks) from the source
// rectangle. Pitches are the bytes from one pixel row to the next, or for block formats from one
// row of 4 x 4 blocks to the next. The destination palette (256 ARGB 8888 words) and its inverse
// table (ImgPalBuildInverse) serve P 8 destinations, the source palette P 8 sources; the others
// pass null. Source and destination never overlap; kernels keep no state and allocate nothing.
using ImgBltKernel = void (*)(void* dest, const u32* destPalette, const u8* destInverse, u32 destPitch,
                              const void* src, const u32* srcPalette, u32 srcPitch, const ImgSize* size);
// One registration: the key (destination format, source format, flags) and its kernel.
struct ImgBlitter {
    GrPixelFormat dest;
    GrPixelFormat src;
    u32 flags;
    ImgBltKernel kernel;
};
// The route of a conversion: one direct blitter, or a first one into ARGB 8888 and a second one
// out of it.
struct ImgBltRoute {
    const ImgBlitter* first;
    const ImgBlitter* second;  // null for a direct blitter
};

// The registry: constant tables of blitters, one per family of kernels, read together. Keys are
// unique across all of them.
std::span<const std::span<const ImgBlitter>> ImgBltRegistry();
// The blitter of exactly this key, or null.
const ImgBlitter* ImgBltFind(GrPixelFormat dest, GrPixelFormat src, u32 flags);
// The exact key when the formats differ, the flags blend or the palettes are the same (two formats
// without palettes count as the same); otherwise (no exact key, or one paletted format between two
// palettes) the pair (ARGB 8888 <- source, 0) then (destination <- ARGB 8888, flags). A missing
// half of the pair is the caller's misuse (a failed check).
ImgBltRoute ImgBltFindBlitters(GrPixelFormat dest, GrPixelFormat src, u32 flags, bool samePalette);
// Whether ImgBltFindBlitters finds a route for the key, without failing: for formats that come from
// files.
bool ImgBltHasRoute(GrPixelFormat dest, GrPixelFormat src, u32 flags, bool samePalette);

// The families of kernels.
std::span<const ImgBlitter> ImgBltConvertBlitters();     // between the pixel formats
std::span<const ImgBlitter> ImgBltDecodeBlitters();      // out of the block formats
std::span<const ImgBlitter> ImgBltBlockBlitters();       // into the block formats
std::span<const ImgBlitter> ImgBltBlockBlendBlitters();  // blends into the block formats
std::span<const ImgBlitter> ImgBltBlendBlitters();       // blends between the pixel formats
std::span<const ImgBlitter> ImgBltTranscodeBlitters();   // block formats into block formats

// The block encoder that the transcoders call; tests put a counting one in its place (null restores
// ImgDxtEncodeBlock).
using ImgDxtEncodeFn = void (*)(u32 block[4], u32* words, u32 pixels[16], u32 type, u32 mode);
void ImgBltSetTranscodeEncoderForTest(ImgDxtEncodeFn encoder);

// ---- The engine --------------------------------------------------------------------------------
// Levels per call (more is a failed check). A chain can be longer (a 16,384-pixel side has 15
// levels): ImgBltChain and ImgBltRectChain take such chains a call's worth at a time.
inline constexpr u32 IMG_BLT_MAX_LEVELS = 12;

// One tight pitch per level from the level-0 width: a row of pixels, or of blocks.
void ImgBltCalcPitches(GrPixelFormat format, u32 width, u32 levelCount, u32* pitches);
// Converts whole levels of one size (level 0 given). Palettes count for P 8 only; pitches may be
// null for tight rows. Result kind (optional): 1 direct, 2 through ARGB 8888.
void ImgBltLevels(void* const* destLevels, const u32* destPalette, u32 destFormat, const u32* destPitches,
                  const void* const* srcLevels, const u32* srcPalette, u32 srcFormat, const u32* srcPitches,
                  ImgSize size, u32 levelCount, u32 flags, u32* outKind);
// Blits the source rectangle to the point of the destination over the levels, clipped to the
// destination; lower-level edges that no longer line up with the source are rebuilt from the
// destination's own level above. Both image sizes are powers of two; edges lie on block
// boundaries.
void ImgBltRect(void* const* destLevels, const u32* destPalette, u32 destFormat, ImgPoint destPoint,
                ImgSize destSize, const u32* destPitches, const void* const* srcLevels, const u32* srcPalette,
                u32 srcFormat, ImgRect srcRect, ImgSize srcSize, const u32* srcPitches, u32 levelCount,
                u32 flags, u32* outKind);
// ImgBltLevels over a chain of any length with tight pitches: runs of at most IMG_BLT_MAX_LEVELS.
void ImgBltChain(void* const* destLevels, const u32* destPalette, u32 destFormat, const void* const* srcLevels,
                 const u32* srcPalette, u32 srcFormat, ImgSize size, u32 levelCount, u32 flags, u32* outKind);
// ImgBltRect over a chain of any length with tight pitches: levels past IMG_BLT_MAX_LEVELS (4 x 4
// pixels at most) are rebuilt whole from the destination's own level above.
void ImgBltRectChain(void* const* destLevels, const u32* destPalette, u32 destFormat, ImgPoint destPoint,
                     ImgSize destSize, const void* const* srcLevels, const u32* srcPalette, u32 srcFormat,
                     ImgRect srcRect, ImgSize srcSize, u32 levelCount, u32 flags, u32* outKind);
// Rebuilds a rectangle (in blocks of `level`, at least 1) from the same area of the level above.
void ImgBltRegenerateRect(void* const* levels, GrPixelFormat format, ImgSize size, const u32* pitches,
                          ImgSize block, u32 blockBytes, ImgRect rect, u32 level);

// The report of a conversion without a direct blitter: (function name, destination format, source
// format, blit flags). The renderer sets it at start-up (the image library never links the
// renderer); until then reports go nowhere.
using ImgNoDirectBlitterHook = void (*)(const char16_t* name, u32 destFormat, u32 srcFormat, u32 flags);
void ImgSetNoDirectBlitterHook(ImgNoDirectBlitterHook hook);
ImgNoDirectBlitterHook ImgGetNoDirectBlitterHook();
// Hands a report to the hook, when one is set.
void ImgWarnNoDirectBlitter(const char16_t* name, u32 destFormat, u32 srcFormat, u32 flags);
