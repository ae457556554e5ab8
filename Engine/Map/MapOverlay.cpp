// The map's overlays in the frame. They are filled by the overlays' own step; until then the main
// pass appends none and a camera change only counts its marks.
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"

namespace {
u32 s_reprojectMarks = 0;
}  // namespace

void MapOverlaysDraw(MapRecord*, Array<HandleRecord*>*, float) {}

void MapOverlaysMarkReproject(MapRecord*) {
    ++s_reprojectMarks;
}

u32 MapOverlaysReprojectMarksForTest() {
    return s_reprojectMarks;
}
