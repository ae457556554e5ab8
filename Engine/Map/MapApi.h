// The world map as the rest of the client sees it: loading and unloading the calling task's map,
// and the queries on it. Other modules call no component of the map directly.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/TileGrid.h"
#include "Base/rtl/Types.h"
#include "Engine/Services/MsProgress.h"
#include "Engine/Services/Partition.h"

// A place on the ground: x and y, the walkable plane (0 the terrain) and the fourth position word.
struct MapGroundPoint {
    float x, y;
    u32 plane, fourth;
};

// ---- Loading ------------------------------------------------------------------------------------
// Loads the client map fileName (an archive id name or a path; "(null)" builds an empty one) as
// the calling task's map. A map that does not load is converted again from its stored form once;
// when that fails too, an empty 6144 x 6144 map takes its place. loadArgument reaches every
// component's import unchanged. 1 when a map is current afterwards.
u32 MapLoad(const char16_t* fileName, u32 loadArgument, MsProgressCallback callback, void* userData);
// Clears visibility, stops every sound with a 500 ms fade and drops the current map.
void MapUnload();
bool MapIsLoaded();
u32 MapGetId();
// The eye and target of the view the map last drew; zeros without a map.
void MapGetCamera(float eye[3], float target[3]);
// Whether the current map's path data matches its sources; true without a map or path component.
bool MapIsPathDataCurrent();
// Switches the path plane of a prop (by id, plane number within it) on or off, for doors and the
// like; nothing when the prop or its plane is unknown.
void MapSetPropPlaneEnabled(u32 propId, u32 planeNumber, u32 enable);
// The first obstacle circle a disc of the radius meets moving from origin along direction, as a
// parameter of the direction (+infinity for none; centre +infinity, radius 0); only cells covering
// window are looked at.
float MapTraceObstacles(const float* origin2, const float* direction2, float radius,
                        const PartitionRect& window, float* centreOut2, float* radiusOut);

// Resets the visibility before a load: the next update rebuilds heights and visibility, and the
// height margin is 240 until the map's VisData sets its own.
void MapVisReset();

// The loaded map's environment effects. Tags and names are passed through: the map logs a missing
// tag. The fireworks take four firework texture names, the sky texture name, the sound name and a
// palette flag, and do nothing while they already run. Without a map they do nothing.
void MapEnvFade(u32 fromTag, u32 toTag, float seconds);
void MapEnvFireworksBegin(const char16_t* const textures[4], const char16_t* sky, const char16_t* sound,
                          u32 paletteFlag);
void MapEnvFireworksStop();

// The API's test recorder: the cinematic switches, the terrain altitude and the environment effects
// note each call (name, the two tags, the mode, the plane or the palette flag, the seconds or x, and
// the six names of a fireworks start), with or without a map.
struct MapCall {
    const char* name;
    u32 a, b;
    float seconds;
    std::vector<std::u16string> names;
};
std::vector<MapCall>& MapCallsForTest();

// ---- Altitude ----------------------------------------------------------------------------------------
// z grows downwards. With the outside path mesh loaded it answers, normal (0, 0, -1). Otherwise a
// point outside the map is logged and clamped inside, the terrain answers (altitude 0 when it
// fails), and on a prop plane the higher ground of terrain and prop surface wins (0 when the prop
// surface fails, out keeping the terrain's value). normalOut3 may be null. Without a map, or for a
// non-finite point, 0 with out 0.
u32 MapQueryAltitude(const MapGroundPoint& point, float* out, float radius, float* normalOut3);
// What MapQueryAltitude leaves in out.
float MapGetAltitude(const MapGroundPoint& point, float radius);
// The terrain alone at (x, y); 0 with a level-2 line when the terrain query fails.
float MapGetTerrainAltitude(const MapGroundPoint& point, float radius);

// ---- Sight -------------------------------------------------------------------------------------------
// 1 when the line from -> to is blocked; fraction (in and out) the blocking point along it. Flag
// 0x10 also tests the terrain. Equal ends, no map or non-finite ends: 0, fraction untouched.
inline constexpr u32 MAP_SIGHT_TERRAIN = 0x10;
u32 MapQuerySight(const float* from3, const float* to3, u32 flags, float* fraction, float radius);
// Volume states of a sight object (by id); unknown ids change nothing.
void MapSetSightBlocker(u32 objectId, u32 state);

// ---- Paths -------------------------------------------------------------------------------------------
struct PathPosition;
inline constexpr u32 MAP_PATH_LENGTH_WAYPOINTS = 20;
inline constexpr float MAP_PATH_LENGTH_COST_EXTRA = 500.0f;
// The path length between a and b whatever their order, capped at maxDistance + 1 (also the answer
// for unreachable points, no map or non-finite points). straightLine: the 2-D distance.
float MapGetPathLength(const PathPosition* a, const PathPosition* b, float maxDistance, u32 straightLine);
// Walks from start along the 2-D direction for its length; a zero direction gives start alone.
void MapWalkDirection(const PathPosition* start, const float* direction2, u32 stopFlag, u32 limit,
                      u32* countOut, PathPosition* waypointsOut);
// The straight walk when it reaches the goal, else the search. start = goal gives the goal alone.
void MapFindPath(const PathPosition* start, const PathPosition* goal, float maxDistance, u32 limit,
                 u32* countOut, PathPosition* waypointsOut);
bool MapIsPointPathable(const PathPosition* point);
// Whether a trapezoid holds the point (within snapping reach).
bool MapIsPointOnPathMap(const PathPosition* point);
// Shows the path debug model in the colour, or hides it when shown.
void MapTogglePathDebug(u32 colour);

// ---- Ray picks and surfaces --------------------------------------------------------------------------
inline constexpr float MAP_PICK_RANGE = 25000.0f;
// The nearer of a prop collision and a terrain hit within 25000: hitOut3 and the path plane there (a
// prop's plane, 0 for the terrain). No hit: (0, 0, 0), plane 0, result 0.
u32 MapPickRay(const float* origin3, const float* direction3, float* hitOut3, u32* planeOut);
// The nearest prop whose bounds and models the ray meets within *distanceInOut (shortened to the
// hit); at equal distance the earlier prop. 1 on a hit.
u32 MapPickPropIndex(const float* origin3, const float* direction3, float* distanceInOut, u32* indexOut);
// Shortens *distanceInOut to the terrain hit along the ray (unit direction); 1 on a hit. Without a
// map, terrain or finite input: 0, the distance untouched.
u32 MapPickTerrain(const float* origin3, const float* direction3, float* distanceInOut);
// Footstep kind: on a prop plane from the prop model's file flags (0x100: 28, 0x10: 40, 0x80: 12,
// else 0), on the ground the nearest sample's ground type & 0x3C, or 4 when that is 0.
u32 MapGetSurfaceKind(const PathPosition* position);
// (0, 0, -1) on a prop plane, else the terrain's average normal over the disc.
void MapGetSurfaceNormal(const PathPosition* position, float* normalOut3, float radius);

// ---- Detail preferences (process-wide) ---------------------------------------------------------------
enum MapDetailPref : u32 {
    MAP_DETAIL_DRAW = 0,        // 1 shows the visibility debug drawing
    MAP_DETAIL_REFLECTION = 1,  // water reflection quality 0..3, also the terrain setting
    MAP_DETAIL_TEXTURE = 2,     // terrain texture detail 0..4, held by the terrain
};
inline constexpr u32 MAP_DETAIL_REFLECTION_DEFAULT = 2;
u32 MapGetDetailPref(u32 number);
// Other numbers are ignored; the terrain's range checks refuse bad values.
void MapSetDetailPref(u32 number, u32 value);
void MapApplyDetailPrefs();

// ---- Forwards to the components ----------------------------------------------------------------------
// Each does nothing (or answers 0 or null) without a map or for an unknown prop id.
void MapSetTerrainUpdating(u32 enable);
const char16_t* MapGetPropModelFileName(u32 propIndex);
u32 MapPropRefreshTextureSlot(u32 propId, u32 slot);
void MapPropPlaySequence(u32 propId, u32 sequence, u32 blendFlags);
void MapPropSetColorAdjust(u32 propId, const float* values5);
using MapPropTextureHookProc = void (*)(HandleRecord* texture, u32 key, u32 fromSlot2);
void MapPropSetTextureHook(u32 propId, u32 key, MapPropTextureHookProc callback);
float MapGetWaterLevel();
u32 MapGetWaterKind();
// The environment's default light zone 0..2; other values are logged and ignored.
void MapSetEnvLightMode(u32 value);
// which 0: the blended sun group of the last update; 1: the default record's. Another value is a
// failed check and is served as 1. Without a map the out record is left alone and 0 is returned.
struct EnvSunGroup;
u32 MapGetSunGroup(u32 which, EnvSunGroup* out);
// Terrain forwards: kind 0 the chunk size, 1 the sample spacing ((0, 0) and a failed check for
// another kind); the full sample rect {0, 0, count x + 1, count y + 1} (empty without a map); the
// terrain's ground types and its textures' 16-bit average colours (null, count 0, without a map).
void MapGetTerrainSpacing(float* out2, u32 kind);
void MapGetTerrainSampleRect(u32* out4);
const u32* MapGetTerrainGroundTypes(u32* countOut);
// The world rect {min x, min y, max x, max y} snapped to the sample grid at a power-of-two stride
// into sample rect out4; the centre and size in samples go to centreOut2 and sizeOut2 when given. 1 when
// the result is not empty; 0 without a map.
u32 MapSnapSampleRect(const float* rect4, u32 stride, u32* out4, i32* centreOut2, i32* sizeOut2);
// Appends the terrain's drawn polyline under the segment (x, y, z points); 1 when it met the grid.
// Nothing without a map.
struct Vec3;
u32 MapQueryTerrainLine(const float* from2, const float* to2, Array<Vec3>* points);
const u16* MapGetTerrainTextureColours(u32* countOut);
// Iterators over the terrain's heights and ground indices in sample rect4 {x0, y0, x1, y1}. Without a
// map or terrain, or for a rect outside {0, 0, count x + 1, count y + 1} or turned inside out, the
// iterator is empty (no grid, run 0) and 0 is returned; a bad rect is logged.
u32 MapTerrainSampleIterBegin(TileGridIter* iter, const u32* rect4);
u32 MapTerrainGroundIterBegin(TiledGridIter* iter, const u32* rect4);

// ---- Developer commands ------------------------------------------------------------------------------
// Shows the ground's walkable grid over the terrain (red where blocked), or hides it.
void MapTogglePathTexture();
// Scales a byte grid (1 blocked) into a width x height RGB565 picture: 0x7800 blocked, 0 walkable,
// bilinear in 1/256 steps from the top-left byte, the last column and row repeated.
void MapBuildPathTexture(const u8* grid, u32 gridWidth, u32 gridHeight, u32 width, u32 height, u16* out);
void MapToggleTerrainDebug();
u32 MapPropsCycleDiagMode();
void MapToggleOccluderPlanes();

// A new reference to the light texture of the current map's terrain chunk holding sample (x, y),
// the sample clamped into the terrain's grid; null without a map, a terrain or a light texture.
// The chunk's texture class goes to textureClass when given.
HandleRecord* MapGetTerrainLightTexture(i32 x, i32 y, u32* textureClass);

// ---- Bounds ----------------------------------------------------------------------------------------
// The current map's bounds {min x, min y, max x, max y}; without a map an empty rectangle at the
// origin, so that every "inside the map" test refuses.
void MapGetRect(float* outRect4);

// ---- Mission points ------------------------------------------------------------------------------
struct MapMissionPoint;
// The camera's start position and direction (a current map is required).
void MapMissionGetStart(float* positionOut3, float* directionOut3);
// Lists 0..2; null past the end of the list.
const MapMissionPoint* MapMissionGetPoint(u32 list, u32 index);
u32 MapMissionGetPointCount(u32 list);

// ---- Cube textures ---------------------------------------------------------------------------------
// The cube texture of the sample nearest to the point; without samples a grey cube made on first
// need. The map keeps the handle (valid while the map lives): callers that keep it duplicate it.
// Null without a map.
HandleRecord* MapGetCubeTexture(const float* position3);
// A new reference to the texture of the sample the id designates (1: the first), which the caller
// closes; null without a map or when the sample does not share it.
HandleRecord* MapGetCubeTextureByIndex(u32 id);

struct MapRecord;

// ---- Per frame ------------------------------------------------------------------------------------
// Once a frame the view calls MapUpdate with its camera, then MapDrawReflection, then MapDraw into
// its own render list, draws that list and empties it. The passes and the overlays use the camera
// of the last update. Without a current map every entry does nothing (logged once).

// Advances map sounds, environment, shores, visibility, terrain, props, ground cover and the sound
// listener, in that order; viewDirOut3 gets the unit vector from eye to target. The first update of
// a map presents one frame on the default device. A non-finite camera keeps the previous one. 1, or
// with map draw setting 1 the result of the visibility debug build.
u32 MapUpdate(const float* eye3, const float* target3, float timeStep, const float* up3, float* viewDirOut3);
// Draws the water reflection pass (nothing unless the water can be seen and the environment asks);
// extraModels (agents) may be null. The record's render list must be empty, and is again after.
void MapDrawReflection(u32 extraCount, HandleRecord* const* extraModels, float timeStep);
// Appends the main pass to renderList and attaches its models (and extraList's, when given) to the
// view. clearWantedOut and clearColorOut go together: whether the frame should be cleared with the
// haze colour, and that colour as 0xAARRGGBB. See the contract at its definition.
void MapDraw(Array<HandleRecord*>* renderList, Array<HandleRecord*>* extraList, float timeStep,
             u32* clearWantedOut, u32* clearColorOut);
// Pushes an identity and a look-at on the view stack for a modified camera. Options (not 0): 1 eye
// to x = y = 0 keeping the target's offset, 2 the same for z, 4 then both z mirrored about height.
inline constexpr u32 MAP_CAMERA_ORIGIN_XY = 1;
inline constexpr u32 MAP_CAMERA_ORIGIN_Z = 2;
inline constexpr u32 MAP_CAMERA_MIRROR_Z = 4;
void MapSetCamera(u32 options, const float* eye3, const float* target3, const float* up3, float height);
// One update and both passes for another camera into renderTarget (null: through post-processing),
// for the loading frame; the map's own camera is back afterwards.
void MapRenderSnapshot(const float* eye3, const float* target3, const float* up3, HandleRecord* renderTarget);
// Cinematics: terrain, props' fade, ground cover and the choice sound layer stop updating, and
// start again. Nothing without a map.
void MapFreezeUpdates();
void MapUnfreezeUpdates();
void MapSetTerrainUpdateMode(u32 mode);

// ---- Ground overlays ---------------------------------------------------------------------------
// Textured decals laid on the ground (selection circles, area markers, blob shadows): a disc or a
// rectangle turned by a direction, on the terrain or on a prop's walkable plane, drawn by MapDraw.
// An overlay belongs to the map current when it is made; one made without a map, or whose map is
// destroyed, keeps the values it is given and draws nothing until its last handle is closed.

// Handle kind "HMapOverlay"; the creators return one reference, closed with HandleClose.
using HMapOverlay = HandleRecord*;

// Layer flags.
inline constexpr u32 MAP_OVERLAY_PULSE_ALPHA = 0x1;   // the opacity pulses (all such layers alike)
inline constexpr u32 MAP_OVERLAY_ADDITIVE = 0x2;      // additive blend
inline constexpr u32 MAP_OVERLAY_PULSE_SIZE = 0x4;    // the picture's size pulses
inline constexpr u32 MAP_OVERLAY_STAGE_OPTION = 0x8;  // the blend stage's option
inline constexpr u32 MAP_OVERLAY_SPIN = 0x10;         // turns by the spin speed instead of the direction

// Layer parameters, with their defaults.
enum MapOverlayParam : u32 {
    MAP_OVERLAY_ALPHA_AMPLITUDE = 0,  // (0, 1], 0.5
    MAP_OVERLAY_ALPHA_PHASE = 1,      // seconds, 0
    MAP_OVERLAY_ALPHA_FREQUENCY = 2,  // cycles per second >= 0, 0.5
    MAP_OVERLAY_SIZE_AMPLITUDE = 3,   // (0, 1], 0.1
    MAP_OVERLAY_SIZE_PHASE = 4,       // seconds, 0
    MAP_OVERLAY_SIZE_FREQUENCY = 5,   // >= 0, 2.0
    MAP_OVERLAY_SPIN_SPEED = 6,       // radians per second, pi / 4
    MAP_OVERLAY_PARAM_COUNT = 7,
};
struct MapOverlayLayerParam {
    u32 layer;
    u32 param;
    float value;
};

// textures holds layerCount texture handles (each duplicated; null allowed); layerFlags one word a
// layer, or null for 0. White and opaque.
// A disc: a radius below 1 (or not finite, logged) is 1.
HMapOverlay MapOverlayCreateCircle(float radius, u32 layerCount, HandleRecord* const* textures,
                                   const u32* layerFlags);
// A rectangle {x0, y0, x1, y1} around the position: a side shorter than 1 is widened to 1 about its
// middle; an empty, inverted or non-finite side is logged and taken as 1.
HMapOverlay MapOverlayCreateRect(const float* rect4, u32 layerCount, HandleRecord* const* textures,
                                 const u32* layerFlags);
// Marks the geometry for rebuild only when x, y, plane or direction differ; direction2 is the
// unit vector the overlay turns by (null keeps the stored one). A non-finite point or direction is
// logged and not stored.
void MapOverlaySetPosition(HMapOverlay overlay, const MapGroundPoint& point, const float* direction2);
// Makes it a disc, as the creator.
void MapOverlaySetRadius(HMapOverlay overlay, float radius);
// Makes it a rectangle, as the creator; the square (-h, -h, h, h) is a half-size.
void MapOverlaySetRect(HMapOverlay overlay, const float* rect4);
// The picture drawn at 1 / scale inside the same decal: above 1 is a failed check; not finite or
// not above 0 is logged and refused.
void MapOverlaySetScale(HMapOverlay overlay, float scale);
// 0xAARRGGBB (bytes B, G, R, A); the alpha is the opacity, 0 draws nothing.
void MapOverlaySetColor(HMapOverlay overlay, u32 colour);
// The alpha byte (alpha & 0xFF).
void MapOverlaySetAlpha(HMapOverlay overlay, u32 alpha);
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);
// Sets each entry; a layer or parameter out of range, or a layer set left inconsistent (opacity
// pulses not alike, or an amplitude outside (0, 1] or a negative frequency), is a failed check.
void MapOverlaySetLayerParams(HMapOverlay overlay, u32 count, const MapOverlayLayerParam* entries);
// Replaces a layer's texture (duplicated; a bad index is a failed check) and rebuilds the material.
void MapOverlaySetLayerTexture(HMapOverlay overlay, u32 layer, HandleRecord* texture);
// A new reference to the layer's texture (null when it has none); a bad index is a failed check.
HandleRecord* MapOverlayGetTexture(HMapOverlay overlay, u32 layer);

// The overlays' part of the frame: the main pass appends the visible ones (rebuilt when marked or
// after a camera move) with timeStep added to their clock, and a camera change marks them all.
void MapOverlaysDraw(MapRecord* record, Array<HandleRecord*>* renderList, float timeStep);
void MapOverlaysMarkReproject(MapRecord* record);
// Marks so far (tests).
u32 MapOverlaysReprojectMarksForTest();

// What an overlay holds now (tests and tools); false for a null handle.
struct MapOverlayInfo {
    u32 colour;  // 0xAARRGGBB
    float direction[2];
    u32 flags;  // MAP_OVERLAY_DISC, MAP_OVERLAY_REBUILD, MAP_OVERLAY_HIDDEN
    float radius;
    float rect[4];
    float texScale[2];
    float inverseScale;
    MapGroundPoint position;
    u32 layerCount;
    u32 rebuilds;   // geometry rebuilds so far
    bool attached;  // in a map's list
    HandleRecord* model;
    HandleRecord* geometry;
    HandleRecord* material;
};
inline constexpr u32 MAP_OVERLAY_DISC = 0x1;
inline constexpr u32 MAP_OVERLAY_REBUILD = 0x2;
inline constexpr u32 MAP_OVERLAY_HIDDEN = 0x4;
bool MapOverlayGetInfo(HMapOverlay overlay, MapOverlayInfo* out);
// A layer's flags and seven parameters; false for a bad index.
bool MapOverlayGetLayer(HMapOverlay overlay, u32 layer, u32* flagsOut, float* paramsOut7);
