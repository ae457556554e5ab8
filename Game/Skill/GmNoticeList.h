// The notice list: the content of the game view's hint window that lists the notices the character
// module collects. A notice shows the window for 21 s (asking the hint window to be shown when it is
// not, with a sound once it is); the module's clearing fades it out and the next notice starts afresh.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

// Created with no parameter.
u32 GmNoticeListProc(const FrameMsg* msg, uptr value, uptr out);
// Created from a notice {coded text, flags} (CharCliTextListMsg).
u32 GmNoticeEntryProc(const FrameMsg* msg, uptr value, uptr out);

// From the hint window.
enum : u32 {
    GM_NOTICES_SHOW = 64,
    GM_NOTICES_FADE = 65,  // answers 0
};
// To the hint window (notifications).
enum : u32 {
    GM_NOTICES_NOTIFY_HIDDEN = 6,     // hidden at once (or nothing to show at creation)
    GM_NOTICES_NOTIFY_FADING = 7,     // fading out after the module cleared its list
    GM_NOTICES_NOTIFY_FADED = 8,      // a fade-out ended
    GM_NOTICES_NOTIFY_WANT_SHOW = 9,  // a notice came while hidden
    GM_NOTICES_NOTIFY_IS_SHOWN = 10,  // the answer: non-zero when the window is shown
};
// Entry message: value 1 shows the bullet, 0 hides it.
inline constexpr u32 GM_NOTICE_ENTRY_SET_BULLET = 64;
enum : u32 {
    GM_NOTICES_LIST = 0,
    GM_NOTICE_ENTRY_TEXT = 0,
    GM_NOTICE_ENTRY_BULLET = 1,
};
inline constexpr u32 GM_NOTICE_HEADER = 0x1;  // notice flags: a header line
inline constexpr u32 GM_NOTICE_FRESH = 0x2;   // notice flags: the list starts afresh
inline constexpr u32 GM_NOTICES_SOUND = 0x01023884;
inline constexpr float GM_NOTICES_SHOWN_SECONDS = 21.0f;
inline constexpr float GM_NOTICES_MAX_WIDTH = 500.0f;

// Tests: the list's flags (bit 0 starts afresh, bit 1 a sound is due).
u32 GmNoticeListFlagsOf(u32 frame);
