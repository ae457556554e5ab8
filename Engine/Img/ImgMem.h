// Mip chains and image memory. An image with all its levels lives in one heap block (an image
// block): a table of level pointers, an optional 256-entry palette, then the levels, the smallest
// first, so that adding or removing a top level resizes the block in place without moving pixels.
// The caller owns a block and frees it with MemFree (GrImageFree). Sizes, formats and level counts
// given here are the program's own: a zero side, a format of 23 or a block size that is not a power
// of two is a failed check. Sizes that come from files pass ImgCalcCheckSize first.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Img/ImgFmt.h"

// ---- Limits of the size gate ---------------------------------------------------------------------
// A side of at most 16,384 keeps every chain within 15 levels (the blit engine takes them 12 at a time).
inline constexpr u32 IMG_CALC_MAX_SIDE = 16384;
// 2^26 pixels over all faces: an ARGB 8888 level 0 of 256 MiB and a whole chain under 342 MiB,
// below the heap's largest request.
inline constexpr u64 IMG_CALC_MAX_PIXELS = u64{1} << 26;

// ---- Level counts and sizes -----------------------------------------------------------------------
// Levels of the full chain: those of the power of two nearest to the larger side, halves rounding
// up (384 has 10 levels, the last two 1 x 1).
u32 ImgCalcLevelCount(ImgSize size);
// Bytes of level `level`: its sides (at least 1) rounded up to whole blocks, in 64 bits.
u64 ImgCalcLevelBytes(GrPixelFormat format, ImgSize size, u32 level);
u64 ImgCalcLevelBytesBits(u32 bitsPerPixel, ImgSize blockSize, ImgSize size, u32 level);
// The same once the block sides are known to be powers of two: the loops that size every level of
// every allocation use it without the check.
inline u64 ImgCalcLevelBytesPow2(u32 bitsPerPixel, ImgSize blockSize, ImgSize size, u32 level) {
    const auto side = [level](u32 pixels, u32 block) {
        const u32 v = level < 32 ? pixels >> level : 0;
        return (u64{v ? v : 1u} + block - 1) & ~u64{block - 1};
    };
    return side(size.width, blockSize.width) * side(size.height, blockSize.height) * bitsPerPixel / 8;
}
// Whether an image of that size with `faces` faces may be made: false for a zero side (or no face),
// a side above IMG_CALC_MAX_SIDE or more than IMG_CALC_MAX_PIXELS pixels over all faces. Every
// file codec asks this before it answers that it recognises a file.
bool ImgCalcCheckSize(ImgSize size, u32 faces);
// Lowers (or, with 0, 0, restores) the limits above; tests only.
void ImgCalcSetLimitsForTest(u32 maxSide, u64 maxPixels);

// ---- Image blocks ---------------------------------------------------------------------------------
// The level-pointer table holds max(n + 5, IMG_MEM_MIN_SLOTS) pointer-sized slots; the first empty
// slot ends the level list.
inline constexpr u32 IMG_MEM_SPARE_SLOTS = 5;
inline constexpr u32 IMG_MEM_MIN_SLOTS = 12;
// A block handed over validates when the heap gave it at most this much more than its layout.
inline constexpr u32 IMG_MEM_VALIDATE_SLACK = 4096;
inline constexpr u32 IMG_MEM_CUBE_FACES = 6;

// A new block with `levels` levels (0 or more than the chain: all). With `palette` given and a
// paletted format, 1,024 bytes of palette follow the table and *palette points at them; otherwise
// *palette is null and no palette space is made. Level data and palette are not initialised.
void* ImgMemAlloc(GrPixelFormat format, ImgSize size, u32 levels, u32** palette = nullptr);
// The same from explicit bits per pixel and block size; a palette is made whenever one is asked.
void* ImgMemAllocBits(u32 bitsPerPixel, ImgSize blockSize, ImgSize size, u32 levels, u32** palette = nullptr);
// Writes the pointers of `levels` levels laid out from `headerBytes`, the smallest first, each at a
// multiple of 4, and zeroes the slots from `levels` to `slots`.
void ImgMemLayout(void* block, u32 bitsPerPixel, ImgSize blockSize, ImgSize size, u32 levels, u32 slots,
                  u32 headerBytes);
// Six faces of one format (not paletted), size and level count in one block: six face pointers,
// then six image blocks without palette.
void* ImgMemAllocCube(GrPixelFormat format, ImgSize size, u32 levels);
void* ImgMemAllocCubeBits(u32 bitsPerPixel, ImgSize blockSize, ImgSize size, u32 levels);
// The block for the chain of a new size and level count (not paletted): the levels the two chains
// share keep their pixels. The block itself when it can be resized in place (shared levels keep
// their addresses), else a new block, the old one freed.
void* ImgMemResize(void* block, GrPixelFormat format, ImgSize newSize, u32 newLevels);
void* ImgMemResizeBits(void* block, u32 bitsPerPixel, ImgSize blockSize, ImgSize newSize, u32 newLevels);
// Whether the block is exactly such an image block, within the heap's slack: false for a block of
// another shape. A level table too short for the levels asked is the caller's misuse.
bool ImgMemValidate(const void* block, GrPixelFormat format, ImgSize size, u32 levels,
                    bool paletteWanted = false);
bool ImgMemValidateBits(const void* block, u32 bitsPerPixel, ImgSize blockSize, ImgSize size, u32 levels,
                        bool paletteWanted);
bool ImgMemValidateCube(const void* block, GrPixelFormat format, ImgSize size, u32 levels);
bool ImgMemValidateCubeBits(const void* block, u32 bitsPerPixel, ImgSize blockSize, ImgSize size, u32 levels);

// Level pointers of an image block (or face pointers of a cube block).
inline void* const* ImgLevels(const void* block) {
    return static_cast<void* const*>(block);
}
