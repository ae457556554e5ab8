// The start record: the window and login settings that the process start-up gathers from the
// switches and the preferences and hands to the interface's start-up. One byte layout for both
// sides (the start-up writes it, the interface keeps a copy and reads it); little-endian words and
// UTF-16 strings at fixed offsets, 1,132 bytes in all.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 MAIN_START_RECORD_BYTES = 1132;

// Characters of the string fields, their terminator included.
inline constexpr u32 MAIN_START_EMAIL_CHARS = 256;
inline constexpr u32 MAIN_START_PASSWORD_CHARS = 256;
inline constexpr u32 MAIN_START_CHARACTER_CHARS = 20;

// Byte offsets, in the record's order; the source of each field in the comment.
enum : u32 {
    MAIN_START_FLAGS = 0,                  // bits 0 and 1: parameter slots 14 and 21
    MAIN_START_SOUND_EAX = 4,              // flag preference 54
    MAIN_START_SOUND_OPTIMIZE_STEREO = 8,  // flag preference 78
    MAIN_START_EMAIL = 12,                 // switch "email", else string preference 0
    MAIN_START_SAFE_MODE = 524,            // Alt, Ctrl and Shift all held at start
    MAIN_START_POST_PROCESS = 528,         // flag preference 44
    MAIN_START_SOUND_GLOBAL_FOCUS = 532,   // flag preference 55
    MAIN_START_SOUND_HARDWARE_3D = 536,    // flag preference 56
    MAIN_START_PASSWORD = 540,             // switch "password"; never logged
    MAIN_START_CHARACTER = 1052,           // switch "character", else string preference 2
    MAIN_START_REFLECTIONS = 1092,         // choice preference 2
    MAIN_START_SHADOW_QUALITY = 1096,      // choice preference 4
    MAIN_START_TERRAIN_QUALITY = 1100,     // choice preference 5
    MAIN_START_TEXTURE_LOD = 1104,         // number preference 22
    MAIN_START_VOL_MUSIC = 1108,           // number preference 27 (percent, as the four below)
    MAIN_START_VOL_BACKGROUND = 1112,      // number preference 24
    MAIN_START_VOL_DIALOG = 1116,          // number preference 25
    MAIN_START_VOL_EFFECT = 1120,          // number preference 26
    MAIN_START_VOL_UI = 1124,              // number preference 28
    MAIN_START_SOUND_QUALITY = 1128,       // number preference 19
};
static_assert(MAIN_START_EMAIL + 2 * MAIN_START_EMAIL_CHARS == MAIN_START_SAFE_MODE);
static_assert(MAIN_START_PASSWORD + 2 * MAIN_START_PASSWORD_CHARS == MAIN_START_CHARACTER);
static_assert(MAIN_START_CHARACTER + 2 * MAIN_START_CHARACTER_CHARS == MAIN_START_REFLECTIONS);
static_assert(MAIN_START_SOUND_QUALITY + 4 == MAIN_START_RECORD_BYTES);
