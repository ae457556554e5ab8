// Character classes: which script block a 16-bit character belongs to, whether it is a letter, and
// ASCII-only case changes. Name and chat checks accept or refuse characters by these.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 STR_CHAR_RANGE_COUNT = 17;

// Index 0..16 of the inclusive block that holds ch (0 control 0x00-0x1F, 1 ASCII 0x20-0x7E,
// 2 0xA1-0x17F, 3 0x391-0x45F, 4 0x2010-0x20B5, 5 0x2100-0x266A, 6 0x3000-0x301F, 7 0x3041-0x3094,
// 8 0x30A1-0x30FE, 9 0x3105-0x3129, 10 0x3131-0x318E, 11 0x4E00-0x9FA5, 12 0xAC00-0xD7A3,
// 13 0xF900-0xFA6A, 14 0xFF01-0xFF64, 15 0xFF65-0xFF9F, 16 0xFFE0-0xFFE6); -1 between blocks.
i32 StrCharRange(char16_t ch);
// Letters of the supported scripts (the Latin block 192-383 whole); digits and punctuation are not.
bool StrIsAlpha(char16_t ch);
// a-z <-> A-Z; every other character unchanged.
char16_t StrCharToUpperAscii(char16_t ch);
char16_t StrCharToLowerAscii(char16_t ch);
