// The 15 text styles: font slot, effect flags, colour and name.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 CONST_TXT_STYLE_COUNT = 15;

// Effect flags: 1 bold, 2 hotkey, 4 inverse, 8 outline, 0x10 shadow, 0x20 shadow inverse,
// 0x40 soft shadow, 0x80 strikeout, 0x100 underline.
struct ConstTxtStyle {
    u32 index;
    u32 fontSlot;
    u32 flags;
    u32 red;
    u32 green;
    u32 blue;
    const char* name;  // "" when the style has none
};

// Index 0..14 (failed check above).
const ConstTxtStyle* ConstTxtStyleGet(u32 index);
