// What each queued action and effect does when it is played: attacks and skills timed so that their
// impact falls on the animation's strike, the impacts that release the waiting damage, the damage
// numbers, the vital and state changes and the combat stance.
#include <bit>
#include <cmath>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvCharInternal.h"
#include "Engine/AgentView/AvCharQueue.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/Frame/FrApi.h"
#include "Text/ConstSkill.h"
#include "Text/ConstWorld.h"

namespace {

// INF stands for "no such time": an event that a sequence lacks, or no cast override. Adding a
// delay to it or scaling it never makes it finite, so one isfinite test at the end is enough to
// skip its trigger.
constexpr float INF = std::numeric_limits<float>::infinity();
// Ids from 1 up to 2076 name effects. The loops over a skill's five effect slots compare against
// this bound before they look anything up.
constexpr u32 NO_EFFECT = 2077;
// The indexed model sound a weapon plays as it swings.
constexpr u32 AV_SOUND_SWING = 5;
// A damage number beyond this cannot be shown (and would not round to an integer).
constexpr float DAMAGE_LIMIT = 2097151.0f;
// Counted from the latest EnterCombat, since each call cancels the running end trigger and sets a
// new one.
constexpr float COMBAT_STANCE_SECONDS = 4.0f;

// Codes given to FrameBroadcast. The words that follow each code are positional, so their order at
// the call is part of the message.
enum : u32 {
    MSG_EMOTE_STATE = 0x1000000A,
    MSG_OWN_DAMAGE = 0x1000000B,
    MSG_LEVEL = 0x10000014,
    MSG_DAMAGE_UNSEEN = 0x1000001F,
    MSG_SKILL_IMPACT = 0x10000024,
    MSG_SKILL_END = 0x10000026,
    MSG_SKILL_START = 0x10000027,
    MSG_PULSE = 0x10000072,
};

// Indices into the action table. The attack codes 41 to 44 must stay consecutive, because
// AV_ACT_STOP recognises a running attack by that range; 45 is kept out of it and is handled by
// SkillEnded.
enum : u32 {
    ACTION_WIND_UP = 35,
    ACTION_ATTACK = 41,
    ACTION_ATTACK_MARKED = 42,
    ACTION_ATTACK_STYLE = 43,
    ACTION_ATTACK_ALTERNATE = 44,
    ACTION_SKILL_ATTACK = 45,
    ACTION_EMOTE = 12,
    ACTION_PICK_UP = 33,
    ACTION_INTERRUPT = 40,
    ACTION_DYING = 62,
};

// Model files linked to the character by the handlers below, through LinkModelFile.
enum : u32 {
    FILE_RELEASE = 8502,
    FILE_SKILL_END = 22223,
    FILE_LEVEL_UP = 9190,
    FILE_HEAL = 9185,
    FILE_ENERGY = 9182,
};

// The words go into a zeroed record of eight slots, so a call may pass at most eight and the rest
// read as 0. The record lives on this stack frame: its address is good only until the function
// returns.
void Broadcast(u32 code, std::initializer_list<uptr> words) {
    uptr record[8] = {};
    u32 i = 0;
    for (uptr w : words) record[i++] = w;
    FrameBroadcast(code, reinterpret_cast<uptr>(record), 0);
}

// Floats travel in integer words by bit pattern, not by value: 1.0f becomes 0x3F800000. WordFloat
// reverses this from the low 32 bits, so a plain integer cast on either side would give a
// different number.
uptr FloatWord(float f) {
    return std::bit_cast<u32>(f);
}
float WordFloat(uptr w) {
    return std::bit_cast<float>(u32(w));
}

// Either the service table or its callback may be null, and both cases count as not observing.
bool Observing() {
    const AvServices* s = AvGetServices();
    return s && s->MsCliIsObserving && s->MsCliIsObserving();
}

// The sequence of an action for this view: id and index, none when the set lacks it.
float EventTime(HModel model, i32 index, u32 key) {
    // Without a model or with a negative index there is no event to ask for. INF then flows into
    // the callers' isfinite tests, which choose their own fallback.
    if (!model || index < 0) return INF;
    return AvSeqGetEventTime(model, index, key);
}

// Trigger 4's and 5's argument: action, polymorph flag, streak kind and sequence index.
u32 PackAttack(u32 action, bool polymorph, u32 streak, i32 index) {
    // From the top: 8 bits of action, 1 polymorph bit, 7 bits of streak, 16 bits of index. Action
    // 41, no polymorph, streak 2, index 7 gives 0x29020007. An index of -1 is stored as 0xFFFF;
    // PlayPacked gets -1 back from a zero sequence id, not from these bits.
    return (action & 0xFF) << 24 | u32(polymorph) << 23 | (streak & 0x7F) << 16 | (u32(index) & 0xFFFF);
}

}  // namespace

// Effect ids come from the server: one from 2077 on names no effect and links nothing.
void CCharAgentView::LinkEffectId(u32 effectId, u32 target) {
    // Two checks stand before the link: the id must have a table record, and that effect must have
    // a nonzero file.
    if (!ConstEffectFind(effectId)) return;
    if (const u32 file = AvEffectGetFile(effectId)) LinkEffectFile(file, target);
}

// ---- Attack timing ----------------------------------------------------------------------------------
void CCharAgentView::SetAttackTiming(float duration, float speed) {
    // The character module refuses zero and non-finite values before they get here.
    if (!(duration != 0) || !(speed != 0) || !std::isfinite(duration) || !std::isfinite(speed)) return;
    // A refused pair leaves the earlier timing in place. Attack reads zero in either field as "no
    // timing yet", so zero must not be stored here as a real value.
    m_attackDuration = duration;
    m_attackSpeed = speed;
}

// Makes the animation's strike, event 1 of the sequence, fall at the impact time that x dictates,
// then sets the triggers around it. An early strike is delayed behind a wind-up and a late one is
// reached by changing the playing length. The action record may be altered on the way, so callers
// read args[1] afterwards.
void CCharAgentView::AttackTiming(AvAction* action, u32 animAction, u32 sequenceId, i32 index, u32 mark,
                                  float x, u32 streak, u32 flagsValue, float* outLength, float* outImpact) {
    HModel model = Model();
    float h = EventTime(model, index, 1);
    // A sequence without a strike event counts as striking almost at once. The small nonzero value
    // also keeps the division by h below defined.
    if (!std::isfinite(h)) h = 0.001f;
    float release = INF;
    // For these two weapon types the hit effect is replaced by the caller's value. Attack and
    // SkillActivation copy args[1] into m_hitEffect after this call and so pick it up.
    if (m_mainType == 5 || m_mainType == 28) action->args[1] = flagsValue;
    // Other weapon types keep INF here and get no release trigger.
    if (m_mainType == 5) release = EventTime(model, index, 19);
    // Callers have already stretched x by 1.25 for a marked attack, so 0.4 puts its impact at the
    // same moment as a plain one: x = 1.5 gives 0.5 * 1.5 = 0.75 s, and 1.875 gives 0.4 * 1.875 =
    // 0.75 s.
    const float l = mark ? 0.4f : 0.5f;
    const float m = l * x - 0.1f;
    const float impact = l * x;
    // A second strike comes from event 21. A marked attack whose sequence lacks it gets one at 0.3
    // * x after the impact; an unmarked attack without the event has none.
    float second = EventTime(model, index, 21);
    if (mark && !std::isfinite(second)) second = 0.3f * x + impact;
    float length = 0;
    // The strike comes more than 0.05 s too early, so the sequence starts late at its natural
    // speed. With impact 0.75 and h = 0.4 the delay is 0.35 s, and the wind-up fills the gap. The
    // release and second strike move by the same delay.
    if (h + 0.05f < impact) {
        const float delay = impact - h;
        release += delay;
        second += delay;
        PlayResolved(ACTION_WIND_UP);
        // The trigger has one integer and one pointer to carry data. The packed word takes the
        // integer, and the sequence id rides in the pointer as a number, not as an address.
        AddTrigger(delay, AV_TRIGGER_ATTACK,
                   PackAttack(animAction, m_polyComposite != nullptr, streak, index),
                   reinterpret_cast<void*>(uptr(sequenceId)));
        // This is the length of the sequence alone; the delay before it is not counted in.
        length = index >= 0 && model ? AvSeqGetDuration(model, index) : 0;
    } else {
        // The strike is due or late, so the whole sequence is scaled. With impact 0.75 and h =
        // 1.0, k is 0.75: a natural 2.0 s plays in 1.5 s and strikes at 0.75 s. Event times read
        // from the sequence need the same factor.
        const float k = impact / h;
        const float natural = index >= 0 && model ? AvSeqGetDuration(model, index) : 1.0f;
        length = natural * k;
        PlayAction(animAction, sequenceId, index, length);
        release *= k;
        second *= k;
        // The streak runs from now until the impact. In the delayed branch the streak kind is
        // packed into the trigger instead and PlayPacked starts it.
        if (streak && Opacity() != 0) AvStreakStart(m_agentId, streak, impact);
    }
    // For an impact at 0.75 s the swing sound comes at 0.65, the pre-impact at 0.70 and the impact
    // at 0.75. The pre-impact must come before the impact because OnPreImpact hands its waiting
    // actions on to that trigger.
    AddTrigger(m, AV_TRIGGER_SWING);
    AddTrigger(m + 0.05f, AV_TRIGGER_PRE_IMPACT);
    AddTrigger(impact, AV_TRIGGER_IMPACT);
    // Drops the INF of a weapon or sequence without a release event.
    if (std::isfinite(release)) AddTrigger(release, AV_TRIGGER_RELEASE);
    if (std::isfinite(second)) {
        // The second swing sound leads its strike by 0.05 s, held at 0 so that a very early strike
        // does not ask for a time in the past.
        AddTrigger(std::fmax(second - 0.05f, 0.0f), AV_TRIGGER_SWING);
        AddTrigger(second, AV_TRIGGER_SECOND_IMPACT);
    }
    // Both outputs are optional; Attack passes null for each.
    if (outLength) *outLength = length;
    if (outImpact) *outImpact = impact;
}

// Trigger 4 (and 5 without a streak): the delayed animation of an attack or a cast.
void CCharAgentView::PlayPacked(AvTrigger* trigger, bool streak) {
    // Undoes PackAttack when the delay has run out.
    const u32 packed = trigger->value;
    const u32 action = packed >> 24;
    const bool poly = (packed >> 23) & 1;
    const u32 kind = (packed >> 16) & 0x7F;
    const u32 sequenceId = u32(reinterpret_cast<uptr>(trigger->data));
    // A sequence index belongs to the model it was chosen on. If the character was polymorphed or
    // changed back during the delay, the stored index no longer fits, and the action is resolved
    // again for the present model.
    if (poly == (m_polyComposite != nullptr)) {
        const i32 index = sequenceId == 0 ? -1 : i32(packed & 0xFFFF);
        const float natural = index >= 0 && Model() ? AvSeqGetDuration(Model(), index) : 0;
        PlayAction(action, sequenceId, index, natural);
    } else {
        PlayResolved(action);
    }
    // A cast passes streak as false, kind 0 means no streak, and an invisible character draws
    // none.
    if (!streak || !kind || Opacity() == 0) return;
    if (AvTrigger* impact = FindTrigger(AV_TRIGGER_IMPACT)) {
        // The trigger's key is an absolute clock time, so the difference is what remains until the
        // impact. The streak is given that length and ends with the strike; one whose impact is
        // already due is skipped.
        const float left = impact->node.m_key - float(AvTriggerGetClock());
        if (left > 0) AvStreakStart(m_agentId, kind, left);
    }
}

// ---- Combat stance ----------------------------------------------------------------------------------
void CCharAgentView::EnterCombat() {
    // When the stance is already on, only its end is moved. The engagement is added on the change
    // into combat alone, so that repeated hits count once and the single removal in LeaveCombat
    // balances it.
    if (m_charFlags & AV_CHAR_COMBAT) {
        CancelTrigger(AV_TRIGGER_COMBAT_END);
    } else {
        if (m_charFlags & AV_CHAR_ALLY) AvManagerAddEngagement();
        m_charFlags |= AV_CHAR_COMBAT;
    }
    AddTrigger(COMBAT_STANCE_SECONDS, AV_TRIGGER_COMBAT_END);
}

// With quiet set, the end trigger is left alone: that is the call made from the trigger's own
// handler, where it is already firing. Other callers need it cancelled, or it would fire later
// with no stance to end.
void CCharAgentView::LeaveCombat(bool quiet) {
    if (!(m_charFlags & AV_CHAR_COMBAT)) return;
    m_charFlags &= ~AV_CHAR_COMBAT;
    if (!quiet) CancelTrigger(AV_TRIGGER_COMBAT_END);
    // The count balances as long as AV_CHAR_ALLY keeps its value while the stance lasts, since it
    // is tested both here and in EnterCombat.
    if (m_charFlags & AV_CHAR_ALLY) AvManagerRemoveEngagement();
    // Actions 3 and 7 fall back to 2; a character busy with another action keeps its animation.
    if (m_currentAction == 3 || m_currentAction == 7) PlayResolved(2);
}

// ---- Attaching held hits to the impact triggers ------------------------------------------------------
void CCharAgentView::AttachToTrigger(AvAction* action, u32 kind, u32 key) {
    // Looks for the first trigger of this kind that has not fired. Projectile triggers must also
    // match the key, since several can be in flight together; for the other kinds the key is not
    // compared.
    AvTrigger* t = nullptr;
    for (auto* p = static_cast<AvTrigger*>(ListFirst(&m_triggers)); p;
         p = static_cast<AvTrigger*>(ListNext(&m_triggers, p)))
        if (u32(p->kind) == kind && !p->fired && (kind != AV_TRIGGER_PROJECTILE || p->value == key)) {
            t = p;
            break;
        }
    // With nothing to wait for, a trigger with zero delay is made, so a hit that arrives after its
    // impact still passes through the same handler instead of waiting forever.
    if (!t) t = AddTrigger(0, kind, key);
    // An action waits on one trigger at a time, so it leaves the old list first. OnPreImpact
    // depends on this to empty its own list.
    ListNodeUnlink(&action->triggerLink);
    ListNodeLink(&t->followers, action, LIST_LINK_BEFORE, nullptr);
}

void CCharAgentView::HoldForImpact(AvAction* action, u32 kind) {
    // Parks the action instead of finishing it: its effects play when the trigger fires and
    // FinishWaiting reaches it. AV_ANIM_HELD stays set until OnImpact or OnSecondImpact clears it.
    AttachToTrigger(action, kind, 0);
    EnterCombat();
    MoveToPlayed(action, false);
    m_animFlags |= AV_ANIM_HELD;
}

// Call this after the last use of m_skillId: SkillEnded broadcasts the id first, and OnImpact
// keeps it while a second impact is due.
void CCharAgentView::ClearSkill() {
    m_hitEffect = 0;
    m_skillId = 0;
}

// ---- Action handlers --------------------------------------------------------------------------------
void CCharAgentView::PlayActionCode(AvAction* a) {
    // Each branch must either finish the action or leave it attached to a trigger that will. An
    // action that does neither would stay unfinished.
    switch (a->code) {
        case AV_ACT_HIT:
        case AV_ACT_SKILL_HIT:
            // Direct hits wait on the pre-impact, not the impact, so that OnPreImpact can look at
            // their damage 0.05 s early and show the blow before the numbers appear.
            HoldForImpact(a, AV_TRIGGER_PRE_IMPACT);
            return;
        case AV_ACT_PROJECTILE:
        case AV_ACT_SKILL_EFFECT_HIT:
            // These go straight to the impact without an early look at their damage. For a
            // projectile the impact is the launch: FinishWaiting calls LaunchProjectile there.
            HoldForImpact(a, AV_TRIGGER_IMPACT);
            return;
        case AV_ACT_HIT_SECOND:
        case AV_ACT_SKILL_HIT_SECOND:
            HoldForImpact(a, AV_TRIGGER_SECOND_IMPACT);
            return;
        case AV_ACT_STOP:
            UnlinkModel(0, 0);
            AvCharQueueSetCastOverride(INF);
            if (m_animFlags & AV_ANIM_ATTACK_PENDING) CancelTrigger(AV_TRIGGER_ATTACK);
            // The attack is abandoned, so the triggers that AttackTiming set must go too, or
            // sounds and impacts would follow an animation that has stopped.
            for (u32 kind : {AV_TRIGGER_RELEASE, AV_TRIGGER_SWING, AV_TRIGGER_PRE_IMPACT, AV_TRIGGER_IMPACT,
                             AV_TRIGGER_SECOND_IMPACT})
                CancelTrigger(kind);
            // The standing action replaces only a wind-up or an attack from 41 to 44; anything
            // else being played goes on.
            if (m_currentAction == ACTION_WIND_UP ||
                (m_currentAction >= ACTION_ATTACK && m_currentAction <= ACTION_ATTACK_ALTERNATE))
                PlayResolved(StandingAction());
            AvCharFinishAction(a);
            ClearSkill();
            return;
        case AV_ACT_ATTACK:
            Attack(a);
            return;
        case AV_ACT_NAMED_ANIMATION:
            PlayNamedAnimation(u32(a->args[0]), u32(a->args[1]), u32(a->args[2]));
            AvCharFinishAction(a);
            return;
        case AV_ACT_EMOTE_ANIMATION:
            ProfessionEmote(u32(a->args[1]));
            AvCharFinishAction(a);
            return;
        case AV_ACT_EFFECT_ANIMATION:
        case AV_ACT_EFFECT_ANIMATION_B:
            EffectAnimation(a->code, u32(a->args[0]), u32(a->args[1]));
            AvCharFinishAction(a);
            return;
        case AV_ACT_EQUIP_HAND:
            EquipHand(u32(a->args[0]), u32(a->args[1]));
            AvCharFinishAction(a);
            return;
        case AV_ACT_PROJECTILE_IMPACT:
            // The action goes to the played list because AvCharProjectileArrived searches there,
            // and it waits under the same key in args[0] that LaunchProjectile gives its trigger.
            MoveToPlayed(a, true);
            AttachToTrigger(a, AV_TRIGGER_PROJECTILE, u32(a->args[0]));
            return;
        case AV_ACT_PICK_UP:
            // The current action may lie outside the table, so the bound is tested before the
            // lookup. An action of priority 80 or more is not interrupted by the pick-up.
            if (m_currentAction >= AV_ACTIONS || AV_ACTION_TABLE[m_currentAction].priority < 80)
                PlayResolved(ACTION_PICK_UP);
            // The pick-up is timed to event 1 of the sequence now playing, which may be another
            // action's if the priority test above kept it. Without that event no trigger is set.
            if (std::isfinite(EventTime(Model(), m_seqIndex, 1))) AddTriggerAtEvent(AV_TRIGGER_PICK_UP);
            AvCharFinishAction(a);
            return;
        case AV_ACT_REFRESH_COMPOSITE:
            RebuildAppearance();
            AvCharFinishAction(a);
            return;
        case AV_ACT_SKILL_END:
        case AV_ACT_CAST_END:
            SkillEnded(a);
            return;
        case AV_ACT_INTERRUPT_ANIMATION:
            // Same bound test as for the pick-up, but here a priority of exactly 272 still gives
            // way.
            if (m_currentAction >= AV_ACTIONS || AV_ACTION_TABLE[m_currentAction].priority <= 272)
                PlayResolved(ACTION_INTERRUPT);
            AvCharFinishAction(a);
            return;
        case AV_ACT_SKILL:
            SkillActivation(a);
            return;
        case AV_ACT_CAST_TIME:
            // The override is set without naming an agent and waits for the next SkillCast, which
            // takes it and resets it to INF. A stop or a skill end also resets it, so it cannot
            // leak into a later cast.
            AvCharQueueSetCastOverride(WordFloat(a->args[0]));
            AvCharFinishAction(a);
            return;
        case AV_ACT_SKILL_CAST:
            SkillCast(a);
            return;
        case AV_ACT_UNEQUIP_HAND:
            UnequipHand(u32(a->args[0]));
            AvCharFinishAction(a);
            return;
        default:
            // Only the enqueue operations make records, and they make none of these codes.
            ASSERT_MSG(false, "unknown action code");
            AvCharFinishAction(a);
            return;
    }
}

void CCharAgentView::Attack(AvAction* a) {
    if (m_attackDuration == 0 || m_attackSpeed == 0) {
        // No timing has arrived for this character: nothing can be timed, so the attack is over.
        AvLog(2, u"Attack of agent %u before its attack timing", m_agentId);
        AvCharFinishAction(a);
        return;
    }
    // The order of the tests is the precedence: a mark beats a style, and a style beats the
    // alternate swing.
    const u32 mark = u32(a->args[3]);
    u32 action = ACTION_ATTACK;
    if (mark)
        action = ACTION_ATTACK_MARKED;
    else if (a->args[2])
        action = ACTION_ATTACK_STYLE;
    else if (m_animFlags & AV_ANIM_ALTERNATE)
        action = ACTION_ATTACK_ALTERNATE;
    // The full attack time, stretched by a quarter for a marked attack. AttackTiming places the
    // impact at a fraction of it.
    float x = m_attackSpeed * m_attackDuration;
    if (mark) x *= 1.25f;
    u32 streak = 2;
    // Streak kinds chosen by weapon type apply only when the seven bits from bit 24 of the state
    // flags equal 2. Otherwise kind 2 is used for every weapon.
    if (((m_data.stateFlags >> 24) & 0x7F) == 2) {
        switch (m_mainType) {
            case 36:
                streak = 10;
                // Also rewrites the hit effect, since args[1] is copied into m_hitEffect below.
                a->args[1] = 10;
                break;
            case 27:
                streak = 10;
                break;
            case 35:
                streak = 9;
                break;
            case 15:
                streak = 11;
                break;
            default:
                streak = 1;
                break;
        }
    }
    u32 sequenceId = 0;
    // Index -1 and id 0 mean "no sequence", and AttackTiming copes with them: EventTime yields INF
    // and the length falls back.
    i32 index = -1;
    ResolveAction(action, &sequenceId, &index);
    AttackTiming(a, action, sequenceId, index, mark, x, streak, streak, nullptr, nullptr);
    // Must follow AttackTiming, which replaces args[1] for weapon types 5 and 28.
    m_hitEffect = u8(a->args[1]);
    // The target takes its stance as the attack begins, if it has a view. The attacker takes its
    // own once a hit is held in HoldForImpact or damage is played.
    if (CCharAgentView* target = AvCharGetView(u32(a->args[0]))) target->EnterCombat();
    AvCharFinishAction(a);
}

namespace {
// Profession emote sequences by profession 1..10: female, male.
constexpr u32 EMOTE_IDS[10][2] = {
    {0x3730E013, 0x3730E023}, {0x3730E013, 0x3730E013}, {0x4EF90442, 0x51A96BA6}, {0x352AB742, 0x3730E013},
    {0x4FA342D5, 0x352AB742}, {0x51A96BB6, 0x3730E013}, {0x3730E015, 0x352AB742}, {0x3730E015, 0x3730E015},
    {0xD18C4B39, 0xD18C4B3A}, {0xD559E6F2, 0xD559E6F2},
};
constexpr u32 EMOTE_OTHER = 0x3730E023;
// Five files picked by level in steps of three, and twelve picked one per level;
// AvCharEffectAnimationFile keeps the index inside each table.
constexpr u32 EFFECT_ANIM_FILES[5] = {143808, 143811, 151825, 157995, 345363};
constexpr u32 EFFECT_ANIM_B_FILES[12] = {344776, 344787, 344798, 344801, 344804, 344807,
                                         344810, 344813, 344816, 344819, 344822, 344825};
}  // namespace

u32 AvCharEmoteSequence(u32 profession, bool female) {
    // Professions count from 1, hence the minus one below; anything outside 1 to 10 must leave
    // here before the table is read.
    if (profession < 1 || profession > 10) return EMOTE_OTHER;
    return EMOTE_IDS[profession - 1][female ? 0 : 1];
}

u32 AvCharEffectAnimationFile(u32 code, u32 level) {
    if (code == AV_ACT_EFFECT_ANIMATION) {
        // The signed cast matters: level 0 gives -3 / 3 = -1, which is raised to 0, where unsigned
        // arithmetic would wrap to a huge value. Levels up to 5 take entry 0, 6 to 8 entry 1, 9 to
        // 11 entry 2, 12 to 14 entry 3, and 15 upward entry 4.
        i32 i = (i32(level) - 3) / 3;
        if (i < 0) i = 0;
        if (i > 4) i = 4;
        return EFFECT_ANIM_FILES[i];
    }
    // Level 0 has no file, and the caller then links nothing. Levels 1 to 12 take entries 0 to 11,
    // and higher levels share the last.
    if (level == 0) return 0;
    return EFFECT_ANIM_B_FILES[(level > 12 ? 12 : level) - 1];
}

void CCharAgentView::PlayAsEmote(u32 sequenceId) {
    if (!Model()) return;
    // A negative index means the model has no sequence for this id, and the current animation is
    // left as it is.
    const i32 index = AvSeqChoose(Model(), sequenceId, 0);
    if (index < 0) return;
    PlayAction(ACTION_EMOTE, sequenceId, index, AvSeqGetDuration(Model(), index));
}

void CCharAgentView::ProfessionEmote(u32 level) {
    const AvCharTypeInfo info = TypeInfo();
    PlayAsEmote(AvCharEmoteSequence(info.profession, (m_charFlags & AV_CHAR_FEMALE) != 0));
    // Level 0 plays the emote alone, level 1 adds one model and level 2 or more adds the other
    // instead.
    if (level >= 1) LinkModelFile(0, 0, level >= 2 ? 352174 : 352171, 1, 1);
}

void CCharAgentView::EffectAnimation(u32 code, u32 sequenceId, u32 level) {
    PlayAsEmote(sequenceId);
    // The sequence comes from the record, and the level chooses the extra model. File 0 means
    // none.
    if (const u32 file = AvCharEffectAnimationFile(code, level)) LinkModelFile(0, 0, file, 1, 1);
}

void CCharAgentView::SkillEnded(AvAction* a) {
    AvCharQueueSetCastOverride(INF);
    // Each code undoes what its counterpart set up: AV_ACT_SKILL_END the triggers of an attack
    // skill from AttackTiming, the other the two triggers that SkillCast adds.
    if (a->code == AV_ACT_SKILL_END) {
        if (m_animFlags & AV_ANIM_ATTACK_PENDING) CancelTrigger(AV_TRIGGER_ATTACK);
        for (u32 kind : {AV_TRIGGER_RELEASE, AV_TRIGGER_SWING, AV_TRIGGER_PRE_IMPACT, AV_TRIGGER_IMPACT,
                         AV_TRIGGER_SECOND_IMPACT})
            CancelTrigger(kind);
        // If another action has already taken over from the skill's animation, it is not cut
        // short.
        if (m_currentAction == ACTION_SKILL_ATTACK) PlayResolved(StandingAction());
    } else {
        if (m_animFlags & AV_ANIM_CAST_PENDING) CancelTrigger(AV_TRIGGER_CAST);
        CancelTrigger(AV_TRIGGER_IMPACT);
        if (m_animFlags & AV_ANIM_COMBAT) PlayResolved(StandingAction());
    }
    LinkModelFile(0, 0, FILE_SKILL_END, 1, 1);
    if (a->code == AV_ACT_CAST_END) AvSoundModelIndexed(Model(), 0, Position(), false);
    // Needs m_skillId, so it has to come before ClearSkill.
    Broadcast(MSG_SKILL_END, {m_agentId, m_skillId});
    AvCharFinishAction(a);
    ClearSkill();
}

// The effect models load ahead so that the impact does not wait for them.
static void PreloadSkillEffects(const ConstSkill* skill) {
    for (u32 i = 0; i < 5; ++i) {
        // The id is compared with the bound before the file lookup, and an effect without a file
        // is skipped rather than ending the loop.
        const u32 file = skill->effects[i] < NO_EFFECT ? AvEffectGetFile(skill->effects[i]) : 0;
        if (!file) continue;
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(file, name);
        ModelPreload(name);
    }
}

// Links the effects of a skill record (the ids that name an effect).
void CCharAgentView::LinkSkillEffects(const ConstSkill* skill, float t) {
    // Type 27 gets an extra effect for players, allies and types with flag 0x10, chosen by the
    // time really in use: for an overridden cast, t is the override and not the value in the
    // record.
    if (skill->type == 27 && (IsPlayer() || (TypeInfo().flags & 0x10) || (m_charFlags & AV_CHAR_ALLY)))
        LinkEffectId(t >= 1.5f ? 1588 : 1587, 0);
    for (u32 i = 0; i < 5; ++i) {
        const u32 id = skill->effects[i];
        if (id >= 1 && id < NO_EFFECT) LinkEffectId(id, 0);
    }
    if (skill->type == 14) LinkEffectId(620, 0);
}

void CCharAgentView::SkillActivation(AvAction* a) {
    const u32 skillId = u32(a->args[2]);
    const ConstSkill* skill = ConstSkillFind(skillId);
    if (!skill) {
        AvCharFinishAction(a);
        return;
    }
    // Stored before the impacts are timed, because FinishWaiting and SkillEnded broadcast it
    // later.
    m_skillId = u16(skillId);
    PreloadSkillEffects(skill);
    const float t = skill->activation;
    LinkSkillEffects(skill, t);
    const u32 mark = u32(a->args[3]);
    // The sequence is resolved as an ordinary attack but played as ACTION_SKILL_ATTACK, which is
    // how SkillEnded recognises the animation it has to stop.
    const u32 action = mark ? ACTION_ATTACK_MARKED : ACTION_ATTACK;
    // A skill without an activation time takes the weapon's. With activation 0, duration 1.75 and
    // speed 0.5, x is 0.875.
    float x = (t != 0 ? t : m_attackDuration) * m_attackSpeed;
    if (mark) x *= 1.25f;
    u32 sequenceId = 0;
    i32 index = -1;
    ResolveAction(action, &sequenceId, &index);
    float length = 0;
    const u32 speedByte = 0;  // the record carries no speed byte of its own
    AttackTiming(a, ACTION_SKILL_ATTACK, sequenceId, index, mark, x, speedByte, speedByte ? speedByte : 2,
                 &length, nullptr);
    // Read after AttackTiming for the same reason as in Attack: args[1] may have been replaced.
    m_hitEffect = u8(a->args[1]);
    if (CCharAgentView* target = AvCharGetView(u32(a->args[0]))) target->EnterCombat();
    // The third word is the sequence length that AttackTiming worked out, the fourth the record's
    // activation time without the attack speed applied.
    Broadcast(MSG_SKILL_START, {m_agentId, skillId, FloatWord(length), FloatWord(t)});
    AvCharFinishAction(a);
}

void CCharAgentView::SkillCast(AvAction* a) {
    const u32 target = u32(a->args[0]);
    // The argument order differs from SkillActivation: the skill id is in args[1] here, and
    // args[2] there.
    const u32 skillId = u32(a->args[1]);
    const ConstSkill* skill = ConstSkillFind(skillId);
    if (!skill) {
        AvCharFinishAction(a);
        return;
    }
    m_skillId = u16(skillId);
    PreloadSkillEffects(skill);
    float t = skill->activation;
    // A finite override replaces the record's time for this one cast and is reset at once, so the
    // next cast starts from its own record.
    if (std::isfinite(AvCharQueueCastOverride())) {
        t = AvCharQueueCastOverride();
        AvCharQueueSetCastOverride(INF);
    }
    LinkSkillEffects(skill, t);
    // Below a tenth of a second no cast animation is started; only the impact and the start
    // message remain.
    if (t >= 0.1f) {
        u32 f, g;
        // f is the action whose event 1 must fall at the end of the cast, g the one that fills the
        // time before it. Flag 0x100 picks the pair by skill type; without it the choice depends
        // on the target and the cast time.
        if (skill->flags & 0x100) {
            f = skill->type == 22 ? 46 : 47;
            g = skill->type == 22 ? 38 : 39;
        } else {
            // A target of 0 counts as casting on oneself.
            const bool self = target == 0 || target == m_agentId;
            g = self ? 36 : 37;
            // Up to 0.667 s both kinds of target share action 52; up to 1.5 s it is 50 or 51, and
            // beyond that 48 or 49.
            if (t <= 0.667f)
                f = 52;
            else if (t <= 1.5f)
                f = self ? 50 : 51;
            else
                f = self ? 48 : 49;
        }
        u32 sequenceId = 0;
        i32 index = -1;
        ResolveAction(f, &sequenceId, &index);
        float e = EventTime(Model(), index, 1);
        if (!std::isfinite(e)) e = 0;
        // The wait before f must start. With t = 2.0 and its event at 0.5, g plays for 1.5 s and
        // then f reaches its event exactly at 2.0.
        const float d = t - e;
        if (d > 0.1f) {
            PlayResolved(g);
            // Packed with streak 0, since a cast draws none; PlayPacked unpacks it when the
            // trigger fires.
            AddTrigger(d, AV_TRIGGER_CAST, PackAttack(f, m_polyComposite != nullptr, 0, index),
                       reinterpret_cast<void*>(uptr(sequenceId)));
        } else {
            // Too little time to wait, so f starts now and is scaled: natural 2.0, t = 1.0 and e =
            // 1.25 give a length of 1.6, with the event at 1.0. When e is 0 there is nothing to
            // scale by and the natural length is kept.
            const float natural = index >= 0 && Model() ? AvSeqGetDuration(Model(), index) : 0;
            PlayAction(f, sequenceId, index, e > 0 ? natural * t / e : natural);
        }
        AddTrigger(t, AV_TRIGGER_IMPACT);
        Broadcast(MSG_SKILL_START, {m_agentId, skillId, FloatWord(t), FloatWord(d + e)});
    } else {
        AddTrigger(t, AV_TRIGGER_IMPACT);
        Broadcast(MSG_SKILL_START, {m_agentId, skillId, FloatWord(t), FloatWord(t)});
    }
    AvCharFinishAction(a);
}

// ---- Impacts ----------------------------------------------------------------------------------------
void CCharAgentView::ShowImpact(u32 target, u32 flags, u32 soundKind) {
    // Called on the attacker, with the victim given by id. A victim without a view has nothing to
    // show.
    CCharAgentView* victim = AvCharGetView(target);
    if (!victim) return;
    if (!(flags & AV_DAMAGE_NO_IMPACT_SOUND)) {
        // The sound is the attacker's weapon class unless the caller supplies its own, as
        // PlayDamage does for projectiles.
        const u32 kind = (flags & AV_DAMAGE_GIVEN_SOUND) ? soundKind : m_weaponSoundClass;
        const bool controlled = (m_charFlags & AV_CHAR_CONTROLLED) != 0;
        // The boost is for the controlled character alone, and only in stances 4, 7 and 8.
        const float boost = controlled && (m_stance == 4 || m_stance == 7 || m_stance == 8) ? 2000.0f : 0.0f;
        AvSoundImpact(Model(), kind, victim->ImpactMaterial(0), victim->Position(), boost, (flags & 0x1) != 0,
                      victim->m_data.health.Shown() <= 0,
                      controlled || (victim->m_charFlags & AV_CHAR_CONTROLLED));
    }
    victim->ImpactModel(m_agentId, (flags & 0x1) ? 2 : 0);
    // A fatal flag holds back the flinch so that it does not disturb a fall or a death.
    // OnSecondImpact passes it for the same effect.
    if (!(flags & AV_DAMAGE_FATAL)) victim->Flinch((flags & 0x1) != 0);
}

void CCharAgentView::FinishWaiting(AvTrigger* trigger, bool impact) {
    // Takes the head of the list afresh on every turn instead of stepping on, because finishing an
    // action removes it. The loop ends only because AvCharFinishAction unlinks what it is given.
    while (auto* a = static_cast<AvAction*>(ListFirst(&trigger->followers))) {
        if (impact) {
            // Only a first impact does this extra work; second impacts and projectile arrivals
            // pass false and just play the effects.
            switch (a->code) {
                case AV_ACT_HIT:
                    UnlinkModel(0, 0);
                    break;
                case AV_ACT_PROJECTILE:
                    LaunchProjectile(a);
                    break;
                case AV_ACT_SKILL_HIT:
                case AV_ACT_SKILL_EFFECT_HIT:
                    Broadcast(MSG_SKILL_IMPACT, {m_agentId, m_skillId});
                    break;
                default:
                    break;
            }
        }
        // Effects play before the action is finished, since their handlers still read it through
        // e->action.
        AvCharPlayActionEffects(a);
        AvCharFinishAction(a);
    }
}

void CCharAgentView::OnPreImpact(AvTrigger* trigger) {
    // Without a ready model nothing is shown early, yet the hand-over below still has to happen or
    // the damage would never play.
    if (Flags() & AV_VIEW_FLAG_MODEL_READY) {
        AvEffect* damage = nullptr;
        bool felled = false, felledBefore = false;
        for (auto* a = static_cast<AvAction*>(ListFirst(&trigger->followers)); a;
             a = static_cast<AvAction*>(ListNext(&trigger->followers, a)))
            for (auto* e = static_cast<AvEffect*>(ListFirst(&a->effects)); e;
                 e = static_cast<AvEffect*>(ListNext(&a->effects, e))) {
                // Remembers whether a death or knockdown stands before the last damage in the
                // queue. Death then damage marks that damage fatal; damage then death does not.
                // With several damages the last one is shown.
                if ((e->code == AV_EFF_STATE_FLAGS_CHANGE && (e->args[0] & AV_STATE_DEAD)) ||
                    e->code == AV_EFF_KNOCKDOWN)
                    felled = true;
                if (e->code == AV_EFF_DAMAGE) {
                    damage = e;
                    felledBefore = felled;
                }
            }
        if (damage) {
            if (felledBefore) damage->args[4] |= AV_DAMAGE_FATAL;
            ShowImpact(damage->agentId, u32(damage->args[4]), 0);
            // Gives the second strike its victim, which OnSecondImpact reads from the trigger's
            // value; 0 there means nobody to show.
            if (AvTrigger* second = FindTrigger(AV_TRIGGER_SECOND_IMPACT)) second->value = damage->agentId;
            // Tells PlayDamage, which handles this same effect at the impact, not to show the blow
            // a second time.
            damage->args[4] |= AV_DAMAGE_IMPACT_SHOWN;
        }
    }
    // Runs even when nothing was shown. AttachToTrigger unlinks each action from this list, which
    // is what ends the loop, and makes an immediate impact trigger if none is left.
    while (auto* a = static_cast<AvAction*>(ListFirst(&trigger->followers)))
        AttachToTrigger(a, AV_TRIGGER_IMPACT, 0);
}

void CCharAgentView::OnImpact(AvTrigger* trigger) {
    m_animFlags &= ~AV_ANIM_HELD;
    // Has to be noted before FinishWaiting empties the list.
    const bool any = !ListIsEmpty(&trigger->followers);
    FinishWaiting(trigger, true);
    // The skill is kept while a second strike is due, and also when nothing was waiting: a hit
    // that arrives late still needs the skill id for its impact message.
    if (any && !FindTrigger(AV_TRIGGER_SECOND_IMPACT)) ClearSkill();
}

void CCharAgentView::OnSecondImpact(AvTrigger* trigger) {
    // The victim left by OnPreImpact gets the sound and impact model again, but the fatal flag
    // spares it a second flinch.
    if (trigger->value) ShowImpact(trigger->value, AV_DAMAGE_FATAL, 0);
    m_animFlags &= ~AV_ANIM_HELD;
    const bool any = !ListIsEmpty(&trigger->followers);
    FinishWaiting(trigger, false);
    if (any) ClearSkill();
}

void CCharAgentView::LaunchProjectile(AvAction* a) {
    // The projectile views come later; its arrival is still timed so that the waiting impact plays.
    const float flight = WordFloat(a->args[1]);
    // A flight time that is zero, negative or not finite becomes an immediate arrival. The key
    // must match args[0] of the waiting AV_ACT_PROJECTILE_IMPACT.
    AddTrigger(std::isfinite(flight) && flight > 0 ? flight : 0, AV_TRIGGER_PROJECTILE, u32(a->args[0]));
}

// Ends the wait of a projectile impact as soon as its arrival is reported, without regard to the
// timed trigger. An unknown key changes nothing.
void AvCharProjectileArrived(u32 key) {
    CCharAgentView* sink = AvCharGetSink();
    if (!sink) return;
    for (auto* a = static_cast<AvAction*>(ListFirst(&sink->m_played)); a;
         a = static_cast<AvAction*>(ListNext(&sink->m_played, a)))
        if (a->code == AV_ACT_PROJECTILE_IMPACT && u32(a->args[0]) == key) {
            // Effects first, then the finish, as in FinishWaiting. The function returns at once
            // because the list cannot be walked further from a finished action.
            AvCharPlayActionEffects(a);
            AvCharFinishAction(a);
            return;
        }
}

void CCharAgentView::OnQueueTrigger(AvTrigger* trigger) {
    switch (u32(trigger->kind)) {
        case AV_TRIGGER_COMBAT_END:
            // Quiet, because the end trigger is the one firing now.
            LeaveCombat(true);
            break;
        case AV_TRIGGER_RELEASE:
            LinkModelFile(0, 0, FILE_RELEASE, 1, 0);
            break;
        case AV_TRIGGER_SWING:
            AvSoundModelIndexed(LinkedModel(AV_LINK_MAIN_HAND, 0), AV_SOUND_SWING, Position(), false);
            break;
        case AV_TRIGGER_ATTACK:
            // An attack may carry a streak and a cast does not; otherwise both unpack alike.
            PlayPacked(trigger, true);
            break;
        case AV_TRIGGER_CAST:
            PlayPacked(trigger, false);
            break;
        case AV_TRIGGER_IMPACT:
            OnImpact(trigger);
            break;
        case AV_TRIGGER_SECOND_IMPACT:
            OnSecondImpact(trigger);
            break;
        case AV_TRIGGER_PRE_IMPACT:
            OnPreImpact(trigger);
            break;
        case AV_TRIGGER_PROJECTILE:
            // A projectile arrival plays the effects without the extra work of an impact.
            FinishWaiting(trigger, false);
            break;
        case AV_TRIGGER_PICK_UP:
            AvItemFinishPickUps(m_agentId);
            break;
        default:
            break;
    }
}

// ---- Damage numbers ---------------------------------------------------------------------------------
void CCharAgentView::ShowDamage(u32 source, float amount, float applied, u32 skill, u32 style) {
    const u32 controlled = AvManagerGetControlledAgent();
    const bool own = (m_charFlags & AV_CHAR_OWN) != 0;
    const bool observing = Observing();
    const CCharAgentView* src = AvCharGetView(source);
    const bool fromOwn = src && (src->m_charFlags & AV_CHAR_OWN);
    (void)controlled;
    // Numbers concern only the character's own views, its own attacks and observers. The health
    // change at the end is outside this test and applies to every view.
    if (own || observing || fromOwn) {
        // The amount is a fraction of maximum health: 480 * -0.1 shows as -48. The second value,
        // applied, is what changes the bar, so the number and the bar can differ.
        float scaled = float(m_data.health.maximum) * amount;
        // The non-finite check comes first because NaN would pass both comparisons below and reach
        // the rounding.
        if (!std::isfinite(scaled)) scaled = 0;
        if (scaled > DAMAGE_LIMIT) scaled = DAMAGE_LIMIT;
        if (scaled < -DAMAGE_LIMIT) scaled = -DAMAGE_LIMIT;
        const i32 n = i32(std::lround(scaled));
        u32 colour;
        // Style 0x2, which PlayVitalChange sets for gains, takes its colour before the relation is
        // considered.
        if (style & 0x2)
            colour = 0xFF00FFFF;
        else if (observing || m_relation != 3)
            colour = 0xFFFF8080;
        else
            colour = 0xFFFFFF00;
        const bool lightRed = colour == 0xFFFF8080;
        // The loss is sent as a positive number, so -48 goes out as 48.
        if (lightRed && ((style & 0x2) ? n < 0 : n <= 0)) Broadcast(MSG_OWN_DAMAGE, {uptr(u32(-n)), skill});
        // An invisible character gets no floating number.
        if (Opacity() != 0) {
            if (skill)
                AnnounceSkill(skill, u32(n), source, 0);
            else
                AnnounceEffect(u32(n), source, 0);
        } else if (!observing && lightRed) {
            Broadcast(MSG_DAMAGE_UNSEEN, {colour, 1});
        }
        m_lastDamageColour = colour;
        m_lastDamageNumber = n;
    }
    // A dead character's health stays as it is. For the living, the change starts from the value
    // now shown, not from the last one stored.
    if (!(m_data.stateFlags & AV_STATE_DEAD))
        m_data.health.value = CharVitalClamp(m_data.health.Shown(), applied);
}

// ---- Effect handlers --------------------------------------------------------------------------------
void CCharAgentView::PlayEffectCode(AvEffect* e) {
    switch (e->code) {
        case AV_EFF_AURA: {
            // The aura id is also the key of the link, so the same id with args[1] at 0 finds and
            // removes the model. An id without a record links nothing.
            const u32 aura = u32(e->args[0]);
            if (!e->args[1]) {
                UnlinkModel(1, aura);
            } else if (const ConstAura* record = ConstAuraFind(aura)) {
                // Scaled to the character's size: a radius of 14 gives 1, and 7 gives 0.5.
                LinkModelFile(1, aura, record->fileId, Radius() * (1.0f / 14.0f), 0);
            }
            return;
        }
        case AV_EFF_PULSE: {
            Broadcast(MSG_PULSE, {FloatWord(16.0f), FloatWord(0.25f), m_agentId});
            return;
        }
        case AV_EFF_DAMAGE:
            PlayDamage(e);
            return;
        case AV_EFF_EMOTE_STATE:
            m_emoteState = u8(e->args[0]);
            Broadcast(MSG_EMOTE_STATE, {m_agentId, e->args[0]});
            return;
        case AV_EFF_FLOATING_NUMBER: {
            const u32 green = 0xFF00FF00;
            AnnounceText(2, TextMakeArgs(1149, TEXT_ARG_NUM1, u32(e->args[0]), TEXT_ARG_END), &green, 8, 0);
            return;
        }
        case AV_EFF_FLOATING_TEXT: {
            static constexpr u32 COLOURS[4] = {0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96};
            // An index past the table falls back to white.
            const u32 colour = e->args[0] < 4 ? COLOURS[e->args[0]] : 0xFFFFFFFF;
            AnnounceText(2, TextMakeArgs(1150, TEXT_ARG_NUM1, u32(e->args[1]), TEXT_ARG_END), &colour, 8, 0);
            return;
        }
        case AV_EFF_LEVEL:
            m_data.level = u8(e->args[1]);
            LinkModelFile(0, 0, FILE_LEVEL_UP, 1, (m_charFlags & AV_CHAR_CONTROLLED) ? 5 : 1);
            Broadcast(MSG_LEVEL, {m_agentId, e->args[1]});
            return;
        case AV_EFF_HIT_REACTION:
            EnterCombat();
            // The effect may have no action, and the attacker no view. The stance and the message
            // below do not depend on either.
            if (e->action)
                if (CCharAgentView* attacker = AvCharGetView(e->action->agentId)) {
                    attacker->EnterCombat();
                    AvSoundScripted(attacker->m_weaponSoundClass, ImpactMaterial(0), u32(e->args[1]),
                                    Position(), false);
                }
            if (e->args[1] == 0) ImpactModel(u32(e->args[0]), 1);
            // The message appears only when args[0] is the controlled agent. Outcomes 0 to 4 have
            // their own text and any other uses 480.
            if (AvManagerGetControlledAgent() == u32(e->args[0])) {
                static constexpr u32 TEXTS[5] = {471, 473, 475, 476, 478};
                const u32 text = e->args[1] < 5 ? TEXTS[e->args[1]] : 480;
                AnnounceMessage(TextMakeArgs(text, TEXT_ARG_END), 0xFFFFFF00, 9, 2);
            }
            return;
        case AV_EFF_RELATION:
            // Stored first, because the marker and the bar colour are refreshed from the view and
            // ShowDamage also colours by it.
            m_relation = u8(e->args[0]);
            AvSelectRefreshMarker(m_agentId);
            SetBarColor(GetNameColor(false));
            return;
        case AV_EFF_LINK_EFFECT:
            // The arguments are in reverse order here: the effect id is args[1] and the target
            // args[0].
            LinkEffectId(u32(e->args[1]), u32(e->args[0]));
            return;
        case AV_EFF_GROUND_EFFECT:
            return;  // ground effect models come with the linked objects
        case AV_EFF_VITAL_CHANGE:
            PlayVitalChange(e);
            return;
        case AV_EFF_VITAL_CAP: {
            // Any nonzero args[0] means health and 0 means energy; the maximum and rate changes
            // follow the same rule.
            CharVital& v = m_data.Vital(u32(e->args[0]) ? AV_VITAL_HEALTH : AV_VITAL_ENERGY);
            v.cap = WordFloat(e->args[1]);
            v.capRate = WordFloat(e->args[2]);
            return;
        }
        case AV_EFF_ANNOUNCE:
            AnnounceEffect(u32(e->args[1]), m_agentId, 1);
            return;
        case AV_EFF_VITAL_MAX: {
            CharVital& v = m_data.Vital(u32(e->args[0]) ? AV_VITAL_HEALTH : AV_VITAL_ENERGY);
            // For the dead only the maximum is written, bypassing SetMax.
            if (m_data.stateFlags & AV_STATE_DEAD)
                v.maximum = u32(e->args[1]);
            else
                v.SetMax(u32(e->args[1]));
            if (AvCharInstanceType() == 0) v.value = 1;
            return;
        }
        case AV_EFF_VITAL_RATE:
            m_data.Vital(u32(e->args[0]) ? AV_VITAL_HEALTH : AV_VITAL_ENERGY).rate = WordFloat(e->args[1]);
            return;
        case AV_EFF_ENERGY_CHANGE:
            m_data.energy.value = CharVitalClamp(m_data.energy.Shown(), WordFloat(e->args[1]));
            return;
        case AV_EFF_STATE_FLAGS:
        case AV_EFF_STATE_FLAGS_CHANGE:
            // Both codes change the flags in the same way. OnPreImpact tells them apart: only
            // AV_EFF_STATE_FLAGS_CHANGE with the dead flag marks a blow as fatal.
            ChangeStateFlags(u32(e->args[0]));
            return;
        case AV_EFF_KNOCKDOWN:
            Knockdown(WordFloat(e->args[0]));
            return;
        default:
            return;
    }
}

void CCharAgentView::PlayDamage(AvEffect* e) {
    const u32 flags = u32(e->args[4]);
    const float amount = WordFloat(e->args[1]);
    if (!(flags & AV_DAMAGE_NO_NUMBER))
        ShowDamage(u32(e->args[0]), amount, WordFloat(e->args[2]), u32(e->args[3]), flags);
    HitFlash(true);
    EnterCombat();
    // The larger the loss, the likelier the cry: -0.3 is compared as 0.6. Sound 2 is for losses
    // under a quarter of maximum health, 3 from a quarter to under half, and 4 from there on.
    if (amount != 0 && RandomFloat() < -2 * amount)
        AvSoundModelIndexed(Model(), amount > -0.25f ? 2 : amount > -0.5f ? 3 : 4, Position(), false);
    AvAction* a = e->action;
    if (!a) return;
    CCharAgentView* attacker = AvCharQueueFind(a->agentId);
    // Damage from the character itself, or from an agent no longer found, ends here without a
    // blow.
    if (!attacker || attacker == this) return;
    attacker->EnterCombat();
    // True when exactly one of the two is an ally, that is, when the fight crosses sides.
    if (((m_charFlags ^ attacker->m_charFlags) & AV_CHAR_ALLY) != 0) AvMusicResetCombatTimer();
    // Skipped when OnPreImpact has already shown this blow. Otherwise a skill effect is shown
    // without its impact sound, and a projectile brings its sound kind in args[1], as the weapon
    // in hand may have changed since.
    if (!(flags & AV_DAMAGE_IMPACT_SHOWN)) {
        u32 shown = flags;
        u32 sound = 0;
        if (a->code == AV_ACT_SKILL_EFFECT_HIT) shown |= AV_DAMAGE_NO_IMPACT_SOUND;
        if (a->code == AV_ACT_PROJECTILE_IMPACT) {
            shown |= AV_DAMAGE_GIVEN_SOUND;
            sound = u32(a->args[1]);
        }
        // The roles turn round here: ShowImpact runs on the attacker and this view is its victim.
        attacker->ShowImpact(m_agentId, shown, sound);
    }
}

void CCharAgentView::PlayVitalChange(AvEffect* e) {
    const u32 source = u32(e->args[0]);
    const u32 vital = u32(e->args[1]);
    const float amount = WordFloat(e->args[2]);
    const u32 flags = u32(e->args[5]);
    const CCharAgentView* src = AvCharGetView(source);
    const bool controlled =
        (m_charFlags & AV_CHAR_CONTROLLED) || (src && (src->m_charFlags & AV_CHAR_CONTROLLED));
    // Either end of the change being the controlled character selects the other link flags.
    const u32 linkFlags = controlled ? 4 : 0;
    if (vital == AV_VITAL_HEALTH) {
        if (amount > 0) LinkModelFile(0, 0, FILE_HEAL, 2, linkFlags);
        if (amount < 0) {
            EnterCombat();
            HitFlash(true);
            LinkModelFile(0, 0, FILE_HEAL, 0, linkFlags);
        }
        // ShowDamage also applies the health change, so flag 0x1 leaves out both the number and
        // the change. Style 2 marks a gain.
        if (!(flags & 0x1)) ShowDamage(source, amount, WordFloat(e->args[3]), 0, amount > 0 ? 2 : 0);
    } else if (vital == AV_VITAL_ENERGY && !(flags & 0x1)) {
        // Energy has no number to show, so it is clamped and stored here directly, starting from
        // the value now shown.
        m_data.energy.value = CharVitalClamp(m_data.energy.Shown(), WordFloat(e->args[3]));
        LinkModelFile(0, 0, FILE_ENERGY, 1, linkFlags);
    }
}
