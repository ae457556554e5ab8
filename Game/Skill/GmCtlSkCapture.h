// The capture flash: three rotating squares of one texture that flash over a skill image for three
// seconds when a skill arrives, then the frame destroys itself.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

u32 GmCtlSkCaptureProc(const FrameMsg* msg, uptr value, uptr out);
// Tests: the flash's model (not duplicated), or null.
HandleRecord* GmCtlSkCaptureModelOf(u32 frame);
