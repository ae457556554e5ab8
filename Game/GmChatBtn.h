// The chat window's mode button "BtnStateSwitch": a skinned button that shows a picture for the
// window's mode. Clicks reach the window as the button's notification 6.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

// Created with no parameter; its base is the skinned button.
u32 GmChatBtnProc(const FrameMsg* msg, uptr value, uptr out);

enum : u32 {
    CTL_CHATBTN_SET_MODE = 75,  // value: the chat window's mode 0..3
};
// The picture sheet: cells of 40 x 32 in a 64 x 64 texture; mode 0 shows cell 0, modes 1 and 2
// cell 1, mode 3 nothing.
inline constexpr u32 GM_CHATBTN_CELL_WIDTH = 40;
inline constexpr u32 GM_CHATBTN_CELL_HEIGHT = 32;
inline constexpr u32 GM_CHATBTN_ART_SIZE = 64;
inline constexpr u32 GM_CHATBTN_LAYER = 5;
// The paint-record flag that asks for the picture.
inline constexpr u32 GM_CHATBTN_PAINT_PICTURE = 0x20;
// The mode the button shows until the window sends one.
inline constexpr i32 GM_CHAT_MODE_NONE = 3;

// Tests: the mode the button last got.
i32 GmChatBtnModeOf(u32 frame);
