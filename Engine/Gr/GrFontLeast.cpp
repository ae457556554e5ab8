// Least forms of the font upkeep the device calls each frame and at its last destruction; the fonts
// fill them.
#include "Engine/Gr/GrApi.h"

void GrFontFrameUpdate() {}

void FntColorAge(u32) {}
