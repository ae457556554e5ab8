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
};
