// The action and effect queues of the character views, the global action FIFO with its deferred
// callbacks, and the binding of effects to the last queued action.
#include "Engine/AgentView/AvCharQueue.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvCharInternal.h"
#include "Engine/AgentView/AvLater.h"

// Indexed by action code, so the order of entries must follow the action enum. PlayQueue tests the
// impact bits here to decide what may still play while the view is held.
const u32 AV_ACTION_KIND_FLAGS[AV_ACTION_CODES] = {5, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                                   0, 0, 0, 5, 2, 0, 0, 8, 1, 0, 0, 8, 0, 0};

namespace {

// Infinity marks the absence of an override, which leaves zero and every finite number of seconds
// usable as a real value.
constexpr float NO_OVERRIDE = std::numeric_limits<float>::infinity();

// One state shared by all views. The pair lastAgent and lastCode names the action that newly
// queued effects attach to, and lastAgent 0 means they attach to nothing. The pair is looked up
// again on use instead of keeping a pointer, so freeing the action leaves nothing dangling here.
struct QueueState {
    ListHead fifo;  // global link
    u32 lastAgent = 0, lastCode = 0;
    u32 mark = 0;
    float castOverride = NO_OVERRIDE;
    // The FIFO threads through globalLink while a view's own queue uses queueLink, which lets one
    // action sit in both lists at once.
    QueueState() { ListConstruct(&fifo, LIST_OFFSET(AvAction, globalLink)); }
};

QueueState& Q() {
    static QueueState s;
    return s;
}

float Clock() {
    return float(AvTriggerGetClock());
}

// Stores the bit pattern, not a converted number: 1.0f becomes 0x3F800000. Readers must narrow the
// word to u32 and bit_cast it back.
uptr FloatWord(float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Leading callback records run once everything queued before them is finished. Each record leaves
// the FIFO before its call, so a callback that finishes actions itself cannot run it twice.
void RunFifo() {
    // With callback A, callback B, an action and callback C in the FIFO, A and B run and C waits
    // for the action to leave. The head is fetched again each round because a callback may change
    // the list.
    QueueState& q = Q();
    while (auto* head = static_cast<AvAction*>(ListFirst(&q.fifo))) {
        if (head->code != AV_ACT_CALLBACK) break;
        // Both words are copied out first, since the record is already freed when the call is
        // made.
        auto fn = reinterpret_cast<void (*)(void*)>(head->args[0]);
        void* arg = reinterpret_cast<void*>(head->args[1]);
        AvActionFree(head);
        if (fn) fn(arg);
    }
}

void SetLast(u32 agent, u32 code) {
    Q().lastAgent = agent;
    Q().lastCode = code;
}

}  // namespace

// ---- Views ------------------------------------------------------------------------------------------
CCharAgentView* AvCharQueueFind(u32 agentId) {
    // Id 0 selects the sink view. Callers test the result for null.
    return agentId == 0 ? AvCharGetSink() : AvCharGetView(agentId);
}

// ---- Enqueue ----------------------------------------------------------------------------------------
AvAction* CCharAgentView::AddAction(u32 code) {
    // The record joins the view's queue and the global FIFO together. Its time stamp later drives
    // the hold limit, the catch-up loop and the congestion test.
    AvAction* a = AvActionAlloc();
    a->code = code;
    a->agentId = m_agentId;
    a->time = Clock();
    ListNodeLink(&m_actionQueue, a, LIST_LINK_BEFORE, nullptr);
    ListNodeLink(&Q().fifo, a, LIST_LINK_BEFORE, nullptr);
    return a;
}

// The effect enters this view's queue in any case. It is also bound when the last noted action is
// still waiting in its actor's queue; an action already moved to the played list is not found, and
// the effect then stays free.
AvEffect* CCharAgentView::AddEffect(u32 code) {
    AvEffect* e = AvEffectAlloc();
    e->code = code;
    e->agentId = m_agentId;
    ListNodeLink(&m_effectQueue.head, e, LIST_LINK_BEFORE, nullptr);
    const QueueState& q = Q();
    // This test must precede the lookup, because looking up id 0 would return the sink.
    if (q.lastAgent == 0) return e;
    CCharAgentView* actor = AvCharQueueFind(q.lastAgent);
    if (!actor) return e;
    for (auto* a = actor->FirstAction(); a; a = static_cast<AvAction*>(ListNext(&actor->m_actionQueue, a)))
        if (a->code == q.lastCode) {
            e->action = a;
            // The second link lets AvCharPlayActionEffects reach the effect from its action, and
            // the non-null action pointer makes PlayFreeEffects wait for it.
            ListNodeLink(&a->effects, e, LIST_LINK_BEFORE, nullptr);
            break;
        }
    return e;
}

AvAction* CCharAgentView::QueueAction(u32 code) {
    // Callback records belong to no view and carry a function pointer, so they are created in
    // AvCharQueueCallback instead.
    ASSERT(code < AV_ACTION_CODES && code != AV_ACT_CALLBACK);
    AvAction* a = AddAction(code);
    switch (code) {
        // Hits become the binding target, so the damage and reactions queued next play when the
        // blow lands.
        case AV_ACT_HIT:
        case AV_ACT_HIT_SECOND:
        case AV_ACT_SKILL_HIT:
        case AV_ACT_SKILL_HIT_SECOND:
        case AV_ACT_SKILL_EFFECT_HIT:
            SetLast(m_agentId, code);
            break;
        // These leave the target untouched: after a hit and then a cast end, a damage effect still
        // binds to the hit if that is still queued.
        case AV_ACT_STOP:
        case AV_ACT_SKILL_END:
        case AV_ACT_CAST_END:
        case AV_ACT_CAST_TIME:
            break;
        default:
            SetLast(0, 0);
            break;
    }
    return a;
}

AvAction* CCharAgentView::QueueAttack(u32 target, u32 style) {
    AvAction* a = AddAction(AV_ACT_ATTACK);
    a->args[0] = target;
    a->args[1] = 0;
    a->args[2] = style;
    // Taking the mark also clears it, so one mark serves a single attack or skill.
    a->args[3] = AvCharQueueTakeAlternateMark();
    SetLast(0, 0);
    return a;
}

namespace {
// Clears the binding target, so effects queued after such an action stay free until another hit or
// projectile is queued.
AvAction* WithWords(AvAction* a, uptr w0, uptr w1, uptr w2 = 0) {
    a->args[0] = w0;
    a->args[1] = w1;
    a->args[2] = w2;
    SetLast(0, 0);
    return a;
}
// Unlike the action overload this keeps the binding target, so several effects can attach to the
// same hit. Words past the third are left to the caller.
AvEffect* WithWords(AvEffect* e, uptr w0, uptr w1 = 0, uptr w2 = 0) {
    e->args[0] = w0;
    e->args[1] = w1;
    e->args[2] = w2;
    return e;
}
}  // namespace

AvAction* CCharAgentView::QueueNamedAnimation(u32 sequenceId, u32 variant, u32 flags) {
    // The stored order differs from the parameter order: flags go to word 1 and variant to word 2.
    return WithWords(AddAction(AV_ACT_NAMED_ANIMATION), sequenceId, flags, variant);
}
AvAction* CCharAgentView::QueueEmoteAnimation(u32 a, u32 b) {
    return WithWords(AddAction(AV_ACT_EMOTE_ANIMATION), a, b);
}
AvAction* CCharAgentView::QueueEffectAnimation(u32 sequenceId, u32 level) {
    return WithWords(AddAction(AV_ACT_EFFECT_ANIMATION), sequenceId, level);
}
AvAction* CCharAgentView::QueueEffectAnimationB(u32 sequenceId, u32 level) {
    return WithWords(AddAction(AV_ACT_EFFECT_ANIMATION_B), sequenceId, level);
}
AvAction* CCharAgentView::QueueEquipHand(u32 hand, u32 itemId) {
    return WithWords(AddAction(AV_ACT_EQUIP_HAND), hand, itemId);
}
AvAction* CCharAgentView::QueuePickUp(u32 item) {
    return WithWords(AddAction(AV_ACT_PICK_UP), item, 0);
}
AvAction* CCharAgentView::QueueSkillCast(u32 target, u32 skillId) {
    return WithWords(AddAction(AV_ACT_SKILL_CAST), target, skillId);
}
AvAction* CCharAgentView::QueueUnequipHand(u32 hand) {
    return WithWords(AddAction(AV_ACT_UNEQUIP_HAND), hand, 0);
}

AvAction* CCharAgentView::QueueProjectile(const float* point2, u32 plane, float flightTime, u32 effectId,
                                          u32 key) {
    AvAction* a = AddAction(AV_ACT_PROJECTILE);
    a->args[0] = key;
    a->args[1] = FloatWord(flightTime);
    a->args[2] = effectId;
    a->args[3] = FloatWord(point2[0]);
    a->args[4] = FloatWord(point2[1]);
    a->args[5] = plane;
    // Effects queued after the shot bind to it for as long as it waits in this view's queue.
    SetLast(m_agentId, AV_ACT_PROJECTILE);
    return a;
}

AvAction* CCharAgentView::QueueProjectileImpact(u32 key, u32 soundKind) {
    AvAction* a = AddAction(AV_ACT_PROJECTILE_IMPACT);
    a->args[0] = key;
    a->args[1] = soundKind;
    // The sink has id 0, which AddEffect reads as no target, so its impacts clear the pair rather
    // than record a code without an agent.
    if (m_agentId == 0)
        SetLast(0, 0);
    else
        SetLast(m_agentId, AV_ACT_PROJECTILE_IMPACT);
    return a;
}

AvAction* CCharAgentView::QueueSkill(u32 target, u32 skillId) {
    AvAction* a = AddAction(AV_ACT_SKILL);
    a->args[0] = target;
    a->args[1] = 0;
    a->args[2] = skillId;
    a->args[3] = AvCharQueueTakeAlternateMark();
    SetLast(0, 0);
    return a;
}

AvAction* CCharAgentView::QueueCastTime(float seconds) {
    AvAction* a = AddAction(AV_ACT_CAST_TIME);
    a->args[0] = FloatWord(seconds);
    return a;
}

AvEffect* CCharAgentView::QueueAura(u32 auraId, u32 on) {
    return WithWords(AddEffect(AV_EFF_AURA), auraId, on);
}
AvEffect* CCharAgentView::QueueEffect1() {
    return AddEffect(AV_EFF_PULSE);
}
AvEffect* CCharAgentView::QueueDamage(u32 attacker, float amount, u32 b, u32 flags) {
    AvEffect* e = WithWords(AddEffect(AV_EFF_DAMAGE), attacker, FloatWord(amount));
    e->args[3] = b;
    e->args[4] = flags;
    // Must come after words 3 and 4 are filled: it reads the flags in word 4 and may write the
    // applied change into word 2.
    ApplyQueuedChange(e);
    return e;
}
AvEffect* CCharAgentView::QueueEmoteState(u32 value) {
    // At most one emote state stays pending, so a newer value replaces the older one. The loop has
    // to stop after the free because the iterator is gone.
    for (AvEffect* e = FirstEffect(); e; e = static_cast<AvEffect*>(ListNext(&m_effectQueue.head, e)))
        if (e->code == AV_EFF_EMOTE_STATE) {
            AvEffectFree(e);
            break;
        }
    if (value == 0) {
        // Zero is applied at once: the handler of a zero record does exactly that.
        AvEffect probe{};
        probe.code = AV_EFF_EMOTE_STATE;
        probe.agentId = m_agentId;
        // The probe lives on the stack and is in no list, so the handler is called directly;
        // PlayEffect would try to free it.
        PlayEffectCode(&probe);
        return nullptr;
    }
    return WithWords(AddEffect(AV_EFF_EMOTE_STATE), value);
}
AvEffect* CCharAgentView::QueueFloatingNumber(u32 value) {
    return WithWords(AddEffect(AV_EFF_FLOATING_NUMBER), value);
}
AvEffect* CCharAgentView::QueueFloatingText(u32 colourKind, u32 value) {
    return WithWords(AddEffect(AV_EFF_FLOATING_TEXT), colourKind, value);
}
AvEffect* CCharAgentView::QueueLevel(u32 level) {
    AvEffect* e = WithWords(AddEffect(AV_EFF_LEVEL), 0, level);
    ApplyQueuedChange(e);
    return e;
}
AvEffect* CCharAgentView::QueueHitReaction(u32 agent, u32 kind) {
    return WithWords(AddEffect(AV_EFF_HIT_REACTION), agent, kind);
}
AvEffect* CCharAgentView::QueueRelation(u32 relation) {
    return WithWords(AddEffect(AV_EFF_RELATION), relation);
}
AvEffect* CCharAgentView::QueueLinkEffect(u32 targetAgent, u32 effectId) {
    return WithWords(AddEffect(AV_EFF_LINK_EFFECT), targetAgent, effectId);
}
AvEffect* CCharAgentView::QueueVitalChange(u32 source, u32 vital, float amount, u32 d, u32 flags) {
    // Word 3 is skipped here because ApplyQueuedChange fills it with the change left after
    // clamping.
    AvEffect* e = WithWords(AddEffect(AV_EFF_VITAL_CHANGE), source, vital, FloatWord(amount));
    e->args[4] = d;
    e->args[5] = flags;
    ApplyQueuedChange(e);
    return e;
}
AvEffect* CCharAgentView::QueueVitalCap(u32 vital, float cap, float capRate) {
    AvEffect* e = WithWords(AddEffect(AV_EFF_VITAL_CAP), vital, FloatWord(cap), FloatWord(capRate));
    ApplyQueuedChange(e);
    return e;
}
AvEffect* CCharAgentView::QueueAnnounce(u32 kind, u32 value) {
    return WithWords(AddEffect(AV_EFF_ANNOUNCE), kind, value);
}
AvEffect* CCharAgentView::QueueVitalMax(u32 vital, u32 maximum) {
    AvEffect* e = WithWords(AddEffect(AV_EFF_VITAL_MAX), vital, maximum);
    ApplyQueuedChange(e);
    return e;
}
AvEffect* CCharAgentView::QueueVitalRate(u32 vital, float rate) {
    AvEffect* e = WithWords(AddEffect(AV_EFF_VITAL_RATE), vital, FloatWord(rate));
    ApplyQueuedChange(e);
    return e;
}
AvEffect* CCharAgentView::QueueEnergyChange(u32 vital, float amount) {
    // The handler writes to energy without looking at the vital index, so no other index may come
    // in.
    ASSERT(vital == 0);
    AvEffect* e = WithWords(AddEffect(AV_EFF_ENERGY_CHANGE), vital, FloatWord(amount));
    ApplyQueuedChange(e);
    return e;
}
AvEffect* CCharAgentView::QueueStateFlags(u32 flags) {
    AvEffect* e = WithWords(AddEffect(AV_EFF_STATE_FLAGS), flags);
    ApplyQueuedChange(e);
    return e;
}
AvEffect* CCharAgentView::QueueStateFlagsChange(u32 flags) {
    AvEffect* e = WithWords(AddEffect(AV_EFF_STATE_FLAGS_CHANGE), flags);
    ApplyQueuedChange(e);
    return e;
}
AvEffect* CCharAgentView::QueueKnockdown(float duration) {
    return WithWords(AddEffect(AV_EFF_KNOCKDOWN), FloatWord(duration));
}

AvEffect* CCharAgentView::QueueGroundEffect(const float* point2, u32 plane, u32 value, u32 effectId, u32 size,
                                            u32 param) {
    AvEffect* e = WithWords(AddEffect(AV_EFF_GROUND_EFFECT), value, effectId, FloatWord(point2[0]));
    e->args[3] = FloatWord(point2[1]);
    // Plane takes the low 16 bits, size the next 8 and param the top 8. Size saturates while param
    // is masked: plane 1, size 300 and param 2 pack to 0x02FF0001.
    e->args[4] = (plane & 0xFFFF) | (u32(size > 255 ? 255 : size) << 16) | (u32(param & 0xFF) << 24);
    return e;
}

void AvCharQueueGroundEffect(const float* point2, u32 plane, u32 value, u32 effectId, u32 size, u32 param) {
    CCharAgentView* sink = AvCharGetSink();
    if (!sink) return;
    AvEffect* e = sink->QueueGroundEffect(point2, plane, value, effectId, size, param);
    // An unbound effect plays at once and is freed by that, so e must not be used afterwards. A
    // bound one waits for its action.
    if (!e->action) sink->PlayEffect(e);
}

void AvCharSinkQueueProjectileImpact(u32 key, u32 soundKind) {
    if (CCharAgentView* sink = AvCharGetSink()) sink->QueueProjectileImpact(key, soundKind);
}

void AvCharQueueCallback(void (*fn)(void*), void* arg) {
    QueueState& q = Q();
    // With an empty FIFO there is nothing to wait for, so the call happens before this function
    // returns.
    if (ListIsEmpty(&q.fifo)) {
        if (fn) fn(arg);
        return;
    }
    // The record is linked into the FIFO alone, not into a view's queue, so freeing a view's
    // queues does not drop it. It still needs a time stamp, because the congestion test may find
    // it at the head.
    AvAction* a = AvActionAlloc();
    a->code = AV_ACT_CALLBACK;
    a->time = Clock();
    a->args[0] = reinterpret_cast<uptr>(fn);
    a->args[1] = reinterpret_cast<uptr>(arg);
    ListNodeLink(&q.fifo, a, LIST_LINK_BEFORE, nullptr);
}

void AvCharMarkAlternateAttack(u32 agentId) {
    // The id is tested first because 0 would find the sink.
    if (agentId && AvCharQueueFind(agentId)) Q().mark = 1;
}

// ---- Finishing and playing ----------------------------------------------------------------------------
void AvCharFinishAction(AvAction* action) {
    // Free first, then run the FIFO: this action may be what kept the callbacks behind it waiting.
    AvActionFree(action);
    RunFifo();
}

// When leaveFifo is false, the played action stays in the FIFO and goes on blocking later
// callbacks until it is finished.
void CCharAgentView::MoveToPlayed(AvAction* action, bool leaveFifo) {
    ListNodeUnlink(&action->queueLink);
    ListNodeLink(&m_played, action, LIST_LINK_BEFORE, nullptr);
    if (leaveFifo) {
        ListNodeUnlink(&action->globalLink);
        RunFifo();
    }
}

// Consumes the effect: it is freed after its handler, so callers must not touch it again.
void CCharAgentView::PlayEffect(AvEffect* effect) {
    PlayEffectCode(effect);
    AvEffectFree(effect);
}

// The copy takes the pending fractions only when this step emptied the queue: an idle copy keeps
// advancing its own vitals.
void CCharAgentView::PlayFreeEffects() {
    bool played = false;
    while (AvEffect* e = FirstEffect()) {
        // A bound effect stops the walk to keep queue order. With free A, bound B and free C, A
        // plays and C waits behind B; this early return also skips the sync below.
        if (e->action) return;
        PlayEffect(e);
        played = true;
    }
    if (played) SyncShownFractions();
}

// Damage that follows a death or knockdown in the queue is marked fatal, while damage ahead of it
// is not. It runs before anything plays, as playing frees the records it has to examine.
void CCharAgentView::MarkFatalUpTo(AvEffect* effect) {
    bool felled = false;
    for (AvEffect* e = FirstEffect(); e; e = static_cast<AvEffect*>(ListNext(&m_effectQueue.head, e))) {
        if ((e->code == AV_EFF_STATE_FLAGS_CHANGE && (e->args[0] & AV_STATE_DEAD)) ||
            e->code == AV_EFF_KNOCKDOWN)
            felled = true;
        else if (e->code == AV_EFF_DAMAGE && felled)
            e->args[4] |= AV_DAMAGE_FATAL;
        // Tested after the marking so that the given effect is itself included.
        if (e == effect) break;
    }
}

void CCharAgentView::PlayEffectsUpTo(AvEffect* effect) {
    MarkFatalUpTo(effect);
    while (AvEffect* e = FirstEffect()) {
        // Compared before playing, because PlayEffect frees the record. Earlier effects play too,
        // even those bound to other actions, so changes to one character keep their order.
        const bool last = e == effect;
        PlayEffect(e);
        if (last) break;
    }
}

void AvCharPlayActionEffects(AvAction* action) {
    // The first entry is read again each pass, since playing up to one effect can consume several
    // belonging to this action.
    while (auto* e = static_cast<AvEffect*>(ListFirst(&action->effects))) {
        CCharAgentView* host = AvCharQueueFind(e->agentId);
        if (!host) {
            AvEffectFree(e);
            continue;
        }
        host->PlayEffectsUpTo(e);
        // Free effects that were stuck behind the bound one can go now.
        host->PlayFreeEffects();
        // A handler that queued on this action again must not keep us here.
        if (ListFirst(&action->effects) == e) AvEffectFree(e);
    }
}

// ---- Running the queue ------------------------------------------------------------------------------
// Plays from the head until the queue is empty or held; held hits that follow attach at once. Past
// the round limit the rest waits for the next update.
void CCharAgentView::PlayQueue() {
    u32 rounds = 0;
    while (AvAction* head = FirstAction()) {
        if (m_animFlags & AV_ANIM_HELD) return;
        // The count covers both loops, so an action that neither leaves the queue nor sets the
        // hold cannot spin here forever.
        if (++rounds > AV_RUN_MAX_ROUNDS) return;
        PlayActionCode(head);
        while (m_animFlags & AV_ANIM_HELD) {
            AvAction* next = FirstAction();
            // The range test comes first, as it guards the table index. While held, anything other
            // than an impact ends the run and waits.
            if (!next || next->code >= AV_ACTION_CODES ||
                !(AV_ACTION_KIND_FLAGS[next->code] & (AV_ACT_KIND_IMPACT | AV_ACT_KIND_SECOND_IMPACT)))
                return;
            if (++rounds > AV_RUN_MAX_ROUNDS) return;
            PlayActionCode(next);
        }
    }
}

void CCharAgentView::RunActions() {
    // A pending death replaces the normal step, since it flushes the queue itself.
    if (RunDeathPending()) return;
    AvAction* head = FirstAction();
    if (!head) return;
    const float now = Clock();
    if (m_animFlags & AV_ANIM_HELD) {
        // The age is measured from when the head was queued, not from when the hold began. Past
        // the limit the hold is dropped so the queue can move again.
        if (!(now - head->time > AV_QUEUE_HOLD_LIMIT)) return;
        AvLog(2, u"ActionChar queue congestion");
        m_animFlags &= ~AV_ANIM_HELD;
    }
    // Behind: let the pending triggers strike now, as often as the old head needs.
    for (u32 round = 0; round < AV_RUN_MAX_ROUNDS; ++round) {
        head = FirstAction();
        if (!head || !(now - head->time >= AV_QUEUE_BEHIND)) break;
        FlushTriggers();
        PlayQueue();
        // The same head with no triggers left means another round would change nothing.
        if (FirstAction() == head && !!ListIsEmpty(&m_triggers)) break;
    }
    PlayQueue();
}

void CCharAgentView::Flush() {
    while (AvEffect* e = FirstEffect()) PlayEffect(e);
    // The limit grows with the queue length, so a long queue gets enough rounds while a stuck one
    // still ends.
    const u32 limit = AV_FLUSH_MAX_ROUNDS + QueuedActionCount();
    u32 rounds = 0;
    while ((!ListIsEmpty(&m_triggers) || !ListIsEmpty(&m_actionQueue)) && rounds < limit) {
        FlushTriggers();
        RunActions();
        ++rounds;
    }
    // The last round may have played actions that set new triggers, so these fire before the
    // played actions are finished.
    FlushTriggers();
    while (auto* a = static_cast<AvAction*>(ListFirst(&m_played))) AvCharFinishAction(a);
    CancelAllTriggers();
    if (!ListIsEmpty(&m_actionQueue) || !ListIsEmpty(&m_effectQueue.head)) {
        AvLog(2, u"Flush: %u actions left after %u rounds", QueuedActionCount(), rounds);
        // Whatever survived the round limit is dropped without being played.
        FreeQueues();
    }
}

void CCharAgentView::FreeQueues() {
    while (AvEffect* e = FirstEffect()) AvEffectFree(e);
    while (AvAction* a = FirstAction()) AvActionFree(a);
    while (auto* a = static_cast<AvAction*>(ListFirst(&m_played))) AvActionFree(a);
    // Runs after the three lists are emptied, because the freed actions may have been holding back
    // callbacks.
    RunFifo();
}

// ---- What the queued changes do at once ---------------------------------------------------------------
void CCharAgentView::ApplyQueuedChange(AvEffect* e) {
    IAgentView::CCharData* p = m_pending;
    if (!p) return;
    switch (e->code) {
        case AV_EFF_DAMAGE:
            if (!(e->args[4] & AV_DAMAGE_NO_NUMBER)) {
                const float old = p->health.Shown();
                p->health.value = CharVitalClamp(old, std::bit_cast<float>(u32(e->args[1])));
                // Records the change that really took place: if clamping takes 0.10 down to 0, the
                // word holds -0.10 however large the requested amount was.
                e->args[2] = FloatWord(p->health.value - old);
            }
            return;
        case AV_EFF_LEVEL:
            p->level = u8(e->args[1]);
            return;
        case AV_EFF_VITAL_CHANGE:
            // The index check keeps unknown vitals away from the pending copy, and bit 0x1 of word
            // 5 skips the change altogether.
            if (!(e->args[5] & 0x1) && e->args[1] <= AV_VITAL_HEALTH) {
                CharVital& v = p->Vital(u32(e->args[1]));
                const float old = v.Shown();
                v.value = CharVitalClamp(old, std::bit_cast<float>(u32(e->args[2])));
                e->args[3] = FloatWord(v.value - old);
            }
            return;
        case AV_EFF_VITAL_CAP:
            if (e->args[0] <= AV_VITAL_HEALTH) {
                CharVital& v = p->Vital(u32(e->args[0]));
                v.cap = std::bit_cast<float>(u32(e->args[1]));
                v.capRate = std::bit_cast<float>(u32(e->args[2]));
            }
            return;
        case AV_EFF_VITAL_MAX:
            if (e->args[0] <= AV_VITAL_HEALTH) {
                CharVital& v = p->Vital(u32(e->args[0]));
                // A dead character has the maximum written directly; SetMax is used for the
                // others.
                if (p->stateFlags & AV_STATE_DEAD)
                    v.maximum = u32(e->args[1]);
                else
                    v.SetMax(u32(e->args[1]));
                CharVital& shown = m_data.Vital(u32(e->args[0]));
                // The shown copy takes the maximum here only while it has none; an existing one is
                // left as it is.
                if (shown.maximum == 0) shown.maximum = u32(e->args[1]);
                if (AvCharInstanceType() == 0) v.value = 1;
            }
            return;
        case AV_EFF_VITAL_RATE:
            if (e->args[0] <= AV_VITAL_HEALTH)
                p->Vital(u32(e->args[0])).rate = std::bit_cast<float>(u32(e->args[1]));
            return;
        case AV_EFF_ENERGY_CHANGE:
            p->energy.value = CharVitalClamp(p->energy.Shown(), std::bit_cast<float>(u32(e->args[1])));
            return;
        case AV_EFF_STATE_FLAGS: {
            const u32 flags = u32(e->args[0]);
            AvCharPendingSetStateFlags(m_agentId, flags, false);
            const bool dead = (flags & AV_STATE_DEAD) != 0;
            // The dead flag and tilt follow the new flags at once in both directions, so clearing
            // the dead state also resets them. The change record below touches only the pending
            // flags.
            SetCharFlag(AV_CHAR_DEAD, dead);
            SetTilt(dead);
            return;
        }
        case AV_EFF_STATE_FLAGS_CHANGE:
            AvCharPendingChangeStateFlags(m_agentId, u32(e->args[0]), false);
            return;
        default:
            return;
    }
}

// Copies the values as currently shown, not the raw stored fractions, and leaves maximums and
// rates alone.
void CCharAgentView::SyncShownFractions() {
    if (!m_pending) return;
    m_data.energy.value = m_pending->energy.Shown();
    m_data.health.value = m_pending->health.Shown();
}

bool CCharAgentView::RunDeathPending() {
    if (!(m_charFlags & AV_CHAR_DEATH_PENDING)) return false;
    m_animFlags &= ~AV_ANIM_HELD;
    // Cleared before Flush, because Flush calls RunActions, which comes back here; with the flag
    // still set that would recurse.
    m_charFlags &= ~AV_CHAR_DEATH_PENDING;
    LeaveCombat(true);
    m_charFlags |= AV_CHAR_DEAD;
    NotifyLabel(Flags(), Flags());
    Flush();
    SetTilt(true);
    PlayResolved(62);
    NotifyLabel(Flags(), Flags());
    return true;
}

// ---- Module state -----------------------------------------------------------------------------------
void AvCharQueueStartup() {
    QueueState& q = Q();
    q.lastAgent = q.lastCode = 0;
    q.mark = 0;
    q.castOverride = NO_OVERRIDE;
}

// Waiting callbacks are freed here without being called. Played actions that already left the FIFO
// are not reached.
void AvCharQueueShutdown() {
    while (auto* a = static_cast<AvAction*>(ListFirst(&Q().fifo))) AvActionFree(a);
    AvCharQueueStartup();
}

u32 AvCharQueueFifoCount() {
    return ListCount(&Q().fifo);
}
u32 AvCharQueueAlternateMark() {
    return Q().mark;
}
u32 AvCharQueueTakeAlternateMark() {
    const u32 m = Q().mark;
    Q().mark = 0;
    return m;
}
float AvCharQueueCastOverride() {
    return Q().castOverride;
}
void AvCharQueueSetCastOverride(float seconds) {
    Q().castOverride = seconds;
}
void AvCharQueueLast(u32* outAgent, u32* outCode) {
    *outAgent = Q().lastAgent;
    *outCode = Q().lastCode;
}

// The head is the oldest record, so its age alone decides. Nothing counts as congested during the
// warm-up period or with an empty FIFO.
bool AvCharQueueCongested() {
    auto* head = static_cast<AvAction*>(ListFirst(&Q().fifo));
    if (!head) return false;
    const float now = Clock();
    return now > AV_FIFO_WARM_UP && now - head->time > AV_FIFO_CONGESTED_AGE;
}

void AvCharFlushSink() {
    if (CCharAgentView* sink = AvCharGetSink()) sink->Flush();
}
