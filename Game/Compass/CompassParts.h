// The compass's components as the window sees them. The flag buttons and the canvas hold no models
// and send no requests yet; the other components are laid out and updated from the window.
#pragma once
#include "Engine/Frame/FrApi.h"
#include "Game/Compass/Compass.h"
#include "Game/Compass/CompassMap.h"
#include "Game/Compass/CompassMarker.h"
#include "Game/Compass/CompassTarget.h"

struct HandleRecord;

// Button index of the flag buttons' clear button (0..3 are the flag slots).
inline constexpr i32 COMPASS_BUTTON_CLEAR = 4;

// A world point under a point of the square, around the controlled agent and the camera's heading.
void CompassScreenPointToWorld(const CompassSquare& sq, float x, float y, float out[2]);
// 1 when the flag of that slot has a position.
u32 CompassIsFlagSet(u32 slot);
// An image list of `count` cells cut from an archive image; null when it does not load.
HandleRecord* CompassOpenImageList(u32 file, u32 count, u32 cellW, u32 cellH, u32 imageW, u32 imageH, u32 format);

// The flag buttons on the rim.
struct CompassAIControl {
    CompassAIControl(u32 frame, HandleRecord* images) : m_frame(frame), m_images(images) {}
    void Layout(float w, float h) { m_size[0] = w, m_size[1] = h; }
    void AddModels() {}
    // The button under a point of the frame, or -1.
    i32 ButtonAt(float, float) const { return -1; }
    bool SlotAvailable(u32) const { return false; }
    void UpdateHover(float, float) {}
    void ClearHover() {}

    u32 m_frame;
    HandleRecord* m_images;
    float m_size[2] = {0, 0};
};

// Pings, strokes, routes and the placed flags.
struct CompassCanvas {
    CompassCanvas(u32 frame, HandleRecord* images) : m_frame(frame), m_images(images) {}
    void Layout(const CompassSquare& sq) { m_square = sq; }
    void AddModels() {}
    void Update(const float*, const float*) {}
    void StartStroke(float, float) {}
    void ExtendStroke(float, float) {}
    void EndStroke() {}
    void PlaceFlag(u32, const float*) {}
    void PlaceFlagAtScreen(u32, const float*) {}
    void ClearFlag(u32) {}
    void ClearAllFlags() {}
    void ShowRoute(const CompassRoute*) {}
    void PingAgent(u32) {}
    // Strokes, pings at a point and moved flags from the compass's UI messages.
    void OnUiMessage(u32, uptr) {}

    u32 m_frame;
    HandleRecord* m_images;
    CompassSquare m_square{};
};
