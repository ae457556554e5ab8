// What the model effects (lightning, streaks, particle clouds) share: their vertex and the limits
// of the buffers they fill.
#pragma once
#include <cmath>

#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"

// Position, a 4-byte colour and one 2-D texture coordinate.
inline constexpr u32 GR_EFFECT_VERTEX_FORMAT = 265;
inline constexpr u32 GR_EFFECT_VERTEX_SIZE = 24;
// 16-bit indices address this many vertices per draw.
inline constexpr u32 GR_EFFECT_MAX_VERTICES = 65536;
// Draw flag: colours at half intensity.
inline constexpr u32 GR_DRAW_HALF_COLOR = 0x2000;

struct GrEffectVertex {
    float x, y, z;
    u32 color;
    float u, v;
};
static_assert(sizeof(GrEffectVertex) == GR_EFFECT_VERTEX_SIZE);

// Every byte halved, alpha included.
inline u32 GrEffectHalfColor(u32 color) {
    return (color >> 1) & 0x7F7F7F7Fu;
}

// Widens the box (min, max) to hold p.
inline void GrEffectWidenBox(Vec3* boxMin, Vec3* boxMax, const Vec3& p) {
    *boxMin = {std::fmin(boxMin->x, p.x), std::fmin(boxMin->y, p.y), std::fmin(boxMin->z, p.z)};
    *boxMax = {std::fmax(boxMax->x, p.x), std::fmax(boxMax->y, p.y), std::fmax(boxMax->z, p.z)};
}
