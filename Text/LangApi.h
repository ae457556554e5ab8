// The game languages that have string files, in the order choosers show them (the user's system
// language first), with the text ids of their names, and the rules for text and second languages.
// Language indexes: 0 English, 1 Korean, 2 French, 3 German, 4 Italian, 5 Spanish, 6 Chinese
// (traditional), 7 Chinese (simplified), 8 Japanese, 9 Polish, 10 Russian, 17 a further language;
// 11..16 are unused.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 LANG_COUNT = 12;
inline constexpr u32 LANG_NO_TEXT = 100267;  // text id of "no text"

// 12.
u32 LangGetCount();
// The language at display position 0..11 (12 or more is a failed check).
u32 LangGetOrdered(u32 position);
// The name text id of the language at display position 0..11 (12 or more is a failed check).
u32 LangGetOrderedNameText(u32 position);
// Name text id of a language (any value; unlisted ones give LANG_NO_TEXT).
u32 LangGetNameText(u32 language);
// Second name text id of a language (unlisted ones give LANG_NO_TEXT).
u32 LangGetAltNameText(u32 language);
// Every language but 7 may be the text language.
bool LangIsPrimaryAllowed(u32 language);
// 0..5 and 7 may be the second language.
bool LangIsSecondaryAllowed(u32 language);
// The language if it may be the second language; else the system language if that may; else 0.
u32 LangChooseSecondary(u32 language);

// The system language the display order was built from. The order is built on first use from the
// user's locale (OsGetUserLanguage); LangSetSystemLanguage rebuilds it for another language (an
// unlisted one puts English first). Call it before other threads read the order.
u32 LangGetSystemLanguage();
void LangSetSystemLanguage(u32 language);
