// The compass "Compass" of the game view's HUD. Until it is built its procedure only answers
// creation and destruction.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

u32 CompassProc(const FrameMsg* msg, uptr value, uptr out);
