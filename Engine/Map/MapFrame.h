// What the map's update and draw passes share: the record's frame bits.
#pragma once
#include "Base/rtl/Types.h"

// updateFlags: bit 0 set after the first update of a map (visibility reset and terrain rebuild
// done), bit 1 after the first frame was presented.
inline constexpr u32 MAP_UPDATE_STARTED = 1;
inline constexpr u32 MAP_UPDATE_PRESENTED = 2;
// viewFlags: bit 0 draws the overlays, bit 1 is set while the water plane can be seen.
inline constexpr u32 MAP_VIEW_OVERLAYS = 1;
inline constexpr u32 MAP_VIEW_WATER = 2;

// The unit vector from eye to target; when they meet, the last one this gave.
void MapViewDirection(const float* eye3, const float* target3, float* out3);
// The models the last reflection pass handed to the water: the scene's, then the sky's (tests).
void MapReflectionCountsForTest(u32* sceneOut, u32* skyOut);
