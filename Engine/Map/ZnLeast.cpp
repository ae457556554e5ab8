// The zones keep only the terrain's handle until their own component lands.
#include "Engine/Map/ZnApi.h"

namespace {

TrnTerrain* s_terrain = nullptr;

}  // namespace

void ZnSetTerrain(void*, TrnTerrain* terrain) {
    s_terrain = terrain;
}

TrnTerrain* ZnGetTerrain(const void*) {
    return s_terrain;
}
