// The skill progress control: one skill in use, its icon beside a labelled bar that carries the
// skill's name and fills over the activation time, with short glows when the use completes or is
// interrupted. Owners (the warm-up, the skill monitor) stack such controls and fade them out
// themselves; the bar runs on its own rate between messages.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

u32 GmCtlSkProgressProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkSparkProc(const FrameMsg* msg, uptr value, uptr out);

enum : u32 {
    CTL_SKPROGRESS_COMPLETE = 64,   // glow 1; the bar shows the completed look
    CTL_SKPROGRESS_INSTANT = 65,    // as 64, with a full bar
    CTL_SKPROGRESS_INTERRUPT = 66,  // the bar stops; glows 2 and 3
    CTL_SKPROGRESS_GET_SKILL = 67,  // out: u32*
    CTL_SKPROGRESS_SET_SKILL = 68,  // value: skill id
    CTL_SKPROGRESS_START = 69,      // value: const float* activation seconds
};

// Style 1024: the bar alone (no icon, no glows, no tooltip).
inline constexpr u32 GM_SKPROGRESS_STYLE_BAR_ONLY = 1024;

enum : u32 {
    GM_SKPROGRESS_CHILD_IMAGE = 0,
    GM_SKPROGRESS_CHILD_GLOW_COMPLETE = 1,
    GM_SKPROGRESS_CHILD_GLOW_FLASH = 2,
    GM_SKPROGRESS_CHILD_GLOW_AFTER = 3,
    GM_SKPROGRESS_CHILD_BAR = 4,
};

// What the control tells its parent: a click in any child (with the click's two data words), and the
// bar's end.
enum : u32 {
    GM_SKPROGRESS_NOTIFY_DONE = 6,
    GM_SKPROGRESS_NOTIFY_CLICK = 7,
};

// The longest activation the bar's millisecond maximum takes (the domain of MathCeilUnsigned).
inline constexpr float GM_SKPROGRESS_MAX_SECONDS = 4194.303f;

// A glow's creation record: a nine-slice of the file over the whole glow, faded in to the opacity,
// then out (never when the fade-out time is +infinity).
struct GmCtlSkSparkParam {
    u32 file;
    u32 texture[2];  // powers of two
    float borders[4];
    float fadeIn;
    float opacity;
    float fadeOut;
};
// The record of glow child 1..3.
const GmCtlSkSparkParam& GmCtlSkProgressGlow(u32 child);

// The bar's millisecond maximum for an activation time: NaN and negatives are 0, times past the
// longest are the longest.
u32 GmCtlSkProgressMaximum(float seconds);

// Where the children go in a W x H control whose bar wants height b (y grows upward).
struct GmCtlSkProgressPlace {
    FrameRect image;  // also the glows'
    FrameRect bar;
    u32 tipPlacement;  // the icon's tooltip: anchor kind 3 with this value and the offset
    float tipOffset[2];
};
GmCtlSkProgressPlace GmCtlSkProgressLayout(float width, float height, float barHeight, bool beyond);

// Tests: the control's stored skill and bar-beyond flag.
struct GmCtlSkProgressState {
    u32 skill;
    u32 beyond;
};
GmCtlSkProgressState GmCtlSkProgressStateOf(u32 frame);
