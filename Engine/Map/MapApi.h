// The world map's queries that the client modules use. Until the map record lands, a least form
// answers them: no map is loaded, and tests set what it answers.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

bool MapIsLoaded();
u32 MapGetId();
// False after the loaded map's path data were found to disagree with the server.
bool MapIsPathDataCurrent();

// The least form's answers (the map record replaces them).
void MapSetLeastStateForTest(bool loaded, u32 mapId, bool pathDataCurrent);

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
void MapSetLeastAltitudeForTest(float altitude);

// ---- Bounds ----------------------------------------------------------------------------------------
// The loaded map's bounds {min x, min y, max x, max y}. The least form answers what the test set,
// and an empty rectangle at the origin before that.
void MapGetRect(float* outRect4);
void MapSetLeastRectForTest(const float* rect4);
