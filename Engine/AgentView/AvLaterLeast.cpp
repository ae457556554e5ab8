// Empty bodies and none answers of the entry points that later steps fill (see AvLater.h).
#include "Engine/AgentView/AvLater.h"

void AvModelPointsShutdown() {}
void AvMannequinShutdown() {}
void AvMannequinCollect(const float*, Array<HGrModel>*) {}
