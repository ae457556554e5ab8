// The agent-view interface over agent ids: view queries for the windows and the character rows for
// the game-state modules. Each function reports its call to the observer.
#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvInternal.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/Frame/FrApi.h"

// ---- View queries --------------------------------------------------------------------------------------

u32 AvGetViewType(u32 agentId) {
    AvReport("AvGetViewType", agentId);
    const CAgentView* view = AvGetView(agentId);
    return view ? view->ViewType() : 0;
}

float* AvGetAgentDirection(float* outDirection2, u32 agentId) {
    AvReport("AvGetAgentDirection", outDirection2, agentId);
    const CAgentView* view = AvGetView(agentId);
    ASSERT(view);
    outDirection2[0] = view->Facing()[0];
    outDirection2[1] = view->Facing()[1];
    return outDirection2;
}

float* AvGetAgentMotion(float* outMotion3, u32 agentId) {
    AvReport("AvGetAgentMotion", outMotion3, agentId);
    CAgentView* view = AvGetView(agentId);
    ASSERT(view);
    view->GetVelocity(outMotion3);
    return outMotion3;
}

void AvQueryAgents(u32 mask, Array<u32>* ids) {
    AvReport("AvQueryAgents", mask, ids);
    AvManagerQuery(mask, ids);
}

void AvQueryAgentsInRect(const float* rect4, u32 mask, Array<u32>* ids) {
    AvReport("AvQueryAgentsInRect", rect4, mask, ids);
    AvManagerQueryRect(rect4, mask, ids);
}

u32 AvGetAgentAtPoint(u32 mask, const float* screenPoint2) {
    AvReport("AvGetAgentAtPoint", mask, screenPoint2);
    const CAgentView* view = AvPickAgent(mask, screenPoint2);
    return view ? view->AgentId() : 0;
}

u32 AvGetControlledAgent() {
    AvReport("AvGetControlledAgent");
    return AvManagerGetControlledAgent();
}

void AvSetControlledAgent(u32 agentId) {
    AvReport("AvSetControlledAgent", agentId);
    AvManagerSetControlledAgent(agentId);
    FrameBroadcast(AV_MSG_CONTROLLED, agentId, 0);
}

u32 AvGetObservedMarker() {
    AvReport("AvGetObservedMarker");
    return AvManagerGetObservedMarker();
}

void AvObserveMarker(u32 marker) {
    AvReport("AvObserveMarker", marker);
    // The manager also tells the controlled character view that it is no longer controlled.
    AvManagerObserveMarker(marker);
    const AvServices* s = AvGetServices();
    AvMarkerPoint point{};
    const bool found = s->CharCliGetMarker && s->CharCliGetMarker(marker, &point);
    ASSERT(found);
    u32 x, y;
    std::memcpy(&x, &point.x, 4);
    std::memcpy(&y, &point.y, 4);
    const u32 record[5] = {marker, x, y, point.plane, point.word4};
    FrameBroadcast(AV_MSG_MARKER_OBSERVED, reinterpret_cast<uptr>(record), 0);
}

// ---- Character views -------------------------------------------------------------------------------------

void AvCreateCharView(u32 agentId, u32 ownerRef) {
    AvReport("AvCreateCharView", agentId, ownerRef);
}

void AvCreateCharViewEx(u32 agentId, u32 ownerRef, u32 playerNumber) {
    AvReport("AvCreateCharViewEx", agentId, ownerRef, playerNumber);
}

void AvDestroyCharView(u32 agentId) {
    AvReport("AvDestroyCharView", agentId);
    if (CAgentView* view = AvGetCharView(agentId)) AvManagerDestroyView(view);
    FrameBroadcast(AV_MSG_VIEW_DESTROYED, agentId, 0);
}

CCharAgentView* AvFindCharView(u32 agentId) {
    AvReport("AvFindCharView", agentId);
    return nullptr;
}

u32 AvGetCharStateFlags(u32 agentId) {
    AvReport("AvGetCharStateFlags", agentId);
    return 0;
}

u32 AvGetCharLevel(u32 agentId) {
    AvReport("AvGetCharLevel", agentId);
    return 255;
}

void AvGetCharProfessions(u32 agentId, u32* outPrimary, u32* outSecondary) {
    AvReport("AvGetCharProfessions", agentId, outPrimary, outSecondary);
    *outPrimary = *outSecondary = 0;
}

u32 AvGetCharRelation(u32 agentId) {
    AvReport("AvGetCharRelation", agentId);
    return AV_RELATION_NONE;
}

u32 AvGetCharPlayerNumber(u32 agentId) {
    AvReport("AvGetCharPlayerNumber", agentId);
    return 0;
}

bool AvIsCharPlayer(u32 agentId) {
    AvReport("AvIsCharPlayer", agentId);
    return false;
}

void AvCharSetCapeShown(u32 agentId, u32 shown) {
    AvReport("AvCharSetCapeShown", agentId, shown);
}

u32 AvPlayAgentSound(u32 agentId, const char16_t* fileName, u32 flags) {
    AvReport("AvPlayAgentSound", agentId, fileName, flags);
    return 0;
}

void AvCharPolymorph(u32 agentId, u32 form) {
    AvReport("AvCharPolymorph", agentId, form);
}

void AvCharEndPolymorph(u32 agentId) {
    AvReport("AvCharEndPolymorph", agentId);
}

void AvCharSetAttackTiming(u32 agentId, float duration, float speed) {
    AvReport("AvCharSetAttackTiming", agentId, duration, speed);
}

void AvCharSetHeldItems(u32 agentId, u32 clear) {
    AvReport("AvCharSetHeldItems", agentId, clear);
}

void AvCharRebuildAppearance(u32 agentId) {
    AvReport("AvCharRebuildAppearance", agentId);
}

void AvCharQueueAction0(u32 agentId) {
    AvReport("AvCharQueueAction0", agentId);
}

void AvCharQueueAction1(u32 agentId) {
    AvReport("AvCharQueueAction1", agentId);
}

void AvCharQueueAction2(u32 agentId) {
    AvReport("AvCharQueueAction2", agentId);
}

void AvCharQueueAction15(u32 agentId) {
    AvReport("AvCharQueueAction15", agentId);
}

void AvCharQueueAction17(u32 agentId) {
    AvReport("AvCharQueueAction17", agentId);
}

void AvCharQueueAction18(u32 agentId) {
    AvReport("AvCharQueueAction18", agentId);
}

void AvCharQueueAction19(u32 agentId) {
    AvReport("AvCharQueueAction19", agentId);
}

void AvCharQueueAction22(u32 agentId) {
    AvReport("AvCharQueueAction22", agentId);
}

void AvCharQueueAction23(u32 agentId) {
    AvReport("AvCharQueueAction23", agentId);
}

void AvCharQueueAttack(u32 agentId, u32 target, u32 style) {
    AvReport("AvCharQueueAttack", agentId, target, style);
}

void AvCharQueueAura(u32 agentId, u32 aura, u32 on) {
    AvReport("AvCharQueueAura", agentId, aura, on);
}

void AvCharQueueEffect1(u32 agentId) {
    AvReport("AvCharQueueEffect1", agentId);
}

void AvCharShowNpcMarker(u32 agentId, u32 marker) {
    AvReport("AvCharShowNpcMarker", agentId, marker);
}

u32 AvCharHideNpcMarker(u32 agentId) {
    AvReport("AvCharHideNpcMarker", agentId);
    return 0;
}

void AvCharQueueEmoteState(u32 agentId, u32 state) {
    AvReport("AvCharQueueEmoteState", agentId, state);
}

void AvCharQueueDamage(u32 agentId, u32 attacker, float amount, u32 b, u32 flags) {
    AvReport("AvCharQueueDamage", agentId, attacker, amount, b, flags);
}

void AvCharQueueLinkEffect(u32 agentId, u32 target, u32 effect) {
    AvReport("AvCharQueueLinkEffect", agentId, target, effect);
}

void AvQueueGroundEffect(const AgPosition* point, u32 value, u32 effect, u32 size, u32 param) {
    AvReport("AvQueueGroundEffect", point, value, effect, size, param);
}

void AvCharQueueNamedAnimation(u32 agentId, u32 sequence, u32 variant, u32 flags) {
    AvReport("AvCharQueueNamedAnimation", agentId, sequence, variant, flags);
}

void AvCharQueueEmoteAnimation(u32 agentId, u32 a, u32 b) {
    AvReport("AvCharQueueEmoteAnimation", agentId, a, b);
}

void AvCharQueueEffectAnimation(u32 agentId, u32 sequence, u32 level) {
    AvReport("AvCharQueueEffectAnimation", agentId, sequence, level);
}

void AvCharQueueEffectAnimationB(u32 agentId, u32 sequence, u32 level) {
    AvReport("AvCharQueueEffectAnimationB", agentId, sequence, level);
}

void AvCharQueueEquipHand(u32 agentId, u32 hand, u32 item) {
    AvReport("AvCharQueueEquipHand", agentId, hand, item);
}

void AvCharQueueUnequipHand(u32 agentId, u32 hand) {
    AvReport("AvCharQueueUnequipHand", agentId, hand);
}

void AvCharQueueFloatingNumber(u32 agentId, u32 value) {
    AvReport("AvCharQueueFloatingNumber", agentId, value);
}

void AvCharQueueFloatingText(u32 agentId, u32 colourKind, u32 value) {
    AvReport("AvCharQueueFloatingText", agentId, colourKind, value);
}

u32 AvCharSetGlowColor(u32 agentId, u32 glow) {
    AvReport("AvCharSetGlowColor", agentId, glow);
    return 0;
}

void AvCharSetGuild(u32 agentId, u32 guild) {
    AvReport("AvCharSetGuild", agentId, guild);
}

void AvCharSetGuildNoRefresh(u32 agentId, u32 guild) {
    AvReport("AvCharSetGuildNoRefresh", agentId, guild);
}

void AvCharQueueLevel(u32 agentId, u32 level) {
    AvReport("AvCharQueueLevel", agentId, level);
}

void AvCharSetLevel(u32 agentId, u32 level) {
    AvReport("AvCharSetLevel", agentId, level);
}

void AvCharQueueHitReaction(u32 agentId, u32 other, u32 kind) {
    AvReport("AvCharQueueHitReaction", agentId, other, kind);
}

void AvCharQueueProjectile(u32 agentId, const AgPosition* point, u32 a, u32 b, u32 c) {
    AvReport("AvCharQueueProjectile", agentId, point, a, b, c);
}

void AvCharQueueProjectileImpact(u32 agentId, u32 key, u32 soundKind) {
    AvReport("AvCharQueueProjectileImpact", agentId, key, soundKind);
}

bool AvCharRefreshAlly(u32 agentId) {
    AvReport("AvCharRefreshAlly", agentId);
    return false;
}

void AvCharRefreshAllies() {
    AvReport("AvCharRefreshAllies");
}

void AvCharQueuePickUp(u32 agentId, u32 item) {
    AvReport("AvCharQueuePickUp", agentId, item);
}

void AvCharSetProfessions(u32 agentId, u32 primary, u32 secondary) {
    AvReport("AvCharSetProfessions", agentId, primary, secondary);
}

void AvCharQueueRelation(u32 agentId, u32 relation) {
    AvReport("AvCharQueueRelation", agentId, relation);
}

void AvQueueCallback(void (*call)(void* arg), void* arg) {
    AvReport("AvQueueCallback", call, arg);
}

void AvCharQueueSkill(u32 agentId, u32 target, u32 skill) {
    AvReport("AvCharQueueSkill", agentId, target, skill);
}

void AvCharQueueVitalChange(u32 agentId, u32 source, u32 vital, float amount, u32 d, u32 flags) {
    AvReport("AvCharQueueVitalChange", agentId, source, vital, amount, d, flags);
}

void AvCharQueueCastTime(u32 agentId, float seconds) {
    AvReport("AvCharQueueCastTime", agentId, seconds);
}

void AvCharQueueSkillCast(u32 agentId, u32 target, u32 skill) {
    AvReport("AvCharQueueSkillCast", agentId, target, skill);
}

void AvCharQueueVitalCap(u32 agentId, u32 vital, float cap, float rate) {
    AvReport("AvCharQueueVitalCap", agentId, vital, cap, rate);
}

void AvCharQueueAnnounce(u32 agentId, u32 kind, u32 value) {
    AvReport("AvCharQueueAnnounce", agentId, kind, value);
}

void AvCharSetVitalValue(u32 agentId, u32 vital, float value) {
    AvReport("AvCharSetVitalValue", agentId, vital, value);
}

void AvCharQueueVitalMax(u32 agentId, u32 vital, u32 maximum) {
    AvReport("AvCharQueueVitalMax", agentId, vital, maximum);
}

void AvCharQueueVitalRate(u32 agentId, u32 vital, float rate) {
    AvReport("AvCharQueueVitalRate", agentId, vital, rate);
}

void AvCharQueueEnergyChange(u32 agentId, u32 vital, float amount) {
    AvReport("AvCharQueueEnergyChange", agentId, vital, amount);
}

void AvCharQueueStateFlags(u32 agentId, u32 flags) {
    AvReport("AvCharQueueStateFlags", agentId, flags);
}

void AvCharQueueStateFlagsChange(u32 agentId, u32 flags) {
    AvReport("AvCharQueueStateFlagsChange", agentId, flags);
}

void AvCharQueueKnockdown(u32 agentId, float duration) {
    AvReport("AvCharQueueKnockdown", agentId, duration);
}

void AvCharSetTeamColor(u32 agentId, u32 colour) {
    AvReport("AvCharSetTeamColor", agentId, colour);
}

void AvCharSetPose(u32 agentId, u32 pose) {
    AvReport("AvCharSetPose", agentId, pose);
}
