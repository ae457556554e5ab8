// Per-language string-file lists and the set of enciphered text ids.
#pragma once
#include "Base/rtl/Types.h"

// One bit per text id, below this count.
inline constexpr u32 CONST_TEXT_ID_COUNT = 100267;
// String files per language and languages with a row (0..17).
inline constexpr u32 CONST_TEXT_LANGUAGE_FILES = 99;
inline constexpr u32 CONST_TEXT_LANGUAGES = 18;

// The bit set of the text ids whose strings are enciphered (handed to TextSetSecurityBits).
const u32* ConstTextGetSecurityBits();

// The language's 99 string-file names (archive id names, zero-terminated; file i holds ids
// [1024 i, 1024 (i + 1))). A language above 17 is a failed check.
const char16_t* const* ConstTextGetLanguageFiles(u32 language);
