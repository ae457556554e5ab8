// Ghosts: short-lived effect models that belong to no view of their own (click markers, map flags,
// spell effects, water ripples, beams). The entries the other views call are in AvLater.h.
#pragma once
#include "Engine/AgentView/AvLater.h"

enum : u32 {
    AV_GHOST_AT_CENTRE = 0x1,  // the agent's centre: its height coordinate minus half its height
    AV_GHOST_NO_WAIT = 0x2,    // create without waiting for the model file
    AV_GHOST_OWN_FLAGS = 0x4,  // creation flags 10 instead of 2
    AV_GHOST_WATER = 0x8,      // on the water surface; registered under its agent once attached
    AV_GHOST_ENDING = 0x10,    // emitters stopped, particles dying
    AV_GHOST_BEAM = 0x20,
    AV_GHOST_MOVED = 0x40,
    AV_GHOST_FOLLOW = 0x80,
    AV_GHOST_FACE = 0x100,
};
// Trigger kinds of the ghosts' own triggers.
enum : i32 {
    AV_TRIGGER_GHOST_PARTICLES_DEAD = 11,
    AV_TRIGGER_GHOST_TIME_UP = 12,
    AV_TRIGGER_GHOST_SEQUENCES = 17,
};
inline constexpr u32 AV_GHOST_SEQUENCE_ACTION = 28;  // the only action a sequence trigger carries
inline constexpr u32 AV_GHOST_LAYER = 2;

using AvGhostEndCallback = void (*)(HandleRecord* ghost);
// Called at time-up, before the emitters stop.
void AvGhostSetEndCallback(HandleRecord* ghost, AvGhostEndCallback callback);
// A trigger of kind 17 for the ghost after the delay; the caller appends actions of kind 28
// (sequence id in the first argument word) to its followers.
AvTrigger* AvGhostQueueSequences(HandleRecord* ghost, float delay);

// For tests.
u32 AvGhostFlags(HandleRecord* ghost);
const float* AvGhostPosition(HandleRecord* ghost);
const float* AvGhostDirection(HandleRecord* ghost);
HModel AvGhostModel(HandleRecord* ghost);
bool AvGhostIsActive(HandleRecord* ghost);
struct AvGhostCounts {
    u32 active, ending, free, attached;
};
AvGhostCounts AvGhostCountsForTest();
