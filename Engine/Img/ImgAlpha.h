// 4-bit alpha tables: the product of an 8-bit value by a 4-bit alpha, and a 4-bit alpha widened
// into the alpha byte of an ARGB word. The blend kernels and the DXT code read them directly.
#pragma once
#include <array>

#include "Base/rtl/Types.h"

inline constexpr u32 IMG_ALPHA_LEVELS = 16;

// Row w, column c: floor((w c + 8) / 15) for w < 8 and c - row[15 - w][c] for w >= 8, which is
// floor((w c + 6) / 15); so row 15 is the identity, row 0 zero and rows w and 15 - w add up to c.
inline constexpr auto IMG_ALPHA_PRODUCT = [] {
    std::array<std::array<u32, 256>, IMG_ALPHA_LEVELS> table{};
    for (u32 w = 0; w < IMG_ALPHA_LEVELS; ++w)
        for (u32 c = 0; c < 256; ++c) table[w][c] = (w * c + (w < 8 ? 8 : 6)) / 15;
    return table;
}();

// Entry v: 17 v in the alpha byte.
inline constexpr auto IMG_ALPHA_NIBBLE = [] {
    std::array<u32, IMG_ALPHA_LEVELS> table{};
    for (u32 v = 0; v < IMG_ALPHA_LEVELS; ++v) table[v] = v * 0x11000000u;
    return table;
}();

// Compares both tables with their defining formulas (as the compiler already did); a mismatch is a
// failed check.
void ImgAlphaSelfCheck();
