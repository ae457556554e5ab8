// Flag slots and the heroes behind them: slot 0 is the party flag, slots 1..3 the flags of the first,
// second and third active hero in the character module's order.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 COMPASS_HERO_SLOTS = 3;

// The agent of the hero behind slot 1..3; 0 when there is no such hero (and for any other slot).
u32 CompassSlotToAgent(u32 slot);
// The slot of a hero's agent: 1..3; 0 for agent 0 (the party flag); 4 when no active hero among the
// first three has that agent. `heroAgent` answers the nth (1-based) hero's agent; null: the
// character module.
u32 CompassAgentToSlot(u32 agent, u32 (*heroAgent)(u32 n) = nullptr);
