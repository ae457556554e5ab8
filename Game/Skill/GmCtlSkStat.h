// The skill statistic line: an icon and a value (energy, adrenaline, activation, recharge, a
// percentage and the like) of one skill, with a tooltip that names the value.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"

u32 GmCtlSkStatProc(const FrameMsg* msg, uptr value, uptr out);

inline constexpr u32 GM_SKSTAT_KINDS = 10;
inline constexpr u32 GM_SKSTAT_ICON_CELLS = 11;

// Creation parameter.
struct GmCtlSkStatParam {
    u32 skill;
    u32 kind;  // 0..9
};

// The kind's icon cell, tooltip text id and the value text of a skill record.
u32 GmCtlSkStatIconCell(u32 kind);
u32 GmCtlSkStatTipTextId(u32 kind);
const TextWord* GmCtlSkStatValueText(const ConstSkill* skill, u32 kind);
