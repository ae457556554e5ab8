// Least forms of the light upkeep the device calls at the end of a scene and of a frame; the lights
// fill them.
#include "Engine/Gr/GrApi.h"

void GrLightFrameStats() {}

void GrLightResetSlots(u32) {}
