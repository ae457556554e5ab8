// The general, sound, key-binding and window-layout pages of the options window.
#pragma once
#include "Engine/Frame/FrApi.h"

// ---- Sound page -----------------------------------------------------------------------------------
enum : u32 {
    DLG_OPT_SOUND_HEADER = 0,
    DLG_OPT_SOUND_BACKGROUND = 11,  // checked while sound stays silent in the background
    DLG_OPT_SOUND_QUALITY = 15,
    DLG_OPT_SOUND_HARDWARE = 16,
    DLG_OPT_SOUND_EAX = 17,
    DLG_OPT_SOUND_DEFAULTS = 18,
    DLG_OPT_SOUND_STATUS = 19,
};
// Volume sliders (children 2, 4, 6, 8, 10): the sound channel and the number preference of each.
struct DlgOptSoundVolume {
    u32 child;
    u32 channel;
    u32 number;
};
inline constexpr DlgOptSoundVolume DLG_OPT_SOUND_VOLUMES[5] = {
    {2, 3, 27}, {4, 0, 24}, {6, 1, 26}, {8, 4, 25}, {10, 2, 28},
};
inline constexpr u32 DLG_OPT_SOUND_QUALITY_NUMBER = 19;
inline constexpr u32 DLG_OPT_SOUND_FLAG_EAX = 54;
inline constexpr u32 DLG_OPT_SOUND_FLAG_BACKGROUND = 55;
inline constexpr u32 DLG_OPT_SOUND_FLAG_HARDWARE = 56;
u32 DlgOptSoundProc(const FrameMsg* msg, uptr value, uptr out);

// The music plug-in's status icon: statuses 1, 2, 3 show a cell with a tip, any other shows nothing.
struct DlgOptSoundStatusLook {
    u32 tipText;
    i32 cell;
};
inline constexpr DlgOptSoundStatusLook DLG_OPT_SOUND_STATUS_LOOKS[4] = {{0, -1}, {481, 1}, {482, 3}, {483, 0}};
inline constexpr u32 DLG_OPT_SOUND_STATUS_ICON = 0;  // the icon's child id
u32 DlgOptSoundStatusProc(const FrameMsg* msg, uptr value, uptr out);
// The status the icon reads (the sound system's by default); null restores it.
void DlgOptSoundSetStatusSourceForTest(u32 (*source)());
// The tip text the icon of a status frame shows, 0 when none.
u32 DlgOptSoundStatusTipForTest(u32 statusFrame);
