// Least forms of the render-model and view-snapshot entries the device calls; the render models
// fill them.
#include "Engine/Gr/GrApi.h"

void GrModelQueueRelease(u32) {}

void GrViewSnapshotPoolFree() {}
