// Least forms of the font upkeep the device calls each frame and at its last destruction; the fonts
// fill them.
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrInternal.h"

void GrFontFrameUpdate() {
    GrLeastTrace("GrFontFrameUpdate", 0);
}

void FntColorAge(u32 freeAll) {
    GrLeastTrace("FntColorAge", freeAll);
}
