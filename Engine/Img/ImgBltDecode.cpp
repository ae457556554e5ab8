// Kernels out of the block formats: each block is decoded once into 16 ARGB 8888 pixels, which
// are then written, narrowed for the direct decoders, as far as they lie inside the image.
#include "Engine/Img/ImgBltPixel.h"
#include "Engine/Img/ImgDxt.h"

namespace {

template <u32 TYPE, u32 MODE>
void Decode(u32 pixels[16], const u8* block) {
    ImgDxtDecodeBlock(pixels, block, TYPE, MODE);
}
// Alpha only, on white.
void DecodeDxta(u32 pixels[16], const u8* block) {
    ImgDxtDecodeBlock(pixels, block, IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_ALPHA_ONLY);
    for (u32 i = 0; i < 16; ++i) pixels[i] |= 0xFFFFFF;
}
// Red from the alpha half, green and blue from the colour half, opaque.
void DecodeDxtn(u32 pixels[16], const u8* block) {
    ImgDxtDecodeBlock(pixels, block, IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_STRAIGHT);
    for (u32 i = 0; i < 16; ++i) pixels[i] = 0xFF000000 | (pixels[i] >> 24) << 16 | (pixels[i] & 0xFFFF);
}

using DecodeFn = void (*)(u32 pixels[16], const u8* block);
constexpr DecodeFn DXT1 = Decode<IMG_DXT_TYPE_ONE_BIT, IMG_DXT_MODE_STRAIGHT>;
constexpr DecodeFn DXT2 = Decode<IMG_DXT_TYPE_EXPLICIT, IMG_DXT_MODE_PREMULTIPLIED>;
constexpr DecodeFn DXT3 = Decode<IMG_DXT_TYPE_EXPLICIT, IMG_DXT_MODE_STRAIGHT>;
constexpr DecodeFn DXT4 = Decode<IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_PREMULTIPLIED>;
constexpr DecodeFn DXT5 = Decode<IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_STRAIGHT>;
constexpr DecodeFn DXTL = Decode<IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_NORMALISED>;

// Rows of blocks from the top; pixels of edge blocks outside the image are never written.
template <u32 BLOCK_BYTES, DecodeFn DECODE, u32 DEST_BYTES, void (*STORE)(u8*, u32, const u8*)>
void DecodeKernel(void* dest, const u32*, const u8* destInverse, u32 destPitch, const void* src, const u32*,
                  u32 srcPitch, const ImgSize* size) {
    const u32 width = size->width, height = size->height;
    for (u32 y = 0; y < height; y += 4) {
        const u8* block = static_cast<const u8*>(src) + u64{y / 4} * srcPitch;
        for (u32 x = 0; x < width; x += 4, block += BLOCK_BYTES) {
            u32 pixels[16];
            DECODE(pixels, block);
            for (u32 row = 0; row < 4 && y + row < height; ++row) {
                u8* d = static_cast<u8*>(dest) + u64{y + row} * destPitch + u64{x} * DEST_BYTES;
                for (u32 col = 0; col < 4 && x + col < width; ++col, d += DEST_BYTES)
                    STORE(d, pixels[row * 4 + col], destInverse);
            }
        }
    }
}

template <u32 BLOCK_BYTES, DecodeFn DECODE>
constexpr ImgBltKernel TO_ARGB = DecodeKernel<BLOCK_BYTES, DECODE, 4, ImgBltStoreArgb8888>;

constexpr ImgBlitter BLITTERS[] = {
    {IMG_FMT_ARGB_8888, IMG_FMT_DXT1, 0, TO_ARGB<8, DXT1>},
    {IMG_FMT_ARGB_8888, IMG_FMT_DXT2, 0, TO_ARGB<16, DXT2>},
    {IMG_FMT_ARGB_8888, IMG_FMT_DXT3, 0, TO_ARGB<16, DXT3>},
    {IMG_FMT_ARGB_8888, IMG_FMT_DXT4, 0, TO_ARGB<16, DXT4>},
    {IMG_FMT_ARGB_8888, IMG_FMT_DXT5, 0, TO_ARGB<16, DXT5>},
    {IMG_FMT_ARGB_8888, IMG_FMT_DXTA, 0, TO_ARGB<8, DecodeDxta>},
    {IMG_FMT_ARGB_8888, IMG_FMT_DXTL, 0, TO_ARGB<16, DXTL>},
    {IMG_FMT_ARGB_8888, IMG_FMT_DXTN, 0, TO_ARGB<16, DecodeDxtn>},
    // Direct decoders: the same pixels, narrowed as the pixel kernels narrow them.
    {IMG_FMT_RGB_565, IMG_FMT_DXT1, 0, DecodeKernel<8, DXT1, 2, ImgBltStoreRgb565>},
    {IMG_FMT_L_8, IMG_FMT_DXT1, 0, DecodeKernel<8, DXT1, 1, ImgBltStoreL8>},
    {IMG_FMT_A_8, IMG_FMT_DXT1, 0, DecodeKernel<8, DXT1, 1, ImgBltStoreA8>},
    {IMG_FMT_ARGB_1555, IMG_FMT_DXT1, 0, DecodeKernel<8, DXT1, 2, ImgBltStoreArgb1555>},
    {IMG_FMT_ARGB_4444, IMG_FMT_DXT2, 0, DecodeKernel<16, DXT2, 2, ImgBltStoreArgb4444>},
    {IMG_FMT_ARGB_4444, IMG_FMT_DXT3, 0, DecodeKernel<16, DXT3, 2, ImgBltStoreArgb4444>},
    {IMG_FMT_ARGB_4444, IMG_FMT_DXT4, 0, DecodeKernel<16, DXT4, 2, ImgBltStoreArgb4444>},
    {IMG_FMT_ARGB_4444, IMG_FMT_DXT5, 0, DecodeKernel<16, DXT5, 2, ImgBltStoreArgb4444>},
    {IMG_FMT_ARGB_4444, IMG_FMT_DXTA, 0, DecodeKernel<8, DecodeDxta, 2, ImgBltStoreArgb4444>},
    {IMG_FMT_RGB_565, IMG_FMT_DXTL, 0, DecodeKernel<16, DXTL, 2, ImgBltStoreRgb565>},
};

}  // namespace

std::span<const ImgBlitter> ImgBltDecodeBlitters() {
    return BLITTERS;
}
