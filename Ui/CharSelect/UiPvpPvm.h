// The PvP/PvE choice for a new character, child 2 of the pre-game frame. Notifications: 6 back to
// selection, 7 (card index, 1 = PvP only) create.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

u32 UiPvpPvmProc(const FrameMsg* msg, uptr value, uptr out);

// Children.
enum : u32 {
    UI_PVP_TITLE = 1,
    UI_PVP_CAROUSEL = 2,
    UI_PVP_BACK = 3,
    UI_PVP_NEXT = 4,
};
// Notifications to the parent.
enum : u32 {
    UI_PVP_NOTIFY_BACK = 6,
    UI_PVP_NOTIFY_CHOSEN = 7,  // arg: the card index
};
