// The geometry every world-map window shares: the world table and its image grids, the map record's
// fields, the three coordinate systems (game units, world-map units of 96 game units with y running
// the other way, and view pixels whose y = 0 edge shows the visible rect's bottom), the smoothed
// pan-and-zoom state and the rules that decide which maps are shown, selectable, labelled or ports
// and on which faction side a town stands. Pure computation over constant tables and the character,
// mission and guild modules' state; it owns no frames.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrPostProc.h"

inline constexpr u32 GM_MAP_NONE = 877;
inline constexpr u32 GM_MAP_WORLD_COUNT = 8;
inline constexpr float GM_MAP_GAME_UNITS = 96.0f;  // game units per world-map unit
inline constexpr float GM_MAP_TILE = 512.0f;       // world-map units per tile

// Map record flags read here.
enum : u32 {
    GM_MAP_FLAG_UNAVAILABLE = 0x20,
    GM_MAP_FLAG_PORT = 0x10000,
    GM_MAP_FLAG_NO_COMBAT_FOG = 0x40000,
    GM_MAP_FLAG_PROXY = 0x8000000,
};
// Status bits of GmMapGetStatus.
enum : u32 {
    GM_MAP_SELECTABLE = 1,
    GM_MAP_ICON = 2,
    GM_MAP_LABEL = 4,
};
// Faction sides: 0 and 1, and 4 for none.
inline constexpr u32 GM_MAP_SIDE_NONE = 4;

// What the world map asks of the character, mission, guild, map and agent-view modules; tests
// replace single entries.
struct GmMapHost {
    u32 (*instanceType)();   // 0 outpost, else a combat instance
    bool (*observing)();
    u32 (*mapId)();          // the current map
    u32 (*mapRegion)();      // the current map's world row
    u32 (*controlledAgent)();
    bool (*agentHasView)(u32 agent);
    void (*agentPosition)(u32 agent, float out3[3]);
    void (*mapRect)(float out4[4]);  // the map data's min x, min y, max x, max y in game units
    u32 (*questMap)();               // the active quest's marker map, 877 without one
    bool (*pvpCharacter)();
    bool (*mapUnlocked)(u32 map);
    u32 (*factionValue)();
    const struct ConstMission* (*mission)(u32 map);  // the map record (a failed check past 876)
    struct CharCliExploredBits (*explored)();        // the current map's explored cells
    const u16* (*trailGrid)(u32* size2);             // the trail marks; null with {0, 0} for none
};
const GmMapHost& GmMapGetHost();
GmMapHost GmMapDefaultHost();
// Null restores the default.
void GmMapSetHostForTest(const GmMapHost* host);

// ---- Viewport ---------------------------------------------------------------------------------------
// The world map's pan and zoom: the centre eases towards the target with a critically damped spring.
struct GmMapViewport {
    EasedVec2 centre;  // smooth time 0.25 s; current = centre, target, velocity in world-map units
    float w, h;        // view pixels (1 x 1 until laid out)
    float zoom;        // 0 the whole bounds fitted, 1 one world-map unit per pixel
    float rect[4];     // visible left, top, right, bottom (derived)
    u32 valid;         // 1 while rect matches the fields
    u32 canvasW, canvasH;
    u32 bounds[4];     // left, top, right, bottom
};
// A viewport over the world row's canvas and bounds, centred on the bounds, zoom 0.
void GmMapViewportInit(GmMapViewport* vp, u32 world);
// Advances the centre; the valid flag as it stood before (0 when the centre moved).
u32 GmMapViewportStep(GmMapViewport* vp, float dt);
void GmMapViewportSetTarget(GmMapViewport* vp, const float point[2], bool snap);
void GmMapViewportSetSize(GmMapViewport* vp, float w, float h);
void GmMapViewportSetZoom(GmMapViewport* vp, float zoom);
void GmMapViewportSetBounds(GmMapViewport* vp, const u32 rect[4]);
const float* GmMapViewportGetRect(GmMapViewport* vp);
float GmMapViewportGetScale(GmMapViewport* vp);
// Keeps the target where one world-map unit per pixel stays inside the bounds.
void GmMapViewportClamp(GmMapViewport* vp, bool snap);

// ---- Conversions ---------------------------------------------------------------------------------------
// A mouse position of -1..1 across a frame of size w x h, in place, to view pixels.
void GmMapMouseToPixels(float pos[2], float w, float h);
// Between view pixels of a w x h frame and world-map units of the visible rect (left, top, right, bottom).
void GmMapScreenToWorld(const float rect[4], float w, float h, float px, float py, float out[2]);
void GmMapWorldToScreen(const float rect[4], float w, float h, float wx, float wy, float out[2]);
// A world-map point to the current map's game units (a failed check while observing).
void GmMapWorldToGame(const float point[2], float out[2]);
// A game position to world-map units over the current map's rect; (left, top) for an empty rect.
void GmMapGameToWorld(const u32 currentRect[4], const float position[2], float out[2]);
// The map's rect in world-map units: the outpost rect in an outpost, the instance rect in a combat
// instance, each falling back to the other when all zero.
void GmMapGetMapRect(u32 mapId, u32 out[4]);
// The map's icon position, the centre of its rect without one.
void GmMapGetMapPosition(u32 mapId, float out[2]);
// Where the quest marker of the map stands on the current world; (+inf, +inf) for none.
void GmMapGetMarkerPosition(const u32 currentRect[4], u32 mapId, float out[2]);
// The player's world-map point: one cache for the process, kept while the agent has no view.
void GmMapGetPlayerPosition(float out[2]);
// The world map marks the current map as lying outside its world's bounds; the mark outlives it.
void GmMapSetCurrentMapOutside(bool outside);
void GmMapResetPlayerPositionForTest();

// ---- Classification --------------------------------------------------------------------------------
u32 GmMapGetStatus(u32 mapId);
// The world's ports, in order; emptied first.
void GmMapGetPortList(u32 world, Array<u32>* list);
u32 GmMapGetFactionSide(u32 mapId);
u32 GmMapFactionColorIndex(u32 side);
u32 GmMapGetQuestMapId();
u32 GmMapShowsFog(u32 instanceType, u32 mapFlags);
