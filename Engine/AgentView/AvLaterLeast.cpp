// Empty bodies and none answers of the entry points that later steps fill (see AvLater.h).
#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvLater.h"

void AvFootprintStartup() {}
void AvShadowStartup() {}
void AvModelPointsShutdown() {}
void AvGhostShutdown() {}
void AvStreakShutdown() {}
void AvProjShutdown() {}
void AvItemShutdown() {}
void AvMannequinShutdown() {}
void AvGadgetShutdown() {}
void AvShadowShutdown() {}
void AvFootprintShutdown() {}
void AvShadowApplyPending() {}
void AvShadowAssignNearAgent(u32) {}
void AvFootprintCollect(Array<HGrModel>*) {}
void AvGhostUpdateAll(Array<HGrModel>*) {}
void AvProjDraw(Array<HGrModel>*) {}
void AvStreakUpdateAll(Array<HGrModel>*) {}
void AvMannequinCollect(const float*, Array<HGrModel>*) {}
void AvItemRefreshView(CAgentView*) {}
void AvRestoreBackBuffer() {}
namespace {
i32 s_shadowLevel = AV_SHADOW_LEVEL_MAX;
}
i32 AvShadowGetLevel() {
    return s_shadowLevel;
}
void AvShadowSetLevel(i32 level) {
    ASSERT(level >= 0 && level <= AV_SHADOW_LEVEL_MAX);
    s_shadowLevel = level;
}
const u16* AvTrailGetGrid(u32* outSize2) {
    outSize2[0] = outSize2[1] = 0;
    return nullptr;
}
HandleRecord* AvGhostFindAttached(u32) {
    return nullptr;
}
void AvGhostPlay(HandleRecord*, u32) {}
void AvTrailMark(float, float) {}
void AvShadowFadeOut(HandleRecord*, float) {}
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
bool AvShadowUpdateView(CAgentView*, HandleRecord**, bool) {
    return false;
}
void AvShadowClose(HandleRecord**) {}
void AvStreakStart(u32, u32, float) {}
void AvItemFinishPickUps(u32) {}
