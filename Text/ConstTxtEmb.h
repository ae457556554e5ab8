// Built-in fallback texts, usable before the data archive is open.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 CONST_TXT_EMB_COUNT = 61;

// The text of that index in the user's language when the system can show it, else English.
// 8-bit, UTF-8. An index above 60 is a failed check.
const char* ConstTxtEmbGet(u32 index);

// The translation slot (0 English, 1 Korean, 2 French ... 10 Russian) that a code-page class and a
// user language select; 0 whenever the two do not belong together.
u32 ConstTxtEmbPickLanguage(u32 codePageClass, u32 userLanguage);

// The text of that index for the given code-page class and user language (what ConstTxtEmbGet
// does with the system's); an index above 60 is a failed check.
const char* ConstTxtEmbGetFor(u32 index, u32 codePageClass, u32 userLanguage);
