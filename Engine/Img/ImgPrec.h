// Channel precision tables: a channel value of 4, 5, 6 or 8 bits in another of these widths. The
// colour conversion, every pixel kernel, colour adjustment, the texture files and the DXT code read
// them, so that no kernel divides per pixel. Widening repeats the top bits into the new low bits;
// narrowing is a rounding exact at both ends (0 to 0, the largest input to the largest output) that
// is neither truncation nor round-to-nearest: texture contents depend on it.
#pragma once
#include <array>

#include "Base/rtl/Types.h"

// Bit replication: the value written `to` bits wide as v, v, v ... from the top.
constexpr u32 ImgPrecWiden(u32 v, u32 from, u32 to) {
    u64 bits = 0;
    u32 filled = 0;
    for (; filled < to; filled += from) bits = bits << from | v;
    return u32(bits >> (filled - to));
}

// ((v + 1)(2^to - 1) + 2^(from - 1)) >> from, the narrowing that the kernels use.
constexpr u32 ImgPrecNarrow(u32 v, u32 from, u32 to) {
    return ((v + 1) * ((1u << to) - 1) + (1u << (from - 1))) >> from;
}

template <u32 FROM, u32 TO>
constexpr std::array<u32, (1u << FROM)> ImgPrecMakeTable() {
    std::array<u32, (1u << FROM)> table{};
    for (u32 v = 0; v < table.size(); ++v)
        table[v] = FROM < TO ? ImgPrecWiden(v, FROM, TO) : ImgPrecNarrow(v, FROM, TO);
    return table;
}

inline constexpr auto IMG_PREC_4_TO_5 = ImgPrecMakeTable<4, 5>();
inline constexpr auto IMG_PREC_4_TO_6 = ImgPrecMakeTable<4, 6>();
inline constexpr auto IMG_PREC_4_TO_8 = ImgPrecMakeTable<4, 8>();
inline constexpr auto IMG_PREC_5_TO_4 = ImgPrecMakeTable<5, 4>();
inline constexpr auto IMG_PREC_5_TO_6 = ImgPrecMakeTable<5, 6>();
inline constexpr auto IMG_PREC_5_TO_8 = ImgPrecMakeTable<5, 8>();
inline constexpr auto IMG_PREC_6_TO_4 = ImgPrecMakeTable<6, 4>();
inline constexpr auto IMG_PREC_6_TO_5 = ImgPrecMakeTable<6, 5>();
inline constexpr auto IMG_PREC_6_TO_8 = ImgPrecMakeTable<6, 8>();
inline constexpr auto IMG_PREC_8_TO_4 = ImgPrecMakeTable<8, 4>();
inline constexpr auto IMG_PREC_8_TO_5 = ImgPrecMakeTable<8, 5>();
inline constexpr auto IMG_PREC_8_TO_6 = ImgPrecMakeTable<8, 6>();

// Compares every table with its defining formula (as the compiler already did); a mismatch is a
// failed check.
void ImgPrecSelfCheck();
