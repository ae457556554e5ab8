// Per-language string-file lists and the set of enciphered text ids.
#pragma once
#include "Base/rtl/Types.h"

// One bit per text id, below this count.
inline constexpr u32 CONST_TEXT_ID_COUNT = 100267;

// The bit set of the text ids whose strings are enciphered (handed to TextSetSecurityBits).
const u32* ConstTextGetSecurityBits();
