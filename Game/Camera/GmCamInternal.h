// Shared inside the camera's library only.
#pragma once
#include "Game/Camera/GmCam.h"

const GmCamHost& GmCamHostGet();
// The followed marker (0 when none).
u32 GmCamGetMarker();
// The fly camera's held keys and speed factor, kept by the camera context.
u32& GmCamFlyKeys();
float& GmCamFlySpeed();
bool GmCamFinite(const float* v, int n);
