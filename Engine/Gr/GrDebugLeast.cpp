// Least forms of the debug drawing objects; the debug modes fill them. Until then no mode has an
// object and clears pass unchanged.
#include "Engine/Gr/GrApi.h"

HandleObject* GrDebugCreate(u32) {
    return nullptr;
}

void GrDebugAdjustClear(HandleObject*, u32*, u32*) {}
