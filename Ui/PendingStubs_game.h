// Declarations of the travel requests and the reconnect dialog until they are merged (Ui/UiApi.h).
#pragma once
#include "Base/rtl/Types.h"

// Builds travel requests: each setter first resets the request through UiTravelRequestInit, then
// writes its own kind and fields, so a later setter replaces an earlier one.
struct FrameMsg;
struct UiTravelRequest;

struct UiReconnectParam {
    u32 countdown;            // non-zero: Yes waits
    const char16_t* message;  // coded text
};
u32 UiReconnectProc(const FrameMsg* msg, uptr value, uptr out);

// One past the last map id, 876, so it can't name a real map.
inline constexpr u32 UI_TRAVEL_MAP_NONE = 877;
enum : u32 {
    UI_TRAVEL_TARGET = 0,
    UI_TRAVEL_MAP = 1,
    UI_TRAVEL_DEFAULT = 2,
    UI_TRAVEL_NONE = 3,
};
// Lies below -2, the lowest territory value.
inline constexpr i32 UI_TRAVEL_KEEP_TERRITORY = -3;
void UiTravelRequestInit(UiTravelRequest* request);
void UiTravelRequestSetMap(UiTravelRequest* request, u32 map);
void UiTravelRequestSetMapEx(UiTravelRequest* request, u32 map, u32 district, i32 language, i32 territory);
// Copies exactly 16 bytes, so `target` must hold that many.
void UiTravelRequestSetTarget(UiTravelRequest* request, const u8 target[16]);
void UiTravelRequestSetDefault(UiTravelRequest* request);
bool UiTravelRequestMapTypeCheck(const UiTravelRequest* request);
// Writes through both pointers, so neither may be null.
void UiResolveDistrict(u32 map, i32* territory, i32* language);
void PrSaveAll();
u32 CharCliGetCampaign();
