// The character stat control (a labelled value that shows one of the character's stats and follows
// it) and the character attribute tooltip (an attribute's value, the points a change of one returns or
// costs, or its description). The attributes window places both.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct FrameMsg;

inline constexpr u32 GM_CHARSTAT_LAST = 14;  // stats 0..14
// The two stats with a name of their own, and the stat the second one is counted against.
enum : u32 {
    GM_CHARSTAT_NAMED_A = 9,
    GM_CHARSTAT_NAMED_B = 13,
    GM_CHARSTAT_NAMED_B_LIMIT = 14,
};

// Creation parameter: the stat index (above 14 is a failed check). Child 0 is the stat control.
u32 GmCharStatProc(const FrameMsg* msg, uptr value, uptr out);
// The label and tooltip text ids of a stat; 3 for a stat without a name.
u32 GmCharStatLabelText(u32 stat);
u32 GmCharStatTipText(u32 stat);

// The attribute tooltip, made by the frame system's tooltip mechanism. Its frame style picks the
// sections; none of them gives the name and the description.
enum : u32 {
    GM_TIPATTRIB_VALUE = 0x400,
    GM_TIPATTRIB_LOWER = 0x800,
    GM_TIPATTRIB_RAISE = 0x1000,
};
inline constexpr u32 GM_TIPATTRIB_LAST = 50;  // attributes 0..50
inline constexpr float GM_TIPATTRIB_WIDTH = 400;
// Creation record.
struct GmTipCharAttribParam {
    u32 agent;
    u32 attribute;  // above 50 is a failed check
};
u32 GmTipCharAttribProc(const FrameMsg* msg, uptr value, uptr out);
// The coded text of the sections `style` asks for, into `text`.
void GmTipCharAttribBuild(u32 style, u32 agent, u32 attribute, Array<char16_t>* text);
