// Least forms of the light upkeep the device calls at the end of a scene and of a frame; the lights
// fill them.
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrInternal.h"

void GrLightFrameStats() {
    GrLeastTrace("GrLightFrameStats", 0);
}

void GrLightResetSlots(u32 deviceId) {
    GrLeastTrace("GrLightResetSlots", deviceId);
}
