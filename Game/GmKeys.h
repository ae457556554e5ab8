// Game-control services the in-game windows share: whether a control action's key is held, the
// skill bar's slot use and the hero-command table.
#pragma once
#include "Base/rtl/Types.h"

// True while a key bound to the control action is held; never while observing.
bool GmModifierKeyHeld(u32 action);
// Uses skill bar slot 0..7 of the controlled character: picks the target and sends the use (the
// skill module).
void GmSkUseSkillbarSlot(u32 agent, u32 slot);
// The hero-command slot (0..6) of a hero agent, or 7 when it has none (the game view's hero command
// table).
u32 GmHeroCommanderFindAgent(u32 agent);
