// Travel requests: the one form every move to a map takes, and the district a map is entered in.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Net/Session/GcApi.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"
#include "Text/GmTerritory.h"
#include "Ui/UiApi.h"

namespace {

constexpr u32 DEFAULT_DISTRICT = 0;
constexpr i32 DEFAULT_LANGUAGE = -1;
// Map types that travel through their own kind of server.
constexpr u32 OWN_SERVER_TYPES[] = {2, 14, 18};
// A map type that every account of the shared group enters together.
constexpr u32 SHARED_MAP_TYPE = 19;
// The last visited district (number preferences): its language and its territory.
constexpr u32 PREF_LAST_LANGUAGE = 3;
constexpr u32 PREF_LAST_TERRITORY = 4;
constexpr u32 DISTRICT_LANGUAGES = 11;

// Every negative value passes too: -2 is the shared group.
bool TerritoryAccepted(i32 territory) {
    return territory < static_cast<i32>(GM_TERRITORY_COUNT);
}

bool LanguageAccepted(i32 territory, u32 language) {
    return language < DISTRICT_LANGUAGES && GmDistrictLanguage(territory, language) == language;
}

// The map's type; none (-1) beyond the table.
u32 TableMapType(u32 map) {
    const ConstMission* row = ConstMissionFind(map);
    return row ? row->mapType : 0xFFFFFFFFu;
}
UiMapTypeProc g_mapType = TableMapType;

// Home territories that share servers with the group.
bool InSharedGroup(i32 home) {
    return home >= 0 && home <= 4;
}

}  // namespace

void UiTravelRequestInit(UiTravelRequest* request) {
    ASSERT(request);
    std::memset(request->target, 0, sizeof request->target);
    request->district = DEFAULT_DISTRICT;
    request->language = DEFAULT_LANGUAGE;
    request->mapId = UI_TRAVEL_MAP_NONE;
    request->territory = UI_TRAVEL_KEEP_TERRITORY;
    request->kind = UI_TRAVEL_NONE;
}

void UiTravelRequestSetMap(UiTravelRequest* request, u32 map) {
    UiTravelRequestInit(request);
    request->kind = UI_TRAVEL_MAP;
    request->mapId = map;
}

void UiTravelRequestSetMapEx(UiTravelRequest* request, u32 map, u32 district, i32 language, i32 territory) {
    UiTravelRequestSetMap(request, map);
    request->district = district;
    request->language = language;
    request->territory = territory;
}

void UiTravelRequestSetTarget(UiTravelRequest* request, const u8 target[16]) {
    ASSERT(target);
    UiTravelRequestInit(request);
    request->kind = UI_TRAVEL_TARGET;
    std::memcpy(request->target, target, sizeof request->target);
}

void UiTravelRequestSetDefault(UiTravelRequest* request) {
    UiTravelRequestInit(request);
    request->kind = UI_TRAVEL_DEFAULT;
}

bool UiTravelRequestMapTypeCheck(const UiTravelRequest* request) {
    ASSERT(request);
    if (request->kind != UI_TRAVEL_MAP) return false;
    // Map ids come from servers and summaries: one beyond the table has no type.
    const u32 mapType = g_mapType(request->mapId);
    for (u32 type : OWN_SERVER_TYPES)
        if (mapType == type) return true;
    return false;
}

void UiResolveDistrict(u32 map, i32* territory, i32* language) {
    ASSERT(territory && language);
    ASSERT(map < CONST_MISSION_COUNT);  // 877 and beyond: the caller's mistake
    i32 t = static_cast<i32>(PrGetNumber(PREF_LAST_TERRITORY));
    if (!TerritoryAccepted(t)) {
        t = GcGetTerritory();
        if (!TerritoryAccepted(t)) t = GcGetHomeTerritory();
    }
    u32 l = PrGetNumber(PREF_LAST_LANGUAGE);
    if (!LanguageAccepted(t, l)) {
        l = MsCliGetDistrictLanguage();
        if (!LanguageAccepted(t, l)) l = GmDistrictLanguage(t, l);
    }
    if (g_mapType(map) == SHARED_MAP_TYPE && InSharedGroup(GcGetHomeTerritory())) {
        t = GM_TERRITORY_SHARED;
        l = GmDistrictLanguage(t, l);
    }
    *territory = t;
    *language = static_cast<i32>(l);
}

void UiTravelSetMapTypeForTest(UiMapTypeProc proc) {
    g_mapType = proc ? proc : TableMapType;
}
