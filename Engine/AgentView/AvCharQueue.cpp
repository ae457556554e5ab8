// Character action and effect queues: server events played in order, bound to the actions whose
// impacts they wait for, timed by triggers.
#include "Engine/AgentView/AvChar.h"

void CCharAgentView::PlayFreeEffects() {}
void CCharAgentView::RunActions() {}
void CCharAgentView::FreeQueues() {}
void CCharAgentView::EnterCombat() {}
void CCharAgentView::LeaveCombat(bool) {
    m_charFlags &= ~AV_CHAR_COMBAT;
}
void CCharAgentView::OnQueueTrigger(AvTrigger*) {}
void CCharAgentView::Flush() {}

void AvCharQueueStartup() {}
void AvCharQueueShutdown() {}
