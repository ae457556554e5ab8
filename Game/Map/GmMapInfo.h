// The panel the world map opens beside a selected location tag: the map's picture, name and
// description, the district to enter, the guild that holds a faction town with its emblem and, for
// a port, the other worlds' ports it reaches. Travel hands a travel record to the world map.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

struct GmMapInfoCreateParam {
    u32 map;
    float anchor[2];  // pixels of the world map frame: the selected tag's anchor
};

enum : u32 {
    GM_MAP_INFO_GET_TRAVEL = 64,  // out: GmMapInfoTravel*
};
// Child ids of the panel.
enum : u32 {
    GM_MAP_INFO_BORDER = 0,
    GM_MAP_INFO_CANCEL = 1,
    GM_MAP_INFO_TRAVEL = 2,
    GM_MAP_INFO_DISTRICT = 3,
    GM_MAP_INFO_GAP = 4,
    GM_MAP_INFO_PORTS = 5,
    GM_MAP_INFO_IMAGE = 6,
    GM_MAP_INFO_TABARD = 7,
    GM_MAP_INFO_DESC = 8,
    GM_MAP_INFO_PORTS_TITLE = 9,
    GM_MAP_INFO_TITLE = 10,
};
inline constexpr u32 GM_MAP_INFO_FRAME_ART = 175175;

// Creation parameter: a GmMapInfoCreateParam*.
u32 GmMapInfoProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmMapInfoTabardProc(const FrameMsg* msg, uptr value, uptr out);

// The pointer's geometry: vertices (x, y) and index triples for an anchor and the paint rect
// (left, bottom, right, top as delivered); returns the index count (0, 3 or 6).
u32 GmMapInfoPointer(const float anchor[2], const FrameRect& rect, float vertices[8], u16 indices[6]);

// ---- What tests read ------------------------------------------------------------------------------------
struct GmMapInfoState {
    u32 language;
    i32 district;
    u32 map;
    i32 territory;
    float anchor[2];
    u32 descText[8];  // the text ids of the description, in order, 0 past the end
    u32 descCount;
    bool emblem;      // the emblem enabled
    bool travelEnabled;
    const char* form;
};
bool GmMapInfoGetStateForTest(u32 frame, GmMapInfoState* out);
