// Agent views: the item-view operations that the client modules call. Least forms until the views
// exist; each records its call so the modules' tests can see what they asked for.
#pragma once
#include <cstring>
#include <vector>

#include <string>

#include "Base/rtl/Types.h"

struct HandleRecord;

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

// ---- What the cinematic module asks of the agent views (least forms) --------------------------------
// Views enter and leave cinematic mode.
void AvCinematicBegin();
void AvCinematicEnd();
bool AvAgentHasView(u32 agentId);
// The view's position and height (the view must exist).
void AvGetAgentPosition(float* outPosition3, u32 agentId);
float AvGetAgentHeight(u32 agentId);
// Character views: (agent, animation, loop flag, offset); offset 0 picks a random variant.
void AvCharPlayCustomAnimation(u32 agentId, u32 animation, u32 loop, u32 offset);
void AvCharStopCustomAnimation(u32 agentId);
void AvCharPlayModelSequence(u32 agentId, u32 sequence, u32 loop);
void AvCharStopModelSequence(u32 agentId, u32 sequence);
void AvCharSetModelSequenceTime(u32 agentId, u32 sequence, float value);
void AvCharAttachTalkSound(u32 agentId, HandleRecord* sound);
void AvCharDetachTalkSound(u32 agentId);
void AvCharFadeTo(u32 agentId, float opacity, u32 ms);
void AvCharSetWeaponsHidden(u32 agentId, u32 hidden);

// The least forms' views: an agent given a view here answers the queries above.
void AvLeastSetViewForTest(u32 agentId, float x, float y, float z, float height);
void AvLeastClearViewsForTest();
// The float argument of the newest call of that name (opacity, sequence value).
float AvLeastLastValueForTest(const char* name);
