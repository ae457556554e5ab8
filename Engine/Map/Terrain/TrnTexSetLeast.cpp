// The texture set's detail and sun, all that the level of detail and the intensity need of it
// until the texture set itself is built.
#include <cmath>

#include "Engine/Map/Terrain/TrnApi.h"

void TrnTexSetInit(TrnTexSet* set) {
    set->detail = 0;
    TrnTexSetSetSunElevation(set, TRN_SUN_ELEVATION_DEFAULT);
}

void TrnTexSetSetSunElevation(TrnTexSet* set, float elevation) {
    set->sunElevation = elevation;
    Vec3Set(&set->sunDirection, std::cos(elevation), 0.0f, std::sin(elevation));
}
