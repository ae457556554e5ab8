// The map's per-frame update.
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"

u32 MapUpdate(const float*, const float*, float, const float*, float*) {
    return 1;
}
