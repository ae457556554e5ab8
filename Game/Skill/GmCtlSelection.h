// Small controls many windows place as children: the selection highlight around a hovered or
// selected entry, an edit box that gives up the focus when its input is confirmed or cancelled, and a
// button labelled "+" by default.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

u32 GmCtlSelectionProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmEditDropFocusProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlPlusButtonProc(const FrameMsg* msg, uptr value, uptr out);

enum : u32 {
    CTL_SELECTION_SET_HOVER = 64,     // value: flag
    CTL_SELECTION_SET_SELECTED = 65,  // value: flag
};
inline constexpr u32 GM_PLUS_BUTTON_STYLE = 0x8000;
inline constexpr float GM_PLUS_BUTTON_EXTRA = 16.0f;

// Clears every mouse flag of a frame, so that it never takes the mouse.
void GmCtlIgnoreMouse(u32 frame);
