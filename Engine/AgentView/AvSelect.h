// Selection: the selected, hovered and marked agents, the current target the windows follow, the
// automatic hover pick, the ground marker shapes, the click marker and the map flags. The entries
// the manager and the views call are in AvLater.h.
#pragma once
#include "Engine/AgentView/AvLater.h"
#include "Engine/Map/MapApi.h"

// Value: the six words of AvSelectionMsg.
inline constexpr u32 AV_MSG_SELECTION = 0x10000020;
struct AvSelectionMsg {
    u32 target, targetChanged;
    u32 hovered, hoveredChanged;
    u32 selected, selectedChanged;
};

inline constexpr u32 AV_MASK_HOSTILE = 0x1F808;
inline constexpr u32 AV_MASK_NEARBY = 0x301FE80;
inline constexpr float AV_HOSTILE_RANGE = 1250.0f;
inline constexpr float AV_NEARBY_RANGE = 200.0f;
inline constexpr float AV_HOVER_COOLDOWN = 0.2f;
inline constexpr u32 AV_MARKER_TEXTURE_A = 9089;
inline constexpr u32 AV_MARKER_TEXTURE_B = 9091;
inline constexpr u32 AV_CLICK_MARKER_FILE = 9097;
inline constexpr u32 AV_FLAG_COUNT = 4;
// Character type flag of an agent that may no longer be selected.
inline constexpr u32 AV_TYPE_UNSELECTABLE = 0x10000;

// An id without a view is refused with a level-2 line.
void AvSelectSet(u32 selected, u32 hovered);
u32 AvGetSelectedAgent();
u32 AvGetHoveredAgent();
u32 AvGetMarkedAgent();
// Selected, else hovered.
u32 AvGetCurrentTarget();
void AvSetSelectedAgent(u32 agentId);
void AvSetMarkedAgent(u32 agentId);
// The manager's target cycler; the agent found (0 when none) becomes the selected one.
u32 AvTargetNearest(u32 mask);
u32 AvTargetNext(u32 mask);
u32 AvTargetPrevious(u32 mask);
// Return the previous setting; a change recomputes the hover at once.
bool AvSetAutoTargetHostile(bool on);
bool AvSetAutoTargetNearby(bool on);
// Hidden saves and clears the selected and marked agents; shown restores those still selectable.
void AvSelectOverlaysHidden(bool hidden);
// Only a living character (isCharacter) becomes the agent selected again when a view for it appears.
void AvSelectViewGone(u32 agentId, bool isCharacter);
// Issues the agent's roles afresh after its state changed.
void AvSelectRecheck(u32 agentId);
// The automatic picks (0 when none), for the recomputation and the benchmark.
u32 AvSelectPickHostile();
u32 AvSelectPickNearby();

// x and y of the point with the ground's altitude there; returns out3.
float* AvGroundPoint(float* out3, const float* point2, u32 plane);
void AvShowClickMarker(const MapGroundPoint& point);
HandleRecord* AvGetClickMarker();
void AvFlagPlace(u32 flag, const MapGroundPoint& point);
void AvFlagRemove(u32 flag);
// The flag's ghost, null when none.
HandleRecord* AvFlagGet(u32 flag);
u32 AvFlagCountForTest();

// The ghosts' end callbacks: each forgets its ghost.
void AvSelectClickMarkerEnded(HandleRecord* ghost);
void AvFlagEnded(HandleRecord* ghost);

// For tests: the hover cooldown and the frame counter.
float AvSelectCooldownForTest();
u32 AvSelectFrameCounterForTest();
