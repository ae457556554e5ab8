// Server territories 0..6: which territories share servers, and the district languages each offers.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 GM_TERRITORY_COUNT = 7;
// As territory b of GmTerritoryMatch: the group that territories 0..4 share.
inline constexpr i32 GM_TERRITORY_SHARED = -2;

// Whether a and b are served together. a of 7 or more never matches; b of GM_TERRITORY_SHARED
// matches every a below 7 except 5 and 6; otherwise b is read as unsigned and 7 or more never
// matches.
bool GmTerritoryMatch(i32 a, i32 b);
// The district languages of a territory (territory 2: 0, 2, 3, 4, 5, 9, 10; any other: 0).
const u32* GmTerritoryLanguages(i32 territory, u32* count);
// The district language for a language in a territory: the language itself when the territory
// offers it (territory 2 only), else 0.
u32 GmDistrictLanguage(i32 territory, u32 language);
