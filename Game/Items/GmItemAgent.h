// Which inventory an agent's equipment lives in.
#pragma once
#include "Base/rtl/Types.h"

// The player's own inventory for the controlled character, an active hero's inventory for its
// agent, else 0.
u32 GmItemGetAgentInventoryId(u32 agent);
