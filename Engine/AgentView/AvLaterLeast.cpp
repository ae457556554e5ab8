// Empty bodies and none answers of the entry points that later steps fill (see AvLater.h).
#include "Engine/AgentView/AvLater.h"

void AvModelPointsShutdown() {}
void AvItemShutdown() {}
void AvGadgetShutdown() {}
void AvItemRefreshView(CAgentView*) {}
void AvRestoreBackBuffer() {}
void AvItemShowDropped(u32, u32) {}
void AvItemFinishPickUps(u32) {}
