// Repertoire flags of the unified CJK ideographs U+4E00..U+9FA5, one byte per code point; the name
// check tests CHAR_CJK_NAME, the chat check ANDs the byte with its caller's mask. The table is made
// by scripts/gen_char_cjk.py from the national character-set codecs.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 CHAR_CJK_FIRST = 0x4E00;
inline constexpr u32 CHAR_CJK_LAST = 0x9FA5;
inline constexpr u32 CHAR_CJK_COUNT = CHAR_CJK_LAST - CHAR_CJK_FIRST + 1;  // 20,902

enum : u8 {
    CHAR_CJK_KOREAN = 0x01,      // Korean national standard hanja
    CHAR_CJK_SET_02 = 0x02,      // a repertoire we have no source for: never set
    CHAR_CJK_JAPANESE_1 = 0x04,  // Japanese national standard, level 1 kanji
    CHAR_CJK_JAPANESE_2 = 0x08,  // Japanese national standard, level 2 kanji
    CHAR_CJK_NAME = 0x10,        // allowed in names: either Japanese level
    CHAR_CJK_SET_20 = 0x20,      // never set
    CHAR_CJK_SIMPLIFIED = 0x40,  // simplified-Chinese national standard hanzi
    CHAR_CJK_OTHER = 0x80,       // the rest of the range
};

// The flag byte of a code point; 0 outside U+4E00..U+9FA5.
u8 CharCjkFlags(u32 codePoint);
// The whole table (CHAR_CJK_COUNT bytes, from U+4E00).
const u8* CharCjkTable();
