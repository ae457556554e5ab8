// Kernels between the block formats: same-format copies of whole rows of 4 x 4 blocks.
#include "Engine/Img/ImgBltPixel.h"

namespace {

constexpr u32 BLOCK_SIDE = 4;

// BLOCK bytes per 4 x 4 block; the size is in pixels and rounds up to whole blocks.
template <u32 BLOCK>
void BlockCopyKernel(void* dest, const u32*, const u8*, u32 destPitch, const void* src, const u32*,
                     u32 srcPitch, const ImgSize* size) {
    const u64 row = (u64{size->width} + BLOCK_SIDE - 1) / BLOCK_SIDE * BLOCK;
    const u32 rows = u32((u64{size->height} + BLOCK_SIDE - 1) / BLOCK_SIDE);
    if (row == 0 || rows == 0) return;
    ASSERT(row <= 0xFFFFFFFF);
    const u64 whole = row * rows;
    if (destPitch == row && srcPitch == row && whole <= 0xFFFFFFFF) {
        MemCopy(dest, src, u32(whole));
        return;
    }
    for (u32 y = 0; y < rows; ++y)
        MemCopy(static_cast<u8*>(dest) + u64{y} * destPitch, static_cast<const u8*>(src) + u64{y} * srcPitch,
                u32(row));
}

constexpr ImgBlitter BLITTERS[] = {
    {IMG_FMT_DXT1, IMG_FMT_DXT1, 0, BlockCopyKernel<8>},
    {IMG_FMT_DXTA, IMG_FMT_DXTA, 0, BlockCopyKernel<8>},
    {IMG_FMT_DXTA, IMG_FMT_DXTA, IMG_BLT_BLEND, BlockCopyKernel<8>},
    {IMG_FMT_DXT2, IMG_FMT_DXT2, 0, BlockCopyKernel<16>},
    {IMG_FMT_DXT3, IMG_FMT_DXT3, 0, BlockCopyKernel<16>},
    {IMG_FMT_DXT4, IMG_FMT_DXT4, 0, BlockCopyKernel<16>},
    {IMG_FMT_DXT5, IMG_FMT_DXT5, 0, BlockCopyKernel<16>},
    {IMG_FMT_DXTL, IMG_FMT_DXTL, 0, BlockCopyKernel<16>},
    {IMG_FMT_DXTN, IMG_FMT_DXTN, 0, BlockCopyKernel<16>},
    {IMG_FMT_DXTL, IMG_FMT_DXTL, IMG_BLT_BLEND, BlockCopyKernel<16>},
};

}  // namespace

std::span<const ImgBlitter> ImgBltBlockBlitters() {
    return BLITTERS;
}
