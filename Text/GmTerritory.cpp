/*
 * Answers which territories are served together and which district languages a territory offers,
 * from fixed tables with no changeable state.
 */
#include "Text/GmTerritory.h"

namespace {

constexpr u32 SERVER_GROUP[GM_TERRITORY_COUNT] = {0, 0, 0, 0, 0, 6, 7};
constexpr u32 DISTRICT_LANGUAGES[] = {0, 2, 3, 4, 5, 9, 10};
constexpr u32 ENGLISH_ONLY[] = {0};
constexpr i32 MULTILINGUAL_TERRITORY = 2;

}  // namespace

bool GmTerritoryMatch(i32 a, i32 b) {
    const u32 ua = static_cast<u32>(a);
    // Negative values wrap to large unsigned ones, so this one comparison refuses them too,
    // GM_TERRITORY_SHARED included.
    if (ua >= GM_TERRITORY_COUNT) return false;
    if (b == GM_TERRITORY_SHARED) return ua != 5 && ua != 6;
    const u32 ub = static_cast<u32>(b);
    if (ub >= GM_TERRITORY_COUNT) return false;
    // Territories 0 and 4 both have group 0 and match; 5 and 6 each match only themselves.
    return SERVER_GROUP[ua] == SERVER_GROUP[ub];
}

const u32* GmTerritoryLanguages(i32 territory, u32* count) {
    if (territory == MULTILINGUAL_TERRITORY) {
        if (count) *count = sizeof(DISTRICT_LANGUAGES) / sizeof(DISTRICT_LANGUAGES[0]);
        return DISTRICT_LANGUAGES;
    }
    if (count) *count = 1;
    return ENGLISH_ONLY;
}

u32 GmDistrictLanguage(i32 territory, u32 language) {
    if (territory != MULTILINGUAL_TERRITORY) return 0;
    for (u32 lang : DISTRICT_LANGUAGES)
        if (lang == language) return language;
    return 0;
}
