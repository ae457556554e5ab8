// UI message ids broadcast by the client modules of agents, account and characters, each with its
// one name. Arguments are given where each id is broadcast.
#pragma once
#include "Base/rtl/Types.h"

enum : u32 {
    UI_MSG_AGENT_INIT_REPORTING = 0x10000013,  // no argument
    UI_MSG_CONTROLLED_PLAYER = 0x10000021,     // the player number
    UI_MSG_PROFESSION_BITS = 0x1000004D,       // {agent, bits}
    UI_MSG_PROFESSIONS = 0x1000004E,           // {agent, primary, secondary}
    UI_MSG_CONTROLLED_STOPPED = 0x1000004F,    // no argument

    UI_MSG_ATTRIBUTE_HIDDEN = 0x1000002D,       // {agent, attribute}
    UI_MSG_ATTRIBUTE_POINTS = 0x1000002E,       // {agent, unspent points}
    UI_MSG_ATTRIBUTE_POINT_TOTAL = 0x1000002F,  // {agent, point total}
    UI_MSG_ATTRIBUTE_CHANGED = 0x10000030,      // CharCliAttribChangedMsg

    UI_MSG_SKILL_COPY_ADDED = 0x10000051,          // {skill, copy index, -1}
    UI_MSG_SKILL_SIGNAL = 0x10000053,              // no argument
    UI_MSG_SKILL_LEARNED = 0x10000054,             // the skill id
    UI_MSG_SKILLBAR_CHARGE_GAINED = 0x10000058,    // {agent, f32 25.0}
    UI_MSG_SKILLBAR_CHARGES_CHANGED = 0x10000059,  // {agent}
    UI_MSG_SKILLBAR_SLOT_FLAG = 0x1000005A,        // {agent, slot, new bit}
    UI_MSG_SKILL_PENDING_CHANGED = 0x1000005B,     // {agent, skill, copy index, 1 added / 0 removed}
    UI_MSG_SKILLBAR_ACTIVE_SLOT = 0x1000005C,      // {agent, skill, copy index, 1 started / 0 stopped}
    UI_MSG_SKILL_RECHARGE = 0x1000005D,            // {agent, skill, copy index, f32 full s, f32 remaining s}
    UI_MSG_SKILLBAR_CHANGED = 0x1000005E,          // {agent}
    UI_MSG_KNOWN_SKILLS_REPLACED = 0x1000005F,     // no argument
    UI_MSG_SKILL_COPY_REMOVED = 0x10000060,        // {skill, copy index}
    UI_MSG_SKILL_PREFS_SET = 0x10000061,           // the value
};
