// Least form of the render-model entry the device calls; the render models fill it.
#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrInternal.h"

void GrModelQueueRelease(u32 deviceId) {
    GrLeastTrace("GrModelQueueRelease", deviceId);
}

u32 DdiDynGetFormat(u32) {
    FATAL("DdiDynGetFormat");
}
