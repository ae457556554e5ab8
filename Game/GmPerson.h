// The person context: for each person the game view hears of (by name, in two kinds), the further
// names it learnt. Created, reset and destroyed with the other in-game contexts; until the notices
// built from it exist, it only keeps the names.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 GM_PERSON_KINDS = 2;

// Each stores a copy of `text` into the entry of (kind, name), made on first use; names match without
// regard to ASCII letter case. A kind above 1 or a null string is a failed check.
void GmPersonSetSecondName(u32 kind, const char16_t* text, const char16_t* name);
void GmPersonSetThirdName(u32 kind, const char16_t* text, const char16_t* name);
// The per-frame step of the game view's frame begin.
void GmPersonStep();
void GmPersonReset();
void GmPersonDestroy();

// Tests: the entry's texts (null when there is no entry) and the entry count.
const char16_t* GmPersonSecondNameForTest(u32 kind, const char16_t* name);
const char16_t* GmPersonThirdNameForTest(u32 kind, const char16_t* name);
u32 GmPersonCountForTest();
u32 GmPersonStepCountForTest();
