// Stand-ins for the travel requests and the reconnect dialog until they are merged.
#include <cstring>

#include "Client/CliFrame.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/PendingStubs_game.h"

// An empty frame in place of the reconnect dialog.
u32 UiReconnectProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

// The request's defaults.
void UiTravelRequestInit(UiTravelRequest* request) {
    std::memset(request->target, 0, sizeof request->target);
    request->district = 0;
    request->language = -1;
    request->mapId = UI_TRAVEL_MAP_NONE;
    request->territory = UI_TRAVEL_KEEP_TERRITORY;
    request->kind = UI_TRAVEL_NONE;
}

// Kind 1 to the map.
void UiTravelRequestSetMap(UiTravelRequest* request, u32 map) {
    UiTravelRequestInit(request);
    request->kind = UI_TRAVEL_MAP;
    request->mapId = map;
}

// Kind 1 with the district.
void UiTravelRequestSetMapEx(UiTravelRequest* request, u32 map, u32 district, i32 language, i32 territory) {
    UiTravelRequestSetMap(request, map);
    request->district = district;
    request->language = language;
    request->territory = territory;
}

// Kind 0 to the target.
void UiTravelRequestSetTarget(UiTravelRequest* request, const u8 target[16]) {
    UiTravelRequestInit(request);
    request->kind = UI_TRAVEL_TARGET;
    std::memcpy(request->target, target, 16);
}

// Kind 2.
void UiTravelRequestSetDefault(UiTravelRequest* request) {
    UiTravelRequestInit(request);
    request->kind = UI_TRAVEL_DEFAULT;
}

// No map type table here: false.
bool UiTravelRequestMapTypeCheck(const UiTravelRequest*) {
    return false;
}

// The last visited district as stored, unchecked.
void UiResolveDistrict(u32, i32* territory, i32* language) {
    *territory = -2;
    *language = 0;
}

// Nothing saved until the preference engine saves at once.
void PrSaveAll() {}

// No campaign until the character module answers it.
u32 CharCliGetCampaign() {
    return 0;
}
