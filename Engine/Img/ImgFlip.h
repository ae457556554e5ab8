// Image flips inside the library: the kernels that mirror one whole level, their constant table and
// the flip of a level that fits inside one 4 x 4 block.
#pragma once
#include <span>

#include "Base/rtl/Types.h"
#include "Engine/Img/ImgFmt.h"

// Pixel kinds of block formats; every other format flips as its bits per pixel (8, 16, 24, 32).
enum : u32 {
    IMG_FLIP_KIND_DXT1 = 0,
    IMG_FLIP_KIND_DXT3 = 1,  // DXT2, DXT3: 4-bit alpha half then colour half
    IMG_FLIP_KIND_DXT5 = 2,  // DXT4, DXT5, DXTL: interpolated alpha half then colour half
    IMG_FLIP_KIND_DXTA = 3,  // the interpolated alpha half alone
};

// Mirrors one level in place. `pitch` is the bytes per row of pixels, or per row of blocks.
using ImgFlipKernelFn = void (*)(void* pixels, ImgSize size, u32 pitch);
struct ImgFlipKernel {
    u32 kind;
    u32 leftRight;
    u32 topBottom;
    ImgFlipKernelFn flip;
};

// Every kernel: each kind with (1, 0), (0, 1) and (1, 1).
std::span<const ImgFlipKernel> ImgFlipKernels();
// The kernel of exactly this key, or null.
const ImgFlipKernel* ImgFlipFindKernel(u32 kind, u32 leftRight, u32 topBottom);
// The kind of a format; DXTN has none (a failed check).
u32 ImgFlipGetKind(GrPixelFormat format);
// Mirrors the texels (x < width, y < height) of one block of a block kind; width and height 1-4.
// Texels outside keep their bits.
void ImgFlipWithinBlock(void* block, u32 kind, ImgSize size, u32 leftRight, u32 topBottom);
