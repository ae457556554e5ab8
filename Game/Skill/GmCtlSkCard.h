// The skill card: one skill in full (icon, name, an optional tag line, up to four statistic lines and
// the description scaled for an agent). The skill list keeps one for its selected entry and the
// placement window shows a learned skill in one. Dragging the card carries the skill to a skill bar.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Text/ConstSkill.h"

u32 GmCtlSkCardProc(const FrameMsg* msg, uptr value, uptr out);

enum : u32 {
    CTL_SKCARD_SET_AGENT = 64,  // value: agent id
    CTL_SKCARD_SET_FLAGS = 65,  // value: entry flags (GM_SKENTRY_*)
    CTL_SKCARD_SET_SKILL = 66,  // value: skill id, 0 none
};

// Children by id; the forms place them by name.
enum : u32 {
    GM_SKCARD_ICON = 0,
    GM_SKCARD_COST = 1,
    GM_SKCARD_ACTIVATION = 2,
    GM_SKCARD_RECHARGE = 3,
    GM_SKCARD_SPECIAL = 4,
    GM_SKCARD_DESC = 5,
    GM_SKCARD_TAG = 6,
    GM_SKCARD_NAME = 7,
};

// Flags of a skill list entry record, shared by the card.
enum : u32 {
    GM_SKENTRY_DIMMED = 0x1,
    GM_SKENTRY_TAG_903 = 0x2,  // wins over 904
    GM_SKENTRY_TAG_904 = 0x4,
    GM_SKENTRY_FLAGS = 0x7,
};

// Notifications the card and the list's entries send while a drag starts: 7 asks whether it may start
// (data: u32* preset to 0, non-zero allows), 6 asks the icon size (data: float[2] preset to 56 x 56).
enum : u32 {
    GM_SKCARD_NOTIFY_DRAG_SIZE = 6,
    GM_SKCARD_NOTIFY_MAY_DRAG = 7,
};
inline constexpr float GM_SKCARD_DRAG_SIZE = 56;

inline constexpr u32 GM_TEXT_TAG_903 = 903;
inline constexpr u32 GM_TEXT_TAG_904 = 904;

// The statistic line kinds (GmCtlSkStat) of the cost, activation, recharge and special lines of a
// skill; 0 where it has no such line. A skill with both an energy and an adrenaline cost, or with
// both the fixed-line marker and a percentage, answers false (its record is not a skill the card
// can show) and gets the lines it can.
struct GmSkCardLines {
    u32 cost;
    u32 activation;
    u32 recharge;
    u32 special;
};
bool GmCtlSkCardLines(const ConstSkill* skill, GmSkCardLines* lines);
// The tag text id of entry flags, 0 without a tag.
u32 GmCtlSkCardTagText(u32 flags);

// Tests: the card's state.
struct GmCtlSkCardState {
    u32 skill;
    u32 flags;
    u32 agent;
};
GmCtlSkCardState GmCtlSkCardStateOf(u32 frame);
