// Least forms of the map's cinematic switches: they record what the cinematic module asks for.
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/SoundApi.h"

namespace {

// While a cinematic runs the choice layer falls silent and the blend layer goes on.
void EnableSoundLayers(u32 choiceOn) {
    if (MapRecord* record = MapGetCurrent())
        if (record->sound) MapSoundEnableLayers(static_cast<MapSoundData*>(record->sound), choiceOn, 1);
}

}  // namespace

void MapFreezeUpdates() {
    MapCallsForTest().push_back({"MapFreezeUpdates", 0, 0, 0.0f, {}});
    EnableSoundLayers(0);
}

void MapUnfreezeUpdates() {
    MapCallsForTest().push_back({"MapUnfreezeUpdates", 0, 0, 0.0f, {}});
    EnableSoundLayers(1);
}

void MapSetTerrainUpdateMode(u32 mode) {
    MapCallsForTest().push_back({"MapSetTerrainUpdateMode", mode, 0, 0.0f, {}});
}
