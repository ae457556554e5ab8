/*
 * Implements the range-checked roundings, table approximations, bit scans, spring step and
 * geometry declared in the header. The roundings add a large constant so that the floating-point
 * addition itself rounds, then read the integer out of the result's bits; the range checks must
 * come first because the trick holds only inside those limits. Ceiling and floor correct that
 * rounded value by one. The fast normalisations go through MathFastRsqrt, while the exact ones use
 * std::sqrt and test for zero length. Nothing here keeps state between calls.
 */
#include "Base/rtl/Math.h"

#include <bit>
#include <cmath>

#include "Base/rtl/EdError.h"

namespace {

// Every range check reports its own fixed line, two per function (lower bound, upper bound), so a
// crash report names the bound that failed however this file changes.
inline void CheckRange(float x, float lo, float hi, i32 lineLo, i32 lineHi) {
    if (!(x >= lo)) [[unlikely]]  // NaN fails here
        EdErrorAssert("", "Math.cpp", lineLo);
    if (!(x <= hi)) [[unlikely]]
        EdErrorAssert("", "Math.cpp", lineHi);
}

// 1.75 * 2^23: after the (single-precision, ties-to-even) addition the low 22 bits hold
// x + 2^21 as an integer.
inline i32 RoundSigned(float x) {
    // Floats from 2^23 up to 2^24 are spaced 1 apart, so the sum is rounded to an integer. For x =
    // 2.5 it becomes 14680066, whose low 22 bits are 2097154, and subtracting 2097152 gives 2. An
    // x above the limit could push the sum out of that span.
    const float sum = x + 14680064.0f;
    return static_cast<i32>(std::bit_cast<u32>(sum) & 0x3FFFFF) - 0x200000;
}
// 1.5 * 2^23: the low 22 bits hold x itself.
inline u32 RoundUnsigned(float x) {
    // For x = 7.6 the sum rounds to 12582920 and the low 22 bits are 8. At -0.5 the tie goes to
    // the even 12582912, giving 0; anything lower could round to 12582911 and read as 4194303.
    const float sum = x + 12582912.0f;
    return std::bit_cast<u32>(sum) & 0x3FFFFF;
}

inline i32 CeilSigned(float x) {
    // The nearest integer is at most one half away from x, so one step is enough: 2.3 rounds to 2
    // and is raised to 3, while 2.7 is already 3.
    const i32 r = RoundSigned(x);
    return x > static_cast<float>(r) ? r + 1 : r;
}
inline i32 FloorSigned(float x) {
    const i32 r = RoundSigned(x);
    return x < static_cast<float>(r) ? r - 1 : r;
}

}  // namespace

// ---- Rounding

i32 MathRound(float x) {
    CheckRange(x, -MATH_ROUND_LIMIT, MATH_ROUND_LIMIT, 233, 234);
    return RoundSigned(x);
}

i32 MathCeil(float x) {
    CheckRange(x, -MATH_ROUND_LIMIT, MATH_ROUND_LIMIT, 242, 243);
    return CeilSigned(x);
}

i32 MathFloor(float x) {
    CheckRange(x, -MATH_ROUND_LIMIT, MATH_ROUND_LIMIT, 252, 253);
    return FloorSigned(x);
}

float MathRoundToFloat(float x) {
    CheckRange(x, -MATH_ROUND_LIMIT, MATH_ROUND_LIMIT, 291, 292);
    return static_cast<float>(RoundSigned(x));
}

float MathCeilToFloat(float x) {
    CheckRange(x, -MATH_ROUND_LIMIT, MATH_ROUND_LIMIT, 213, 214);
    return static_cast<float>(CeilSigned(x));
}

float MathFloorToFloat(float x) {
    CheckRange(x, -MATH_ROUND_LIMIT, MATH_ROUND_LIMIT, 223, 224);
    return static_cast<float>(FloorSigned(x));
}

u32 MathRoundUnsigned(float x) {
    CheckRange(x, -0.5f, MATH_ROUND_UNSIGNED_LIMIT, 262, 263);
    return RoundUnsigned(x);
}

u32 MathCeilUnsigned(float x) {
    CheckRange(x, -0.5f, MATH_ROUND_UNSIGNED_LIMIT, 271, 272);
    const u32 r = RoundUnsigned(x);
    return x > static_cast<float>(r) ? r + 1 : r;
}

u32 MathFloorUnsigned(float x) {
    // The lower bound is 0 rather than -0.5 because -0.3 would round to 0 and the correction below
    // would then wrap to 0xFFFFFFFF.
    CheckRange(x, 0.0f, MATH_ROUND_UNSIGNED_LIMIT, 281, 282);
    const u32 r = RoundUnsigned(x);
    return x < static_cast<float>(r) ? r - 1 : r;
}

// ---- Approximations (integer arithmetic on the bits wraps by design)

void MathFastReciprocal(float* x) {
    // The top eight mantissa bits choose the table entry.
    const u32 b = std::bit_cast<u32>(*x);
    // Subtracting the exponent from a biased constant negates it; the sign stays.
    *x = std::bit_cast<float>(MATH_RECIPROCAL_TABLE[(b >> 15) & 255] - ((b & 0xFF800000u) + 0x817FFFFFu));
}

void MathFastRsqrt(float* x) {
    // The index is the lowest exponent bit plus the top seven mantissa bits, because halving an
    // exponent depends on its parity. The remaining exponent bits are the halved exponent: 4 and
    // 16 share entry 0x80, but b >> 24 goes from 0x40 to 0x41, which halves the result.
    const u32 b = std::bit_cast<u32>(*x);
    *x = std::bit_cast<float>(MATH_RSQRT_TABLE[(b >> 16) & 255] - ((b >> 24) << 23) + 0x5E800000u);
}

void MathFastSqrt(float* x) {
    // Same index as MathFastRsqrt, but the halved exponent is added. Halving also halves the
    // exponent's bias of 127, and the 63 makes up for that.
    const u32 b = std::bit_cast<u32>(*x);
    *x = std::bit_cast<float>(MATH_SQRT_TABLE[(b >> 16) & 255] + (((b >> 24) + 63) << 23));
}

// ---- Bit scans

u32 MathHighBit(u32 word) {
    ASSERT(word != 0);
    // For 0x50 there are 25 leading zeros, giving bit 6; MathLowBit gives 4.
    return 31 - static_cast<u32>(std::countl_zero(word));
}

u32 MathLowBit(u32 word) {
    ASSERT(word != 0);
    return static_cast<u32>(std::countr_zero(word));
}

// ---- Smoothing

void MathSmoothDamp(MathDamped* value, float dt) {
    const float omega = 2.0f / value->smoothTime;
    // For x >= 0 the divisor below is at least 1, so k stays within 0 to 1 however long the step.
    // At x = 1 it is 0.375, against 0.368 for the true exponential.
    const float x = omega * dt;
    // A cubic stand-in for e^-x.
    const float k = 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
    MathSmoothDampApply(&value->current, value->target, &value->velocity, omega, dt, k);
}

// ---- Geometry

void MathPlaneFromPoints(Plane* out, const Vec3& p1, const Vec3& p2, const Vec3& p3) {
    Vec3 e1, e2, n;
    // Both edges start at p2. The normal faces the same way as Vec3TriangleNormal's for the same
    // point order, and swapping p1 and p3 flips it.
    Vec3Sub(&e1, p3, p2);
    Vec3Sub(&e2, p1, p2);
    Vec3Cross(&n, e1, e2);
    const float inv = 1.0f / std::sqrt(Vec3LengthSq(n));
    out->a = n.x * inv;
    out->b = n.y * inv;
    out->c = n.z * inv;
    out->d = -(out->a * p1.x + out->b * p1.y + out->c * p1.z);
}

void MathClosestPointOnSegment(Vec3* out, const Vec3& point, const Vec3& a, const Vec3& b) {
    Vec3 ab, ap;
    Vec3Sub(&ab, b, a);
    Vec3Sub(&ap, point, a);
    // t is the projection scaled by the squared length, so both ends are tested without dividing.
    // A zero-length segment gives t = 0 and returns a before the division. With a = (0,0,0), b =
    // (4,0,0) and point (1,2,0), t is 4, lenSq 16 and s 0.25.
    const float t = Vec3Dot(ap, ab);
    if (t <= 0.0f) {
        *out = a;
        return;
    }
    const float lenSq = Vec3LengthSq(ab);
    if (t >= lenSq) {
        *out = b;
        return;
    }
    const float s = t / lenSq;
    Vec3Set(out, a.x + ab.x * s, a.y + ab.y * s, a.z + ab.z * s);
}

float MathDistSqPointSegment2dParam(const Vec2& point, const Vec2& a, const Vec2& b, float* t) {
    Vec2 ab, ap;
    Vec2Sub(&ab, b, a);
    Vec2Sub(&ap, point, a);
    const float lenSq = Vec2LengthSq(ab);
    // A zero-length segment would divide 0 by 0; it is the point a.
    float s = lenSq > 0.0f ? Vec2Dot(ap, ab) / lenSq : 0.0f;
    if (s < 0.0f) s = 0.0f;
    if (s > 1.0f) s = 1.0f;
    // The vector from the nearest point to the query point.
    const Vec2 off = {ap.x - ab.x * s, ap.y - ab.y * s};
    if (t) *t = s;
    return Vec2LengthSq(off);
}

float MathDistSqPointSegment2d(const Vec2& point, const Vec2& a, const Vec2& b) {
    return MathDistSqPointSegment2dParam(point, a, b, nullptr);
}

bool MathSegmentsCross2d(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2) {
    const float c = Vec2Cross(d1, d2);
    if (c == 0.0f) return false;
    Vec2 pq;
    Vec2Sub(&pq, p, q);
    // s1 and s2 are the positions along d2 and d1 multiplied by c, so they are compared with c
    // instead of being divided by it; a negative c reverses the comparisons. With p = (0,0), d1 =
    // (2,0), q = (1,-1), d2 = (0,2), c is 4 and both are 2, the midpoints.
    const float s1 = Vec2Cross(d1, pq);
    const float s2 = Vec2Cross(d2, pq);
    if (c > 0.0f) return s1 >= 0.0f && s1 <= c && s2 >= 0.0f && s2 <= c;
    return s1 <= 0.0f && s1 >= c && s2 <= 0.0f && s2 >= c;
}

bool MathSegmentIntersect2d(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2, float* t,
                            float* u) {
    const float c = Vec2Cross(d1, d2);
    if (c == 0.0f) return false;
    Vec2 pq;
    Vec2Sub(&pq, p, q);
    *t = Vec2Cross(d2, pq) / c;
    *u = Vec2Cross(d1, pq) / c;
    return true;
}

namespace {

// Solves |p - centre + t*d|^2 = r^2; false when the line misses (or d is zero).
bool CircleParams(const MathCircle& circle, const Vec2& p, const Vec2& d, float* t1, float* t2) {
    const Vec2 s = {p.x - circle.x, p.y - circle.y};
    // Since a is positive past the zero test, taking the minus root first gives t1 <= t2; a
    // tangent gives two equal values. For radius 5 at the origin, p = (-10,0) and d = (20,0), the
    // results are 0.25 and 0.75.
    const float a = Vec2Dot(d, d);
    if (a == 0.0f) return false;
    const float b = 2.0f * Vec2Dot(s, d);
    const float c = Vec2Dot(s, s) - circle.radius * circle.radius;
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f) return false;
    const float root = std::sqrt(disc);
    *t1 = (-b - root) / (2.0f * a);
    *t2 = (-b + root) / (2.0f * a);
    return true;
}

}  // namespace

bool MathSegmentCircleIntersect2d(const MathCircle& circle, const Vec2& p, const Vec2& d, float* t1,
                                  float* t2) {
    if (!CircleParams(circle, p, d, t1, t2)) return false;
    // A true result does not mean both parameters lie on the segment, so callers must check the
    // one they use. A false result may still have written both.
    const bool in1 = *t1 >= 0.0f && *t1 <= 1.0f;
    const bool in2 = *t2 >= 0.0f && *t2 <= 1.0f;
    return in1 || in2 || (*t1 < 0.0f && *t2 > 1.0f);
}

bool MathLineCircleIntersect2d(const MathCircle& circle, const Vec2& p, const Vec2& d, float* t1,
                               float* t2) {
    return CircleParams(circle, p, d, t1, t2);
}

// ---- Vectors

Vec2* Vec2NormalizeTo(Vec2* out, const Vec2& v) {
    const float lenSq = Vec2LengthSq(v);
    if (lenSq == 0.0f) return Vec2Set(out, 0.0f, 0.0f);
    return Vec2Scale(out, v, 1.0f / std::sqrt(lenSq));
}

bool Vec2NormalizeSelf(Vec2* v) {
    const float lenSq = Vec2LengthSq(*v);
    if (lenSq == 0.0f) return false;
    Vec2ScaleAssign(v, 1.0f / std::sqrt(lenSq));
    return true;
}

Vec2* Vec2FastNormalize(Vec2* out, const Vec2& v) {
    float inv = Vec2LengthSq(v);
    MathFastRsqrt(&inv);
    return Vec2Scale(out, v, inv);
}

Vec3* Vec3NormalizeTo(Vec3* out, const Vec3& v) {
    const float lenSq = Vec3LengthSq(v);
    if (lenSq == 0.0f) return Vec3Set(out, 0.0f, 0.0f, 0.0f);
    return Vec3Scale(out, v, 1.0f / std::sqrt(lenSq));
}

bool Vec3NormalizeSelf(Vec3* v) {
    const float lenSq = Vec3LengthSq(*v);
    if (lenSq == 0.0f) return false;
    Vec3ScaleAssign(v, 1.0f / std::sqrt(lenSq));
    return true;
}

Vec3* Vec3Normalize(Vec3* out, const Vec3& v) {
    // Despite the plain name this is the approximate form; Vec3NormalizeTo is the exact one.
    float inv = Vec3LengthSq(v);
    MathFastRsqrt(&inv);
    return Vec3Scale(out, v, inv);
}

Vec3* Vec3TriangleNormal(Vec3* out, const Vec3& a, const Vec3& b, const Vec3& c) {
    Vec3 ab, ac, n;
    Vec3Sub(&ab, b, a);
    Vec3Sub(&ac, c, a);
    Vec3Cross(&n, ab, ac);
    return Vec3Normalize(out, n);
}

Vec3* Vec3RotateAxis(Vec3* out, const Vec3& v, const Vec3& axis, float angle) {
    // A row vector times the matrix turns the other way from the column form: v cos + (v x k) sin
    // + k (k . v)(1 - cos).
    const float c = std::cos(angle), s = std::sin(angle);
    // Puts back the part along the axis that the cosine term shrinks, so a vector on the axis is
    // unchanged. This relies on the axis having unit length.
    const float along = Vec3Dot(axis, v) * (1.0f - c);
    Vec3 cross;
    Vec3Cross(&cross, v, axis);
    return Vec3Set(out, v.x * c + cross.x * s + axis.x * along, v.y * c + cross.y * s + axis.y * along,
                   v.z * c + cross.z * s + axis.z * along);
}
