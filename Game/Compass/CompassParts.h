// The compass's components as the window sees them.
#pragma once
#include "Engine/Frame/FrApi.h"
#include "Game/Compass/Compass.h"
#include "Game/Compass/CompassAIControl.h"
#include "Game/Compass/CompassCanvas.h"
#include "Game/Compass/CompassMap.h"
#include "Game/Compass/CompassMarker.h"
#include "Game/Compass/CompassTarget.h"

struct HandleRecord;

// Button index of the flag buttons' clear button (0..3 are the flag slots).
inline constexpr i32 COMPASS_BUTTON_CLEAR = 4;

// A world point under a point of the square, around the controlled agent and the camera's heading.
void CompassScreenPointToWorld(const CompassSquare& sq, float x, float y, float out[2]);
// 1 when the flag of that slot has a position.
u32 CompassIsFlagSet(u32 slot);
// An image list of `count` cells cut from an archive image; null when it does not load.
HandleRecord* CompassOpenImageList(u32 file, u32 count, u32 cellW, u32 cellH, u32 imageW, u32 imageH, u32 format);

