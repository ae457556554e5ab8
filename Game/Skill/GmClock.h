// The clock wipe: a translucent black fan over the part of a rectangle that has not yet elapsed,
// shrinking as time passes. A small geometry object, not a frame: its owner builds a model from it,
// adds the model to a frame's content and advances it on time steps.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrModel.h"

struct GmClock {
    HGrDynaset geometry;
    float elapsed;
    float rect[4];  // x0, y0, x1, y1 in model space
    float total;
};

// One vertex of the fan (vertex format 265).
struct GmClockVertex {
    float x, y, z;
    u32 colour;
    float u, v;
};

inline constexpr u32 GM_CLOCK_VERTEX_FORMAT = 265;
inline constexpr u32 GM_CLOCK_COLOUR = 0xA0000000u;
inline constexpr u32 GM_CLOCK_MATERIAL_FLAGS = 992;
inline constexpr u32 GM_CLOCK_MODEL_LAYER = 6;
inline constexpr u32 GM_CLOCK_ROWS = 5;

void GmClockInit(GmClock* clock, float total);
void GmClockDestroy(GmClock* clock);
// elapsed must not exceed total.
void GmClockSet(GmClock* clock, float elapsed, float total);
// Non-zero while time remains; 0 once the clock has run out (the last shape stays).
u32 GmClockAdvance(GmClock* clock, float step);
// A model of the clock's geometry over the rectangle (x0, y0, x1, y1), layer 6; the caller owns it.
HGrModel GmClockCreateModel(GmClock* clock, const float rect[4]);

// The point where a ray from the rectangle's centre with tangent `t` meets `side` (0 the x0 edge,
// 1 the y0 edge, 2 the x1 edge, 3 the y1 edge).
void GmClockEdgePoint(const float rect[4], u32 side, float t, float out[2]);
// Tests: the live clocks and their shared material.
u32 GmClockLiveCount();
HGrMaterial GmClockSharedMaterial();
