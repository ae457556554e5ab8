// A two-dimensional table of packed bits kept as a chain of bands of 32-bit words. The object is
// the first band; users choose what a band holds (the agent engine keeps 16 columns of 2-bit
// relations per band, the word index being the row).
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

inline constexpr u32 BIT_ARRAY_2D_STEP = 64;  // words added at a time

struct BitArray2d {
    Array<u32> words{BIT_ARRAY_2D_STEP};
    BitArray2d* next = nullptr;

    BitArray2d() = default;
    BitArray2d(const BitArray2d&) = delete;
    BitArray2d& operator=(const BitArray2d&) = delete;
    ~BitArray2d();
};

// Makes sure that count bands follow the first; added bands have as many words as the first, zero.
void BitArray2dAddBands(BitArray2d* array, u32 count);
// Makes every band hold at least index + 1 words, zeroing the words it adds.
void BitArray2dGrow(BitArray2d* array, u32 index);
// The words of band k (0 the first); a missing band is a failed check.
Array<u32>* BitArray2dGetBand(BitArray2d* array, u32 k);
// Iterates the bands: a null *cursor starts at the first; null after the last band.
Array<u32>* BitArray2dNextBand(BitArray2d* array, BitArray2d** cursor);
