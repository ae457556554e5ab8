// Least forms of the party marks of the character views: they record what the party module asks for.
#include "Engine/AgentView/AvApi.h"

void AvRefreshPartyMark(u32 agentId) {
    AvLeastCallsForTest().push_back({"AvRefreshPartyMark", agentId, 0});
}

void AvRefreshAllPartyMarks() {
    AvLeastCallsForTest().push_back({"AvRefreshAllPartyMarks", 0, 0});
}
