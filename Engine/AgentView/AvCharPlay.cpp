// Character animation: starting actions and their sequences, the movement and standing choice,
// what follows the end of an animation, idle fidgets, named and custom animations, poses,
// flinches and knockdowns.
#include "Engine/AgentView/AvCharPlay.h"

#include <cmath>

#include "Engine/AgentView/AvApi.h"

// ---- Pure rules -------------------------------------------------------------------------------------
const u8 AV_MOVE_ACTIONS[AV_MOVE_TABLES][AV_MOVE_DIRECTIONS] = {
    {29, 29, 29, 20, 18, 19, 29, 29},  // low
    {30, 30, 26, 20, 18, 19, 25, 30},  // fast
    {24, 28, 26, 20, 18, 19, 25, 27},  // run
    {21, 23, 26, 20, 18, 19, 25, 22},  // run in combat stance
    {17, 17, 17, 20, 18, 19, 17, 17},  // walk
};

u32 AvCharDirectionIndex(const float* u, const float* f) {
    const float h = u[0] * f[0] + u[1] * f[1];
    if (h > 0.92388f) return 0;
    if (h < -0.92388f) return 4;
    const float s = u[1] * f[0] - f[1] * u[0];
    const u32 band = h > 0.382683f ? 0 : h > -0.382683f ? 1 : 2;
    return s >= 0 ? 7 - band : 1 + band;
}

AvMoveTable AvCharMoveTable(bool low, bool player, bool combat, float speedSq) {
    if (low) return AV_MOVE_LOW;
    if (player && speedSq >= AV_MOVE_FAST_SQ) return AV_MOVE_FAST;
    if (speedSq >= AV_MOVE_RUN_SQ) return combat ? AV_MOVE_RUN_COMBAT : AV_MOVE_RUN;
    return AV_MOVE_WALK;
}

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

float AvCharFidgetDelay(bool player, bool slowType, float r) {
    if (player) return 5 + 15 * r;
    if (slowType) return 60 + 340 * r;
    return 5 + 10 * r;
}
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
