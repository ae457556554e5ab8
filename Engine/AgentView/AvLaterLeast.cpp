// Empty bodies and none answers of the entry points that later steps fill (see AvLater.h).
#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvLater.h"

void AvShadowStartup() {}
void AvModelPointsShutdown() {}
void AvItemShutdown() {}
void AvMannequinShutdown() {}
void AvGadgetShutdown() {}
void AvShadowShutdown() {}
void AvShadowApplyPending() {}
void AvShadowAssignNearAgent(u32) {}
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
void AvShadowFadeOut(HandleRecord*, float) {}
void AvItemShowDropped(u32, u32) {}
bool AvShadowUpdateView(CAgentView*, HandleRecord**, bool) {
    return false;
}
void AvShadowClose(HandleRecord**) {}
void AvItemFinishPickUps(u32) {}
