// Empty bodies and none answers of the entry points that later steps fill (see AvLater.h).
#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvLater.h"

void AvFootprintStartup() {}
void AvSelectStartup() {}
void AvModelPointsShutdown() {}
void AvGhostShutdown() {}
void AvStreakShutdown() {}
void AvProjShutdown() {}
void AvSelectShutdown() {}
void AvFlagsShutdown() {}
void AvItemShutdown() {}
void AvMannequinShutdown() {}
void AvGadgetShutdown() {}
void AvFootprintShutdown() {}
void AvSelectUpdate() {}
void AvFootprintCollect(Array<HGrModel>*) {}
void AvGhostUpdateAll(Array<HGrModel>*) {}
void AvProjDraw(Array<HGrModel>*) {}
void AvStreakUpdateAll(Array<HGrModel>*) {}
void AvMannequinCollect(const float*, Array<HGrModel>*) {}
void AvSelectAgentGone(u32, bool) {}
void AvSelectSaveAndClear() {}
void AvSelectRestore() {}
void AvSelectViewAppeared(u32) {}
void AvItemRefreshView(CAgentView*) {}
HMapOverlay AvSelectCreateMarker(u32, float) {
    return nullptr;
}
void AvRestoreBackBuffer() {}
const u16* AvTrailGetGrid(u32* outSize2) {
    outSize2[0] = outSize2[1] = 0;
    return nullptr;
}
HandleRecord* AvGhostFindAttached(u32) {
    return nullptr;
}
void AvGhostPlay(HandleRecord*, u32) {}
void AvTrailMark(float, float) {}
HandleRecord* AvGhostCreate(const char16_t*, u32, float, const float*, u32) {
    return nullptr;
}
HandleRecord* AvGhostCreateFromModel(HModel, u32, float, const float*, u32) {
    return nullptr;
}
HandleRecord* AvGhostCreateAtAgent(HModel, u32, float, u32, u32) {
    return nullptr;
}
void AvGhostAttachToAgent(HandleRecord*, u32) {}
void AvGhostSetTarget(HandleRecord*, u32) {}
void AvGhostFaceAgent(HandleRecord*, u32) {}
void AvGhostSetDirection(HandleRecord*, const float*) {}
void AvGhostSetColor(HandleRecord*, u32) {}
void AvGhostSetScale(HandleRecord*, float) {}
void AvGhostStopAfter(HandleRecord*, float) {}
void AvGhostEnd(HandleRecord*) {}
void AvFootprintAdd(const float*, u32, const float*, const float*, float, u32) {}
void AvItemShowDropped(u32, u32) {}
void AvSelectRefreshMarker(u32) {}
void AvStreakStart(u32, u32, float) {}
void AvItemFinishPickUps(u32) {}
