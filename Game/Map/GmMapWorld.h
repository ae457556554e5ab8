// The world map overlay of the game view: one world drawn by its renderer, a location tag per visible
// map, the player marker, the title, buttons, an optional inset with the local map window and the
// info panel of a selected map. It animates between the whole world and a one-to-one view that can
// be dragged, and turns the player's choice of a map into a travel request for the game frame.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

struct GuildLocationHolder;
struct GmMapViewport;

// Child ids of the world map frame.
enum : u32 {
    GM_MAP_WORLD_CHILD_CLOSE = 0,
    GM_MAP_WORLD_CHILD_DEFAULT_TRAVEL = 1,
    GM_MAP_WORLD_CHILD_INSET_TOGGLE = 2,
    GM_MAP_WORLD_CHILD_RECORD = 3,  // no one creates it; its travel record is still honoured
    GM_MAP_WORLD_CHILD_PLAYER = 4,
    GM_MAP_WORLD_CHILD_INFO = 5,
    GM_MAP_WORLD_CHILD_INSET = 6,
    GM_MAP_WORLD_CHILD_TITLE = 7,
    GM_MAP_WORLD_CHILD_TAG_BASE = 8,  // + map id
};
// States of the world map.
enum : i32 {
    GM_MAP_WORLD_DRAGGING = 0,
    GM_MAP_WORLD_ZOOMED_IN = 2,
    GM_MAP_WORLD_OVERVIEW = 3,
    GM_MAP_WORLD_ZOOMING_IN = 4,
    GM_MAP_WORLD_ZOOMING_OUT = 5,
    GM_MAP_WORLD_NEW = 6,
};
// UI messages the world map sends to the game frame.
enum : u32 {
    GM_MAP_UI_TRAVEL_GUILD_HALL = 0x10000175,
    GM_MAP_UI_TRAVEL_DEFAULT = 0x10000177,
    GM_MAP_UI_TRAVEL_MAP = 0x10000178,
};
// Cursors (archive file ids).
enum : u32 {
    GM_MAP_CURSOR_ZOOM_IN = 52793,
    GM_MAP_CURSOR_ZOOM_OUT = 52795,
    GM_MAP_CURSOR_DRAG = 89821,
};
inline constexpr u32 GM_MAP_INSET_PREF_FLAG = 70;

// The argument of 0x10000178 (and of child 3's record): map, territory, language, district.
struct GmMapTravelMsg {
    u32 map;
    u32 territory;
    u32 language;
    u32 district;
};
// The info panel's travel record (its control message 64): language, district, map, territory.
struct GmMapInfoTravel {
    u32 language;
    u32 district;
    u32 map;
    u32 territory;
};
inline GmMapTravelMsg GmMapTravelFromInfo(const GmMapInfoTravel& r) {
    return {r.map, r.territory, r.language, r.district};
}

// What the world map, its tags and its panel ask of the other modules beyond the geometry's host;
// tests replace single entries.
struct GmMapWorldHost {
    bool (*debugEnabled)();
    bool (*prefFlag)(u32 id);
    void (*setPrefFlag)(u32 id, bool on);
    void (*cameraForward)(float out3[3]);
    const u8* (*ownGuildRecord)();
    u32 (*ownHallMap)();                               // 877 without one
    const GuildLocationHolder* (*mapHolder)(u32 map);  // null when nobody holds it
    bool (*partyFlag)();                               // the party's mode flag
    u32 (*progress)(u32 map, bool flagged);            // 2 x first + second of the pair
    bool (*furtherMapBit)(u32 map);
    bool (*questDone)(u32 quest);  // the quest bit set; false past its end
    // The active quest: its id, marker (game units) and map; false without one.
    bool (*activeQuest)(u32* id, float marker[2], u32* map);
    void (*resolveDistrict)(u32 map, i32* territory, i32* language);
    void (*moveToPoint)(const float point[2]);  // the developer move
    float (*randomFloat)();
    u32 (*mapClass)(u32 map);  // the display type
};
const GmMapWorldHost& GmMapWorldGetHost();
GmMapWorldHost GmMapWorldDefaultHost();
// Null restores the default.
void GmMapWorldSetHostForTest(const GmMapWorldHost* host);
// Hosts that answer from nothing (no character, guild, party or preference state; the constant map
// table): for windows that open the world map without those modules.
GmMapWorldHost GmMapWorldQuietHost();
struct GmMapHost;
GmMapHost GmMapQuietHost();

// Creation parameter: the world row.
u32 GmMapWorldProc(const FrameMsg* msg, uptr value, uptr out);

// Pure helpers the frame uses, for tests.
// Where a w x h box goes next to an anchor in a W x H area, 28 units away, on the side with room.
void GmMapWorldPlaceBeside(float ax, float ay, float w, float h, float W, float H, float out[2]);
// s(x) = 3x^2 - 2x^3.
float GmMapWorldSmoothstep(float x);

// ---- What tests read ------------------------------------------------------------------------------------
struct GmMapWorldState {
    i32 state;
    i32 phase;
    float progress;
    u32 zoomable;
    u32 outside;
    u32 displaced;
    u32 cursor;  // the last cursor set, 0 when cleared or never set
    float down[2];
    float last[2];
    u32 mapRect[4];
    u32 titleText;
    u32 tagMode;
    const GmMapViewport* viewport;
};
bool GmMapWorldGetStateForTest(u32 frame, GmMapWorldState* out);
// The tags' work of one viewport change, for the benchmark: the view centred on `centre` (world-map
// units) at once, then the tags' refresh (culled to the grown visible rect when asked, as while
// dragging) and placement. False when the frame is no world map.
bool GmMapWorldMoveTagsForTest(u32 frame, const float centre[2], bool cull);
