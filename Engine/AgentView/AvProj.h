// Projectile views: arrows, spells and thrown objects flying a ballistic arc over the terrain.
#pragma once
#include "Engine/AgentView/AvLater.h"

struct AvProjectile;
inline constexpr float AV_PROJ_GRAVITY = 720.0f;
inline constexpr float AV_PROJ_GRAVITY_MAX = 7200.0f;
inline constexpr float AV_PROJ_VERTICAL_MAX = 5000.0f;
inline constexpr u32 AV_PROJ_FLIGHT_SEQUENCE = 0xF60D3909;
inline constexpr u32 AV_PROJ_STREAK_KINDS = 12;
inline constexpr u32 AV_PROJ_BACKWARDS = 0x1;

// None when it cannot fly: zero time, unloadable model, points that are no numbers, shorter than
// 12 or longer than 5000 units, no arc that clears the ground.
AvProjectile* AvProjLaunch(const char16_t* name, const float* start3, const float* end3, float flightTime,
                           u32 flags);
// Kinds of 12 or more come from hit effects that have no streak: ignored.
void AvProjSetStreak(AvProjectile* projectile, u32 kind);

// For tests.
struct AvProjArc {
    float velocity[3];
    float gravity;
    float elapsed;
    u32 streakKind;
    HModel model;
};
AvProjArc AvProjGetArc(const AvProjectile* projectile);
// Plans an arc as a launch would, without a projectile (the two points must differ).
bool AvProjPlanArc(const float* start3, const float* end3, float flightTime, AvProjArc* out);
u32 AvProjActiveCountForTest();
u32 AvProjFreeCountForTest();
