// Character animation: actions, sequences, movement, idles, fidgets, custom animations, flinches,
// knockdowns and poses.
#include "Engine/AgentView/AvChar.h"

bool CCharAgentView::ResolveAction(u32, u32* outSequenceId, i32* outIndex) {
    *outSequenceId = 0;
    *outIndex = -1;
    return false;
}
void CCharAgentView::PlayAction(u32 action, u32, i32, float) {
    m_currentAction = action;
}
void CCharAgentView::PlayResolved(u32) {}
void CCharAgentView::StartSequence(u32, i32, float) {}
void CCharAgentView::StartPendingSequence() {
    m_charFlags &= ~(AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_CHANGE);
}
u32 CCharAgentView::MovementAction() {
    return AV_ACTION_NONE;
}
u32 CCharAgentView::StandingAction() {
    return 2;
}
void CCharAgentView::PlayStandingOrMovement() {}
void CCharAgentView::MovementUpdate(float) {}
void CCharAgentView::IdleAfter(u32) {}
void CCharAgentView::ScheduleFidget() {}
void CCharAgentView::Fidget() {}
void CCharAgentView::PlayNamedAnimation(u32, u32, u32) {}
i32 CCharAgentView::PlayCustomAnimation(u32, u32, u32) {
    return -1;
}
void CCharAgentView::StopCustomAnimation() {}
void CCharAgentView::PlayModelSequence(u32, u32) {}
void CCharAgentView::StopModelSequence(u32) {}
void CCharAgentView::SetModelSequenceTime(u32, float) {}
void CCharAgentView::Flinch(bool) {}
void CCharAgentView::Knockdown(float) {}
void CCharAgentView::KnockdownRise(float) {}
void CCharAgentView::PlayPose(bool) {}
