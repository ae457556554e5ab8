// District choices: the packed item values of the district lists, the region, territory and language
// tables, and the reading of the mission module's values with "none" for anything out of range.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// An item is packed as district in bits 0 to 11, kind in 12 to 15, language in 16 to 23 and
// territory in 24 to 31.
constexpr u32 DISTRICT_MASK = 0xFFF;
constexpr u32 KIND_SHIFT = 12;
constexpr u32 KIND_MASK = 0xF;
constexpr u32 LANGUAGE_SHIFT = 16;
constexpr u32 TERRITORY_SHIFT = 24;
constexpr u32 BYTE_MASK = 0xFF;

// Indexed by territory. UiDistrictTerritoryOfRegion holds the reverse mapping, so the two must
// change together.
constexpr u32 REGION_OF_TERRITORY[GM_TERRITORY_COUNT] = {0, 3, 4, 3, 3, 2, 1};
constexpr u32 REGION_NAMES[UI_REGION_COUNT] = {68161, 68162, 68162, 68162, 68163, 68164};
constexpr u32 MAP_LAST = 876;
constexpr u32 DISTRICT_LANGUAGE_LAST = 10;

bool IsTerritory(i32 territory) {
    return (territory >= 0 && territory < i32(GM_TERRITORY_COUNT)) || territory == GM_TERRITORY_SHARED;
}

}  // namespace

// Districts above 4095 are clamped so they cannot spill into the kind bits. Territory 2, language
// 1, kind 0, district 5 gives 0x02010005.
u32 UiDistrictPackItem(i32 territory, u32 language, u32 kind, u32 district) {
    ASSERT_MSG(kind <= UI_DISTRICT_ITEM_ONE, "UiDistrict: an item kind out of range");
    return std::min(district, DISTRICT_MASK) | kind << KIND_SHIFT | (language & BYTE_MASK) << LANGUAGE_SHIFT |
           (u32(territory) & BYTE_MASK) << TERRITORY_SHIFT;
}

UiDistrictItem UiDistrictUnpackItem(u32 value) {
    UiDistrictItem item;
    item.district = value & DISTRICT_MASK;
    item.kind = (value >> KIND_SHIFT) & KIND_MASK;
    // Goes through i8 so that a packed 0xFF comes back as -1, not 255. The signed shift below does
    // the same for the territory in the top byte.
    item.language = i32(i8((value >> LANGUAGE_SHIFT) & BYTE_MASK));
    item.territory = i32(value) >> TERRITORY_SHIFT;
    return item;
}

u32 UiDistrictRegionOfTerritory(i32 territory) {
    // The two special values are answered before the assert and the table lookup, which take only
    // 0 up to the territory count.
    if (territory == UI_TERRITORY_NONE) return UI_REGION_NONE;
    if (territory == GM_TERRITORY_SHARED) return UI_REGION_INTERNATIONAL;
    ASSERT_MSG(territory >= 0 && territory < i32(GM_TERRITORY_COUNT), "UiDistrict: a territory out of range");
    return REGION_OF_TERRITORY[territory];
}

i32 UiDistrictTerritoryOfRegion(u32 region, u32 language) {
    switch (region) {
        case 0:
            return 0;
        case 1:
            return 6;
        case 2:
            return 5;
        case 3:
            // Territories 1, 3 and 4 share region 3, so the language picks one; other languages
            // give none.
            return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : UI_TERRITORY_NONE;
        case 4:
            return 2;
        case UI_REGION_INTERNATIONAL:
            return GM_TERRITORY_SHARED;
        default:
            EdErrorAssert("UiDistrict: a region out of range", "UiDistrict", __LINE__);
            return UI_TERRITORY_NONE;
    }
}

u32 UiDistrictRegionName(u32 region) {
    ASSERT_MSG(region < UI_REGION_COUNT, "UiDistrict: a region out of range");
    return REGION_NAMES[region];
}

// Territories 1, 3, 4, 5 and 6 have a fixed language that overrides the caller's; elsewhere the
// given language stands.
u32 UiDistrictShownLanguage(i32 territory, u32 language) {
    switch (territory) {
        case 1:
            return 1;
        case 3:
            return 6;
        case 4:
            return 8;
        case 5:
        case 6:
            return 7;
        default:
            return language;
    }
}

// Map, territory and language are checked separately, so one bad value does not discard the
// others. A negative language, converted to u32, becomes large and reads as none. The district is
// passed on unchanged.
UiDistrictChoice UiDistrictChoiceRead(u32 map, i32 territory, u32 districtLanguage, i32 district) {
    UiDistrictChoice c;
    c.map = map <= MAP_LAST ? map : UI_MAP_NONE;
    c.territory = IsTerritory(territory) ? territory : UI_TERRITORY_NONE;
    c.language = districtLanguage <= DISTRICT_LANGUAGE_LAST ? districtLanguage : UI_LANGUAGE_NONE;
    c.district = district;
    return c;
}

i32 UiDistrictReadTerritory(i32 territory) {
    return IsTerritory(territory) ? territory : UI_TERRITORY_NONE;
}
