// The agent-view interface over agent ids: view queries for the windows and the character rows for
// the game-state modules. Each function reports its call to the observer.
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharInternal.h"
#include "Engine/AgentView/AvCharQueue.h"
#include "Engine/AgentView/AvInternal.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/Frame/FrApi.h"
#include "Text/ConstColor.h"

// ---- View queries --------------------------------------------------------------------------------------

u32 AvGetViewType(u32 agentId) {
    AvReport("AvGetViewType", agentId);
    const CAgentView* view = AvGetView(agentId);
    // An id without a view yields 0 rather than an assert, so a caller may ask about an agent that
    // has no view at the moment.
    return view ? view->ViewType() : 0;
}

// A view may outlive its agent for a moment (a fading removal): it counts only while the agent
// state still has the agent.
bool AvAgentHasView(u32 agentId) {
    AvReport("AvAgentHasView", agentId);
    return AvGetView(agentId) && AgIsAgentPresent(agentId);
}

// The position comes from the view, not from the agent state. The view must exist, and the buffer
// must have room for three floats; they are copied, so later movement of the view does not change
// them.
void AvGetAgentPosition(float* outPosition3, u32 agentId) {
    AvReport("AvGetAgentPosition", outPosition3, agentId);
    const CAgentView* view = AvGetView(agentId);
    ASSERT(view);
    for (u32 i = 0; i < 3; ++i) outPosition3[i] = view->Position()[i];
}

float AvGetAgentHeight(u32 agentId) {
    AvReport("AvGetAgentHeight", agentId);
    const CAgentView* view = AvGetView(agentId);
    ASSERT(view);
    return view->Height();
}

// Writes two floats, a direction on the ground plane without a height part, and hands back the
// caller's own buffer so the call can stand inside an expression. A fresh view faces (1, 0), which
// is angle 0.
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
    // The view is not const here, unlike in the getters above, because GetVelocity is a non-const
    // member.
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
    // A pick that hits nothing gives 0, so callers must treat 0 as "no agent".
    return view ? view->AgentId() : 0;
}

u32 AvGetControlledAgent() {
    AvReport("AvGetControlledAgent");
    return AvManagerGetControlledAgent();
}

void AvSetControlledAgent(u32 agentId) {
    AvReport("AvSetControlledAgent", agentId);
    // The manager gets the new id before the broadcast goes out, so keep this order for listeners
    // that turn to the manager. There is no comparison with the previous id: setting the same
    // agent twice broadcasts twice.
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
    // Service entries may be null, so the pointer is tested before the call. A missing service and
    // an unknown marker both leave found false and trip the assert; observing a marker therefore
    // requires one that the service can resolve.
    const bool found = s->CharCliGetMarker && s->CharCliGetMarker(marker, &point);
    ASSERT(found);
    u32 x, y;
    // The coordinates travel in a record of u32 words, so their bits are copied, not converted. A
    // coordinate of 1.0f goes out as 0x3F800000, and a listener must copy the bits back into a
    // float to read it.
    std::memcpy(&x, &point.x, 4);
    std::memcpy(&y, &point.y, 4);
    const u32 record[5] = {marker, x, y, point.plane, point.word4};
    // The record lives on this stack frame and the message carries only its address. A listener
    // must copy what it wants to keep before it returns.
    FrameBroadcast(AV_MSG_MARKER_OBSERVED, reinterpret_cast<uptr>(record), 0);
}

// ---- Character views -------------------------------------------------------------------------------------

namespace {

// The cast has no runtime check. It relies on AvGetCharView giving nothing but character views or
// null; null stays null, and the functions below test or assert it before use.
CCharAgentView* CharView(u32 agentId) {
    return static_cast<CCharAgentView*>(AvGetCharView(agentId));
}

// The views of every character, asked once: a call may add or remove views.
Array<u32> CharacterIds() {
    Array<u32> ids(16);
    AvManagerQuery(AV_QUERY_CHARACTERS, &ids);
    return ids;
}

// Both create functions end here. The order matters: an old view under the same id is removed
// first, the new one is registered with the manager, the selection is told next, and the broadcast
// comes last, when the view can already be looked up by id.
void CreateCharView(u32 agentId, u32 ownerRef, u32 playerNumber) {
    // A view kept for a pick-up may still stand for the agent: the character takes its place.
    if (CAgentView* old = AvGetView(agentId)) {
        AvLog(2, u"Agentview type %d replaced by character", i32(old->ViewType()));
        // Without this step two views would stand for one id. This path sends no
        // AV_MSG_VIEW_DESTROYED for the replaced view; listeners get only the created message that
        // follows.
        AvManagerDestroyView(old);
    }
    const AvServices* s = AvGetServices();
    // The relation is read once, at creation, and cut to a byte; it is 0 if the service is not
    // there. Later changes arrive through AvCharQueueRelation.
    const u8 relation = s->CharCliGetAgentRelation ? u8(s->CharCliGetAgentRelation(agentId)) : 0;
    // The new view is handed to the manager and no pointer is kept here. Its removal also goes
    // through the manager, by AvManagerDestroyView, so do not delete a view directly.
    AvManagerAddView(new CCharAgentView(agentId, AV_VIEW_CHARACTER, ownerRef, relation, playerNumber));
    AvSelectViewAppeared(agentId);
    FrameBroadcast(AV_MSG_VIEW_CREATED, agentId, 0);
}

}  // namespace

void AvCreateCharView(u32 agentId, u32 ownerRef) {
    AvReport("AvCreateCharView", agentId, ownerRef);
    // Player number 0 is the value AvIsCharPlayer reads as "not a player", so characters created
    // this way start as non-players.
    CreateCharView(agentId, ownerRef, 0);
}

void AvCreateCharViewEx(u32 agentId, u32 ownerRef, u32 playerNumber) {
    AvReport("AvCreateCharViewEx", agentId, ownerRef, playerNumber);
    CreateCharView(agentId, ownerRef, playerNumber);
}

void AvDestroyCharView(u32 agentId) {
    AvReport("AvDestroyCharView", agentId);
    if (CAgentView* view = AvGetCharView(agentId)) AvManagerDestroyView(view);
    // The message is sent even when there was no character view to destroy. Listeners must cope
    // with an id they never saw created.
    FrameBroadcast(AV_MSG_VIEW_DESTROYED, agentId, 0);
}

CCharAgentView* AvFindCharView(u32 agentId) {
    AvReport("AvFindCharView", agentId);
    return CharView(agentId);
}

bool AvIsCharacter(u32 agentId) {
    AvReport("AvIsCharacter", agentId);
    // A character counts as one before its view exists, as soon as pending data is held for its
    // id.
    return CharView(agentId) || AvCharPendingExists(agentId);
}

void AvGetCharHealth(u32 agentId, AvCharVitalInfo* out) {
    AvReport("AvGetCharHealth", agentId, out);
    ASSERT(out);
    // Character data has two homes: the view once it exists, and until then a pending record kept
    // by agent id. The getters with a pending branch read whichever applies, and the matching
    // setters further down write by the same test. A new property that must survive until the view
    // appears needs both branches.
    if (CCharAgentView* v = CharView(agentId))
        v->GetVital(AV_VITAL_HEALTH, out);
    else
        AvCharPendingGetVital(agentId, AV_VITAL_HEALTH, out);
}

void AvGetCharEnergy(u32 agentId, AvCharVitalInfo* out) {
    AvReport("AvGetCharEnergy", agentId, out);
    ASSERT(out);
    if (CCharAgentView* v = CharView(agentId))
        v->GetVital(AV_VITAL_ENERGY, out);
    else
        AvCharPendingGetVital(agentId, AV_VITAL_ENERGY, out);
}

u32 AvGetCharStateFlags(u32 agentId) {
    AvReport("AvGetCharStateFlags", agentId);
    const CCharAgentView* v = CharView(agentId);
    return v ? v->GetStateFlags() : AvCharPendingGetStateFlags(agentId);
}

u32 AvGetCharLevel(u32 agentId) {
    AvReport("AvGetCharLevel", agentId);
    const CCharAgentView* v = CharView(agentId);
    return v ? v->GetLevel() : AvCharPendingGetLevel(agentId);
}

void AvGetCharProfessions(u32 agentId, u32* outPrimary, u32* outSecondary) {
    AvReport("AvGetCharProfessions", agentId, outPrimary, outSecondary);
    if (const CCharAgentView* v = CharView(agentId)) {
        *outPrimary = v->GetProfession(0);
        *outSecondary = v->GetProfession(1);
    } else {
        *outPrimary = AvCharPendingGetProfession(agentId, 0);
        *outSecondary = AvCharPendingGetProfession(agentId, 1);
    }
}

u32 AvGetCharRelation(u32 agentId) {
    AvReport("AvGetCharRelation", agentId);
    const CCharAgentView* v = CharView(agentId);
    // There is no pending branch here, so a character whose view does not exist yet reports
    // AV_RELATION_NONE.
    return v ? v->GetRelation() : AV_RELATION_NONE;
}

u32 AvGetCharPlayerNumber(u32 agentId) {
    AvReport("AvGetCharPlayerNumber", agentId);
    const CCharAgentView* v = CharView(agentId);
    return v ? v->GetPlayerNumber() : 0;
}

bool AvIsCharPlayer(u32 agentId) {
    AvReport("AvIsCharPlayer", agentId);
    const CCharAgentView* v = CharView(agentId);
    // Being a player is derived from the number alone: any nonzero player number counts. A missing
    // view gives false, even if pending data exists.
    return v && v->GetPlayerNumber() != 0;
}

bool AvGetCharOwnerFlag(u32 agentId) {
    AvReport("AvGetCharOwnerFlag", agentId);
    constexpr u32 OWNER_HERO = 0x10;
    const CCharAgentView* v = CharView(agentId);
    return v && (v->TypeInfo().flags & OWNER_HERO) != 0;
}

u32 AvGetCharEmoteState(u32 agentId) {
    AvReport("AvGetCharEmoteState", agentId);
    const CCharAgentView* v = CharView(agentId);
    ASSERT(v);
    // Emote state and team colour have no neutral answer for a missing view, so both getters
    // assert one. Callers that are unsure must check first, as AvGetAgentCompassColor does.
    return v->GetEmoteState();
}

u32 AvGetCharTeamColor(u32 agentId) {
    AvReport("AvGetCharTeamColor", agentId);
    const CCharAgentView* v = CharView(agentId);
    ASSERT(v);
    return v->GetTeamColor();
}

u32 AvGetCharNameColor(u32* outColour, u32 agentId, u32 alternative) {
    AvReport("AvGetCharNameColor", outColour, agentId, alternative);
    const CCharAgentView* v = CharView(agentId);
    // outColour must not be null here, since the result is read back through it;
    // AvGetAgentCompassColor, by contrast, accepts null.
    ASSERT(v);
    *outColour = v->GetNameColor(alternative != 0);
    return *outColour;
}

// Chooses the colour in two branches. Non-players, and everyone when the instance type is not 0,
// are coloured by death and relation, and the team rules may then replace that. Players in
// instance type 0 are coloured by the own-character bit or by their player info. An agent without
// a view takes the first branch, because AvIsCharPlayer is false for it.
u32 AvGetAgentCompassColor(u32* outColour, u32 agentId, u32 /*reserved*/) {
    AvReport("AvGetAgentCompassColor", outColour, agentId);
    constexpr u32 GREY = 0xFFA0A0A0, RED = 0xFFFF0000, TALKER = 0xFFA0FF00, GREEN = 0xFF00FF00;
    constexpr u32 OWN_IN_TOWN = 0xFF40FF40, NEW_PLAYER_IN_TOWN = 0xFF9BBEFF, PLAYER_IN_TOWN = 0xFF6060FF;
    constexpr u32 STATE_OWN = 0x4;
    const CCharAgentView* v = CharView(agentId);
    // The state flags may come from the pending record, so an agent that has no view yet can still
    // show as dead.
    const u32 state = AvGetCharStateFlags(agentId);
    const u32 relation = AvGetCharRelation(agentId);
    const u32 instance = AvCharInstanceType();
    const bool dead = (state & AV_STATE_DEAD) != 0;
    u32 colour;
    if (!AvIsCharPlayer(agentId) || instance != 0) {
        // The tests run in order and death wins: a dead character with relation 3 is grey, not
        // red. Relations other than 3 and 6 fall through to green.
        colour = dead ? GREY : relation == 3 ? RED : relation == 6 ? TALKER : GREEN;
        // Only a character view carries a team number.
        const u32 team = v ? AvGetCharTeamColor(agentId) : 0;
        // Both team rules hold only on a map that shows team colours.
        if (instance != 0 && AvCharMapShowsTeamColors()) {
            // A team number overrides the relation colour chosen above, so a living character with
            // relation 3 shows its team's colour instead of red.
            if (team != 0) {
                colour = ConstColorGetRgb(team);
                if (dead) {
                    // The sum starts with the top byte alone, so the dimmed colour keeps its
                    // alpha.
                    u32 dim = colour & 0xFF000000u;
                    // Each of the three low bytes drops to three quarters, rounded down; the loop
                    // stops before shift 24 and leaves alpha alone. For example 0xFFFF8040 becomes
                    // 0xFFBF6030: 255 gives 191, 128 gives 96 and 64 gives 48.
                    for (u32 shift = 0; shift < 24; shift += 8)
                        dim |= ((((colour >> shift) & 0xFF) * 3) / 4) << shift;
                    colour = dim;
                }
            } else if (relation == 3) {
                const AvCharServices* s = AvCharGetServices();
                // A character of relation 3 without a team number turns from red to grey once
                // there is more than one team. A missing service counts as one team, which keeps
                // the red.
                if ((s->MsCliGetTeamCount ? s->MsCliGetTeamCount() : 1) > 1) colour = GREY;
            }
        }
    } else if (state & STATE_OWN) {
        // The own bit is tested before the player info is asked for, so this colour applies
        // whatever the service would report.
        colour = OWN_IN_TOWN;
    } else {
        const AvCharServices* s = AvCharGetServices();
        // Both words start at 0, so a missing service leaves word1 at 0 and gives the new-player
        // colour. Values 0 and 1 count as new, 2 and above do not; sex is there only because the
        // call takes it.
        u32 word1 = 0, sex = 0;
        if (s->CharCliGetPlayerInfo) s->CharCliGetPlayerInfo(AvGetCharPlayerNumber(agentId), &word1, &sex);
        colour = word1 < 2 ? NEW_PLAYER_IN_TOWN : PLAYER_IN_TOWN;
    }
    // The colour is also the return value, so a caller that needs only that may pass null.
    if (outColour) *outColour = colour;
    return colour;
}

void AvCharCreateDollModel(u32 agentId, HandleRecord** outModel, HandleRecord** outComposite) {
    AvReport("AvCharCreateDollModel", agentId, outModel, outComposite);
    *outModel = nullptr;
    *outComposite = nullptr;
    // Both outputs were cleared first, so a caller with no character view gets two null handles
    // instead of leftover values.
    if (CCharAgentView* v = CharView(agentId)) v->CreateDollModel(outModel, outComposite);
}

void AvCharSetCapeShown(u32 agentId, u32 shown) {
    AvReport("AvCharSetCapeShown", agentId, shown);
    if (CCharAgentView* v = CharView(agentId)) v->SetCapeShown(shown != 0);
}

u32 AvPlayAgentSound(u32 agentId, const char16_t* fileName, u32 flags) {
    AvReport("AvPlayAgentSound", agentId, fileName, flags);
    CCharAgentView* v = CharView(agentId);
    // The result 0 means there was no view or no file name. A result of 1 means only that the
    // request reached the view, not that a sound was heard.
    if (!v || !fileName) return 0;
    v->PlaySound(FileNameToId(fileName), flags);
    return 1;
}

void AvCharPolymorph(u32 agentId, u32 form) {
    AvReport("AvCharPolymorph", agentId, form);
    CCharAgentView* v = CharView(agentId);
    ASSERT(v);
    v->Polymorph(form);
}

void AvCharEndPolymorph(u32 agentId) {
    AvReport("AvCharEndPolymorph", agentId);
    CCharAgentView* v = CharView(agentId);
    ASSERT(v);
    v->EndPolymorph();
}

void AvCharSetAttackTiming(u32 agentId, float duration, float speed) {
    AvReport("AvCharSetAttackTiming", agentId, duration, speed);
    CCharAgentView* v = CharView(agentId);
    ASSERT(v);
    v->SetAttackTiming(duration, speed);
}

void AvCharSetHeldItems(u32 agentId, u32 clear) {
    AvReport("AvCharSetHeldItems", agentId, clear);
    CCharAgentView* v = CharView(agentId);
    if (!v) return;
    const AvServices* s = AvGetServices();
    for (u32 hand = 0; hand < 2; ++hand) {
        // Clearing goes over both hands without asking what they hold, so it does not need the
        // item service.
        if (clear) {
            v->QueueUnequipHand(hand);
            continue;
        }
        const u32 item = s->CharCliGetAgentItemSlot ? s->CharCliGetAgentItemSlot(agentId, hand) : 0;
        // Slot value 0 means no item was reported, either because the hand is empty or because the
        // service is absent. Nothing is queued for that hand, so whatever the view shows there
        // stays.
        if (item) v->QueueEquipHand(hand, item);
    }
}

void AvCharRebuildAppearance(u32 agentId) {
    AvReport("AvCharRebuildAppearance", agentId);
    if (CCharAgentView* v = CharView(agentId)) v->RebuildAppearance();
}

// Each row defines one function for one action code. The code is pasted into the function name,
// joined to the reported name as a string and passed to QueueAction, so row 15 gives
// AvCharQueueAction15, which queues action 15. The argument must be a bare number: an expression
// or a named constant would not paste into the wanted name.
#define AV_QUEUE_ACTION_ROW(code)                                      \
    void AvCharQueueAction##code(u32 agentId) {                        \
        AvReport("AvCharQueueAction" #code, agentId);                  \
        if (CCharAgentView* v = CharView(agentId)) v->QueueAction(code); \
    }
AV_QUEUE_ACTION_ROW(0)
AV_QUEUE_ACTION_ROW(1)
AV_QUEUE_ACTION_ROW(2)
AV_QUEUE_ACTION_ROW(15)
AV_QUEUE_ACTION_ROW(17)
AV_QUEUE_ACTION_ROW(18)
AV_QUEUE_ACTION_ROW(19)
AV_QUEUE_ACTION_ROW(22)
AV_QUEUE_ACTION_ROW(23)
#undef AV_QUEUE_ACTION_ROW

void AvCharQueueAttack(u32 agentId, u32 target, u32 style) {
    AvReport("AvCharQueueAttack", agentId, target, style);
    // Attacks, auras, animations and similar events have no pending branch: without a view the
    // call does nothing and the event is not replayed later. Only lasting state such as vitals,
    // level or guild is kept for a view to come.
    if (CCharAgentView* v = CharView(agentId)) v->QueueAttack(target, style);
}

void AvCharQueueAura(u32 agentId, u32 aura, u32 on) {
    AvReport("AvCharQueueAura", agentId, aura, on);
    if (CCharAgentView* v = CharView(agentId)) v->QueueAura(aura, on);
}

void AvCharQueueEffect1(u32 agentId) {
    AvReport("AvCharQueueEffect1", agentId);
    if (CCharAgentView* v = CharView(agentId)) v->QueueEffect1();
}

void AvCharShowNpcMarker(u32 agentId, u32 marker) {
    AvReport("AvCharShowNpcMarker", agentId, marker);
    if (CCharAgentView* v = CharView(agentId)) v->ShowNpcMarker(marker);
}

u32 AvCharHideNpcMarker(u32 agentId) {
    AvReport("AvCharHideNpcMarker", agentId);
    CCharAgentView* v = CharView(agentId);
    if (!v) return 0;
    v->HideNpcMarker();
    // The result tells that a view was found, not that a marker had been showing.
    return 1;
}

void AvCharQueueEmoteState(u32 agentId, u32 state) {
    AvReport("AvCharQueueEmoteState", agentId, state);
    if (CCharAgentView* v = CharView(agentId)) v->QueueEmoteState(state);
}

void AvCharQueueDamage(u32 agentId, u32 attacker, float amount, u32 b, u32 flags) {
    AvReport("AvCharQueueDamage", agentId, attacker, amount, b, flags);
    ASSERT(agentId != 0);
    // The pending branch keeps only what changes the health value, the amount and the flags. The
    // attacker and b are dropped, as there is no view to show them on.
    if (CCharAgentView* v = CharView(agentId))
        v->QueueDamage(attacker, amount, b, flags);
    else
        AvCharPendingAddHealth(agentId, amount, flags);
}

void AvCharQueueLinkEffect(u32 agentId, u32 target, u32 effect) {
    AvReport("AvCharQueueLinkEffect", agentId, target, effect);
    if (CCharAgentView* v = CharView(agentId)) v->QueueLinkEffect(target, effect);
}

void AvQueueGroundEffect(const AgPosition* point, u32 value, u32 effect, u32 size, u32 param) {
    AvReport("AvQueueGroundEffect", point, value, effect, size, param);
    // The ground effect belongs to a place and not to an agent, so no view is looked up. The point
    // is split into its two coordinates and its plane, and must not be null.
    const float xy[2] = {point->x, point->y};
    AvCharQueueGroundEffect(xy, point->plane, value, effect, size, param);
}

void AvCharQueueNamedAnimation(u32 agentId, u32 sequence, u32 variant, u32 flags) {
    AvReport("AvCharQueueNamedAnimation", agentId, sequence, variant, flags);
    if (CCharAgentView* v = CharView(agentId)) v->QueueNamedAnimation(sequence, variant, flags);
}

void AvCharQueueEmoteAnimation(u32 agentId, u32 a, u32 b) {
    AvReport("AvCharQueueEmoteAnimation", agentId, a, b);
    if (CCharAgentView* v = CharView(agentId)) v->QueueEmoteAnimation(a, b);
}

void AvCharQueueEffectAnimation(u32 agentId, u32 sequence, u32 level) {
    AvReport("AvCharQueueEffectAnimation", agentId, sequence, level);
    if (CCharAgentView* v = CharView(agentId)) v->QueueEffectAnimation(sequence, level);
}

void AvCharQueueEffectAnimationB(u32 agentId, u32 sequence, u32 level) {
    AvReport("AvCharQueueEffectAnimationB", agentId, sequence, level);
    if (CCharAgentView* v = CharView(agentId)) v->QueueEffectAnimationB(sequence, level);
}

void AvCharQueueEquipHand(u32 agentId, u32 hand, u32 item) {
    AvReport("AvCharQueueEquipHand", agentId, hand, item);
    if (CCharAgentView* v = CharView(agentId)) v->QueueEquipHand(hand, item);
}

void AvCharQueueUnequipHand(u32 agentId, u32 hand) {
    AvReport("AvCharQueueUnequipHand", agentId, hand);
    CCharAgentView* v = CharView(agentId);
    // Equipping a hand silently skips a missing view, but this call requires one.
    ASSERT(v);
    v->QueueUnequipHand(hand);
}

void AvCharQueueFloatingNumber(u32 agentId, u32 value) {
    AvReport("AvCharQueueFloatingNumber", agentId, value);
    if (CCharAgentView* v = CharView(agentId)) v->QueueFloatingNumber(value);
}

void AvCharQueueFloatingText(u32 agentId, u32 colourKind, u32 value) {
    AvReport("AvCharQueueFloatingText", agentId, colourKind, value);
    if (CCharAgentView* v = CharView(agentId)) v->QueueFloatingText(colourKind, value);
}

u32 AvCharSetGlowColor(u32 agentId, u32 glow) {
    AvReport("AvCharSetGlowColor", agentId, glow);
    CCharAgentView* v = CharView(agentId);
    if (!v) return 0;
    v->SetGlowColor(glow);
    return 1;
}

void AvCharSetGuild(u32 agentId, u32 guild) {
    AvReport("AvCharSetGuild", agentId, guild);
    // Guild ids are 16 bits wide in both homes; higher bits are cut off, so 65541 would be stored
    // as 5.
    if (CCharAgentView* v = CharView(agentId))
        v->SetGuild(u16(guild));
    else
        AvCharPendingSetGuild(agentId, u16(guild));
}

void AvCharSetGuildNoRefresh(u32 agentId, u32 guild) {
    AvReport("AvCharSetGuildNoRefresh", agentId, guild);
    // This variant has no pending branch: a guild set here before the view exists is not
    // remembered, while AvCharSetGuild would keep it.
    if (CCharAgentView* v = CharView(agentId)) v->SetGuildNoRefresh(u16(guild));
}

void AvCharQueueLevel(u32 agentId, u32 level) {
    AvReport("AvCharQueueLevel", agentId, level);
    // Queued and immediate level changes differ only while a view exists. Without one, both this
    // function and AvCharSetLevel write the same pending level at once.
    if (CCharAgentView* v = CharView(agentId))
        v->QueueLevel(level);
    else
        AvCharPendingSetLevel(agentId, u8(level));
}

void AvCharSetLevel(u32 agentId, u32 level) {
    AvReport("AvCharSetLevel", agentId, level);
    // The level is held in a byte on both paths, so only 0 to 255 come through unchanged; 300
    // would become 44.
    if (CCharAgentView* v = CharView(agentId))
        v->SetLevel(u8(level));
    else
        AvCharPendingSetLevel(agentId, u8(level));
}

void AvCharQueueHitReaction(u32 agentId, u32 other, u32 kind) {
    AvReport("AvCharQueueHitReaction", agentId, other, kind);
    if (CCharAgentView* v = CharView(agentId)) v->QueueHitReaction(other, kind);
}

void AvCharQueueProjectile(u32 agentId, const AgPosition* point, u32 flightTime, u32 effect, u32 key) {
    AvReport("AvCharQueueProjectile", agentId, point, flightTime, effect, key);
    CCharAgentView* v = CharView(agentId);
    if (!v) return;
    const float xy[2] = {point->x, point->y};
    float seconds;
    // flightTime carries the bits of a float inside a u32, so they are copied rather than
    // converted. 0x3FC00000 gives 1.5 seconds, whereas a plain cast would give 1069547520.
    std::memcpy(&seconds, &flightTime, 4);
    v->QueueProjectile(xy, point->plane, seconds, effect, key);
}

void AvCharQueueProjectileImpact(u32 agentId, u32 key, u32 soundKind) {
    AvReport("AvCharQueueProjectileImpact", agentId, key, soundKind);
    if (CCharAgentView* v = CharView(agentId)) v->QueueProjectileImpact(key, soundKind);
}

bool AvCharRefreshAlly(u32 agentId) {
    AvReport("AvCharRefreshAlly", agentId);
    CCharAgentView* v = CharView(agentId);
    // Ally display is refreshed only when the instance mode is not 0. The result false covers both
    // that case and a missing view.
    if (!v || AvMapGetInstanceMode() == 0) return false;
    v->RefreshAlly();
    return true;
}

void AvCharRefreshAllies() {
    AvReport("AvCharRefreshAllies");
    if (AvMapGetInstanceMode() == 0) return;
    // The loop runs over a list of ids taken beforehand and looks each view up again. A view that
    // vanished during an earlier refresh is then skipped instead of being used through a stale
    // pointer.
    for (u32 id : CharacterIds())
        if (CCharAgentView* v = CharView(id)) v->RefreshAlly();
}

void AvCharQueuePickUp(u32 agentId, u32 item) {
    AvReport("AvCharQueuePickUp", agentId, item);
    if (CCharAgentView* v = CharView(agentId)) v->QueuePickUp(item);
}

void AvCharSetProfessions(u32 agentId, u32 primary, u32 secondary) {
    AvReport("AvCharSetProfessions", agentId, primary, secondary);
    ASSERT(agentId != 0);
    if (CCharAgentView* v = CharView(agentId))
        v->SetProfessions(u8(primary), u8(secondary));
    else
        AvCharPendingSetProfessions(agentId, u8(primary), u8(secondary));
}

void AvCharQueueRelation(u32 agentId, u32 relation) {
    AvReport("AvCharQueueRelation", agentId, relation);
    if (CCharAgentView* v = CharView(agentId)) v->QueueRelation(relation);
}

void AvQueueCallback(void (*call)(void* arg), void* arg) {
    AvReport("AvQueueCallback", call, arg);
    // The function and its argument are passed on as bare pointers. Nothing here copies or frees
    // what arg points to, so the caller must keep it valid until the callback has used it.
    AvCharQueueCallback(call, arg);
}

void AvCharQueueSkill(u32 agentId, u32 target, u32 skill) {
    AvReport("AvCharQueueSkill", agentId, target, skill);
    if (CCharAgentView* v = CharView(agentId)) v->QueueSkill(target, skill);
}

void AvCharQueueVitalChange(u32 agentId, u32 source, u32 vital, float amount, u32 d, u32 flags) {
    AvReport("AvCharQueueVitalChange", agentId, source, vital, amount, d, flags);
    ASSERT(agentId != 0);
    // As with damage, the pending branch stores only the vital, the amount and the flags; source
    // and d matter to a view alone.
    if (CCharAgentView* v = CharView(agentId))
        v->QueueVitalChange(source, vital, amount, d, flags);
    else
        AvCharPendingAddVital(agentId, vital, amount, flags);
}

void AvCharQueueCastTime(u32 agentId, float seconds) {
    AvReport("AvCharQueueCastTime", agentId, seconds);
    if (CCharAgentView* v = CharView(agentId)) v->QueueCastTime(seconds);
}

void AvCharQueueSkillCast(u32 agentId, u32 target, u32 skill) {
    AvReport("AvCharQueueSkillCast", agentId, target, skill);
    if (CCharAgentView* v = CharView(agentId)) v->QueueSkillCast(target, skill);
}

void AvCharQueueVitalCap(u32 agentId, u32 vital, float cap, float rate) {
    AvReport("AvCharQueueVitalCap", agentId, vital, cap, rate);
    ASSERT(agentId != 0);
    if (CCharAgentView* v = CharView(agentId))
        v->QueueVitalCap(vital, cap, rate);
    else
        AvCharPendingSetVitalCap(agentId, vital, cap, rate);
}

void AvCharQueueAnnounce(u32 agentId, u32 kind, u32 value) {
    AvReport("AvCharQueueAnnounce", agentId, kind, value);
    if (CCharAgentView* v = CharView(agentId)) v->QueueAnnounce(kind, value);
}

void AvCharSetVitalValue(u32 agentId, u32 vital, float value) {
    AvReport("AvCharSetVitalValue", agentId, vital, value);
    ASSERT(agentId != 0);
    // With a view the value is set directly and not queued, so it does not wait behind vital
    // changes that were queued before it.
    if (CCharAgentView* v = CharView(agentId))
        v->SetVitalValue(vital, value);
    else
        AvCharPendingSetVitalValue(agentId, vital, value);
}

void AvCharQueueVitalMax(u32 agentId, u32 vital, u32 maximum) {
    AvReport("AvCharQueueVitalMax", agentId, vital, maximum);
    ASSERT(agentId != 0);
    if (CCharAgentView* v = CharView(agentId))
        v->QueueVitalMax(vital, maximum);
    else
        AvCharPendingSetVitalMax(agentId, vital, maximum);
}

void AvCharQueueVitalRate(u32 agentId, u32 vital, float rate) {
    AvReport("AvCharQueueVitalRate", agentId, vital, rate);
    ASSERT(agentId != 0);
    if (CCharAgentView* v = CharView(agentId))
        v->QueueVitalRate(vital, rate);
    else
        AvCharPendingSetVitalRate(agentId, vital, rate);
}

void AvCharQueueEnergyChange(u32 agentId, u32 vital, float amount) {
    AvReport("AvCharQueueEnergyChange", agentId, vital, amount);
    if (CCharAgentView* v = CharView(agentId))
        v->QueueEnergyChange(vital, amount);
    else
        AvCharPendingAddEnergy(agentId, vital, amount);
}

void AvCharQueueStateFlags(u32 agentId, u32 flags) {
    AvReport("AvCharQueueStateFlags", agentId, flags);
    ASSERT(agentId != 0);
    if (CCharAgentView* v = CharView(agentId))
        v->QueueStateFlags(flags);
    else
        AvCharPendingSetStateFlags(agentId, flags, true);
}

void AvCharQueueStateFlagsChange(u32 agentId, u32 flags) {
    AvReport("AvCharQueueStateFlagsChange", agentId, flags);
    ASSERT(agentId != 0);
    if (CCharAgentView* v = CharView(agentId))
        v->QueueStateFlagsChange(flags);
    else
        AvCharPendingChangeStateFlags(agentId, flags, true);
}

void AvCharQueueKnockdown(u32 agentId, float duration) {
    AvReport("AvCharQueueKnockdown", agentId, duration);
    if (CCharAgentView* v = CharView(agentId)) v->QueueKnockdown(duration);
}

void AvCharSetTeamColor(u32 agentId, u32 colour) {
    AvReport("AvCharSetTeamColor", agentId, colour);
    ASSERT(agentId != 0);
    // The team number is a byte, and AvGetAgentCompassColor reads 0 as "no team". Since only the
    // low eight bits are kept, 256 would also end up as no team.
    if (CCharAgentView* v = CharView(agentId))
        v->SetTeamColor(u8(colour));
    else
        AvCharPendingSetTeamColor(agentId, u8(colour));
}

void AvCharSetPose(u32 agentId, u32 pose) {
    AvReport("AvCharSetPose", agentId, pose);
    ASSERT(agentId != 0);
    if (CCharAgentView* v = CharView(agentId))
        v->SetPose(u8(pose));
    else
        AvCharPendingSetPose(agentId, u8(pose));
}

// ---- Character views in cinematics ------------------------------------------------------------------

void AvCharPlayCustomAnimation(u32 agentId, u32 animation, u32 loop, u32 offset) {
    AvReport("AvCharPlayCustomAnimation", agentId, animation, loop, offset);
    // The cinematic calls act on an existing view only. Nothing is held back for later, so the
    // view must be created before its animation, sound or fade is started.
    if (CCharAgentView* v = CharView(agentId)) v->PlayCustomAnimation(animation, loop, offset);
}

void AvCharStopCustomAnimation(u32 agentId) {
    AvReport("AvCharStopCustomAnimation", agentId);
    if (CCharAgentView* v = CharView(agentId)) v->StopCustomAnimation();
}

void AvCharPlayModelSequence(u32 agentId, u32 sequence, u32 loop) {
    AvReport("AvCharPlayModelSequence", agentId, sequence, loop);
    if (CCharAgentView* v = CharView(agentId)) v->PlayModelSequence(sequence, loop);
}

void AvCharStopModelSequence(u32 agentId, u32 sequence) {
    AvReport("AvCharStopModelSequence", agentId, sequence);
    if (CCharAgentView* v = CharView(agentId)) v->StopModelSequence(sequence);
}

void AvCharSetModelSequenceTime(u32 agentId, u32 sequence, float value) {
    AvReport("AvCharSetModelSequenceTime", agentId, sequence, value);
    if (CCharAgentView* v = CharView(agentId)) v->SetModelSequenceTime(sequence, value);
}

void AvCharAttachTalkSound(u32 agentId, HandleRecord* sound) {
    AvReport("AvCharAttachTalkSound", agentId, sound);
    // The sound is checked before the view is looked up, so a null handle trips the assert even
    // for an agent without a view.
    ASSERT(sound);
    if (CCharAgentView* v = CharView(agentId)) v->AttachTalkSound(sound);
}

void AvCharDetachTalkSound(u32 agentId) {
    AvReport("AvCharDetachTalkSound", agentId);
    if (CCharAgentView* v = CharView(agentId)) v->DetachTalkSound();
}

void AvCharFadeTo(u32 agentId, float opacity, u32 ms) {
    AvReport("AvCharFadeTo", agentId, opacity, ms);
    if (CCharAgentView* v = CharView(agentId)) v->FadeTo(opacity, ms);
}
