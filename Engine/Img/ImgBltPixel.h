// Inside the blitters: single pixels of the non-block formats read into ARGB 8888 and written back
// from it, the blend rule, and the row loop that every converting kernel shares. Every channel
// step is a table look-up or a shift; nothing divides per pixel but a blend's weight.
#pragma once
#include <algorithm>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/MemOps.h"
#include "Engine/Img/ImgAlpha.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgPal.h"
#include "Engine/Img/ImgPrec.h"

inline constexpr u32 ImgBltArgb(u32 a, u32 r, u32 g, u32 b) {
    return a << 24 | r << 16 | g << 8 | b;
}
// (R 14443 + G 46649 + B 4701) >> 16: the weights sum to 0x10101, so white gives 255.
inline u32 ImgBltLuminance(u32 argb) {
    return ((argb >> 16 & 0xFF) * 14443 + (argb >> 8 & 0xFF) * 46649 + (argb & 0xFF) * 4701) >> 16;
}

// An R 32F value times 255 is floored as far as 4,194,303 (whose low byte is 255); NaN and
// negative values give 0. Values in files may be anything, none of them reaches a failed check.
inline constexpr float IMG_BLT_R32F_LIMIT = 4194303.0f;

// ---- Blending ----------------------------------------------------------------------------------------
// The 4-bit weight of an 8-bit alpha: 0-8 give 0, 9 gives 1, 247-255 give 15; 17 n gives n.
inline u32 ImgBltBlendLevel(u32 alpha) {
    return (alpha * 15 + 128) / 255;
}
// R, G and B of the colour weighted by level l (0-15), alpha byte 0.
inline u32 ImgBltWeigh(u32 argb, u32 l) {
    const auto& row = IMG_ALPHA_PRODUCT[l];
    return row[argb >> 16 & 0xFF] << 16 | row[argb >> 8 & 0xFF] << 8 | row[argb & 0xFF];
}
// Per channel min(255, a + b) of two colours without alpha.
inline u32 ImgBltSaturatingSum(u32 a, u32 b) {
    ASSERT((a >> 24) == 0 && (b >> 24) == 0);
    u32 out = 0;
    for (u32 shift = 0; shift < 24; shift += 8)
        out |= std::min(255u, (a >> shift & 0xFF) + (b >> shift & 0xFF)) << shift;
    return out;
}
// The colour of source s over destination d (alpha byte 0): the two weights always add up to 15,
// so an opaque source replaces the colour and a transparent one leaves it exactly.
inline u32 ImgBltBlendColor(u32 s, u32 d) {
    const u32 l = ImgBltBlendLevel(s >> 24);
    return ImgBltWeigh(s, l) + ImgBltWeigh(d, 15 - l);
}

// ---- Reading one pixel as ARGB 8888 (the palette is P 8's, else null) ----------------------------
inline u32 ImgBltLoadArgb8888(const u8* p, const u32*) {
    return LeRead32(p);
}
inline u32 ImgBltLoadXrgb8888(const u8* p, const u32*) {
    return LeRead32(p) | 0xFF000000;
}
inline u32 ImgBltLoadArgb4444(const u8* p, const u32*) {
    const u32 w = LeRead16(p);
    return ImgBltArgb(IMG_PREC_4_TO_8[w >> 12], IMG_PREC_4_TO_8[w >> 8 & 0xF], IMG_PREC_4_TO_8[w >> 4 & 0xF],
                      IMG_PREC_4_TO_8[w & 0xF]);
}
inline u32 ImgBltLoadArgb1555(const u8* p, const u32*) {
    const u32 w = LeRead16(p);
    return ImgBltArgb(w & 0x8000 ? 255 : 0, IMG_PREC_5_TO_8[w >> 10 & 0x1F], IMG_PREC_5_TO_8[w >> 5 & 0x1F],
                      IMG_PREC_5_TO_8[w & 0x1F]);
}
inline u32 ImgBltLoadRgb888(const u8* p, const u32*) {
    return ImgBltArgb(255, p[2], p[1], p[0]);
}
inline u32 ImgBltLoadRgb565(const u8* p, const u32*) {
    const u32 w = LeRead16(p);
    return ImgBltArgb(255, IMG_PREC_5_TO_8[w >> 11], IMG_PREC_6_TO_8[w >> 5 & 0x3F],
                      IMG_PREC_5_TO_8[w & 0x1F]);
}
// Bit 15 is not read.
inline u32 ImgBltLoadRgb555(const u8* p, const u32*) {
    const u32 w = LeRead16(p);
    return ImgBltArgb(255, IMG_PREC_5_TO_8[w >> 10 & 0x1F], IMG_PREC_5_TO_8[w >> 5 & 0x1F],
                      IMG_PREC_5_TO_8[w & 0x1F]);
}
// Grey of the low byte of floor(value x 255); values above 1 are not clamped (1.5 gives 126).
inline u32 ImgBltLoadR32f(const u8* p, const u32*) {
    const float scaled = LeReadF32(p) * 255.0f;
    u32 v = 0;
    if (scaled > IMG_BLT_R32F_LIMIT)
        v = MathFloorUnsigned(IMG_BLT_R32F_LIMIT);
    else if (scaled > 0.0f)
        v = MathFloorUnsigned(scaled);
    return 0xFF000000 | (v & 0xFF) * 0x010101;
}
inline u32 ImgBltLoadAl88(const u8* p, const u32*) {
    return u32{p[1]} << 24 | u32{p[0]} * 0x010101;
}
inline u32 ImgBltLoadAl44(const u8* p, const u32*) {
    return IMG_PREC_4_TO_8[p[0] >> 4] << 24 | IMG_PREC_4_TO_8[p[0] & 0xF] * 0x010101;
}
inline u32 ImgBltLoadAl8(const u8* p, const u32*) {
    return p[0] * 0x01010101u;
}
inline u32 ImgBltLoadL8(const u8* p, const u32*) {
    return 0xFF000000 | p[0] * 0x010101u;
}
// White with the given alpha.
inline u32 ImgBltLoadA8(const u8* p, const u32*) {
    return u32{p[0]} << 24 | 0xFFFFFF;
}
inline u32 ImgBltLoadP8(const u8* p, const u32* palette) {
    return palette[p[0]];
}
// Signed U and V plus 128 (modulo 256): -128 gives 0, 0 gives 128, 127 gives 255.
inline u32 ImgBltLoadVu88(const u8* p, const u32*) {
    return ImgBltArgb(255, p[0] ^ 0x80u, p[1] ^ 0x80u, 255);
}

// ---- Writing one ARGB 8888 pixel (the inverse table is P 8's, else null) --------------------------
inline void ImgBltStoreArgb8888(u8* p, u32 argb, const u8*) {
    LeWrite32(p, argb);
}
inline void ImgBltStoreArgb4444(u8* p, u32 c, const u8*) {
    LeWrite16(p, u16(IMG_PREC_8_TO_4[c >> 24] << 12 | IMG_PREC_8_TO_4[c >> 16 & 0xFF] << 8 |
                     IMG_PREC_8_TO_4[c >> 8 & 0xFF] << 4 | IMG_PREC_8_TO_4[c & 0xFF]));
}
inline void ImgBltStoreArgb1555(u8* p, u32 c, const u8*) {
    LeWrite16(p, u16((c >> 31) << 15 | IMG_PREC_8_TO_5[c >> 16 & 0xFF] << 10 |
                     IMG_PREC_8_TO_5[c >> 8 & 0xFF] << 5 | IMG_PREC_8_TO_5[c & 0xFF]));
}
inline void ImgBltStoreRgb888(u8* p, u32 c, const u8*) {
    p[0] = u8(c);
    p[1] = u8(c >> 8);
    p[2] = u8(c >> 16);
}
inline u32 ImgBltRgb565(u32 c) {
    return IMG_PREC_8_TO_5[c >> 16 & 0xFF] << 11 | IMG_PREC_8_TO_6[c >> 8 & 0xFF] << 5 |
           IMG_PREC_8_TO_5[c & 0xFF];
}
inline void ImgBltStoreRgb565(u8* p, u32 c, const u8*) {
    LeWrite16(p, u16(ImgBltRgb565(c)));
}
inline void ImgBltStoreRgb555(u8* p, u32 c, const u8*) {
    LeWrite16(p, u16(IMG_PREC_8_TO_5[c >> 16 & 0xFF] << 10 | IMG_PREC_8_TO_5[c >> 8 & 0xFF] << 5 |
                     IMG_PREC_8_TO_5[c & 0xFF]));
}
inline void ImgBltStoreAl88(u8* p, u32 c, const u8*) {
    p[0] = u8(ImgBltLuminance(c));
    p[1] = u8(c >> 24);
}
inline void ImgBltStoreAl44(u8* p, u32 c, const u8*) {
    p[0] = u8(IMG_PREC_8_TO_4[ImgBltLuminance(c)] | IMG_PREC_8_TO_4[c >> 24] << 4);
}
// L 8, and AL 8 (whose alpha is dropped).
inline void ImgBltStoreL8(u8* p, u32 c, const u8*) {
    p[0] = u8(ImgBltLuminance(c));
}
inline void ImgBltStoreA8(u8* p, u32 c, const u8*) {
    p[0] = u8(c >> 24);
}
// The inverse table's entry of the pixel's 5:6:5 colour, or its transparent entry below alpha 128.
inline void ImgBltStoreP8(u8* p, u32 c, const u8* inverse) {
    p[0] = inverse[c >> 24 >= IMG_PAL_OPAQUE_ALPHA ? ImgBltRgb565(c) : IMG_PAL_TRANSPARENT];
}
// R - 128 and G - 128 as signed bytes; blue and alpha are dropped.
inline void ImgBltStoreVu88(u8* p, u32 c, const u8*) {
    p[0] = u8((c >> 16) ^ 0x80);
    p[1] = u8((c >> 8) ^ 0x80);
}

// The row loop of a pixel-by-pixel conversion. A P 8 source's palette is first copied into a local
// table (1 KB on the stack).
template <u32 SRC_BYTES, u32 DEST_BYTES, u32 (*LOAD)(const u8*, const u32*),
          void (*STORE)(u8*, u32, const u8*)>
void ImgBltConvertKernel(void* dest, const u32*, const u8* destInverse, u32 destPitch, const void* src,
                         const u32* srcPalette, u32 srcPitch, const ImgSize* size) {
    u32 local[IMG_PALETTE_ENTRIES];
    const u32* palette = srcPalette;
    if constexpr (LOAD == ImgBltLoadP8) {
        ASSERT(srcPalette);
        MemCopy(local, srcPalette, sizeof local);
        palette = local;
    }
    if constexpr (STORE == ImgBltStoreP8) ASSERT(destInverse);
    for (u32 y = 0; y < size->height; ++y) {
        const u8* s = static_cast<const u8*>(src) + u64{y} * srcPitch;
        u8* d = static_cast<u8*>(dest) + u64{y} * destPitch;
        for (u32 x = 0; x < size->width; ++x, s += SRC_BYTES, d += DEST_BYTES)
            STORE(d, LOAD(s, palette), destInverse);
    }
}
