// Character model: the composite body, polymorphs, the doll copy, held items and their overrides,
// linked models and loading linked objects, markers, flourishes, tints, sounds and state visuals.
#include "Engine/AgentView/AvChar.h"

void CCharAgentView::RebuildModel() {}
void CCharAgentView::RebuildAppearance() {}
void CCharAgentView::Polymorph(u32) {}
void CCharAgentView::EndPolymorph() {}
void CCharAgentView::CreateDollModel(HModel* outModel, HComposite* outComposite) {
    *outModel = nullptr;
    *outComposite = nullptr;
}
void CCharAgentView::RefreshCapeAndTint() {}
void CCharAgentView::SetCapeShown(bool) {}
void CCharAgentView::SetGlowColor(u32) {}
void CCharAgentView::SetHeldItems(u32, u32) {}
void CCharAgentView::EquipHand(u32, u32) {}
void CCharAgentView::UnequipHand(u32) {}
void CCharAgentView::ApplyHeldOverride() {}
void CCharAgentView::ApplyMainHandOverride() {}
void CCharAgentView::LinkModel(u32, u32, const char16_t*, float, u32) {}
void CCharAgentView::LinkModelFile(u32, u32, u32, float, u32) {}
void CCharAgentView::UnlinkModel(u32, u32) {}
void CCharAgentView::UnlinkAll(bool, u32) {}
void CCharAgentView::RemoveFaded(u32, u32) {}
void CCharAgentView::LinkEffect(const char16_t*, u32) {}
void CCharAgentView::LinkEffectFile(u32, u32) {}
void CCharAgentView::LinkEffectSequence(const char16_t*, u32, u32, float, u32) {}
void CCharAgentView::ShowNpcMarker(u32) {}
void CCharAgentView::HideNpcMarker() {}
void CCharAgentView::EndFlourish() {
    m_charFlags &= ~(AV_CHAR_FLOURISH | AV_CHAR_FLOURISH_GHOST);
}
void CCharAgentView::ReleaseFlourishGhost() {}
void CCharAgentView::AttachTalkSound(HSound) {}
void CCharAgentView::DetachTalkSound() {}
void CCharAgentView::TalkSoundUpdate() {}
void CCharAgentView::PositionalSoundsUpdate() {}
void CCharAgentView::StopSounds() {}
void CCharAgentView::PlaySound(u32, u32) {}
u32 CCharAgentView::ImpactMaterial(u32) {
    return 8;
}
void CCharAgentView::ImpactModel(u32, u32) {}
void CCharAgentView::Footstep(u32) {}
void CCharAgentView::WaterCheck() {}
void CCharAgentView::HitFlash(bool) {}
void CCharAgentView::ChangeStateFlags(u32 flags) {
    m_data.stateFlags = flags;
}
void CCharAgentView::ReleaseDrops() {}

void AvCharModelShutdown() {}
void AvCharFreeLoadingFor(CAgentView*, u32) {}
void AvCharAddDropPair(u32, u32) {}
