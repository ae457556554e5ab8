// The clock wipe's fan: rows of a sweep table from the current angle round to a full turn.
#include "Game/Skill/GmClock.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"

namespace {

// Turns the elapsed share of a clock into an angle and writes triangles for the rest of the turn.
// GmClockInit makes the geometry, GmClockCreateModel stores the rectangle and wraps that geometry
// in a model, and GmClockSet and GmClockAdvance rewrite it as time moves. These last three go
// through Rebuild, which starts at the first table row ending past the angle and gets outline
// points from GmClockEdgePoint.
struct SweepRow {
    float endAngle;
    float tangent;
    u32 side;
};

// The end angles are the float constants the current angle is compared with, so an exact
// boundary (elapsed / total of an eighth) skips its row.
constexpr SweepRow kSweep[GM_CLOCK_ROWS] = {
    {0.7853982f, 1.0f, 3},  {2.3561945f, -1.0f, 2}, {3.926991f, 1.0f, 1},
    {5.4977875f, -1.0f, 0}, {6.2831855f, 0.0f, 3},
};
constexpr float kTwoPi = 6.2831855f;

// Shared by the live clocks: built when the count leaves zero and closed when it returns there, so
// each GmClockInit needs exactly one GmClockDestroy.
HGrMaterial s_clockMaterial = nullptr;
u32 s_clockLive = 0;

void Emit(GmClockVertex* v, float x, float y) {
    *v = GmClockVertex{x, y, 0.0f, 0xFFFFFFFFu, 0.5f, 0.5f};
}

void Rebuild(GmClock* clock) {
    const float theta = clock->elapsed / clock->total * kTwoPi;
    // Comparisons with NaN fail, so a total of 0 finds no row and leaves the geometry as it is.
    u32 row = 0;
    while (row < GM_CLOCK_ROWS && !(kSweep[row].endAngle > theta)) ++row;
    if (row == GM_CLOCK_ROWS) return;
    const float* r = clock->rect;
    const float cx = r[0] + (r[2] - r[0]) * 0.5f;
    const float cy = r[1] + (r[3] - r[1]) * 0.5f;
    // Half way, theta is about 3.14; rows 0 and 1 end before it, so row is 2 and three triangles
    // remain.
    const u32 n = GM_CLOCK_ROWS - row;
    auto* v = static_cast<GmClockVertex*>(GrDynasetLockVertices(clock->geometry, 3 * n));
    float p[2];
    // The first point lies at the exact angle; after it each triangle starts where the last one
    // ended, which keeps the fan closed.
    GmClockEdgePoint(r, kSweep[row].side, std::sin(theta) / std::cos(theta), p);
    for (u32 i = row; i < GM_CLOCK_ROWS; ++i, v += 3) {
        float q[2];
        GmClockEdgePoint(r, kSweep[i].side, kSweep[i].tangent, q);
        Emit(v, cx, cy);
        Emit(v + 1, p[0], p[1]);
        Emit(v + 2, q[0], q[1]);
        p[0] = q[0];
        p[1] = q[1];
    }
    const float lo[3] = {r[0], r[1], 0.0f}, hi[3] = {r[2], r[3], 0.0f};
    GrDynasetUnlockVertices(clock->geometry, lo, hi);
}

}  // namespace

// Sides 0 and 2 divide by t, so it must not be zero there. For the rectangle 0, 0, 64, 64, side 3
// with t 1 gives (64, 64).
void GmClockEdgePoint(const float rect[4], u32 side, float t, float out[2]) {
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    ASSERT_MSG(x0 <= x1 && y0 <= y1, "GmClock: reversed rectangle");
    const float hw = (x1 - x0) * 0.5f, hh = (y1 - y0) * 0.5f;
    switch (side) {
        case 0:
            out[0] = x0;
            out[1] = y0 + hh - hw / t;
            return;
        case 1:
            out[0] = x0 + hw - hh * t;
            out[1] = y0;
            return;
        case 2:
            out[0] = x1;
            out[1] = y0 + hh + hw / t;
            return;
        case 3:
            out[0] = x0 + hw + hh * t;
            out[1] = y1;
            return;
        default:
            ASSERT_MSG(false, "GmClock: no such side");
    }
}

void GmClockInit(GmClock* clock, float total) {
    ASSERT(clock);
    *clock = GmClock{};
    clock->total = total;
    clock->geometry = GrDynasetCreate(GM_CLOCK_VERTEX_FORMAT, 0);
    if (s_clockLive++ == 0)
        s_clockMaterial = GrBuildColorMaterial(GM_CLOCK_COLOUR, GM_CLOCK_MATERIAL_FLAGS, 0);
}

void GmClockDestroy(GmClock* clock) {
    ASSERT(clock);
    if (clock->geometry) HandleClose(clock->geometry);
    clock->geometry = nullptr;
    ASSERT_MSG(s_clockLive != 0, "GmClock: destroyed with no live clock");
    if (--s_clockLive == 0) {
        if (s_clockMaterial) HandleClose(s_clockMaterial);
        s_clockMaterial = nullptr;
    }
}

void GmClockSet(GmClock* clock, float elapsed, float total) {
    ASSERT_MSG(!(elapsed > total), "GmClock: elapsed above total");
    clock->elapsed = elapsed;
    clock->total = total;
    Rebuild(clock);
}

u32 GmClockAdvance(GmClock* clock, float step) {
    // A step past the end is cut to the total: 9 plus 2 of 10 becomes 10, and the result is 0.
    clock->elapsed = std::fmin(clock->elapsed + step, clock->total);
    Rebuild(clock);
    return clock->elapsed < clock->total ? 1u : 0u;
}

HGrModel GmClockCreateModel(GmClock* clock, const float rect[4]) {
    // Until this call the rectangle is all zeros, so a fan built earlier has no area.
    for (u32 i = 0; i < 4; ++i) clock->rect[i] = rect[i];
    Rebuild(clock);
    HandleRecord* geometry = clock->geometry;
    HGrModel model = GrModelCreate(1, &geometry);
    if (s_clockMaterial) GrModelSetPartMaterial(model, 0, s_clockMaterial);
    GrModelSetLayer(model, GM_CLOCK_MODEL_LAYER);
    return model;
}

u32 GmClockLiveCount() {
    return s_clockLive;
}
HGrMaterial GmClockSharedMaterial() {
    return s_clockMaterial;
}
