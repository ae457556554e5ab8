// The world map as the rest of the client sees it: loading and unloading the calling task's map,
// and the queries on it. Other modules call no component of the map directly.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapViewLeast.h"
#include "Engine/Services/MsProgress.h"
#include "Engine/Services/Partition.h"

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
// Whether the current map's path data matches its sources. Without a map or path component it
// answers what a test set (true at start).
bool MapIsPathDataCurrent();
void MapSetLeastStateForTest(bool pathDataCurrent);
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
// palette flag, and do nothing while they already run.
void MapEnvFade(u32 fromTag, u32 toTag, float seconds);
void MapEnvFireworksBegin(const char16_t* const textures[4], const char16_t* sky, const char16_t* sound,
                          u32 paletteFlag);
void MapEnvFireworksStop();

// The least form records the effect calls: name, the two tags or the palette flag, the seconds,
// and the six names of a fireworks start.
struct MapLeastCall {
    const char* name;
    u32 a, b;
    float seconds;
    std::vector<std::u16string> names;
};
std::vector<MapLeastCall>& MapLeastCallsForTest();

// ---- Cinematic switches and queries (least forms: they record into MapLeastCallsForTest) -----------
// Terrain, props, zones and sound layers stop updating while a cinematic runs, and start again.
void MapFreezeUpdates();
void MapUnfreezeUpdates();
void MapSetTerrainUpdateMode(u32 mode);
// The terrain altitude at a point {x, y} on a plane. The least form answers what the test set.
float MapGetTerrainAltitude(const float* point2, u32 plane);
// The ground's altitude at a point of a plane, searched within radius. The least form answers what
// the test set, as the terrain altitude does.
float MapGetAltitude(const MapGroundPoint& point, float radius);
void MapSetLeastAltitudeForTest(float altitude);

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
