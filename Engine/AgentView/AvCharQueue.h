// The two queues of a character view: its actions (attacks, skills, animations, equipment) played
// one after another and held while an animation reaches its impact, and its effects (damage, vitals,
// state) that may wait for another character's action to strike. One global FIFO holds every queued
// action in order, plus deferred callbacks that run once everything queued before them is finished.
#pragma once
#include "Engine/AgentView/AvInternal.h"

class CCharAgentView;
struct ConstSkill;

// The view's effect queue (queue link of AvEffect); constructed with its owner.
struct AvEffectQueue {
    ListHead head;
    AvEffectQueue() { ListConstruct(&head, LIST_OFFSET(AvEffect, queueLink)); }
    ~AvEffectQueue() { ListUnlinkAll(&head); }
    AvEffectQueue(const AvEffectQueue&) = delete;
    AvEffectQueue& operator=(const AvEffectQueue&) = delete;
};

// Action codes (the code word of an AvAction).
enum AvActionCode : u32 {
    AV_ACT_HIT = 0,         // waits for the pre-impact, then the impact trigger
    AV_ACT_HIT_SECOND = 1,  // waits for the second-impact trigger
    AV_ACT_STOP = 2,
    AV_ACT_ATTACK = 3,
    AV_ACT_NAMED_ANIMATION = 5,
    AV_ACT_EMOTE_ANIMATION = 6,
    AV_ACT_EFFECT_ANIMATION = 7,
    AV_ACT_EFFECT_ANIMATION_B = 8,
    AV_ACT_EQUIP_HAND = 9,
    AV_ACT_PROJECTILE = 11,
    AV_ACT_PROJECTILE_IMPACT = 12,
    AV_ACT_PICK_UP = 13,
    AV_ACT_REFRESH_COMPOSITE = 15,
    AV_ACT_CALLBACK = 16,  // on the global FIFO only
    AV_ACT_SKILL_HIT = 17,
    AV_ACT_SKILL_HIT_SECOND = 18,
    AV_ACT_SKILL_END = 19,
    AV_ACT_INTERRUPT_ANIMATION = 20,
    AV_ACT_SKILL = 21,
    AV_ACT_SKILL_EFFECT_HIT = 22,
    AV_ACT_CAST_END = 23,
    AV_ACT_CAST_TIME = 24,
    AV_ACT_SKILL_CAST = 25,
    AV_ACT_UNEQUIP_HAND = 27,
};
inline constexpr u32 AV_ACTION_CODES = 28;
// Kind flags per action code, read while the queue is held.
enum : u32 {
    AV_ACT_KIND_IMPACT = 0x1,         // waits for the impact trigger
    AV_ACT_KIND_SECOND_IMPACT = 0x2,  // waits for the second-impact trigger
    AV_ACT_KIND_PRE_IMPACT = 0x4,     // with 0x1: waits for the pre-impact trigger
    AV_ACT_KIND_STARTS_ATTACK = 0x8,
};
extern const u32 AV_ACTION_KIND_FLAGS[AV_ACTION_CODES];

// Effect codes (the code word of an AvEffect).
enum AvEffectCode : u32 {
    AV_EFF_AURA = 0,
    AV_EFF_PULSE = 1,
    AV_EFF_DAMAGE = 2,
    AV_EFF_EMOTE_STATE = 3,
    AV_EFF_FLOATING_NUMBER = 4,
    AV_EFF_FLOATING_TEXT = 5,
    AV_EFF_LEVEL = 6,
    AV_EFF_HIT_REACTION = 7,
    AV_EFF_RELATION = 8,
    AV_EFF_LINK_EFFECT = 9,
    AV_EFF_GROUND_EFFECT = 10,
    AV_EFF_VITAL_CHANGE = 11,
    AV_EFF_VITAL_CAP = 12,
    AV_EFF_ANNOUNCE = 13,
    AV_EFF_VITAL_MAX = 14,
    AV_EFF_VITAL_RATE = 15,
    AV_EFF_ENERGY_CHANGE = 16,
    AV_EFF_STATE_FLAGS = 17,
    AV_EFF_STATE_FLAGS_CHANGE = 18,
    AV_EFF_KNOCKDOWN = 19,
};
inline constexpr u32 AV_EFFECT_CODES = 20;

// Damage flags (word 4 of a damage effect).
enum : u32 {
    AV_DAMAGE_NO_NUMBER = 0x2,  // no pending change, no number shown
    AV_DAMAGE_FATAL = 0x10000,  // no flinch
    AV_DAMAGE_IMPACT_SHOWN = 0x20000,
    AV_DAMAGE_NO_IMPACT_SOUND = 0x40000,
    AV_DAMAGE_GIVEN_SOUND = 0x80000,  // byte 0 of the flags word is the sound kind
};

// Holds a queue this long before giving up on the impact.
inline constexpr float AV_QUEUE_HOLD_LIMIT = 6.0f;
// A head this old makes the view catch up by firing its triggers.
inline constexpr float AV_QUEUE_BEHIND = 2.0f;
// The global FIFO is congested when its head is this old once the clock is past the warm-up.
inline constexpr float AV_FIFO_CONGESTED_AGE = 5.0f;
inline constexpr float AV_FIFO_WARM_UP = 30.0f;
inline constexpr u32 AV_RUN_MAX_ROUNDS = 500;
inline constexpr u32 AV_FLUSH_MAX_ROUNDS = 100;

// Frees an action: its waiting effects become free, it leaves every list, then the FIFO's leading
// callbacks run.
void AvCharFinishAction(AvAction* action);
// Plays the effects that wait for an action, each in its own view's queue order.
void AvCharPlayActionEffects(AvAction* action);
// Calls fn(arg) once everything queued before it is finished (at once on an empty FIFO).
void AvCharQueueCallback(void (*fn)(void*), void* arg);
// Sets the alternate-attack mark when the agent has a character view.
void AvCharMarkAlternateAttack(u32 agentId);
// Effect 10 on the effect sink; played at once when it waits for nothing.
void AvCharQueueGroundEffect(const float* point2, u32 plane, u32 value, u32 effectId, u32 size, u32 param);
// The sink's action-12 form: the last action is cleared.
void AvCharSinkQueueProjectileImpact(u32 key, u32 soundKind);
// The projectile of that key has arrived: the sink's waiting impact finishes early.
void AvCharProjectileArrived(u32 key);
// The character view of an agent, the effect sink for 0 (null when there is none).
CCharAgentView* AvCharQueueFind(u32 agentId);

// The profession emote sequence by profession 1..10 (any other: the common one).
u32 AvCharEmoteSequence(u32 profession, bool female);
// The model file an effect animation links at that level (0: none).
u32 AvCharEffectAnimationFile(u32 code, u32 level);

// Module state (start-up and shut-down are declared with the view).
u32 AvCharQueueFifoCount();
u32 AvCharQueueAlternateMark();
float AvCharQueueCastOverride();
void AvCharQueueSetCastOverride(float seconds);
// Returns the mark and clears it.
u32 AvCharQueueTakeAlternateMark();
// Last queued action (agent 0: none).
void AvCharQueueLast(u32* outAgent, u32* outCode);
