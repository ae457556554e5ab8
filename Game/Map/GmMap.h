// The map window of the current area and the world map overlay. Until they are built their
// procedures only answer creation and destruction.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

u32 GmMapWindowProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmMapWorldProc(const FrameMsg* msg, uptr value, uptr out);
