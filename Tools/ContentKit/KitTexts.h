// The kit's texts: which languages it writes, how far the ids run and the English it has.
#pragma once
#include <string>

#include "Base/rtl/Types.h"

inline constexpr u32 KIT_LANGUAGES[] = {0, 2};

// One past the highest text id written.
u32 KitTextIdEnd();
// The kit's English for a text id, or null ("#<id>" is written then).
const char* KitEnglish(u32 id);
// The whole text written for (language, id).
std::u16string KitTextFor(u32 language, u32 id);
// Archive id of string file `index` of `language`, and how many files each language has.
u32 KitStringFileId(u32 language, u32 index);
u32 KitStringFileCount();
