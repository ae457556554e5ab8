// What the character-view sources share beyond the class header (not part of the module's API).
#pragma once
#include "Base/rtl/PriQ.h"
#include "Engine/AgentView/AvChar.h"

// The shown fraction as the bar and the queries take it: a value that is not finite shows as 0.
float AvCharShownFraction(const CharVital& vital);
// Every pending record back to its pool, the table freed.
void AvCharPendingFreeAll();
// The shared bar material and marker model, made at start-up and closed at shut-down.
void AvCharBarResourcesCreate();
void AvCharBarResourcesClose();
u32 AvCharInstanceType();
u32 AvCharLocalPlayerNumber();
// Team colours are shown on the current map.
bool AvCharMapShowsTeamColors();
inline constexpr u32 AV_MAP_FLAG_TEAM_COLORS = 0x40000;
// The owner link of a trigger (the record holds a queue node, so it is not standard-layout).
inline i32 AvCharTriggerLinkOffset() {
    return PRIQ_NODE_OFFSET(AvTrigger, ownerLink);
}
