// The pure rules of character animation: the movement tables and the direction a character moves
// in against its facing, the speed of a sequence asked to last a given time, the frame step of a
// model, the knockdown's fall and rise times and the idle fidget's delay.
#pragma once
#include "Base/rtl/Types.h"

enum AvMoveTable : u32 {
    AV_MOVE_LOW,         // seated or lying (state flag 0x8)
    AV_MOVE_FAST,        // players at 315 and faster
    AV_MOVE_RUN,         // 150 and faster
    AV_MOVE_RUN_COMBAT,  // the same in combat stance
    AV_MOVE_WALK,
    AV_MOVE_TABLES,
};
inline constexpr u32 AV_MOVE_DIRECTIONS = 8;
extern const u8 AV_MOVE_ACTIONS[AV_MOVE_TABLES][AV_MOVE_DIRECTIONS];
inline constexpr float AV_MOVE_FAST_SQ = 99225.0f;  // 315 squared
inline constexpr float AV_MOVE_RUN_SQ = 22500.0f;   // 150 squared

// 0 straight ahead, 4 straight back; 5..7 on one side, 1..3 on the other (unit vectors).
u32 AvCharDirectionIndex(const float* unitVelocity2, const float* facing2);
AvMoveTable AvCharMoveTable(bool low, bool player, bool combat, float speedSq);

inline constexpr float AV_ANIM_SPEED_LIMIT = 50.0f;
// duration / length (1 for an infinite length). A speed above the limit, negative or not a number
// gives 1 and false.
bool AvCharSequenceSpeed(float duration, float length, float* outSpeed);

inline constexpr float AV_ANIM_STEP_LIMIT = 10000.0f;
// The model's advance this frame: speed (0 counting as 1) x dt, or 0 for a frame outside
// [0, 10000) (a stalled or resumed program), which is logged.
float AvCharAnimStep(float speed, float dt);

struct AvKnockdownTimes {
    float fall, rise;
    float riseAt;  // when the rise starts after the fall began
};
// Fall and rise of natural lengths a and b squeezed into d when they do not fit.
AvKnockdownTimes AvCharKnockdownTimes(float d, float a, float b);

// Seconds to the next idle fidget for r in [0, 1).
float AvCharFidgetDelay(bool player, bool slowType, float r);
