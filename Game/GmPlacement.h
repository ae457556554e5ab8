// Window placements as the local preference file holds them. The file is outside input: every
// reader takes its coordinates through here.
#pragma once
#include "Os/PrApi.h"

// Placements further out than this are clamped to it.
inline constexpr float GM_PLACEMENT_LIMIT = 1e6f;

// A stored coordinate made safe: not finite gives 0, magnitudes are clamped to the limit.
float GmPlacementSane(float v);
// The placement of a preference slot with its coordinates made safe.
PrWindow GmPlacementRead(u32 slot);
