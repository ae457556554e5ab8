// Kernels between the pixel formats that are not blocks: plain row copies, widenings into ARGB
// 8888, narrowings out of it and three direct conversions. ARGB 8888 is the hub: a pair without a
// kernel of its own goes through it.
#include "Engine/Img/ImgBltPixel.h"

namespace {

// The same format: one copy for the whole rectangle when both pitches are tight, else one per row.
template <u32 BYTES>
void CopyKernel(void* dest, const u32*, const u8*, u32 destPitch, const void* src, const u32*, u32 srcPitch,
                const ImgSize* size) {
    if (size->width == 0 || size->height == 0) return;
    const u64 row = u64{size->width} * BYTES;
    ASSERT(row <= 0xFFFFFFFF);
    const u64 whole = row * size->height;
    if (destPitch == row && srcPitch == row && whole <= 0xFFFFFFFF) {
        MemCopy(dest, src, u32(whole));
        return;
    }
    for (u32 y = 0; y < size->height; ++y)
        MemCopy(static_cast<u8*>(dest) + u64{y} * destPitch, static_cast<const u8*>(src) + u64{y} * srcPitch,
                u32(row));
}

// Into ARGB 8888 from a format of BYTES bytes per pixel.
template <u32 BYTES, u32 (*LOAD)(const u8*, const u32*)>
constexpr ImgBltKernel WIDEN = ImgBltConvertKernel<BYTES, 4, LOAD, ImgBltStoreArgb8888>;
// Out of ARGB 8888 into a format of BYTES bytes per pixel.
template <u32 BYTES, void (*STORE)(u8*, u32, const u8*)>
constexpr ImgBltKernel NARROW = ImgBltConvertKernel<4, BYTES, ImgBltLoadArgb8888, STORE>;

constexpr ImgBlitter BLITTERS[] = {
    // Same-format copies.
    {IMG_FMT_ARGB_8888, IMG_FMT_ARGB_8888, 0, CopyKernel<4>},
    {IMG_FMT_XRGB_8888, IMG_FMT_XRGB_8888, 0, CopyKernel<4>},
    {IMG_FMT_R_32F, IMG_FMT_R_32F, 0, CopyKernel<4>},
    {IMG_FMT_ARGB_4444, IMG_FMT_ARGB_4444, 0, CopyKernel<2>},
    {IMG_FMT_ARGB_1555, IMG_FMT_ARGB_1555, 0, CopyKernel<2>},
    {IMG_FMT_RGB_565, IMG_FMT_RGB_565, 0, CopyKernel<2>},
    {IMG_FMT_RGB_555, IMG_FMT_RGB_555, 0, CopyKernel<2>},
    {IMG_FMT_AL_88, IMG_FMT_AL_88, 0, CopyKernel<2>},
    {IMG_FMT_VU_88, IMG_FMT_VU_88, 0, CopyKernel<2>},
    {IMG_FMT_RGB_888, IMG_FMT_RGB_888, 0, CopyKernel<3>},
    {IMG_FMT_AL_44, IMG_FMT_AL_44, 0, CopyKernel<1>},
    {IMG_FMT_AL_8, IMG_FMT_AL_8, 0, CopyKernel<1>},
    {IMG_FMT_L_8, IMG_FMT_L_8, 0, CopyKernel<1>},
    {IMG_FMT_A_8, IMG_FMT_A_8, 0, CopyKernel<1>},
    {IMG_FMT_P_8, IMG_FMT_P_8, 0, CopyKernel<1>},
    // A format without alpha blends by replacing.
    {IMG_FMT_RGB_888, IMG_FMT_RGB_888, IMG_BLT_BLEND, CopyKernel<3>},
    {IMG_FMT_RGB_565, IMG_FMT_RGB_565, IMG_BLT_BLEND, CopyKernel<2>},
    {IMG_FMT_RGB_555, IMG_FMT_RGB_555, IMG_BLT_BLEND, CopyKernel<2>},
    {IMG_FMT_VU_88, IMG_FMT_VU_88, IMG_BLT_BLEND, CopyKernel<2>},
    {IMG_FMT_L_8, IMG_FMT_L_8, IMG_BLT_BLEND, CopyKernel<1>},
    // Widenings.
    {IMG_FMT_ARGB_8888, IMG_FMT_XRGB_8888, 0, WIDEN<4, ImgBltLoadXrgb8888>},
    {IMG_FMT_ARGB_8888, IMG_FMT_ARGB_4444, 0, WIDEN<2, ImgBltLoadArgb4444>},
    {IMG_FMT_ARGB_8888, IMG_FMT_ARGB_1555, 0, WIDEN<2, ImgBltLoadArgb1555>},
    {IMG_FMT_ARGB_8888, IMG_FMT_RGB_888, 0, WIDEN<3, ImgBltLoadRgb888>},
    {IMG_FMT_ARGB_8888, IMG_FMT_RGB_565, 0, WIDEN<2, ImgBltLoadRgb565>},
    {IMG_FMT_ARGB_8888, IMG_FMT_RGB_555, 0, WIDEN<2, ImgBltLoadRgb555>},
    {IMG_FMT_ARGB_8888, IMG_FMT_R_32F, 0, WIDEN<4, ImgBltLoadR32f>},
    {IMG_FMT_ARGB_8888, IMG_FMT_AL_88, 0, WIDEN<2, ImgBltLoadAl88>},
    {IMG_FMT_ARGB_8888, IMG_FMT_AL_44, 0, WIDEN<1, ImgBltLoadAl44>},
    {IMG_FMT_ARGB_8888, IMG_FMT_AL_8, 0, WIDEN<1, ImgBltLoadAl8>},
    {IMG_FMT_ARGB_8888, IMG_FMT_L_8, 0, WIDEN<1, ImgBltLoadL8>},
    {IMG_FMT_ARGB_8888, IMG_FMT_A_8, 0, WIDEN<1, ImgBltLoadA8>},
    {IMG_FMT_ARGB_8888, IMG_FMT_P_8, 0, WIDEN<1, ImgBltLoadP8>},
    {IMG_FMT_ARGB_8888, IMG_FMT_VU_88, 0, WIDEN<2, ImgBltLoadVu88>},
    // Narrowings; bits 24-31 go into XRGB 8888 unchanged.
    {IMG_FMT_XRGB_8888, IMG_FMT_ARGB_8888, 0, NARROW<4, ImgBltStoreArgb8888>},
    {IMG_FMT_ARGB_4444, IMG_FMT_ARGB_8888, 0, NARROW<2, ImgBltStoreArgb4444>},
    {IMG_FMT_ARGB_1555, IMG_FMT_ARGB_8888, 0, NARROW<2, ImgBltStoreArgb1555>},
    {IMG_FMT_RGB_888, IMG_FMT_ARGB_8888, 0, NARROW<3, ImgBltStoreRgb888>},
    {IMG_FMT_RGB_565, IMG_FMT_ARGB_8888, 0, NARROW<2, ImgBltStoreRgb565>},
    {IMG_FMT_RGB_555, IMG_FMT_ARGB_8888, 0, NARROW<2, ImgBltStoreRgb555>},
    {IMG_FMT_AL_88, IMG_FMT_ARGB_8888, 0, NARROW<2, ImgBltStoreAl88>},
    {IMG_FMT_AL_44, IMG_FMT_ARGB_8888, 0, NARROW<1, ImgBltStoreAl44>},
    {IMG_FMT_AL_8, IMG_FMT_ARGB_8888, 0, NARROW<1, ImgBltStoreL8>},
    {IMG_FMT_L_8, IMG_FMT_ARGB_8888, 0, NARROW<1, ImgBltStoreL8>},
    {IMG_FMT_A_8, IMG_FMT_ARGB_8888, 0, NARROW<1, ImgBltStoreA8>},
    {IMG_FMT_P_8, IMG_FMT_ARGB_8888, 0, NARROW<1, ImgBltStoreP8>},
    {IMG_FMT_VU_88, IMG_FMT_ARGB_8888, 0, NARROW<2, ImgBltStoreVu88>},
    // Direct: palette to 24 bits, white with 4-bit alpha, grey.
    {IMG_FMT_RGB_888, IMG_FMT_P_8, 0, ImgBltConvertKernel<1, 3, ImgBltLoadP8, ImgBltStoreRgb888>},
    {IMG_FMT_ARGB_4444, IMG_FMT_A_8, 0, ImgBltConvertKernel<1, 2, ImgBltLoadA8, ImgBltStoreArgb4444>},
    {IMG_FMT_RGB_565, IMG_FMT_L_8, 0, ImgBltConvertKernel<1, 2, ImgBltLoadL8, ImgBltStoreRgb565>},
};

}  // namespace

std::span<const ImgBlitter> ImgBltConvertBlitters() {
    return BLITTERS;
}
