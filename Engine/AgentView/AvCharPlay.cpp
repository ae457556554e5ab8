// Character animation: starting actions and their sequences, the movement and standing choice,
// what follows the end of an animation, idle fidgets, named and custom animations, poses,
// flinches and knockdowns.
#include "Engine/AgentView/AvCharPlay.h"

#include <bit>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharInternal.h"
#include "Engine/AgentView/AvCharQueue.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Model/ModelApi.h"

// ---- Pure rules -------------------------------------------------------------------------------------
const u8 AV_MOVE_ACTIONS[AV_MOVE_TABLES][AV_MOVE_DIRECTIONS] = {
    {29, 29, 29, 20, 18, 19, 29, 29},  // low
    {30, 30, 26, 20, 18, 19, 25, 30},  // fast
    {24, 28, 26, 20, 18, 19, 25, 27},  // run
    {21, 23, 26, 20, 18, 19, 25, 22},  // run in combat stance
    {17, 17, 17, 20, 18, 19, 17, 17},  // walk
};

// Sorts a movement direction into eight sectors of 45 degrees around the facing; both vectors must
// have length 1. The dot product h is the cosine of the angle between them, and the limits are the
// cosines of 22.5 and 67.5 degrees. Index 0 is forward and 4 backward. Facing (1, 0) and moving
// (0, 1) gives h 0, s 1 and index 6; moving (0, -1) gives index 2.
u32 AvCharDirectionIndex(const float* u, const float* f) {
    const float h = u[0] * f[0] + u[1] * f[1];
    if (h > 0.92388f) return 0;
    if (h < -0.92388f) return 4;
    const float s = u[1] * f[0] - f[1] * u[0];
    const u32 band = h > 0.382683f ? 0 : h > -0.382683f ? 1 : 2;
    return s >= 0 ? 7 - band : 1 + band;
}

AvMoveTable AvCharMoveTable(bool low, bool player, bool combat, float speedSq) {
    // The order decides: low wins at any speed, and the fast row is for players, so anyone else at
    // that speed gets a run row. Combat changes the run and nothing else. Speeds are compared
    // squared, which saves a root.
    if (low) return AV_MOVE_LOW;
    if (player && speedSq >= AV_MOVE_FAST_SQ) return AV_MOVE_FAST;
    if (speedSq >= AV_MOVE_RUN_SQ) return combat ? AV_MOVE_RUN_COMBAT : AV_MOVE_RUN;
    return AV_MOVE_WALK;
}

// Finds the speed at which a sequence fills a given time: 2 s of animation in 0.5 s plays at 4. A
// length that is not finite asks for the natural speed 1. The limit test is written as a negation
// so that a NaN from 0 / 0 fails it too.
bool AvCharSequenceSpeed(float duration, float length, float* outSpeed) {
    const float speed = std::isfinite(length) ? duration / length : 1.0f;
    // A length of 0 or below (server data) cannot be played at any sane speed either.
    if (!(speed >= 0 && speed <= AV_ANIM_SPEED_LIMIT)) {
        *outSpeed = 1;
        return false;
    }
    *outSpeed = speed;
    return true;
}

float AvCharAnimStep(float speed, float dt) {
    // Speed 0 stands for natural speed, as in StartPendingSequence. At speed 2, a frame of 0.016 s
    // advances the animation by 0.032 s.
    const float s = speed == 0 ? 1.0f : speed;
    const float step = s * dt;
    // Only a stall of 200 s and more reaches the limit at the highest speed: a resumed machine
    // holds the animation for a frame instead of ending the program.
    if (!(step >= 0 && step < AV_ANIM_STEP_LIMIT)) {
        AvLog(2, u"scale=%g elapsed=%g", double(s), double(dt));
        return 0;
    }
    return step;
}

// Splits a knockdown of d seconds into fall a, lying and rise b. With d 3, a 1 and b 0.5 the rise
// starts at 2.5, after 1.5 s on the ground. If the time is too short, both parts shrink alike and
// nothing is left for lying: d 1, a 1.2 and b 0.8 give 0.6, 0.4 and a rise at 0.6.
AvKnockdownTimes AvCharKnockdownTimes(float d, float a, float b) {
    // A duration that is no time at all (server data) plays the natural lengths.
    if (!(d > 0) || !std::isfinite(d)) d = a + b;
    if (a + b > d) {
        const float k = d / (a + b);
        a *= k;
        b *= k;
    }
    return {a, b, d - b};
}

// With r from 0 to 1 a player waits 5 to 20 s, a slow type 60 to 400 s and others 5 to 15 s. The
// player test comes first, so the type does not matter for players.
float AvCharFidgetDelay(bool player, bool slowType, float r) {
    if (player) return 5 + 15 * r;
    if (slowType) return 60 + 340 * r;
    return 5 + 10 * r;
}

// ---- The view's animation ---------------------------------------------------------------------------
namespace {

// A length that is not finite makes AvCharSequenceSpeed return speed 1.
constexpr float NATURAL = INFINITY;
constexpr u32 SEQ_FLOURISH = 0x43394F1D;
constexpr u32 SEQ_FLOURISH_PLAIN = 0x31939CBB;
constexpr u32 SEQ_WATER_REST = 0xC45A93E0;
constexpr u32 SEQ_WATER_MOVING = 0x58EF8DB8;
constexpr u32 POSE_SEQUENCES[5] = {0xB0C99972, 0xD5AA4667, 0x592F606E, 0x3597DD74, 0x34EEBC0B};
constexpr u32 MSG_DYING_ENDED = 0x1000008A;
constexpr float SHADOW_FADE_SECONDS = 5.0f;
constexpr u32 TYPE_FLAG_SLOW_FIDGET = 0x200;
constexpr u32 TYPE_FLAG_RESTLESS = 0x8000;
constexpr u32 INSTANCE_COMBAT = 1;

constexpr u32 ACTION_DEAD = 61;
constexpr u32 ACTION_DYING = 62;
constexpr u32 ACTION_NAMED_ONCE = 12, ACTION_NAMED_LOOP = 13;
constexpr u32 ACTION_CUSTOM_ONCE = 59, ACTION_CUSTOM_LOOP = 60;
constexpr u32 ACTION_FALL = 56, ACTION_LIE = 57, ACTION_RISE = 58;
constexpr u32 PRIORITY_NAMED = 32, PRIORITY_CUSTOM = 768, PRIORITY_KNOCKDOWN = 513;

u32 Priority(u32 action) {
    // An action outside the table counts as 0, so it does not hold off any other.
    return action < AV_ACTIONS ? AV_ACTION_TABLE[action].priority : 0;
}

bool CinematicPlays() {
    const AvCharServices* s = AvCharGetServices();
    return s->CiCliIsPlaying && s->CiCliIsPlaying();
}

// Trigger words carry the rise time of a knockdown as its bits.
u32 FloatBits(float f) {
    return std::bit_cast<u32>(f);
}

}  // namespace

bool CCharAgentView::ResolveAction(u32 action, u32* outSequenceId, i32* outIndex) {
    *outSequenceId = AV_SEQ_NONE;
    *outIndex = -1;
    // A polymorph's set takes the place of the body's own. A stance outside the weapon classes is
    // looked up as class 0.
    AvAnimSet* set = m_polyAnimSet ? m_polyAnimSet : m_animSet;
    u32 index = 0;
    if (!set ||
        !AvCharAnimFind(set, m_stance < AV_WEAPON_CLASSES ? m_stance : 0, action, outSequenceId, &index))
        return false;
    *outIndex = i32(index);
    return true;
}

void CCharAgentView::PlayAction(u32 action, u32 sequenceId, i32 index, float length) {
    ASSERT(action < AV_ACTIONS);
    u32 set = 0, clear = 0;
    // Needs the old action, so it runs before m_currentAction changes. The flags must also be
    // ready before StartSequence, which reads them to decide on a restart.
    AvCharAnimBlendFlags(m_currentAction, action, &set, &clear);
    m_animFlags = set | (m_animFlags & ~clear);
    m_currentAction = action;
    StartSequence(sequenceId, index, length);
}

void CCharAgentView::PlayResolved(u32 action) {
    u32 id = 0;
    i32 index = -1;
    // The result is not tested: without a sequence the action still becomes the current one, with
    // index -1. StartSequence gives it a duration of 1 s, so its end trigger still comes and
    // IdleAfter can move on.
    ResolveAction(action, &id, &index);
    PlayAction(action, id, index, NATURAL);
}

i32 CCharAgentView::SequenceOnModel(u32 sequenceId, i32 index) const {
    if (index == -1 || !m_model) return index;
    u32 count = 0, first = 0;
    ModelFindSequenceRange(m_model, sequenceId, &count, &first);
    // The subtraction is unsigned, so one comparison checks both ends. With first 12 and count 3,
    // indices 12 to 14 pass, 15 fails, and 11 wraps to a huge number and fails as well.
    if (u32(index) - first < count) return index;
    // Another model: its own first sequence of that id, or none.
    return count ? i32(first) : -1;
}

// Records what to play and sets the pending bits; StartPendingSequence starts it on the model and
// adds the triggers. If it is called twice before that, the last request wins.
void CCharAgentView::StartSequence(u32 sequenceId, i32 index, float length) {
    index = SequenceOnModel(sequenceId, index);
    m_charFlags |= AV_CHAR_SEQ_CHANGE;
    // The same index does not restart the model while AV_ANIM_ONE_SHOT is set in m_animFlags.
    // StartPendingSequence sets that bit for actions whose table entry lacks it, and those simply
    // run on.
    if (index != m_seqIndex || !(m_animFlags & AV_ANIM_ONE_SHOT)) m_charFlags |= AV_CHAR_SEQ_RESTART;
    float duration = 1, speed = 1;
    if (index != -1 && m_model) {
        duration = AvSeqGetDuration(m_model, index);
        if (!AvCharSequenceSpeed(duration, length, &speed)) {
            const AvCharServices* s = AvCharGetServices();
            const TextWord* name = s->CharCliGetAgentName ? s->CharCliGetAgentName(m_agentId) : nullptr;
            if (name)
                AvLogAgent(2, name, u"Animation scale limit exceeded");
            else
                AvLog(2, u"Animation scale limit exceeded");
        }
    }
    m_seqDuration = duration;
    m_animSpeed = speed;
    m_seqIndex = index;
    m_seqId = sequenceId;
}

void CCharAgentView::StartPendingSequence() {
    const u32 pending = m_charFlags & (AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_CHANGE);
    if (!pending) return;
    // Cleared before the work, so each request is carried out once.
    m_charFlags &= ~pending;
    // The model may have been exchanged since StartSequence ran, so the index is checked against
    // the current one.
    m_seqIndex = SequenceOnModel(m_seqId, m_seqIndex);
    const u32 blend = m_currentAction < AV_ACTIONS ? AV_ACTION_TABLE[m_currentAction].blend : 0;
    // Until the view is marked model-ready the sequence starts without blending from an earlier
    // one.
    if ((pending & AV_CHAR_SEQ_RESTART) && m_seqIndex != -1 && m_model)
        ModelPlaySequenceIndex(
            m_model, u32(m_seqIndex),
            blend | ((m_flags & AV_VIEW_FLAG_MODEL_READY) ? 0u : u32(MODEL_SEQ_FLAG_NO_BLEND)));
    if (!(pending & AV_CHAR_SEQ_CHANGE)) return;
    if (blend & AV_ANIM_ONE_SHOT)
        m_animFlags &= ~AV_ANIM_ONE_SHOT;
    else
        m_animFlags |= AV_ANIM_ONE_SHOT;
    // End and footstep triggers still waiting belong to the previous sequence. If they stayed, the
    // new one would be ended or would sound steps at the wrong time.
    if (m_animFlags & AV_ANIM_END_PENDING) CancelTriggerIfIdle(AV_TRIGGER_ANIM_END);
    if (m_animFlags & AV_ANIM_FOOTSTEP_PENDING) CancelTriggerIfIdle(AV_TRIGGER_FOOTSTEP);
    const float speed = m_animSpeed == 0 ? 1.0f : m_animSpeed;
    const bool combat = AvCharInstanceType() == INSTANCE_COMBAT;
    // In instance type 1 footsteps are timed for allies, elsewhere for the own character alone.
    const bool steps = combat ? (m_charFlags & AV_CHAR_ALLY) != 0 : (m_charFlags & AV_CHAR_OWN) != 0;
    if (steps && m_model) {
        const u32 events[2] = {2, 6};
        for (u32 foot = 0; foot < 2; ++foot) {
            const float at = AvSeqGetEventTime(m_model, m_seqIndex, events[foot]);
            // Event times are in sequence time: a step at 0.6 s in a sequence played at speed 2
            // comes after 0.3 s.
            if (std::isfinite(at)) AddTrigger(at / speed, AV_TRIGGER_FOOTSTEP, foot);
        }
    }
    AddTrigger(m_seqDuration / speed, AV_TRIGGER_ANIM_END, m_currentAction);
}

u32 CCharAgentView::MovementAction() {
    if (m_charFlags & AV_CHAR_DEAD) return ACTION_DEAD;
    float v[3];
    GetVelocity(v);
    const float speedSq = v[0] * v[0] + v[1] * v[1];
    // Handled apart because the direction below divides by the speed. Standing still can mean
    // turning on the spot, which has actions of its own.
    if (speedSq == 0) {
        if (m_flags & AV_VIEW_FLAG_TURN_POS) return 31;
        if (m_flags & AV_VIEW_FLAG_TURN_NEG) return 32;
        return AV_ACTION_NONE;
    }
    const float length = std::sqrt(speedSq);
    const float unit[2] = {v[0] / length, v[1] / length};
    const AvMoveTable table = AvCharMoveTable((m_data.stateFlags & AV_STATE_LOW) != 0, IsPlayer(),
                                              (m_charFlags & AV_CHAR_COMBAT) != 0, speedSq);
    // The row comes from the speed, the column from the direction. A walk straight back is column
    // 4 of the walk row, action 18; columns 3 to 5 are the same in all rows, so moving back looks
    // alike at any speed.
    return AV_MOVE_ACTIONS[table][AvCharDirectionIndex(unit, m_facing)];
}

u32 CCharAgentView::StandingAction() {
    if (m_charFlags & AV_CHAR_DEAD) return ACTION_DEAD;
    if (m_data.stateFlags & AV_STATE_ACTIONS_8_9) return 0;
    if (m_data.stateFlags & AV_STATE_ACTIONS_10_11) return 1;
    // In combat, action 7 comes in 62.5 % of cases and 3 in the rest. A restless type outside
    // combat does so a quarter of the time, which makes about 16 % for 7, 9 % for 3 and 75 % for
    // 2.
    if ((m_charFlags & AV_CHAR_COMBAT) || ((TypeInfo().flags & TYPE_FLAG_RESTLESS) && RandomFloat() < 0.25f))
        return RandomFloat() < 0.625f ? 7 : 3;
    return 2;
}

void CCharAgentView::PlayStandingOrMovement() {
    const u32 moving = MovementAction();
    PlayResolved(moving != AV_ACTION_NONE ? moving : StandingAction());
}

void CCharAgentView::MovementUpdate(float) {
    const u32 a = MovementAction();
    if (a == AV_ACTION_NONE) {
        // Something new is started just when a movement ends. A character already at rest keeps
        // its current action, such as a fidget or a named animation.
        if (m_animFlags & AV_ANIM_MOVING) {
            if (IsPlayer()) ScheduleFidget();
            PlayResolved(StandingAction());
        }
    } else if (a != m_currentAction && Priority(a) >= Priority(m_currentAction)) {
        PlayResolved(a);
    }
    if (m_charFlags & AV_CHAR_IN_WATER)
        if (HandleRecord* ghost = AvGhostFindAttached(m_agentId))
            AvGhostPlay(ghost, (m_animFlags & AV_ANIM_MOVING) ? SEQ_WATER_MOVING : SEQ_WATER_REST);
    const AvServices* s = AvGetServices();
    if ((m_charFlags & AV_CHAR_OWN) && !(s->MsCliIsObserving && s->MsCliIsObserving()))
        AvTrailMark(m_position[0], m_position[1]);
}

// Chooses what follows when the given action has ended. Some actions resolve themselves anew,
// loops repeat their sequence, and single ones lead back to standing or moving.
void CCharAgentView::IdleAfter(u32 action) {
    switch (action) {
        case 0:
        case 1:
        case 2:
        case 35:
        case 36:
        case 37:
        case 38:
        case 39:
        case 40:
        case 57:
            PlayResolved(action);
            return;
        case 3:
            if (m_charFlags & AV_CHAR_COMBAT)
                PlayResolved(RandomFloat() < 0.375f ? 3 : 7);
            else
                PlayResolved(StandingAction());
            return;
        case 4:
        case 5:
        case 6:
        case 7:
            // Actions 4 to 7 return to the matching base action 0 to 3; the fidget 6, for example,
            // goes back to 2.
            PlayResolved(action - 4);
            return;
        case 12:
        case 59:
        case 58:
            PlayResolved(StandingAction());
            return;
        case 13:
        case 60:
        case 17:
        case 18:
        case 19:
        case 20:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
            // The same sequence runs again without a new lookup. Actions 13 and 60 need this,
            // because their sequence was given by a caller and not by the action.
            StartSequence(m_seqId, m_seqIndex, NATURAL);
            return;
        case ACTION_FALL:
            // The fall is over before the rise: lie until the knockdown's rise trigger.
            if (m_currentAction == ACTION_FALL && (m_animFlags & AV_ANIM_KNOCKDOWN)) PlayResolved(ACTION_LIE);
            return;
        case ACTION_DYING:
            // Relies on AvCharFinishAction taking the entry off the queue, or the loop would not
            // end.
            while (auto* queued = static_cast<AvAction*>(ListFirst(&m_actionQueue)))
                AvCharFinishAction(queued);
            if (m_charFlags & AV_CHAR_CONTROLLED) FrameBroadcast(MSG_DYING_ENDED, m_agentId, 0);
            AvShadowFadeOut(m_shadow, SHADOW_FADE_SECONDS);
            return;
        default:
            break;
    }
    if ((action >= 41 && action <= 52)) {
        // Comes before the choice of the next action, since both the run row and the standing
        // action depend on the combat state.
        EnterCombat();
        PlayStandingOrMovement();
        return;
    }
    // An action not named here, such as 61 for the dead, is followed by nothing and leaves the
    // model as it is.
    if ((action >= 8 && action <= 11) || (action >= 14 && action <= 16) || action == 33 || action == 34 ||
        action == 55)
        PlayStandingOrMovement();
}

void CCharAgentView::ScheduleFidget() {
    // At most one fidget waits at a time. During a cinematic none is added, so the chain rests
    // until the next call.
    CancelTrigger(AV_TRIGGER_FIDGET);
    if (CinematicPlays()) return;
    const bool slow = (TypeInfo().flags & TYPE_FLAG_SLOW_FIDGET) != 0;
    AddTrigger(AvCharFidgetDelay(IsPlayer(), slow, RandomFloat()), AV_TRIGGER_FIDGET);
}

void CCharAgentView::Fidget() {
    // Base actions 0, 1 and 2 have the fidgets 4, 5 and 6, and IdleAfter leads back from them.
    // During any other action this turn is skipped, but the next one is still scheduled.
    if (!CinematicPlays()) switch (m_currentAction) {
            case 0:
                PlayResolved(4);
                break;
            case 1:
                PlayResolved(5);
                break;
            case 2:
                if (TypeInfo().flags & TYPE_FLAG_SLOW_FIDGET) {
                    // Model data: a model without idle variants fidgets nothing.
                    const u32 id = m_animSet ? AvCharAnimRandomIdle(m_animSet) : AV_SEQ_NONE;
                    const i32 index = id != AV_SEQ_NONE && m_model ? AvSeqChoose(m_model, id, 0) : -1;
                    if (index >= 0)
                        PlayAction(ACTION_NAMED_ONCE, id, index, NATURAL);
                    else
                        AvLog(2, u"(AgentId=%u) no idle variant to fidget with", m_agentId);
                } else {
                    PlayResolved(6);
                }
                break;
            default:
                break;
        }
    ScheduleFidget();
}

void CCharAgentView::PlayNamedAnimation(u32 sequenceId, u32 flags, u32 variant) {
    // Gives way to an action of higher priority; one of equal priority is replaced.
    if (Priority(m_currentAction) > PRIORITY_NAMED) return;
    const bool loop = (flags & 0x10) != 0;
    const u32 target = loop ? ACTION_NAMED_LOOP : ACTION_NAMED_ONCE;
    // Flag 0x8 asks to leave a loop alone if it is already playing this sequence.
    if (loop && (flags & 0x8) && m_seqId == sequenceId) return;
    if (!(flags & 0x8)) {
        if (m_charFlags & AV_CHAR_FLOURISH_GHOST) ReleaseFlourishGhost();
        // Forces the model to start over even if StartSequence finds the index unchanged.
        if (loop) m_charFlags |= AV_CHAR_SEQ_RESTART;
    }
    const u8 profession = GetProfession(0);
    if (sequenceId == SEQ_FLOURISH) {
        // Professions 7 and 8 can have the ghost, 9 and 10 the second flourish, if the flags ask
        // for it. In other cases the plain sequence replaces the requested one.
        const bool ghost = (flags & 0x2) && (profession == 7 || profession == 8);
        const bool second = (flags & 0x4) && (profession == 9 || profession == 10);
        if (ghost || second)
            LinkFlourish(flags & 0x6);
        else
            sequenceId = SEQ_FLOURISH_PLAIN;
    } else if (flags & 0x1) {
        LinkFlourish(0x1);
    }
    const i32 index = m_model ? AvSeqChoose(m_model, sequenceId, variant) : -1;
    if (index < 0) {
        PlayStandingOrMovement();
        return;
    }
    PlayAction(target, sequenceId, index, NATURAL);
}

i32 CCharAgentView::PlayCustomAnimation(u32 sequenceId, u32 loop, u32 variant) {
    // The result tells the caller what happened: 768 if a higher priority is playing, -1 if there
    // is no model or no such sequence, 0 if it started.
    if (Priority(m_currentAction) > PRIORITY_CUSTOM) return i32(PRIORITY_CUSTOM);
    const i32 index = m_model ? AvSeqChoose(m_model, sequenceId, variant) : -1;
    if (index < 0) return -1;
    PlayAction(loop ? ACTION_CUSTOM_LOOP : ACTION_CUSTOM_ONCE, sequenceId, index, NATURAL);
    return 0;
}

void CCharAgentView::StopCustomAnimation() {
    // Stops the looping form alone; the single one ends by itself through IdleAfter.
    if (m_currentAction == ACTION_CUSTOM_LOOP) PlayStandingOrMovement();
}

void CCharAgentView::PlayModelSequence(u32 sequence, u32 flag) {
    if (m_model) ModelAddDeformerSequence(m_model, sequence, 1.0f, flag ? 4 : 12);
}

void CCharAgentView::StopModelSequence(u32 sequence) {
    if (m_model) ModelRemoveDeformerSequence(m_model, sequence);
}

void CCharAgentView::SetModelSequenceTime(u32 sequence, float value) {
    // Server data: a time that is no number starts the sequence over.
    if (m_model) ModelSetDeformerPosition(m_model, sequence, std::isfinite(value) ? value : 0.0f);
}

void CCharAgentView::Flinch(bool strong) {
    if ((m_charFlags & AV_CHAR_DEAD) || (m_animFlags & AV_ANIM_KNOCKDOWN) || !m_model) return;
    u32 id = 0;
    i32 index = -1;
    if (!ResolveAction((m_data.stateFlags & AV_STATE_ACTIONS_8_9) ? 54 : 53, &id, &index)) return;
    // The overlay lies over the running sequence, so the current action and its triggers go on.
    // Fade in, hold and fade out add up to 1.2 s for a strong flinch and 0.75 s for a light one.
    const float in = strong ? 0.1f : 0.05f, hold = strong ? 0.3f : 0.2f, out = strong ? 0.8f : 0.5f;
    ModelPlaySequenceOverlay(m_model, u32(index), 0, in + hold + out, in, out, 1.0f);
}

void CCharAgentView::Knockdown(float duration) {
    if (Priority(m_currentAction) > PRIORITY_KNOCKDOWN) return;
    u32 fallId = 0, riseId = 0;
    i32 fall = -1, rise = -1;
    const bool hasFall = ResolveAction(ACTION_FALL, &fallId, &fall);
    const bool hasRise = ResolveAction(ACTION_RISE, &riseId, &rise);
    // If the fall or the rise is missing there is nothing to split, and the rise action takes the
    // whole duration.
    if (!hasFall || !hasRise || !m_model) {
        PlayAction(ACTION_RISE, riseId, rise, duration);
        return;
    }
    const AvKnockdownTimes t =
        AvCharKnockdownTimes(duration, AvSeqGetDuration(m_model, fall), AvSeqGetDuration(m_model, rise));
    // A character already falling or lying is not thrown down again. Just the rise is moved to fit
    // the new duration.
    if ((m_animFlags & AV_ANIM_KNOCKDOWN) &&
        (m_currentAction == ACTION_FALL || m_currentAction == ACTION_LIE))
        CancelTrigger(AV_TRIGGER_KNOCKDOWN);
    else
        PlayAction(ACTION_FALL, fallId, fall, t.fall);
    // The trigger takes a whole word, so the rise time travels as its bits; converted by value,
    // 0.4 would become 0.
    AddTrigger(t.riseAt, AV_TRIGGER_KNOCKDOWN, FloatBits(t.rise));
}

void CCharAgentView::KnockdownRise(float rise) {
    // The trigger may arrive after something else has ended the knockdown or taken over with a
    // higher priority; then it does nothing.
    if (!(m_animFlags & AV_ANIM_KNOCKDOWN) || Priority(m_currentAction) > PRIORITY_KNOCKDOWN) return;
    u32 id = 0;
    i32 index = -1;
    if (ResolveAction(ACTION_RISE, &id, &index))
        PlayAction(ACTION_RISE, id, index, rise);
    else
        PlayStandingOrMovement();
}

void CCharAgentView::PlayPose(bool on) {
    if (!on) {
        if (!(m_charFlags & AV_CHAR_POSE)) return;
        m_charFlags &= ~AV_CHAR_POSE;
        PlayResolved(16);
        return;
    }
    m_charFlags |= AV_CHAR_POSE;
    const u8 pose = m_data.pose;
    if (pose >= 1 && pose <= 5 && m_model) {
        // Poses 1 to 5 map to entries 0 to 4. Another pose, or a model without the sequence, falls
        // through to the general action 16.
        const u32 id = POSE_SEQUENCES[pose - 1];
        const i32 index = AvSeqChoose(m_model, id, 1);
        if (index >= 0) {
            // Set directly instead of through PlayAction, so the blend flags in m_animFlags stay
            // as they are.
            m_currentAction = 16;
            StartSequence(id, index, NATURAL);
            return;
        }
    }
    PlayResolved(16);
}
