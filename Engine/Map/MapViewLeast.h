// The ground point of the map's queries, and the ground overlays that the agent views call, in
// least form until the overlays land (they replace this file in place). Each overlay call is
// noted, so that the views' tests can read it.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

// A place on the ground: x and y, the walkable plane (0 the terrain) and the fourth position word.
struct MapGroundPoint {
    float x, y;
    u32 plane, fourth;
};

// A mark drawn over the ground, closed with HandleClose.
using HMapOverlay = HandleRecord*;
void MapOverlaySetPosition(HMapOverlay overlay, const MapGroundPoint& point, const float* direction2);
void MapOverlaySetScale(HMapOverlay overlay, float scale);
void MapOverlaySetAlpha(HMapOverlay overlay, u32 alpha);
void MapOverlaySetColor(HMapOverlay overlay, u32 colour);
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);

// ---- Tests --------------------------------------------------------------------------------------
struct MapOverlayLeastState {
    float scale = 1;
    u32 alpha = 255;
    u32 colour = 0;
    bool hidden = false;
    u32 shows = 0, hides = 0, moves = 0;
};
// A fresh overlay; its state lives until the process ends, so a test can read it after closing.
HMapOverlay MapOverlayCreateForTest(MapOverlayLeastState** outState);
// Overlays closed so far.
u32 MapOverlayLeastClosedForTest();
