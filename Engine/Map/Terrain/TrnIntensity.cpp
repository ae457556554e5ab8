// Sunlight intensity per sample from the heights around it and the sun's direction.
#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

constexpr float S = TRN_SAMPLE_SPACING;

Vec3 UnitCross(const Vec3& a, const Vec3& b) {
    Vec3 c, n;
    Vec3Cross(&c, a, b);
    return *Vec3Normalize(&n, c);
}

}  // namespace

u8 TrnSampleIntensity(float hc, float hu, float hl, float hr, float hd, const Vec3& sun) {
    // Normals point +z for flat ground although the world's up is -z: the sun's z is taken the
    // same way, so the two signs cancel.
    const Vec3 U = {0, -S, hu}, L = {-S, 0, hl}, C = {0, 0, hc}, R = {S, 0, hr}, D = {0, S, hd};
    Vec3 lc, uc, cr, ur, dc, dr;
    Vec3Sub(&lc, L, C);
    Vec3Sub(&uc, U, C);
    Vec3Sub(&cr, C, R);
    Vec3Sub(&ur, U, R);
    Vec3Sub(&dc, D, C);
    Vec3Sub(&dr, D, R);
    const Vec3 n1 = UnitCross(lc, uc);
    const Vec3 n2 = UnitCross(cr, ur);
    const Vec3 n3 = UnitCross(dc, lc);
    const Vec3 n4 = UnitCross(dr, cr);
    Vec3 sum = n1;
    Vec3AddAssign(&sum, n2);
    Vec3AddAssign(&sum, n3);
    Vec3AddAssign(&sum, n4);
    Vec3 n;
    Vec3Normalize(&n, sum);
    float l = n.x * sun.x + n.z * sun.z;
    // Heights come from the map file: one that is no number, or infinite, leaves no normal and
    // its sample unlit.
    if (!(l > 0)) l = 0;
    if (l > 1) l = 1;
    const float o = 1 - l;
    const float o2 = o * o;
    return u8(MathRound((1 - o2 * o2) * 255.0f));
}

void TrnIntensityRect(const TrnTexSet* set, TrnTerrain* terrain, const TrnRect& rect) {
    ASSERT(terrain->mode == 0);
    ASSERT(TrnRectIsValid(rect));
    ASSERT(rect.x1 <= terrain->countX + 1 && rect.y1 <= terrain->countY + 1);
    // The grids hold samples 0 .. count on each axis (the closing column and row included).
    const u32 lastX = terrain->countX, lastY = terrain->countY;
    const TileGrid* heights = &terrain->map.heights.tiles;
    for (u32 y = rect.y0; y < rect.y1; ++y) {
        for (u32 x = rect.x0; x < rect.x1; ++x) {
            const float hc = *TrnGridSampleAt(heights, x, y);
            const float hu = y > 0 ? *TrnGridSampleAt(heights, x, y - 1) : hc;
            const float hl = x > 0 ? *TrnGridSampleAt(heights, x - 1, y) : hc;
            const float hr = x < lastX ? *TrnGridSampleAt(heights, x + 1, y) : hc;
            const float hd = y < lastY ? *TrnGridSampleAt(heights, x, y + 1) : hc;
            *TrnGridSampleAt(&terrain->map.intensity, x, y) =
                TrnSampleIntensity(hc, hu, hl, hr, hd, set->sunDirection);
        }
    }
}
