// The effects' random source and float ranges. The generator is a per-thread linear congruential
// one (not the base library's): the effects' expected shapes depend on its exact sequence and on
// the order of the draws.
#pragma once
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"

inline constexpr u32 RANDOM_INT_MAX = 32767;

// 0..32767; every thread starts from state 1.
u32 RandomInt();
void RandomIntSeed(u32 seed);
// RandomInt scaled to 0..1 and to -1..1.
float RandomUnit();
float RandomSigned();

// {minimum, extent}, made from a {min, max} pair.
struct GrRange {
    float minimum;
    float extent;
};

// False (and a level-2 line) when min is above max or either is not a number.
bool GrRangeMake(GrRange* out, const float minMax[2]);
// minimum + r * extent; no draw when the extent is 0.
float GrRangeRandomValue(const GrRange& range);
// An offset from the centre: a point in the ball of radius extent when the minimum is 0, else a
// random direction times a random value of the range.
Vec3 GrRangeRandomPoint(const GrRange& range);
// As GrRangeRandomPoint, negated when it points away from `toward`.
Vec3 GrRangeRandomPointToward(const GrRange& range, const Vec3& toward);

// Shape kinds of effect emitters and receivers.
inline constexpr u32 GR_SHAPE_RING = 0;
inline constexpr u32 GR_SHAPE_NEAR_SIDE = 1;
inline constexpr u32 GR_SHAPE_BALL = 2;
// A point on the shape around centre, seen along `toward` (the near side faces it).
Vec3 GrShapeRandomPoint(const Vec3& centre, u32 kind, const GrRange& radius, const Vec3& toward);
