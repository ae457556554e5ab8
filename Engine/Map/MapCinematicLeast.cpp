// Least forms of the map's cinematic switches and its altitude query: they record what the
// cinematic module asks for.
#include "Engine/Map/MapApi.h"

namespace {

float s_altitude = 0.0f;

}  // namespace

void MapFreezeUpdates() {
    MapLeastCallsForTest().push_back({"MapFreezeUpdates", 0, 0, 0.0f, {}});
}

void MapUnfreezeUpdates() {
    MapLeastCallsForTest().push_back({"MapUnfreezeUpdates", 0, 0, 0.0f, {}});
}

void MapSetTerrainUpdateMode(u32 mode) {
    MapLeastCallsForTest().push_back({"MapSetTerrainUpdateMode", mode, 0, 0.0f, {}});
}

float MapGetTerrainAltitude(const float* point2, u32 plane) {
    MapLeastCallsForTest().push_back({"MapGetTerrainAltitude", plane, 0, point2[0], {}});
    return s_altitude;
}

void MapSetLeastAltitudeForTest(float altitude) {
    s_altitude = altitude;
}
