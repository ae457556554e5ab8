// Empty bodies and none answers of the entry points that later steps fill (see AvLater.h).
#include "Engine/AgentView/AvLater.h"

void AvModelPointsShutdown() {}
