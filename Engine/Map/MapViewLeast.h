// Ground queries and ground overlays that the agent views call, in least form until the map API
// and the overlays land (they replace this file in place). Each call is counted and answers what
// a test set, so that the views' tests can decide the ground under them.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

// A place on the ground: x and y, the walkable plane (0 the terrain) and the fourth position word.
struct MapGroundPoint {
    float x, y;
    u32 plane, fourth;
};

// Whether ground lies under the point within the search radius; its altitude (z grows downwards)
// and unit normal.
bool MapQueryAltitude(const MapGroundPoint& point, float searchRadius, float* outAltitude, float* outNormal3);
// Shortens *inOutLength to the terrain hit along the ray (unit direction) when there is one.
bool MapPickTerrain(const float* origin3, const float* direction3, float* inOutLength);
// The ground altitude at the point.
float MapGetAltitude(const MapGroundPoint& point);

// A mark drawn over the ground, closed with HandleClose.
using HMapOverlay = HandleRecord*;
void MapOverlaySetPosition(HMapOverlay overlay, const MapGroundPoint& point, const float* direction2);
void MapOverlaySetScale(HMapOverlay overlay, float scale);
void MapOverlaySetAlpha(HMapOverlay overlay, u32 alpha);
void MapOverlaySetColor(HMapOverlay overlay, u32 colour);
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);

// ---- Tests --------------------------------------------------------------------------------------
struct MapViewLeastAnswers {
    bool groundFound = true;
    float altitude = 0;
    float normal[3] = {0, 0, -1};
    u32 altitudeQueries = 0;  // calls of MapQueryAltitude so far
    bool terrainHit = false;
    float terrainDistance = 0;
};
MapViewLeastAnswers& MapViewLeastForTest();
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
