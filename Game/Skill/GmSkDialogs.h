// The windows through which the character gains skills: the skill capture offer, the placement of a
// learned skill on the skill bar and the skill tome. The game view opens each from a UI message and
// hands it that message's record; the procedures are declared with the other windows (GmWindows.h).
#pragma once
#include "Base/rtl/Types.h"
#include "Game/GmWindows.h"

// ---- Capture ("DlgSkillCapture"): its record is the character module's CharCliPendingListsMsg ------
enum : u32 {
    GM_SKCAPTURE_CAPTURE = 0,
    GM_SKCAPTURE_DECLINE = 1,
    GM_SKCAPTURE_AGENTS = 2,
    GM_SKCAPTURE_LIST = 3,
    GM_SKCAPTURE_TEXT = 4,
    GM_SKCAPTURE_MESSAGE = 5,
};
inline constexpr u32 GM_TEXT_SKCAPTURE_CAPTURE = 863;
inline constexpr u32 GM_TEXT_SKCAPTURE_DECLINE = 864;
inline constexpr u32 GM_TEXT_SKCAPTURE_SOME_NEW = 865;
inline constexpr u32 GM_TEXT_SKCAPTURE_ALL_KNOWN = 866;
inline constexpr u32 GM_TEXT_SKCAPTURE_NONE = 867;
inline constexpr u32 GM_TEXT_SKCAPTURE_TEXT = 861;
inline constexpr u32 GM_TEXT_SKCAPTURE_CAPTION = 868;
inline constexpr u32 GM_TEXT_SKCAPTURE_CAPTION_ONE = 869;
inline constexpr float GM_SKCAPTURE_BUTTON_WIDTH = 120;
inline constexpr float GM_SKCAPTURE_AGENT_INDENT = 20;

// Tests: the message text the window chose (0 before creation ends).
u32 GmSkCaptureMessageOf(u32 frame);
