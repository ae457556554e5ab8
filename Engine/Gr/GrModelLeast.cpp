// Least form of the render-model entry the device calls; the render models fill it.
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrInternal.h"

void GrModelQueueRelease(u32 deviceId) {
    GrLeastTrace("GrModelQueueRelease", deviceId);
}
