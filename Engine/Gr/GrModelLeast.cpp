// Least form of the render-model entry the device calls; the render models fill it.
#include "Engine/Gr/GrApi.h"

void GrModelQueueRelease(u32) {}
