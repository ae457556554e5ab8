// Numeric helpers: magic-number roundings with range checks, table-driven reciprocal and square
// root approximations, bit scans, a critically damped spring, small 2-D/3-D geometry tests and the
// float vector operations every module uses. All arithmetic is strict IEEE single precision (the
// build never contracts or reorders float operations: the roundings depend on it).
#pragma once
#include "Base/rtl/Types.h"

struct Vec2 {
    float x, y;
};
struct Vec3 {
    float x, y, z;
};
// Also a rectangle {left, top, right, bottom}.
struct Vec4 {
    float x, y, z, w;
};
struct Vec3i {
    i32 x, y, z;
};
// a*x + b*y + c*z + d = 0 on the plane; {a, b, c} is the unit normal.
struct Plane {
    float a, b, c, d;
};
// A value moved towards its target by MathSmoothDamp.
struct MathDamped {
    float smoothTime;  // seconds, > 0
    float current;
    float target;
    float velocity;
};
// A 2-D circle: centre and radius.
struct MathCircle {
    float x, y, radius;
};

// ---- Rounding. Out-of-range input (and NaN) is a failed check.
inline constexpr float MATH_ROUND_LIMIT = 2097151.0f;           // |x| for the signed forms
inline constexpr float MATH_ROUND_UNSIGNED_LIMIT = 4194303.0f;  // upper end of the unsigned forms
// Nearest integer, ties to even.
i32 MathRound(float x);
i32 MathCeil(float x);
i32 MathFloor(float x);
float MathRoundToFloat(float x);
float MathCeilToFloat(float x);
float MathFloorToFloat(float x);
// -0.5 <= x <= 4,194,303.
u32 MathRoundUnsigned(float x);
u32 MathCeilUnsigned(float x);
// 0 <= x <= 4,194,303.
u32 MathFloorUnsigned(float x);

// ---- Approximations, each rewriting *x in place. Meaningless (but harmless) for zero, negative
// (except the reciprocal, which keeps the sign), infinite or denormal input.
// Within about 0.2 % of 1/x.
void MathFastReciprocal(float* x);
// Within about 0.4 % of 1/sqrt(x).
void MathFastRsqrt(float* x);
// Within about 0.4 % of sqrt(x).
void MathFastSqrt(float* x);
// The 256-entry tables behind them (exposed for their tests).
extern const u32 MATH_RECIPROCAL_TABLE[256];
extern const u32 MATH_RSQRT_TABLE[256];
extern const u32 MATH_SQRT_TABLE[256];

// ---- Bit scans of a non-zero word (0 is a failed check): index 0..31.
u32 MathHighBit(u32 word);
u32 MathLowBit(u32 word);

// ---- One time step (seconds) of a critically damped spring towards value->target.
void MathSmoothDamp(MathDamped* value, float dt);
// The spring's move itself, given omega = 2 / smoothing time and the step's decay factor k (the
// callers differ only in how they evaluate k, which may change its last bit).
inline void MathSmoothDampApply(float* current, float target, float* velocity, float omega, float dt, float k) {
    const float d = *current - target;
    const float t = (*velocity + omega * d) * dt;
    *current = target + (d + t) * k;
    *velocity = (*velocity - omega * t) * k;
}

// ---- Geometry.
// Plane through three points: normal (p3 - p2) x (p1 - p2), normalised; the points must not be
// collinear.
void MathPlaneFromPoints(Plane* out, const Vec3& p1, const Vec3& p2, const Vec3& p3);
// The point of segment a-b nearest to `point`.
void MathClosestPointOnSegment(Vec3* out, const Vec3& point, const Vec3& a, const Vec3& b);
// Squared distance from a 2-D point to segment a-b; the Param form also gives the segment
// parameter (0..1) of the nearest point. A segment of zero length acts as the point a.
float MathDistSqPointSegment2d(const Vec2& point, const Vec2& a, const Vec2& b);
float MathDistSqPointSegment2dParam(const Vec2& point, const Vec2& a, const Vec2& b, float* t);
// Whether segments p..p+d1 and q..q+d2 cross (ends included); parallel segments never cross.
bool MathSegmentsCross2d(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2);
// Lines p + t*d1 and q + u*d2: false (nothing written) when parallel, else true with t and u.
bool MathSegmentIntersect2d(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2, float* t,
                            float* u);
// Line p + t*d against a circle. Both forms write t1 <= t2 (the two crossings) whenever the line
// meets the circle. The segment form (t in 0..1) is true when t1 or t2 lies in [0, 1] or the
// segment lies wholly inside (t1 < 0 and t2 > 1); the line form whenever the line meets it. A zero
// direction never meets.
bool MathSegmentCircleIntersect2d(const MathCircle& circle, const Vec2& p, const Vec2& d, float* t1,
                                  float* t2);
bool MathLineCircleIntersect2d(const MathCircle& circle, const Vec2& p, const Vec2& d, float* t1,
                               float* t2);

// ---- Vectors. Naming: VecNOp(out, a, b) writes a third value and returns out (out may be a or b);
// VecNOpAssign(a, b) changes a in place and returns a copy of the result.

// 2-D
inline Vec2* Vec2Set(Vec2* out, float x, float y) {
    out->x = x;
    out->y = y;
    return out;
}
inline Vec2* Vec2SetAll(Vec2* out, float s) { return Vec2Set(out, s, s); }
inline Vec2* Vec2Negate(Vec2* out, const Vec2& v) { return Vec2Set(out, -v.x, -v.y); }
inline Vec2* Vec2Add(Vec2* out, const Vec2& a, const Vec2& b) { return Vec2Set(out, a.x + b.x, a.y + b.y); }
inline Vec2* Vec2Sub(Vec2* out, const Vec2& a, const Vec2& b) { return Vec2Set(out, a.x - b.x, a.y - b.y); }
inline Vec2* Vec2Mul(Vec2* out, const Vec2& a, const Vec2& b) { return Vec2Set(out, a.x * b.x, a.y * b.y); }
inline Vec2* Vec2Div(Vec2* out, const Vec2& a, const Vec2& b) { return Vec2Set(out, a.x / b.x, a.y / b.y); }
inline Vec2* Vec2Scale(Vec2* out, const Vec2& v, float s) { return Vec2Set(out, v.x * s, v.y * s); }
inline Vec2* Vec2Scale(Vec2* out, float s, const Vec2& v) { return Vec2Set(out, s * v.x, s * v.y); }
inline Vec2* Vec2DivScalar(Vec2* out, const Vec2& v, float s) { return Vec2Set(out, v.x / s, v.y / s); }
inline Vec2 Vec2AddAssign(Vec2* a, const Vec2& b) { return *Vec2Add(a, *a, b); }
inline Vec2 Vec2SubAssign(Vec2* a, const Vec2& b) { return *Vec2Sub(a, *a, b); }
inline Vec2 Vec2MulAssign(Vec2* a, const Vec2& b) { return *Vec2Mul(a, *a, b); }
inline Vec2 Vec2DivAssign(Vec2* a, const Vec2& b) { return *Vec2Div(a, *a, b); }
inline Vec2 Vec2ScaleAssign(Vec2* a, float s) { return *Vec2Scale(a, *a, s); }
inline Vec2 Vec2DivScalarAssign(Vec2* a, float s) { return *Vec2DivScalar(a, *a, s); }
inline float Vec2Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
// a.x*b.y - a.y*b.x
inline float Vec2Cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }
inline float Vec2LengthSq(const Vec2& v) { return v.x * v.x + v.y * v.y; }
// The unit vector of v into out (a zero vector gives zero); returns out.
Vec2* Vec2NormalizeTo(Vec2* out, const Vec2& v);
// Normalises v in place; false (v unchanged) for a zero vector.
bool Vec2NormalizeSelf(Vec2* v);
// v scaled by MathFastRsqrt of its squared length (an approximate unit vector); zero stays zero.
Vec2* Vec2FastNormalize(Vec2* out, const Vec2& v);

// 3-D
inline Vec3* Vec3Set(Vec3* out, float x, float y, float z) {
    out->x = x;
    out->y = y;
    out->z = z;
    return out;
}
inline Vec3* Vec3SetAll(Vec3* out, float s) { return Vec3Set(out, s, s, s); }
inline Vec3* Vec3Negate(Vec3* out, const Vec3& v) { return Vec3Set(out, -v.x, -v.y, -v.z); }
inline Vec3* Vec3Add(Vec3* out, const Vec3& a, const Vec3& b) {
    return Vec3Set(out, a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vec3* Vec3Sub(Vec3* out, const Vec3& a, const Vec3& b) {
    return Vec3Set(out, a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vec3* Vec3Mul(Vec3* out, const Vec3& a, const Vec3& b) {
    return Vec3Set(out, a.x * b.x, a.y * b.y, a.z * b.z);
}
inline Vec3* Vec3Div(Vec3* out, const Vec3& a, const Vec3& b) {
    return Vec3Set(out, a.x / b.x, a.y / b.y, a.z / b.z);
}
inline Vec3* Vec3Scale(Vec3* out, const Vec3& v, float s) { return Vec3Set(out, v.x * s, v.y * s, v.z * s); }
inline Vec3* Vec3Scale(Vec3* out, float s, const Vec3& v) { return Vec3Set(out, s * v.x, s * v.y, s * v.z); }
inline Vec3* Vec3DivScalar(Vec3* out, const Vec3& v, float s) {
    return Vec3Set(out, v.x / s, v.y / s, v.z / s);
}
inline Vec3 Vec3AddAssign(Vec3* a, const Vec3& b) { return *Vec3Add(a, *a, b); }
inline Vec3 Vec3SubAssign(Vec3* a, const Vec3& b) { return *Vec3Sub(a, *a, b); }
inline Vec3 Vec3MulAssign(Vec3* a, const Vec3& b) { return *Vec3Mul(a, *a, b); }
inline Vec3 Vec3DivAssign(Vec3* a, const Vec3& b) { return *Vec3Div(a, *a, b); }
inline Vec3 Vec3ScaleAssign(Vec3* a, float s) { return *Vec3Scale(a, *a, s); }
inline Vec3 Vec3DivScalarAssign(Vec3* a, float s) { return *Vec3DivScalar(a, *a, s); }
inline float Vec3Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3* Vec3Cross(Vec3* out, const Vec3& a, const Vec3& b) {
    return Vec3Set(out, a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float Vec3LengthSq(const Vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
Vec3* Vec3NormalizeTo(Vec3* out, const Vec3& v);
bool Vec3NormalizeSelf(Vec3* v);
// v scaled by MathFastRsqrt of its squared length; zero stays zero.
Vec3* Vec3Normalize(Vec3* out, const Vec3& v);
// Unit normal (b - a) x (c - a) of triangle a, b, c, through the fast reciprocal square root.
Vec3* Vec3TriangleNormal(Vec3* out, const Vec3& a, const Vec3& b, const Vec3& c);
// v times the row-vector rotation matrix of angle radians about the unit axis: for the axis z it
// turns x towards -y. out may be v.
Vec3* Vec3RotateAxis(Vec3* out, const Vec3& v, const Vec3& axis, float angle);

// 4-component
inline Vec4* Vec4Set(Vec4* out, float x, float y, float z, float w) {
    out->x = x;
    out->y = y;
    out->z = z;
    out->w = w;
    return out;
}
inline Vec4* Vec4SetAll(Vec4* out, float s) { return Vec4Set(out, s, s, s, s); }
inline Vec4* Vec4Negate(Vec4* out, const Vec4& v) { return Vec4Set(out, -v.x, -v.y, -v.z, -v.w); }
inline Vec4* Vec4Add(Vec4* out, const Vec4& a, const Vec4& b) {
    return Vec4Set(out, a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline Vec4* Vec4Sub(Vec4* out, const Vec4& a, const Vec4& b) {
    return Vec4Set(out, a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
inline Vec4* Vec4Mul(Vec4* out, const Vec4& a, const Vec4& b) {
    return Vec4Set(out, a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w);
}
inline Vec4* Vec4Div(Vec4* out, const Vec4& a, const Vec4& b) {
    return Vec4Set(out, a.x / b.x, a.y / b.y, a.z / b.z, a.w / b.w);
}
inline Vec4* Vec4Scale(Vec4* out, const Vec4& v, float s) {
    return Vec4Set(out, v.x * s, v.y * s, v.z * s, v.w * s);
}
inline Vec4* Vec4Scale(Vec4* out, float s, const Vec4& v) {
    return Vec4Set(out, s * v.x, s * v.y, s * v.z, s * v.w);
}
inline Vec4* Vec4DivScalar(Vec4* out, const Vec4& v, float s) {
    return Vec4Set(out, v.x / s, v.y / s, v.z / s, v.w / s);
}
inline Vec4 Vec4AddAssign(Vec4* a, const Vec4& b) { return *Vec4Add(a, *a, b); }
inline Vec4 Vec4SubAssign(Vec4* a, const Vec4& b) { return *Vec4Sub(a, *a, b); }
inline Vec4 Vec4MulAssign(Vec4* a, const Vec4& b) { return *Vec4Mul(a, *a, b); }
inline Vec4 Vec4DivAssign(Vec4* a, const Vec4& b) { return *Vec4Div(a, *a, b); }
inline Vec4 Vec4ScaleAssign(Vec4* a, float s) { return *Vec4Scale(a, *a, s); }
inline Vec4 Vec4DivScalarAssign(Vec4* a, float s) { return *Vec4DivScalar(a, *a, s); }
inline float Vec4Dot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float Vec4LengthSq(const Vec4& v) { return Vec4Dot(v, v); }

// Integer 3-vectors
inline Vec3i* Vec3iSet(Vec3i* out, i32 x, i32 y, i32 z) {
    out->x = x;
    out->y = y;
    out->z = z;
    return out;
}
inline bool Vec3iEqual(const Vec3i& a, const Vec3i& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Rectangles {left, top, right, bottom}
inline Vec4* RectFromPosSize(Vec4* out, float x, float y, float w, float h) {
    return Vec4Set(out, x, y, x + w, y + h);
}
inline bool RectIsOrdered(const Vec4& r) { return r.x <= r.z && r.y <= r.w; }
