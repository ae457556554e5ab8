// Least forms of the render-model and view-snapshot entries the device calls; the render models
// fill them.
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrInternal.h"

void GrModelQueueRelease(u32 deviceId) {
    GrLeastTrace("GrModelQueueRelease", deviceId);
}

void GrViewSnapshotPoolFree() {
    GrLeastTrace("GrViewSnapshotPoolFree", 0);
}
