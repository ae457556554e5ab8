// The font table (5 font sets x 3 text sizes x 8 slots) and its 13 character ranges.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 CONST_FONT_COUNT = 120;
inline constexpr u32 CONST_FONT_RANGES = 13;
inline constexpr u32 CONST_FONT_SETS = 5;
inline constexpr u32 CONST_FONT_SIZES = 3;
inline constexpr u32 CONST_FONT_SLOTS = 8;

struct ConstFont {
    u32 fontSet;   // 0, 1, 6, 7 or 8
    u32 textSize;  // 0..2
    u32 slot;      // 0..7
    u32 flags;
    u32 glyphHeight;  // pixels
    u32 glyphWidth;   // pixels
    // Archive id names, one per range; "" where the font set has no glyphs for it.
    const char16_t* glyphFiles[CONST_FONT_RANGES];
};

// First and end (exclusive) UTF-16 code of a range.
struct ConstFontRange {
    u32 first;
    u32 end;
};

// Index 0..119 (failed check from 120).
const ConstFont* ConstFontGet(u32 index);
const ConstFontRange* ConstFontGetRanges();
