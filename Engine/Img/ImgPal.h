// Palettes of P 8 images (256 ARGB 8888 words) and the inverse palette that conversions into P 8
// build once and then read one byte per pixel. Palettes come from files, so any 256 words are
// accepted: one without an opaque entry still gives a complete table.
#pragma once
#include "Base/rtl/Types.h"

// Bytes 0-65,535: the palette index for the RGB 565 colour k (red bits 11-15, green 5-10, blue
// 0-4); the last byte: the index for transparent pixels (the first entry of smallest alpha).
inline constexpr u32 IMG_PAL_INVERSE_BYTES = 65537;
inline constexpr u32 IMG_PAL_TRANSPARENT = 65536;
// Entries of at least this alpha are opaque: only they are candidates for colours, unless the
// palette has none, when every entry is.
inline constexpr u32 IMG_PAL_OPAQUE_ALPHA = 128;

// A new inverse palette (IMG_PAL_INVERSE_BYTES from the heap). Each colour maps to the nearest
// candidate by the sum of squared channel differences, searched among the candidates within the
// colour's cell of a 15 x 15 x 15 grid of overlapping 32-wide cells: exact when the nearest entry
// lies within that span, near otherwise.
u8* ImgPalBuildInverse(const u32* palette);
// Frees a table of ImgPalBuildInverse; null is the caller's misuse.
void ImgPalFreeInverse(u8* inverse);
// Whether any entry's alpha is not 255.
bool ImgPalHasAlpha(const u32* palette);
