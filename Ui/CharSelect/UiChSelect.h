// Character selection, child 1 of the pre-game frame. Message 64 answers the chosen slot (-1 none);
// notifications 6 to 16 go to the parent (see UiPregame.h).
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

inline constexpr u32 UI_CH_SELECT_GET_CHOSEN_SLOT = 64;

u32 UiChSelectProc(const FrameMsg* msg, uptr value, uptr out);
