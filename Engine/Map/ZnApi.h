// The zones: the map's areas with their own sounds, lights and rules. Terrain and environment
// attach themselves to the zones when they come into being.
#pragma once
#include "Base/rtl/Types.h"

struct TrnTerrain;

void ZnSetTerrain(void* zones, TrnTerrain* terrain);
// The terrain last handed to the zones (null before any).
TrnTerrain* ZnGetTerrain(const void* zones);
