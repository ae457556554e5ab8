// Least forms of the item views and item composites: they record what the client modules ask for.
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/CpsApi.h"

namespace {

// Records item-view requests instead of acting on them: each entry point appends its name and
// arguments to one list, in call order, with 0 for a missing second argument.
void Note(const char* name, u32 a, u32 b) {
    AvLeastCallsForTest().push_back({name, a, b});
}

}  // namespace

// Returned by reference, so a test can also clear the list between cases.
std::vector<AvLeastCall>& AvLeastCallsForTest() {
    static std::vector<AvLeastCall> calls;
    return calls;
}

void AvItemRebuild(u32 agentId) {
    Note("AvItemRebuild", agentId, 0);
}

void AvItemSetOwner(u32 agentId, u32 ownerAgentId) {
    Note("AvItemSetOwner", agentId, ownerAgentId);
}

void AvItemQueueEvent(u32 value, u32 agentId) {
    Note("AvItemQueueEvent", value, agentId);
}

void AvCreateItemView(u32 agentId, u32 itemId) {
    Note("AvCreateItemView", agentId, itemId);
}

void AvDestroyItemView(u32 agentId) {
    Note("AvDestroyItemView", agentId, 0);
}

void AvItemSetAssignValue(u32 agentId, u32 value) {
    Note("AvItemSetAssignValue", agentId, value);
}

