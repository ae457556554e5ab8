// The chat window's tab strip "Tabs": a skinned tabbed page control whose tab buttons draw their own
// highlight. The window fills it with one page per channel tab, selects pages and disables tab
// buttons itself; the strip only remembers the mode the window sends it.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

// Created with no parameter; its base is the skinned tabbed page control.
u32 GmChatPageProc(const FrameMsg* msg, uptr value, uptr out);
// Pushed on each tab button through the strip's tab metrics.
u32 GmChatTabProc(const FrameMsg* msg, uptr value, uptr out);

enum : u32 {
    CTL_CHATPAGE_SET_MODE = 73,  // value: the chat window's mode 0..3
};
// The paint-record flag that asks a tab button for its highlight.
inline constexpr u32 GM_CHATTAB_PAINT_HIGHLIGHT = 0x1;
inline constexpr u32 GM_CHATTAB_HIGHLIGHT_LAYER = 7;
inline constexpr float GM_CHATTAB_HIGHLIGHT_SIZE = 32.0f;
