// Agent views: the item-view operations that the client modules call. Least forms until the views
// exist; each records its call so the modules' tests can see what they asked for.
#pragma once
#include <cstring>
#include <vector>

#include "Base/rtl/Types.h"

// The item view of the agent re-reads its item (nothing when the agent has no item view).
void AvItemRebuild(u32 agentId);
// Links the item view to its owner's character view, or unlinks it.
void AvItemSetOwner(u32 agentId, u32 ownerAgentId);
// A value for an agent, kept for its view's next update.
void AvItemQueueEvent(u32 value, u32 agentId);
// The view of a world item for an agent (replacing another kind of view), and its end.
void AvCreateItemView(u32 agentId, u32 itemId);
void AvDestroyItemView(u32 agentId);
// The item view shows an assignment value; 0 clears it.
void AvItemSetAssignValue(u32 agentId, u32 value);

// The party-member mark of the agent's character view is recomputed (nothing without a view).
void AvRefreshPartyMark(u32 agentId);
// The same for every character view.
void AvRefreshAllPartyMarks();

// Plays the instance music by its index; from 23 on nothing.
void AvPlayMusicTrack(u32 music);

// The calls made so far: {name, first argument, second argument}.
struct AvLeastCall {
    const char* name;
    u32 a;
    u32 b;
    bool operator==(const AvLeastCall& o) const { return std::strcmp(name, o.name) == 0 && a == o.a && b == o.b; }
};
std::vector<AvLeastCall>& AvLeastCallsForTest();
