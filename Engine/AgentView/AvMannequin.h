// Mannequins: still figures of a player character's look that the server stands in the world by
// slot. They belong to no agent: no picking, label, shadow or animation time. The collect and
// shut-down entries the manager calls are in AvLater.h.
#pragma once
#include "Engine/AgentView/AvLater.h"

inline constexpr u32 AV_MANNEQUIN_SLOTS = 64;
inline constexpr u32 AV_MANNEQUIN_MAX_SLOT = AV_MANNEQUIN_SLOTS - 1;
inline constexpr u32 AV_MANNEQUIN_MAX_ITEMS = 5;
inline constexpr u32 AV_MANNEQUIN_SEQUENCE = 0x8985FC38;  // the doll's standing pose
inline constexpr float AV_MANNEQUIN_SCALE = 2.5f;
// Drawn while the squared distance to the camera is below this (5000 units).
inline constexpr float AV_MANNEQUIN_DRAW_DISTANCE_SQ = 25000000.0f;
// The content download's flags for a mannequin's item files (urgent).
inline constexpr u32 AV_MANNEQUIN_FILE_FLAGS = 0x10;

// The character module refuses slots above AV_MANNEQUIN_MAX_SLOT and counts above
// AV_MANNEQUIN_MAX_ITEMS; these ignore them too, so the table never grows past 64 slots.
// Dresses the slot's figure anew at its stored place: appearance word, then `count` items with
// their dye and flag words.
void AvMannequinSet(u32 slot, u32 appearance, u32 count, const u32* itemIds, const u32* dyes,
                    const u32* itemFlags);
// Closes the figure's handles; the slot keeps its place.
void AvMannequinRemove(u32 slot);
// Stores the place (position3, direction2) for the next set; a standing figure does not move.
void AvMannequinPlace(u32 slot, const float* position3, const float* direction2);

// For tests.
struct AvMannequinInfo {
    bool present;  // the slot holds a record
    float position[3];
    float direction[2];
    HandleRecord* composite;
    HModel model;
};
u32 AvMannequinSlotCountForTest();
AvMannequinInfo AvMannequinInfoForTest(u32 slot);
// Distance checks made by the last collect.
u32 AvMannequinChecksForTest();
