// Least forms of the map's cinematic switches and its altitude queries: they record what the
// cinematic module asks for.
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/SoundApi.h"

namespace {

float s_altitude = 0.0f;

// While a cinematic runs the choice layer falls silent and the blend layer goes on.
void EnableSoundLayers(u32 choiceOn) {
    if (MapRecord* record = MapGetCurrent())
        if (record->sound)
            MapSoundEnableLayers(static_cast<MapSoundData*>(record->sound), choiceOn, 1);
}

}  // namespace

void MapFreezeUpdates() {
    MapLeastCallsForTest().push_back({"MapFreezeUpdates", 0, 0, 0.0f, {}});
    EnableSoundLayers(0);
}

void MapUnfreezeUpdates() {
    MapLeastCallsForTest().push_back({"MapUnfreezeUpdates", 0, 0, 0.0f, {}});
    EnableSoundLayers(1);
}

void MapSetTerrainUpdateMode(u32 mode) {
    MapLeastCallsForTest().push_back({"MapSetTerrainUpdateMode", mode, 0, 0.0f, {}});
}

float MapGetTerrainAltitude(const float* point2, u32 plane) {
    MapLeastCallsForTest().push_back({"MapGetTerrainAltitude", plane, 0, point2[0], {}});
    return s_altitude;
}

float MapGetAltitude(const MapGroundPoint&, float) {
    return s_altitude;
}

void MapSetLeastAltitudeForTest(float altitude) {
    s_altitude = altitude;
}
