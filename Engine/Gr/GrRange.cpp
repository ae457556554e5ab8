/*
 * Draws the effects' random numbers and turns them into values, directions and points on emitter
 * shapes. Everything comes from RandomInt, whose state is one number per thread, so seeding
 * affects only the calling thread. GrRangeMake checks a pair and stores it as minimum and extent;
 * the point functions draw from that form, and GrShapeRandomPoint adds the result to a centre.
 */
#include "Engine/Gr/GrRange.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"

namespace {

thread_local u32 t_randomState = 1;

constexpr float TWO_PI = 6.2831855f;

}  // namespace

u32 RandomInt() {
    // Unsigned wrap-around is part of the sequence. From state 1 the new state is 2745024, whose
    // upper half gives 41.
    t_randomState = t_randomState * 214013u + 2531011u;
    return (t_randomState >> 16) & 0x7FFF;
}

void RandomIntSeed(u32 seed) {
    t_randomState = seed;
}

float RandomUnit() {
    return float(RandomInt()) * (1.0f / 32767.0f);
}

float RandomSigned() {
    return float(RandomInt()) * (2.0f / 32767.0f) - 1.0f;
}

bool GrRangeMake(GrRange* out, const float minMax[2]) {
    // Negated so that a NaN, which fails every ordered comparison, is refused too.
    if (!(minMax[0] <= minMax[1])) {
        LogPrintA(2, "GrRange: a range needs min <= max (%g, %g)\n", double(minMax[0]), double(minMax[1]));
        return false;
    }
    out->minimum = minMax[0];
    out->extent = minMax[1] - minMax[0];
    return true;
}

float GrRangeRandomValue(const GrRange& range) {
    if (range.extent == 0) return range.minimum;
    return range.minimum + RandomUnit() * range.extent;
}

Vec3 GrRangeRandomPoint(const GrRange& range) {
    Vec3 p{0, 0, 0};
    const float e = range.extent;
    if (range.minimum == 0) {
        if (e == 0) return p;
        // Points of the cube are redrawn until one lies in the ball, so the number of draws
        // varies.
        do {
            p.x = RandomUnit() * 2 * e - e;
            p.y = RandomUnit() * 2 * e - e;
            p.z = RandomUnit() * 2 * e - e;
        } while (Vec3LengthSq(p) > e * e);
        return p;
    }
    // Zero length is refused as well, since the vector is divided by its length below.
    float lengthSq;
    do {
        p.x = RandomSigned();
        p.y = RandomSigned();
        p.z = RandomSigned();
        lengthSq = Vec3LengthSq(p);
    } while (!(lengthSq > 0 && lengthSq <= 1));
    float length = lengthSq;
    MathFastSqrt(&length);
    Vec3DivScalarAssign(&p, length);
    Vec3ScaleAssign(&p, GrRangeRandomValue(range));
    return p;
}

Vec3 GrRangeRandomPointToward(const GrRange& range, const Vec3& toward) {
    Vec3 p = GrRangeRandomPoint(range);
    if (Vec3Dot(p, toward) < 0) Vec3Negate(&p, p);
    return p;
}

Vec3 GrShapeRandomPoint(const Vec3& centre, u32 kind, const GrRange& radius, const Vec3& toward) {
    Vec3 offset;
    switch (kind) {
    case GR_SHAPE_RING: {
        // The angle is drawn before the radius; swapping them would change the shapes.
        const float angle = RandomUnit() * TWO_PI;
        const float r = GrRangeRandomValue(radius);
        offset = {r * std::cos(angle), r * std::sin(angle), 0};
        break;
    }
    case GR_SHAPE_NEAR_SIDE: offset = GrRangeRandomPointToward(radius, toward); break;
    case GR_SHAPE_BALL: offset = GrRangeRandomPoint(radius); break;
    default: ASSERT_MSG(false, "GrRange: unknown shape kind"); return centre;
    }
    Vec3 p;
    Vec3Add(&p, centre, offset);
    return p;
}
