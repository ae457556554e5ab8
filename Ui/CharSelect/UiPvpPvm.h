// The PvP/PvE choice for a new character, child 2 of the pre-game frame. Notifications: 6 back to
// selection, 7 (card index, 1 = PvP only) create.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

u32 UiPvpPvmProc(const FrameMsg* msg, uptr value, uptr out);
