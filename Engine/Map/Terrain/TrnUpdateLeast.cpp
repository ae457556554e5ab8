// The scheduler's hooks before the scheduler exists: a terrain keeps no window, so there is
// nothing to request, pump or free.
#include "Engine/Map/Terrain/TrnApi.h"

void TrnUpdateStateInit(TrnTerrain*) {}
void TrnUpdateStateFree(TrnTerrain*) {}
void TrnUpdateRequestWindow(TrnTerrain*, u32) {}
void TrnUpdateSetViewDistance(TrnTerrain*, float) {}
