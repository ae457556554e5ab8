// The map's overlays in the frame. They are filled by the overlays' own step; until then the main
// pass appends none and a camera change has nothing to re-project.
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"

void MapOverlaysDraw(MapRecord*, Array<HandleRecord*>*, float) {}

void MapOverlaysMarkReproject(MapRecord*) {}
