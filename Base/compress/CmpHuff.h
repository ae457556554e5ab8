// Internal to the codec (and its tests): Huffman code lengths and code values.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 CMP_MAX_CODE_LENGTH = 31;

// Code lengths for count symbols from their frequencies (0 = unused): at most 31 bits, a complete
// code when two or more symbols are used, and length 0 for a lone used symbol.
void CmpHuffLengths(const u32* frequencies, u32 count, u8* lengths);

// Code values for the lengths: shortest first, within one length ascending symbols from the top
// value downward (the bitwise complement of the usual canonical code).
void CmpHuffCodes(const u8* lengths, u32 count, u32* codes);

// The fixed lengths of the run-byte code that carries the tables.
const u8* CmpRunByteLengths();
