// Empty bodies and none answers of the entry points that later steps fill (see AvLater.h).
#include "Engine/AgentView/AvLater.h"

void AvFootprintStartup() {}
void AvShadowStartup() {}
void AvSelectStartup() {}
void AvModelPointsShutdown() {}
void AvStreakShutdown() {}
void AvSelectShutdown() {}
void AvFlagsShutdown() {}
void AvItemShutdown() {}
void AvMannequinShutdown() {}
void AvGadgetShutdown() {}
void AvShadowShutdown() {}
void AvFootprintShutdown() {}
void AvSelectUpdate() {}
void AvShadowApplyPending() {}
void AvShadowAssignNearAgent(u32) {}
void AvFootprintCollect(Array<HGrModel>*) {}
void AvStreakUpdateAll(Array<HGrModel>*) {}
void AvMannequinCollect(const float*, Array<HGrModel>*) {}
void AvSelectAgentGone(u32, bool) {}
void AvSelectSaveAndClear() {}
void AvSelectRestore() {}
void AvItemRefreshView(CAgentView*) {}
HMapOverlay AvSelectCreateMarker(u32, float) {
    return nullptr;
}
bool AvModelGetLinkPoint(HModel, u32, float*) {
    return false;
}
void AvRestoreBackBuffer() {}
u32 AvGetAnnounceStyle() {
    return 0;
}
void AvTrailMark(float, float) {}
void AvShadowFadeOut(HandleRecord*, float) {}
void AvFootprintAdd(const float*, u32, const float*, const float*, float, u32) {}
void AvItemShowDropped(u32, u32) {}
void AvSelectRefreshMarker(u32) {}
bool AvShadowUpdateView(CAgentView*, HandleRecord**, bool) {
    return false;
}
void AvShadowClose(HandleRecord**) {}
void AvStreakStart(u32, u32, float) {}
