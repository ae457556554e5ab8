// Weapon streaks: the fading ribbon a swung weapon or a flying projectile leaves between its two
// streak points.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/AgentView/AvApi.h"

using HStreak = HandleRecord*;

inline constexpr u32 AV_STREAK_KINDS = 12;
// The streak lives only in the streak list; no handle comes back.
inline constexpr u32 AV_STREAK_LIST_ONLY = 0x2;
inline constexpr u32 AV_STREAK_LINK_ID = 0x5D820664;
inline constexpr u32 AV_STREAK_VERTEX_FORMAT = 265;
inline constexpr u32 AV_STREAK_SEGMENT_VERTICES = 6;
// Emission durations from this on are refused.
inline constexpr float AV_STREAK_MAX_DURATION = 60.0f;

struct AvStreakVertex {
    float position[3];
    u8 colour[4];  // red, green, blue, alpha
    float u, v;
};
static_assert(sizeof(AvStreakVertex) == 24);

// None for kind 0, a missing weapon or streak points, a duration not above 0; a kind above 11 or
// a duration of 60 s or more is refused with a log line.
// The hue turn in radians of a kind's hue; 100 units make a full turn.
float AvStreakHueTurn(i8 hue);
HStreak AvStreakCreate(u32 kind, HModel weapon, float duration, u32 flags);
// Appends the living streaks' render models; true when it appended any.
bool AvStreakUpdateAll(Array<HGrModel>* list, float dt);
void AvStreakShutdown();

// Tests: the streaks in the list and the vertex set of a streak, by handle or list index.
u32 AvStreakListCount();
HandleRecord* AvStreakVertexSet(HStreak streak);
HandleRecord* AvStreakListVertexSet(u32 index);
