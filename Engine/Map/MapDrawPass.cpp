// The map's draw passes: the water reflection, the main pass and the snapshot.
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"

void MapDrawReflection(u32, HandleRecord* const*, float) {}
void MapDraw(Array<HandleRecord*>*, Array<HandleRecord*>*, float, u32*, u32*) {}
void MapSetCamera(u32, const float*, const float*, const float*, float) {}
void MapRenderSnapshot(const float*, const float*, const float*, HandleRecord*) {}
