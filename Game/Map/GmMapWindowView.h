// The map window's view: where it looks (centre, eased towards a target), how far it is zoomed and
// which rects bound it. Two kinds: the in-game window, which pans and zooms inside the world row's
// bounds, and the world map's inset, which always shows the current map's rect at zoom 1.
//
// Three conventions meet here: view points are world-map units with y down from the rect top; game
// points have y up; layer models sit in model space (x, -y).
#pragma once
#include "Base/rtl/Types.h"

inline constexpr float GM_MAP_WINDOW_ZOOM_MIN = 1.0f;
inline constexpr float GM_MAP_WINDOW_ZOOM_MAX = 3.5f;
inline constexpr float GM_MAP_WINDOW_ZOOM_REVEALED = 2.5f;  // a wholly explored map opens closer
inline constexpr float GM_MAP_WINDOW_SMOOTH_TIME = 1.0f;

struct GmMapWindowView {
    virtual ~GmMapWindowView() = default;
    // The size and centre the layers draw with, in place.
    virtual void FitView(float size[2], float centre[2]) const = 0;
    virtual float Zoom() const = 0;
    virtual bool IsWindow() const = 0;
    virtual void SetTarget(const float point[2], bool snap) = 0;

    float player[2] = {0, 0};  // last known player point, world-map units
    u32 frame = 0;
    float size[2] = {0, 0};  // frame pixels
    float smoothing = GM_MAP_WINDOW_SMOOTH_TIME;
    float centre[2] = {0, 0};
    float target[2] = {0, 0};
    float velocity[2] = {0, 0};
    u32 bounds[4] = {0, 0, 0, 0};  // left, top, right, bottom
    u32 world = 0;
    u32 mapRect[4] = {0, 0, 0, 0};  // the current map in world-map units

    // Frame size over the zoom.
    void ViewSize(float out[2]) const;
    // One step of the critically damped ease of the centre.
    void Step(float dt);
    // A mouse position (-1..1 across the frame, y up) to a view point.
    void MouseToView(const float mouse[2], float out[2]) const;
    // A view point to a game point over the map data's rect {min x, min y, max x, max y}.
    void ViewToGame(const float view[2], const float gameRect[4], float out[2]) const;
    // The view as drawn (FitView applied) as left, top, right, bottom in world-map units.
    void VisibleRect(float out[4]) const;
    // Pushes the renderer's view and projection for the view as drawn.
    void PushProjection() const;
};

// The window kind (inset false) or the inset kind.
GmMapWindowView* GmMapWindowViewCreate(u32 frame, bool inset);

// The zoom every map window shares; setting clamps it.
float GmMapWindowGetZoom();
void GmMapWindowStoreZoom(float zoom);

// Pure steps, shared with tests.
// The window kind's target: p clamped per axis into the bounds for view size s, or the bounds' middle
// where they are not wider than s.
void GmMapWindowClampTarget(const u32 bounds[4], const float s[2], const float p[2], float out[2]);
// The inset's fit to the visible part {l, t, r, b} of its frame (words as the frame system gives them).
void GmMapWindowInsetFit(const float screen[4], float size[2], float centre[2]);
// The inset's leader from `point` to the content rect {l, t, r, b}: 4 vertices (x, y) and up to two
// triangles; the index count (0, 3 or 6).
u32 GmMapWindowLeader(const float point[2], const float content[4], float vertices[8], u16 indices[6]);
