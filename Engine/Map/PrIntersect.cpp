// Ray and segment tests against the props of the latest frame.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Engine/Map/PrApi.h"

using IProps::Prop;

namespace {

constexpr float SHORTEST = 0.1f;

Prop* Slot(Props* props, u32 index) {
    ASSERT(props);
    ASSERT(index < props->props.Count());
    return props->props[index];
}

}  // namespace

// Treats the prop as an upright cylinder from its model file's scaled bounds and clips the segment
// to it, first in plan and then by height. On entry distance is the reach; it is rewritten only on
// a hit.
u32 PropsIntersectBounds(Props* props, u32 index, const float* origin, const float* direction,
                         float* distance) {
    ASSERT(origin && direction && distance);
    const Prop* prop = Slot(props, index);
    // Written as a negated >= so that a NaN distance is refused as well.
    if (!prop || !(*distance >= SHORTEST)) return 0;
    const PropModelFile* f = prop->file;
    const MathCircle circle{prop->position[0], prop->position[1], f->radius * prop->scale};
    // Heights grow downward in z, so the upper bound is subtracted. With z 100, upper 40, lower
    // -10 and scale 1, top is 60 and bottom is 110.
    const float top = prop->position[2] - f->upper * prop->scale;
    const float bottom = prop->position[2] - f->lower * prop->scale;
    const float seg[3] = {direction[0] * *distance, direction[1] * *distance, direction[2] * *distance};
    float t1 = 0, t2 = 0;
    if (!MathSegmentCircleIntersect2d(circle, {origin[0], origin[1]}, {seg[0], seg[1]}, &t1, &t2)) return 0;
    // The segment's own part inside the circle: an origin inside enters at the origin.
    t1 = std::fmax(t1, 0.0f);
    t2 = std::fmin(t2, 1.0f);
    const float h1 = origin[2] + seg[2] * t1;
    const float h2 = origin[2] + seg[2] * t2;
    // A miss needs both ends of the clipped part beyond the same face. With top 60, heights 50 and
    // 70 still count as a hit because the part crosses the face.
    if (h1 <= top && h2 <= top) return 0;
    if (h1 >= bottom && h2 >= bottom) return 0;
    *distance = std::sqrt(seg[0] * seg[0] + seg[1] * seg[1]) * t1;
    return 1;
}

u32 PropsIntersectModels(Props* props, u32 index, const float* origin, const float* direction,
                         float* distance) {
    ASSERT(origin && direction && distance);
    const Prop* prop = Slot(props, index);
    // The run indexes the render list of one frame, so a prop not drawn in the current one holds a
    // stale run.
    if (!prop || !prop->model || !prop->runCount || prop->lastDraw != props->drawCounter) return 0;
    // The sum is widened first, since a u32 sum could wrap and pass the check.
    ASSERT(u64(prop->runStart) + prop->runCount <= props->renderModels.Count());
    const PropsServices* s = PropsGetServices();
    u32 hit = 0;
    for (u32 k = 0; k < prop->runCount; ++k)
        hit |=
            s->renderModelIntersectRay(props->renderModels[prop->runStart + k], origin, direction, distance);
    return hit;
}

// The outputs are zeroed on a miss, but 0 is also a valid prop index, so callers must test the
// return value.
bool PropsPickCollision(Props* props, const float* origin, const float* direction, float* distance,
                        u32* indexOut, u32* geometryOut) {
    ASSERT(props && origin && direction && distance && indexOut && geometryOut);
    *indexOut = 0;
    *geometryOut = 0;
    const PropsServices* s = PropsGetServices();
    bool hit = false;
    for (const Prop* prop : props->main) {
        if (!prop->model) continue;
        // The end point is rebuilt for each prop because a hit shortens the reach. From 100, a
        // fraction of 0.4 leaves 40, and a later 0.5 of that leaves 20, so the last hit is the
        // nearest.
        const float end[3] = {origin[0] + direction[0] * *distance, origin[1] + direction[1] * *distance,
                              origin[2] + direction[2] * *distance};
        float fraction = 1.0f;
        u32 number = 0;
        if (!s->modelIntersectSegment(prop->model, origin, end, 0.0f, &fraction, &number)) continue;
        *distance *= fraction;
        *indexOut = prop->index;
        *geometryOut = number;
        hit = true;
    }
    return hit;
}
