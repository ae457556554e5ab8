// The legal-agreement records, one per territory.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 CONST_EULA_COUNT = 7;
inline constexpr u32 CONST_EULA_LANGUAGES = 11;

struct ConstEula {
    u32 index;                                    // equal to the record's position
    u32 count;                                    // the agreement's version; 0 = nothing to accept
    const char16_t* files[CONST_EULA_LANGUAGES];  // one text file per language 0..10, or nullptr
};

// Territory 0..6 (failed check above, and when the record's own index differs).
const ConstEula* ConstEulaGet(u32 index);
