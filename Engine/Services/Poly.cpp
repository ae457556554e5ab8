// Polygon operations.
#include "Engine/Services/Poly.h"

#include <cmath>

#include "Base/rtl/EdError.h"

namespace {

// The truncated cross product's sign; far points saturate rather than overflow.
int CrossSign(const Vec2& p, const Vec2& a, const Vec2& b) {
    const float cross = (p.y - a.y) * (b.x - a.x) - (b.y - a.y) * (p.x - a.x);
    const float whole = std::trunc(cross);
    return whole > 0 ? 1 : whole < 0 ? -1 : 0;
}


// Takes each edge as half-open in y, so a vertex level with p counts for only one of two edges
// rising through it, and a horizontal edge adds nothing.
i32 EdgeWinding(const Vec2& p, const Vec2& a, const Vec2& b) {
    if (a.y <= p.y && p.y < b.y) return CrossSign(p, a, b) > 0 ? 1 : 0;
    if (b.y <= p.y && p.y < a.y) return CrossSign(p, a, b) < 0 ? -1 : 0;
    return 0;
}

}  // namespace

// Treats the vertices as an open chain; writing the bound as i + 1 < count keeps a count of 0 from
// wrapping.
i32 PolyWindingNumber(const Vec2& p, const Vec2* v, u32 count) {
    i32 winding = 0;
    for (u32 i = 0; i + 1 < count; ++i) winding += EdgeWinding(p, v[i], v[i + 1]);
    return winding;
}

u32 PolyContainsPoint(const Vec2& point, const Polygon& polygon) {
    const u32 n = polygon.Count();
    ASSERT(n > 0);
    // The closing edge back to the first vertex, without copying the polygon.
    const Vec2* v = polygon.Data();
    // For the square (0,0), (4,0), (4,4), (0,4) and point (2,2), the rising edge has cross product
    // 8 and adds 1, the closing edge adds 0, so the sum is 1.
    const i32 winding = PolyWindingNumber(point, v, n) + EdgeWinding(point, v[n - 1], v[0]);
    return winding != 0 ? 1 : 0;
}

void PolyBoundingCircle(const Polygon& polygon, Vec2* centreOut, float* radiusSquaredOut) {
    const u32 n = polygon.Count();
    ASSERT(n > 0);
    const Vec2* v = polygon.Data();
    float sx = 0, sy = 0;
    for (u32 i = 0; i < n; ++i) {
        sx += v[i].x;
        sy += v[i].y;
    }
    const Vec2 centre = {sx / float(n), sy / float(n)};
    float best = 0;
    // Needs the finished mean, hence a second pass; that square gives centre (2,2) and 8.
    for (u32 i = 0; i < n; ++i) {
        const float dx = v[i].x - centre.x, dy = v[i].y - centre.y;
        const float d = dx * dx + dy * dy;
        if (d > best) best = d;
    }
    *centreOut = centre;
    *radiusSquaredOut = best;
}
