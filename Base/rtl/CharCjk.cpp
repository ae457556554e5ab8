#include "Base/rtl/CharCjk.h"

extern const u8 g_charCjkFlags[CHAR_CJK_COUNT];  // CharCjkData.cpp

u8 CharCjkFlags(u32 codePoint) {
    // Unsigned wrap sends code points below the range past its end too.
    const u32 index = codePoint - CHAR_CJK_FIRST;
    return index < CHAR_CJK_COUNT ? g_charCjkFlags[index] : 0;
}

const u8* CharCjkTable() {
    return g_charCjkFlags;
}
