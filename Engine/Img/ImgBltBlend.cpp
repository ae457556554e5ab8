// Blends between the pixel formats that are not blocks: each destination pixel is read, widened to
// ARGB 8888, the source blended over it with the product table and the result narrowed back. The
// formats without alpha blend by copying (their flags-1 keys live with the copies).
#include "Engine/Img/ImgBltPixel.h"

namespace {

// Colour by the source's weight, alpha the larger of the two.
inline u32 Blend(u32 s, u32 d) {
    return std::max(s >> 24, d >> 24) << 24 | ImgBltBlendColor(s, d);
}

// The destination's own pixel enters the blend through LOAD_DEST, with the destination palette.
template <u32 SRC_BYTES, u32 DEST_BYTES, u32 (*LOAD_SRC)(const u8*, const u32*),
          u32 (*LOAD_DEST)(const u8*, const u32*), void (*STORE)(u8*, u32, const u8*)>
void BlendKernel(void* dest, const u32* destPalette, const u8* destInverse, u32 destPitch, const void* src,
                 const u32*, u32 srcPitch, const ImgSize* size) {
    if constexpr (STORE == ImgBltStoreP8) ASSERT(destPalette && destInverse);
    for (u32 y = 0; y < size->height; ++y) {
        const u8* s = static_cast<const u8*>(src) + u64{y} * srcPitch;
        u8* d = static_cast<u8*>(dest) + u64{y} * destPitch;
        for (u32 x = 0; x < size->width; ++x, s += SRC_BYTES, d += DEST_BYTES)
            STORE(d, Blend(LOAD_SRC(s, nullptr), LOAD_DEST(d, destPalette)), destInverse);
    }
}

// One-bit alpha: a source pixel is either there or not.
void Argb1555Kernel(void* dest, const u32*, const u8*, u32 destPitch, const void* src, const u32*,
                    u32 srcPitch, const ImgSize* size) {
    for (u32 y = 0; y < size->height; ++y) {
        const u8* s = static_cast<const u8*>(src) + u64{y} * srcPitch;
        u8* d = static_cast<u8*>(dest) + u64{y} * destPitch;
        for (u32 x = 0; x < size->width; ++x, s += 2, d += 2)
            if (LeRead16(s) & 0x8000) MemCopy(d, s, 2);
    }
}

// Palette entries are not mixed: the source's entry where it is opaque enough, else the
// destination's, written back through the destination's inverse table.
void P8Kernel(void* dest, const u32* destPalette, const u8* destInverse, u32 destPitch, const void* src,
              const u32* srcPalette, u32 srcPitch, const ImgSize* size) {
    ASSERT(destPalette && destInverse && srcPalette);
    for (u32 y = 0; y < size->height; ++y) {
        const u8* s = static_cast<const u8*>(src) + u64{y} * srcPitch;
        u8* d = static_cast<u8*>(dest) + u64{y} * destPitch;
        for (u32 x = 0; x < size->width; ++x, ++s, ++d) {
            const u32 entry = srcPalette[*s];
            ImgBltStoreP8(d, entry >> 24 >= IMG_PAL_OPAQUE_ALPHA ? entry : destPalette[*d], destInverse);
        }
    }
}

// Same-format blends: both pixels widened alike.
template <u32 BYTES, u32 (*LOAD)(const u8*, const u32*), void (*STORE)(u8*, u32, const u8*)>
constexpr ImgBltKernel SAME = BlendKernel<BYTES, BYTES, LOAD, LOAD, STORE>;
// ARGB 8888 over a format of BYTES bytes per pixel.
template <u32 BYTES, u32 (*LOAD)(const u8*, const u32*), void (*STORE)(u8*, u32, const u8*)>
constexpr ImgBltKernel FROM_ARGB = BlendKernel<4, BYTES, ImgBltLoadArgb8888, LOAD, STORE>;

// The words as they are: bits 24-31 of XRGB 8888 act as alpha.
constexpr ImgBltKernel WORDS = SAME<4, ImgBltLoadArgb8888, ImgBltStoreArgb8888>;

constexpr ImgBlitter BLITTERS[] = {
    {IMG_FMT_ARGB_8888, IMG_FMT_ARGB_8888, IMG_BLT_BLEND, WORDS},
    {IMG_FMT_XRGB_8888, IMG_FMT_XRGB_8888, IMG_BLT_BLEND, WORDS},
    {IMG_FMT_ARGB_4444, IMG_FMT_ARGB_4444, IMG_BLT_BLEND, SAME<2, ImgBltLoadArgb4444, ImgBltStoreArgb4444>},
    {IMG_FMT_ARGB_1555, IMG_FMT_ARGB_1555, IMG_BLT_BLEND, Argb1555Kernel},
    {IMG_FMT_AL_88, IMG_FMT_AL_88, IMG_BLT_BLEND, SAME<2, ImgBltLoadAl88, ImgBltStoreAl88>},
    {IMG_FMT_AL_44, IMG_FMT_AL_44, IMG_BLT_BLEND, SAME<1, ImgBltLoadAl44, ImgBltStoreAl44>},
    {IMG_FMT_AL_8, IMG_FMT_AL_8, IMG_BLT_BLEND, SAME<1, ImgBltLoadAl8, ImgBltStoreL8>},
    // White with each byte as alpha: the larger byte wins.
    {IMG_FMT_A_8, IMG_FMT_A_8, IMG_BLT_BLEND, SAME<1, ImgBltLoadA8, ImgBltStoreA8>},
    {IMG_FMT_P_8, IMG_FMT_P_8, IMG_BLT_BLEND, P8Kernel},
    {IMG_FMT_XRGB_8888, IMG_FMT_ARGB_8888, IMG_BLT_BLEND,
     FROM_ARGB<4, ImgBltLoadArgb8888, ImgBltStoreArgb8888>},
    {IMG_FMT_ARGB_4444, IMG_FMT_ARGB_8888, IMG_BLT_BLEND,
     FROM_ARGB<2, ImgBltLoadArgb4444, ImgBltStoreArgb4444>},
    {IMG_FMT_ARGB_1555, IMG_FMT_ARGB_8888, IMG_BLT_BLEND,
     FROM_ARGB<2, ImgBltLoadArgb1555, ImgBltStoreArgb1555>},
    {IMG_FMT_RGB_888, IMG_FMT_ARGB_8888, IMG_BLT_BLEND, FROM_ARGB<3, ImgBltLoadRgb888, ImgBltStoreRgb888>},
    {IMG_FMT_RGB_565, IMG_FMT_ARGB_8888, IMG_BLT_BLEND, FROM_ARGB<2, ImgBltLoadRgb565, ImgBltStoreRgb565>},
    {IMG_FMT_RGB_555, IMG_FMT_ARGB_8888, IMG_BLT_BLEND, FROM_ARGB<2, ImgBltLoadRgb555, ImgBltStoreRgb555>},
    {IMG_FMT_AL_88, IMG_FMT_ARGB_8888, IMG_BLT_BLEND, FROM_ARGB<2, ImgBltLoadAl88, ImgBltStoreAl88>},
    {IMG_FMT_AL_44, IMG_FMT_ARGB_8888, IMG_BLT_BLEND, FROM_ARGB<1, ImgBltLoadAl44, ImgBltStoreAl44>},
    {IMG_FMT_AL_8, IMG_FMT_ARGB_8888, IMG_BLT_BLEND, FROM_ARGB<1, ImgBltLoadAl8, ImgBltStoreL8>},
    {IMG_FMT_L_8, IMG_FMT_ARGB_8888, IMG_BLT_BLEND, FROM_ARGB<1, ImgBltLoadL8, ImgBltStoreL8>},
    {IMG_FMT_A_8, IMG_FMT_ARGB_8888, IMG_BLT_BLEND, FROM_ARGB<1, ImgBltLoadA8, ImgBltStoreA8>},
    {IMG_FMT_P_8, IMG_FMT_ARGB_8888, IMG_BLT_BLEND, FROM_ARGB<1, ImgBltLoadP8, ImgBltStoreP8>},
};

}  // namespace

std::span<const ImgBlitter> ImgBltBlendBlitters() {
    return BLITTERS;
}
