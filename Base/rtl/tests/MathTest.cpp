/*
 * Checks the math routines in three ways: against small cases worked out by hand, against the
 * standard library over large sets of samples, and, for arguments outside the permitted ranges, by
 * expecting a child process to stop with a failed check. Exact comparison is used where the result
 * can be represented exactly, and a tolerance where the routine approximates or the arithmetic
 * rounds. The tests share no variables, only the Samples helper, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "Base/rtl/Math.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// Uniform floats in [lo, hi], with every fifth one moved to a half-way point (the ties).
std::vector<float> Samples(float lo, float hi, u32 n) {
    // The fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> out;
    for (u32 i = 0; i < n; ++i) {
        float x = dist(rng);
        // For example 3.2 becomes 3.5 and -3.2 becomes -3.5. Random values would seldom hit a tie,
        // the case where rounding methods differ.
        if (i % 5 == 0) x = std::floor(x) + 0.5f;
        // The move can leave the range: a sample equal to a whole hi would become hi + 0.5. Such
        // values are dropped, so the result may hold fewer than n.
        if (x >= lo && x <= hi) out.push_back(x);
    }
    return out;
}

}  // namespace

TEST(Math, RoundingEdgeCases) {
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4. 0.49999997 is the largest float
    // below 0.5; adding 0.5 to it in float gives 1, so rounding by "add a half and floor" would
    // return 1 instead of 0. The largest magnitudes lie just inside the limit of 2^21 = 2097152.
    const struct {
        float x;
        i32 round, ceil, floor;
    } cases[] = {
        {2.5f, 2, 3, 2},          {3.5f, 4, 4, 3},
        {-2.5f, -2, -2, -3},      {-1.5f, -2, -1, -2},
        {0.5f, 0, 1, 0},          {-0.5f, 0, 0, -1},
        {0.49999997f, 0, 1, 0},   {1e-8f, 0, 1, 0},
        {-1e-8f, 0, 0, -1},       {0.0f, 0, 0, 0},
        {7.0f, 7, 7, 7},          {1048575.75f, 1048576, 1048576, 1048575},
        {2097150.5f, 2097150, 2097151, 2097150},
        {2097151.0f, 2097151, 2097151, 2097151},
        {-2097151.0f, -2097151, -2097151, -2097151},
        {-2097150.5f, -2097150, -2097150, -2097151},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MathRound(c.x), c.round) << c.x;
        EXPECT_EQ(MathCeil(c.x), c.ceil) << c.x;
        EXPECT_EQ(MathFloor(c.x), c.floor) << c.x;
        // The float forms must match the integer forms. Since -0 equals 0 in this comparison,
        // either zero is accepted for inputs such as -0.5.
        EXPECT_EQ(MathRoundToFloat(c.x), static_cast<float>(c.round)) << c.x;
        EXPECT_EQ(MathCeilToFloat(c.x), static_cast<float>(c.ceil)) << c.x;
        EXPECT_EQ(MathFloorToFloat(c.x), static_cast<float>(c.floor)) << c.x;
    }
}

TEST(Math, RoundingAgreesWithTheLibraryOverTheWholeRange) {
    // nearbyint follows the current rounding mode, so it is a valid reference for ties to even
    // only in this mode.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    for (float x : Samples(-MATH_ROUND_LIMIT, MATH_ROUND_LIMIT, 200000)) {
        // ASSERT stops at the first mismatch; EXPECT could print a message for each of the 200,000
        // samples.
        ASSERT_EQ(MathRound(x), static_cast<i32>(std::nearbyint(x))) << x;
        ASSERT_EQ(MathCeil(x), static_cast<i32>(std::ceil(x))) << x;
        ASSERT_EQ(MathFloor(x), static_cast<i32>(std::floor(x))) << x;
    }
    // Hardly any sample of the wide range falls this close to zero, so small values and the change
    // of sign get a run of their own.
    for (float x : Samples(-2.0f, 2.0f, 50000)) ASSERT_EQ(MathRound(x), static_cast<i32>(std::nearbyint(x))) << x;
    for (float x : Samples(0.0f, MATH_ROUND_UNSIGNED_LIMIT, 200000)) {
        ASSERT_EQ(MathRoundUnsigned(x), static_cast<u32>(std::nearbyint(x))) << x;
        ASSERT_EQ(MathCeilUnsigned(x), static_cast<u32>(std::ceil(x))) << x;
        ASSERT_EQ(MathFloorUnsigned(x), static_cast<u32>(std::floor(x))) << x;
    }
}

TEST(Math, UnsignedRoundingEdgeCases) {
    // Rounding accepts arguments down to -0.5, which still gives 0; -0.51 is a failed check in the
    // death test. Flooring already refuses -0.25, so its cases below start at 0. The top value is
    // 4194303, one less than 2^22.
    const struct {
        float x;
        u32 round, ceil;
    } cases[] = {
        {-0.5f, 0, 0}, {-0.25f, 0, 0}, {0.5f, 0, 1}, {1.5f, 2, 2}, {2.5f, 2, 3}, {4194302.5f, 4194302, 4194303},
        {4194303.0f, 4194303, 4194303},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MathRoundUnsigned(c.x), c.round) << c.x;
        EXPECT_EQ(MathCeilUnsigned(c.x), c.ceil) << c.x;
    }
    EXPECT_EQ(MathFloorUnsigned(0.0f), 0u);
    EXPECT_EQ(MathFloorUnsigned(0.75f), 0u);
    EXPECT_EQ(MathFloorUnsigned(4194302.5f), 4194302u);
    EXPECT_EQ(MathFloorUnsigned(4194303.0f), 4194303u);
}

TEST(MathDeathTest, ValuesOutsideTheRangesAreFailedChecks) {
    ExeTestDataDir();  // crash reports of the children land in the test's folder
    // NaN compares false with any number, so it fails the first range check and is expected at the
    // same place as "round below".
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::function<void()> run;
        // These are positions of the checks inside Math.cpp. Code added or removed above a check
        // there shifts them, and this table has to follow.
        i32 line;  // 0: no line to look for
    } cases[] = {
        {"round above", [] { MathRound(2097152.0f); }, 234},
        {"round below", [] { MathRound(-2097152.0f); }, 233},
        {"round NaN", [nan] { MathRound(nan); }, 233},
        {"ceil above", [] { MathCeil(2097151.5f); }, 243},
        {"floor below", [] { MathFloor(-3e6f); }, 252},
        {"round to float", [] { MathRoundToFloat(3e6f); }, 292},
        {"ceil to float", [] { MathCeilToFloat(-3e6f); }, 213},
        {"floor to float", [] { MathFloorToFloat(3e6f); }, 224},
        {"unsigned round", [] { MathRoundUnsigned(-0.51f); }, 262},
        {"unsigned ceil", [] { MathCeilUnsigned(4194304.0f); }, 272},
        {"unsigned floor", [] { MathFloorUnsigned(-0.25f); }, 281},
        {"high bit of 0", [] { MathHighBit(0); }, 0},
        {"low bit of 0", [] { MathLowBit(0); }, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), "") << c.name;
        // Gives for example "Math.cpp(234)", or just the file name for the two bit scans.
        const std::string where = c.line ? "Math.cpp(" + std::to_string(c.line) + ")" : "Math.cpp";
        // Looked up directly after its own child ended, before the next case produces another
        // report.
        EXPECT_NE(ExeTestLastReport().find(where), std::string::npos) << c.name;
    }
}

TEST(Math, FastTablesHoldTheirDefiningValues) {
    // A few entries at the ends are pinned as plain numbers, independent of the formulas in the
    // loop below.
    const u32 reciprocalStart[] = {0x7F8040, 0x7E823D, 0x7D8631, 0x7C8C16};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(MATH_RECIPROCAL_TABLE[i], reciprocalStart[i]) << i;
    EXPECT_EQ(MATH_RECIPROCAL_TABLE[255], 0x002008u);
    EXPECT_EQ(MATH_RSQRT_TABLE[0], 0xB450FDu);
    EXPECT_EQ(MATH_RSQRT_TABLE[127], 0x800000u);
    EXPECT_EQ(MATH_RSQRT_TABLE[255], 0x3504F4u);
    EXPECT_EQ(MATH_SQRT_TABLE[0], 0x35B99Du);
    EXPECT_EQ(MATH_SQRT_TABLE[255], 0xB504F3u);

    // Every entry: the reciprocal at the interval's middle rounded to nearest; the roots at the
    // interval's upper end, the last bit either way. An entry is the mantissa plus 2^23 per carry.
    auto entryOf = [](double v, int carryBase) {
        int e;
        const double m = std::frexp(v, &e);  // v = m * 2^e, m in [0.5, 1)
        // 2m - 1 is the fraction a float's mantissa stores, e - 1 its exponent, and 8388608 is
        // 2^23. Taking carryBase off makes the expected exponent count as no carry. For the
        // reciprocal at i = 0, v = 0.99805 gives m = 0.99805 and e = 0, so the carry is 0 and the
        // entry 0.99610 * 2^23 = 0x7F8040.
        return (double(e - 1 - carryBase) + (2.0 * m - 1.0)) * 8388608.0;
    };
    for (u32 i = 0; i < 256; ++i) {
        // Index i covers the mantissas from 1 + i / 256 to 1 + (i + 1) / 256; the extra 0.5
        // selects the middle.
        EXPECT_EQ(double(MATH_RECIPROCAL_TABLE[i]), std::nearbyint(entryOf(1.0 / (1.0 + (i + 0.5) / 256.0), -1)));
        // For the roots the top index bit tells odd from even exponents and the low seven bits
        // select one of 128 mantissa intervals, because a square root halves the exponent and an
        // odd one leaves a factor of 2.
        const bool oddExponent = i >= 128;
        const double upper = (oddExponent ? 1.0 : 2.0) * (1.0 + ((i & 127) + 1) / 128.0);
        // At i = 127 the upper end is 2 * 2 = 4 and its inverse root is 0.5. Against base -2 that
        // is one carry with an empty fraction, hence the 0x800000 pinned above.
        EXPECT_NEAR(double(MATH_RSQRT_TABLE[i]), entryOf(1.0 / std::sqrt(upper), oddExponent ? -1 : -2), 1.0) << i;
        EXPECT_NEAR(double(MATH_SQRT_TABLE[i]), entryOf(std::sqrt(upper), oddExponent ? -1 : 0), 1.0) << i;
    }
}

TEST(Math, FastApproximationsStayWithinTheirAccuracy) {
    float half = 2.0f;
    // Works in place. The mantissa of 2.0 falls in the first interval, whose entry belongs to its
    // middle: 1 / (1 + 0.5 / 256) = 0.99805, and half of that is 0.49903, not 0.5.
    MathFastReciprocal(&half);
    EXPECT_NEAR(half, 0.49903f, 0.00001f);
    EXPECT_NEAR(half, 0.5f, 0.5f * 0.002f);
    // The sign must survive the table lookup.
    float negative = -4.0f;
    MathFastReciprocal(&negative);
    EXPECT_NEAR(negative, -0.25f, 0.25f * 0.002f);

    // Log-spaced over most normal floats, so every table entry and many exponents are hit.
    for (double x = 1e-30; x < 1e30; x *= 1.0007) {
        const float f = static_cast<float>(x);
        float r = f, q = f, s = f;
        MathFastReciprocal(&r);
        MathFastRsqrt(&q);
        MathFastSqrt(&s);
        // Value times approximate reciprocal should be 1, which makes the tolerance relative and
        // lets one bound serve from 1e-30 to 1e30. The products are formed in double so that they
        // add no error worth counting.
        ASSERT_NEAR(r * double(f), 1.0, 0.002) << x;
        ASSERT_NEAR(q * std::sqrt(double(f)), 1.0, 0.004) << x;
        ASSERT_NEAR(s / std::sqrt(double(f)), 1.0, 0.004) << x;
    }
}

TEST(Math, BitScans) {
    // Bits are numbered from 0 at the low end: 0x00010100 has bits 16 and 8 set. Zero has no
    // answer and is a failed check in the death test.
    const struct {
        u32 word, high, low;
    } cases[] = {{1, 0, 0}, {0x80000000u, 31, 31}, {0xF0, 7, 4}, {0xFFFFFFFFu, 31, 0}, {0x00010100, 16, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(MathHighBit(c.word), c.high) << c.word;
        EXPECT_EQ(MathLowBit(c.word), c.low) << c.word;
    }
}

TEST(Math, SmoothDampStepsLikeACriticallyDampedSpring) {
    // omega = 2, x = 1, k = 1 / (1 + 1 + 0.5 + 1/6) = 0.375; d = -1, t = -1.
    MathDamped v = {1.0f, 0.0f, 1.0f, 0.0f};
    // The expected position is the target plus (d + t) * k = 1 - 2 * 0.375 = 0.25, and the
    // velocity is (0 - omega * t) * k = 2 * 0.375 = 0.75.
    MathSmoothDamp(&v, 0.5f);
    EXPECT_NEAR(v.current, 0.25f, 1e-6f);
    EXPECT_NEAR(v.velocity, 0.75f, 1e-6f);

    // The initialisers after the first are current, target and velocity. A step of zero makes k =
    // 1, so the state must come back exactly.
    MathDamped still = {0.3f, 4.0f, -2.0f, 1.5f};
    MathSmoothDamp(&still, 0.0f);
    EXPECT_EQ(still.current, 4.0f);
    EXPECT_EQ(still.velocity, 1.5f);

    // From rest it closes in without passing the target, at 60 steps a second.
    MathDamped fall = {0.5f, 10.0f, 0.0f, 0.0f};
    float previous = fall.current;
    // 300 steps are five seconds. Starting above the target 0, the value may neither rise nor drop
    // below it.
    for (int i = 0; i < 300; ++i) {
        MathSmoothDamp(&fall, 1.0f / 60.0f);
        ASSERT_LE(fall.current, previous);
        ASSERT_GE(fall.current, 0.0f);
        previous = fall.current;
    }
    EXPECT_LT(fall.current, 0.01f);
    // One huge step lands (almost) on the target instead of blowing up.
    MathDamped jump = {0.5f, 10.0f, 3.0f, 0.0f};
    // t grows in proportion to the step but the divisor behind k with its cube, so the remaining
    // distance shrinks as the step gets larger.
    MathSmoothDamp(&jump, 100.0f);
    EXPECT_NEAR(jump.current, 3.0f, 1e-3f);
}

TEST(Math, PlaneAndClosestPoint) {
    const Vec3 p1 = {1, 2, 5}, p2 = {4, 2, 5}, p3 = {1, 6, 5};
    Plane pl;
    // The three points lie in z = 5. The cross product of p2 - p1 and p3 - p1 points along +z, so
    // the plane is 0x + 0y + 1z - 5 = 0; swapping two points would flip the signs.
    MathPlaneFromPoints(&pl, p1, p2, p3);
    EXPECT_FLOAT_EQ(pl.a, 0.0f);
    EXPECT_FLOAT_EQ(pl.b, 0.0f);
    EXPECT_FLOAT_EQ(pl.c, 1.0f);
    EXPECT_FLOAT_EQ(pl.d, -5.0f);
    // A slanted plane: unit normal, all three points on it, same side as the triangle normal.
    const Vec3 q1 = {1, 0, 0}, q2 = {0, 2, 0}, q3 = {0, 0, 3};
    MathPlaneFromPoints(&pl, q1, q2, q3);
    EXPECT_NEAR(pl.a * pl.a + pl.b * pl.b + pl.c * pl.c, 1.0f, 1e-6f);
    for (const Vec3& q : {q1, q2, q3}) EXPECT_NEAR(pl.a * q.x + pl.b * q.y + pl.c * q.z + pl.d, 0.0f, 1e-6f);
    Vec3 n;
    Vec3TriangleNormal(&n, q1, q2, q3);
    // This normal is compared with the same loose 0.004 that the fast normalising routines get
    // below.
    EXPECT_NEAR(n.x, pl.a, 0.004f);
    EXPECT_NEAR(n.y, pl.b, 0.004f);
    EXPECT_NEAR(n.z, pl.c, 0.004f);

    const Vec3 a = {0, 0, 0}, b = {10, 0, 0};
    // The nearest point is clamped to the ends: x = -5 gives a, x = 15 gives b, and x = 4 projects
    // to {4, 0, 0}. With both ends equal there is no direction to project on, and the result is
    // that point.
    const struct {
        Vec3 point, a, b, expect;
    } cases[] = {
        {{-5, 3, 0}, a, b, a},         {{15, -1, 2}, a, b, b},       {{4, 7, -7}, a, b, {4, 0, 0}},
        {{10, 1, 0}, a, b, b},         {{3, 3, 3}, b, b, b},
    };
    for (const auto& c : cases) {
        Vec3 out;
        MathClosestPointOnSegment(&out, c.point, c.a, c.b);
        EXPECT_FLOAT_EQ(out.x, c.expect.x);
        EXPECT_FLOAT_EQ(out.y, c.expect.y);
        EXPECT_FLOAT_EQ(out.z, c.expect.z);
    }
}

TEST(Math, PointToSegmentDistance2d) {
    const Vec2 a = {0, 0}, b = {4, 0};
    // Beyond an end the distance is taken to that end: {-3, 4} gives 9 + 16 = 25 with t = 0.
    const struct {
        Vec2 point, a, b;
        float distSq, t;
    } cases[] = {
        {{2, 3}, a, b, 9, 0.5f},   {{-3, 4}, a, b, 25, 0},   {{7, -4}, a, b, 25, 1},
        {{4, 0}, a, b, 0, 1},      {{1, 1}, a, a, 2, 0},  // a zero-length segment is its point
    };
    for (const auto& c : cases) {
        // -1 is outside the results 0 to 1, so a t that was never written would be noticed.
        float t = -1;
        EXPECT_FLOAT_EQ(MathDistSqPointSegment2dParam(c.point, c.a, c.b, &t), c.distSq);
        EXPECT_FLOAT_EQ(t, c.t);
        EXPECT_FLOAT_EQ(MathDistSqPointSegment2d(c.point, c.a, c.b), c.distSq);
    }
}

TEST(Math, SegmentCrossingAndIntersection2d) {
    // A segment is a start point and an offset, not two end points. Touching counts as crossing,
    // but collinear segments do not cross even when they overlap, since the cross product of their
    // directions is 0 as for parallel ones.
    const struct {
        const char* name;
        Vec2 p, d1, q, d2;
        bool cross;
    } cases[] = {
        {"X (negative cross product)", {0, 0}, {2, 2}, {0, 2}, {2, -2}, true},
        {"X (positive cross product)", {0, 2}, {2, -2}, {0, 0}, {2, 2}, true},
        {"touching at an end", {0, 0}, {1, 0}, {1, -1}, {0, 2}, true},
        {"lines meet beyond the first", {0, 0}, {1, 0}, {2, -1}, {0, 2}, false},
        {"lines meet beyond the second", {0, 0}, {4, 0}, {2, 1}, {0, 0.5f}, false},
        {"parallel", {0, 0}, {1, 1}, {0, 1}, {1, 1}, false},
        {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {2, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(MathSegmentsCross2d(c.p, c.d1, c.q, c.d2), c.cross) << c.name;

    float t = 0, u = 0;
    // Treats the inputs as endless lines and returns a parameter for each: x = 0.5 is t = 0.5 on
    // the first, and y = -0.5 + 2u reaches 0 at u = 0.25.
    ASSERT_TRUE(MathSegmentIntersect2d({0, 0}, {1, 0}, {0.5f, -0.5f}, {0, 2}, &t, &u));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FLOAT_EQ(u, 0.25f);
    ASSERT_TRUE(MathSegmentIntersect2d({0, 0}, {1, 0}, {3, 1}, {0, -1}, &t, &u));  // beyond both ends
    EXPECT_FLOAT_EQ(t, 3.0f);
    EXPECT_FLOAT_EQ(u, 1.0f);
    // 42 marks the outputs, to show that parallel lines leave both unwritten.
    t = u = 42;
    EXPECT_FALSE(MathSegmentIntersect2d({0, 0}, {1, 1}, {5, 0}, {-2, -2}, &t, &u));
    EXPECT_EQ(t, 42.0f);
    EXPECT_EQ(u, 42.0f);
}

TEST(Math, SegmentAndLineAgainstCircle2d) {
    const MathCircle c = {0, 0, 1};
    // t1 and t2 are where the line enters and leaves, in units of d: from x = -2 with d = 4, the
    // circle's edge at x = -1 is 0.25 and at x = 1 is 0.75. The segment test is true when the
    // stretch from t1 to t2 meets 0 to 1, so "wholly inside" with -0.5 and 1.5 counts although the
    // segment never touches the edge.
    const struct {
        const char* name;
        Vec2 p, d;
        bool segment, line;
        float t1, t2;
    } cases[] = {
        {"through", {-2, 0}, {4, 0}, true, true, 0.25f, 0.75f},
        {"starts inside", {0, 0}, {2, 0}, true, true, -0.5f, 0.5f},
        {"wholly inside", {-0.5f, 0}, {1, 0}, true, true, -0.5f, 1.5f},
        {"stops short", {-4, 0}, {2, 0}, false, true, 1.5f, 2.5f},
        {"points away", {2, 0}, {1, 0}, false, true, -3.0f, -1.0f},
        {"tangent", {-1, 1}, {2, 0}, true, true, 0.5f, 0.5f},
    };
    for (const auto& k : cases) {
        float s1 = 0, s2 = 0, l1 = 0, l2 = 0;
        EXPECT_EQ(MathSegmentCircleIntersect2d(c, k.p, k.d, &s1, &s2), k.segment) << k.name;
        ASSERT_EQ(MathLineCircleIntersect2d(c, k.p, k.d, &l1, &l2), k.line) << k.name;
        EXPECT_FLOAT_EQ(l1, k.t1) << k.name;
        EXPECT_FLOAT_EQ(l2, k.t2) << k.name;
    }
    float t1 = 0, t2 = 0;
    EXPECT_FALSE(MathLineCircleIntersect2d(c, {-2, 3}, {4, 0}, &t1, &t2));  // misses
    EXPECT_FALSE(MathSegmentCircleIntersect2d(c, {-2, 3}, {4, 0}, &t1, &t2));
    EXPECT_FALSE(MathLineCircleIntersect2d(c, {0, 0}, {0, 0}, &t1, &t2));  // no direction
    // A segment without length reports no hit, even at the centre of the circle.
    EXPECT_FALSE(MathSegmentCircleIntersect2d({5, 5, 2}, {5, 5}, {0, 0}, &t1, &t2));
}

TEST(Math, Normalising) {
    Vec2 zero = {0, 0};
    // A zero vector has no direction: the call returns false and leaves it at zero rather than
    // dividing by its length.
    EXPECT_FALSE(Vec2NormalizeSelf(&zero));
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    Vec3 zero3 = {0, 0, 0};
    EXPECT_FALSE(Vec3NormalizeSelf(&zero3));
    Vec2 v = {3, -4};
    EXPECT_TRUE(Vec2NormalizeSelf(&v));
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, -0.8f);

    // The sevens show that a zero input still overwrites the output.
    Vec2 out2 = {7, 7};
    Vec2NormalizeTo(&out2, {0, 0});
    EXPECT_EQ(out2.x, 0.0f);
    EXPECT_EQ(out2.y, 0.0f);
    Vec3 out3 = {7, 7, 7};
    EXPECT_EQ(Vec3NormalizeTo(&out3, {0, 0, 0}), &out3);
    EXPECT_EQ(Vec3LengthSq(out3), 0.0f);
    Vec3NormalizeTo(&out3, {0, 0, -2});
    EXPECT_FLOAT_EQ(out3.z, -1.0f);

    // The fast forms: approximately unit, direction kept.
    const Vec3 w = {1, 2, -2};
    Vec3 f;
    Vec3Normalize(&f, w);
    EXPECT_NEAR(std::sqrt(Vec3LengthSq(f)), 1.0f, 0.004f);
    // One common factor scales the components, so their ratio stays accurate even though the
    // length is only approximate.
    EXPECT_NEAR(f.y / f.x, 2.0f, 1e-6f);
    Vec2 f2;
    Vec2FastNormalize(&f2, {-5, 12});
    EXPECT_NEAR(std::sqrt(Vec2LengthSq(f2)), 1.0f, 0.004f);
    Vec3Normalize(&f, {0, 0, 0});
    EXPECT_EQ(Vec3LengthSq(f), 0.0f);
}

TEST(Math, VectorOperations) {
    Vec3 a = {1, 2, 3};
    const Vec3 b = {4, -5, 6};
    const Vec3 copy = Vec3AddAssign(&a, b);
    EXPECT_EQ(a.x, 5.0f);
    // The returned value holds the new sum, 3 + 6 = 9.
    EXPECT_EQ(copy.z, 9.0f);
    a = {1, 2, 3};
    // Results may overwrite an argument.
    Vec3Cross(&a, a, b);
    // The expected 27, 6 and -13 come from the old a; a component stored too early would spoil the
    // ones after it.
    EXPECT_EQ(a.x, 2 * 6 - 3 * -5.0f);
    EXPECT_EQ(a.y, 3 * 4 - 1 * 6.0f);
    EXPECT_EQ(a.z, 1 * -5 - 2 * 4.0f);
    EXPECT_EQ(Vec3Dot(a, b), 0.0f);  // the cross product is perpendicular

    Vec2 p = {6, 8};
    Vec2 r;
    // The factor may stand before or after the vector.
    EXPECT_EQ(Vec2Scale(&r, 0.5f, p)->x, 3.0f);
    EXPECT_EQ(Vec2Scale(&r, p, 0.5f)->y, 4.0f);
    EXPECT_EQ(Vec2DivAssign(&p, {2, 4}).y, 2.0f);
    EXPECT_EQ(Vec2Cross({1, 0}, {0, 1}), 1.0f);

    Vec4 q;
    Vec4Sub(&q, {1, 2, 3, 4}, {4, 3, 2, 1});
    // The difference is {-3, -1, 1, 3}, so its square sum is 9 + 1 + 1 + 9 = 20.
    EXPECT_EQ(Vec4Dot(q, q), 20.0f);
    Vec4Negate(&q, q);
    EXPECT_EQ(q.x, 3.0f);

    EXPECT_TRUE(Vec3iEqual({1, -2, 3}, {1, -2, 3}));
    EXPECT_FALSE(Vec3iEqual({1, -2, 3}, {1, -2, 4}));

    Vec4 rect;
    RectFromPosSize(&rect, 10, 20, 30, 40);
    // z and w are the far edges, not the size: 10 + 30 and 20 + 40.
    EXPECT_EQ(rect.z, 40.0f);
    EXPECT_EQ(rect.w, 60.0f);
    EXPECT_TRUE(RectIsOrdered(rect));
    // A width of -1 puts the right edge at 9, left of 10, so the rectangle is not ordered.
    RectFromPosSize(&rect, 10, 20, -1, 0);
    EXPECT_FALSE(RectIsOrdered(rect));
}

// Rotation about a unit axis as a row vector times the matrix: a quarter turn about z takes x to -y,
// the part along the axis stays, and a vector rotated in place agrees with a separate output.
TEST(Math, RotateAboutAxisTurnsRowVectors) {
    struct Case {
        Vec3 v, axis;
        float angle;
        Vec3 want;
    };
    const float t = 0.3f;
    // Makes {h, 0, h} a unit axis. The vector {1, 0, 1} lies along it and must stay put at
    // whatever angle.
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 1}, t, {std::cos(t), -std::sin(t), 0}},
        {{0, 1, 0}, {0, 0, 1}, 1.5707964f, {1, 0, 0}},
        {{0, 0, 2}, {0, 0, 1}, 1.0f, {0, 0, 2}},
        {{0, 0, 1}, {1, 0, 0}, 1.5707964f, {0, 1, 0}},
        {{1, 0, 1}, {h, 0, h}, 2.0f, {1, 0, 1}},
        {{3, -4, 5}, {0, 1, 0}, 0.0f, {3, -4, 5}},
    };
    for (const Case& c : cases) {
        Vec3 out;
        Vec3RotateAxis(&out, c.v, c.axis, c.angle);
        EXPECT_NEAR(out.x, c.want.x, 1e-6f);
        EXPECT_NEAR(out.y, c.want.y, 1e-6f);
        EXPECT_NEAR(out.z, c.want.z, 1e-6f);
        Vec3 same = c.v;
        Vec3RotateAxis(&same, same, c.axis, c.angle);
        // Exact comparison, because rotating in place must do the same arithmetic on the original
        // components; overwriting x before y and z were computed would show here.
        EXPECT_EQ(same.x, out.x);
        EXPECT_EQ(same.y, out.y);
        EXPECT_EQ(same.z, out.z);
    }
}
