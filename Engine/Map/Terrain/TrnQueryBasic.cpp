// Small questions put to the terrain: its spacings, the sample nearest a point, a world rect
// snapped to the sample grid, and whether a point of the ground lies in full shadow.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

constexpr float INV_SAMPLE = 0.010416667f;
constexpr float INV_CHUNK = 0.00032552084f;
constexpr float SPACING = TRN_SAMPLE_SPACING;
constexpr float HALF = SPACING / 2.0f;

// Whether the value may be handed to MathRound.
bool Roundable(float v) {
    return std::fabs(v) <= MATH_ROUND_LIMIT;
}

}  // namespace

Vec2 TrnQuerySpacing(u32 kind) {
    switch (kind) {
        case 0:
            return {TRN_CHUNK_SIZE, TRN_CHUNK_SIZE};
        case 1:
            return {SPACING, SPACING};
        default:
            ASSERT(!"spacing kind");
            return {0.0f, 0.0f};
    }
}

bool TrnQueryNearestSample(const TrnTerrain* terrain, const Vec2& point, TrnSample* sample) {
    ASSERT(terrain);
    ASSERT(sample);
    const float dx = point.x - terrain->rect.minX, dy = terrain->rect.maxY - point.y;
    // NaN fails every comparison and is refused with the points outside.
    if (!(dx >= -HALF && dy >= -HALF && dx < SPACING * float(terrain->countX) + HALF &&
          dy < SPACING * float(terrain->countY) + HALF))
        return false;
    sample->x = std::min(u32(std::max(MathRound(dx * INV_SAMPLE), 0)), terrain->countX);
    sample->y = std::min(u32(std::max(MathRound(dy * INV_SAMPLE), 0)), terrain->countY);
    return true;
}

TrnRect TrnQueryFullSampleRect(const TrnTerrain* terrain) {
    ASSERT(terrain);
    return {0, 0, terrain->countX + 1, terrain->countY + 1};
}

bool TrnQuerySampleRect(const TrnTerrain* terrain, const TrnWorldRect& rect, u32 stride, TrnRect* out,
                        TrnSampleOffset* centre, TrnSampleOffset* size) {
    ASSERT(terrain);
    ASSERT(out);
    ASSERT(std::has_single_bit(stride));
    *out = {0, 0, 0, 0};
    // Rects come from positions the program was given: a reversed, non-finite or far one is
    // refused before any rounding.
    if (!(rect.maxX >= rect.minX && rect.maxY >= rect.minY)) return false;
    const float w = rect.maxX - rect.minX, h = rect.maxY - rect.minY;
    const float cx = rect.minX + w / 2.0f, cy = rect.minY + h / 2.0f;
    if (!Roundable(cx / SPACING) || !Roundable(cy / SPACING)) return false;
    const float sx = SPACING * float(MathRound(cx / SPACING)), sy = SPACING * float(MathRound(cy / SPACING));
    float left = sx - w / 2.0f, right = sx + w / 2.0f, bottom = sy - h / 2.0f, top = sy + h / 2.0f;
    if (!Roundable(left / SPACING) || !Roundable(right / SPACING) || !Roundable(bottom / SPACING) ||
        !Roundable(top / SPACING))
        return false;
    if (size) {
        size->x = MathRound(right / SPACING) - MathRound(left / SPACING) + 1;
        size->y = MathRound(top / SPACING) - MathRound(bottom / SPACING) + 1;
    }
    const TrnWorldRect& world = terrain->rect;
    if (centre) {
        const float ox = (sx - world.minX) / SPACING, oy = (world.maxY - sy) / SPACING;
        centre->x = Roundable(ox) ? MathRound(ox) : (ox < 0.0f ? INT32_MIN : INT32_MAX);
        centre->y = Roundable(oy) ? MathRound(oy) : (oy < 0.0f ? INT32_MIN : INT32_MAX);
    }
    left = std::fmax(left, world.minX);
    right = std::fmin(right, world.maxX);
    bottom = std::fmax(bottom, world.minY);
    top = std::fmin(top, world.maxY);
    // Wholly outside the world: nothing to round.
    if (left > right || bottom > top) return false;
    TrnRect r;
    r.x0 = MathRoundUnsigned((left - world.minX) / SPACING);
    r.x1 = MathRoundUnsigned((right - world.minX) / SPACING) + 1;
    r.y0 = MathRoundUnsigned((world.maxY - top) / SPACING);
    r.y1 = MathRoundUnsigned((world.maxY - bottom) / SPACING) + 1;
    if (stride > 1) {
        const u32 mask = stride - 1;
        r.x0 &= ~mask;
        r.y0 &= ~mask;
        r.x1 = std::min((r.x1 + mask) & ~mask, terrain->countX);
        r.y1 = std::min((r.y1 + mask) & ~mask, terrain->countY);
    }
    *out = r;
    return r.x0 < r.x1 && r.y0 < r.y1;
}

bool TrnQueryPointShadowed(const TrnTerrain* terrain, const Vec2& point) {
    ASSERT(terrain);
    const TrnWorldRect& w = terrain->rect;
    if (!(point.x >= w.minX && point.x < w.maxX && point.y >= w.minY && point.y < w.maxY)) return false;
    if (!terrain->chunksX || !terrain->chunksY) return false;
    const float fx = (point.x - w.minX) * INV_CHUNK, fy = (w.maxY - point.y) * INV_CHUNK;
    const float bx = std::floor(fx), by = std::floor(fy);
    // A rect a little wider than its chunks must not reach past the table.
    const u32 cx = std::min(u32(bx), terrain->chunksX - 1), cy = std::min(u32(by), terrain->chunksY - 1);
    u32 textureClass = 0;
    HandleRecord* texture =
        TrnGetChunkLightTexture(terrain, TRN_CHUNK_SAMPLES * cx, TRN_CHUNK_SAMPLES * cy, &textureClass);
    if (!texture) return false;
    // The 64 x 64 level wherever the class's texture has one.
    const u32 level = textureClass == 0 ? 2 : textureClass == 1 ? 1 : 0;
    const float coords[2] = {fx - bx, fy - by};
    const u8 alpha = GrTextureSampleAlpha(texture, coords, level);
    HandleClose(texture);
    return alpha == 255;
}
