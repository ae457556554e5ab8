/*
 * Checks how GrBound values are made from boxes, points and spheres, and how the ray, spread, box
 * and view tests read them. The bounds written out by hand rely on the member order: centre,
 * radius, then half extents. Centres and extents are compared exactly, while radii and the ray
 * distance get a tolerance. The view tests share one set of five planes whose normals point
 * outwards, so a point inside has a negative distance to each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

// The radii come from the fast square root.
constexpr float kSqrtTolerance = 0.006f;

TEST(GrBoundTest, BoxGivesCentreExtentsAndHalfDiagonal) {
    const float mn[3] = {-1, -1, -1}, mx[3] = {1, 1, 1};
    GrBound b;
    GrBoundFromBox(&b, mn, mx);
    EXPECT_EQ(b.x, 0.0f);
    EXPECT_EQ(b.y, 0.0f);
    EXPECT_EQ(b.z, 0.0f);
    EXPECT_EQ(b.hx, 1.0f);
    EXPECT_EQ(b.hy, 1.0f);
    EXPECT_EQ(b.hz, 1.0f);
    EXPECT_NEAR(b.radius, 1.7320508f, 1.732f * kSqrtTolerance);
}

TEST(GrBoundTest, PointsGiveTheBoxCentreAndFarthestPoint) {
    GrBound b;
    const float one[3] = {3, 4, 5};
    GrBoundFromPoints(&b, 1, one, 12);
    EXPECT_EQ(b.x, 3.0f);
    EXPECT_EQ(b.y, 4.0f);
    EXPECT_EQ(b.z, 5.0f);
    EXPECT_EQ(b.hx + b.hy + b.hz + b.radius, 0.0f);

    // Four floats apart: the stride is honoured.
    const float three[12] = {0, 0, 0, 99, 2, 0, 0, 99, 0, 2, 0, 99};
    // The stride is in bytes, so 16 skips the 99s; reading one would spoil the extents. The box is
    // 0..2 on x and y, and each point lies sqrt(2) from its centre.
    GrBoundFromPoints(&b, 3, three, 16);
    EXPECT_EQ(b.x, 1.0f);
    EXPECT_EQ(b.y, 1.0f);
    EXPECT_EQ(b.z, 0.0f);
    EXPECT_EQ(b.hx, 1.0f);
    EXPECT_EQ(b.hy, 1.0f);
    EXPECT_EQ(b.hz, 0.0f);
    EXPECT_NEAR(b.radius, 1.4142135f, 1.415f * kSqrtTolerance);

    GrBoundFromPoints(&b, 0, three, 16);
    EXPECT_EQ(b.x + b.y + b.z + b.radius + b.hx + b.hy + b.hz, 0.0f);
}

TEST(GrBoundTest, SpheresGiveTheirBox) {
    const GrSphere s[2] = {{0, 0, 0, 1}, {4, 0, 0, 1}};
    GrBound b;
    // Together the spheres span -1..5 on x and -1..1 on y and z. The radius is the half diagonal
    // of that box, sqrt(9 + 1 + 1), not the distance to the farthest sphere point, 3.
    GrBoundFromSpheres(&b, 2, s);
    EXPECT_EQ(b.x, 2.0f);
    EXPECT_EQ(b.hx, 3.0f);
    EXPECT_EQ(b.hy, 1.0f);
    EXPECT_EQ(b.hz, 1.0f);
    EXPECT_NEAR(b.radius, std::sqrt(11.0f), 3.4f * kSqrtTolerance);
}

TEST(GrBoundTest, RayEntry) {
    const GrBound b = {0, 0, 5, 1, 0.5f, 0.5f, 0.5f};
    const float dir[3] = {0, 0, 1};
    const float origin[3] = {0, 0, 0};
    // The ray enters the sphere at 5 - 1 = 4; the box would only be reached at 4.5.
    EXPECT_NEAR(GrBoundRayEntry(b, origin, dir), 4.0f, kSqrtTolerance);
    const float inside[3] = {0, 0, 5.5f};
    EXPECT_EQ(GrBoundRayEntry(b, inside, dir), 0.0f);
    const float beyond[3] = {0, 0, 10};
    EXPECT_EQ(GrBoundRayEntry(b, beyond, dir), std::numeric_limits<float>::infinity());
}

TEST(GrBoundTest, HitsSpreadWidensTheRayWithDistance) {
    const GrBound b = {1.5f, 0, 10, 1, 0.5f, 0.5f, 0.5f};
    const float dir[3] = {0, 0, 1};
    const float origin[3] = {0, 0, 0};
    // A spread of 0.1 widens the ray by about 1 at distance 10, and with the radius of 1 that
    // covers the offset of 1.5. Without spread it misses.
    EXPECT_EQ(GrBoundHitsSpread(b, origin, dir, 0.1f), 1u);
    EXPECT_EQ(GrBoundHitsSpread(b, origin, dir, 0.0f), 0u);
    // Behind the origin only a sphere holding it passes.
    const GrBound behind = {0, 0, -10, 1, 0.5f, 0.5f, 0.5f};
    EXPECT_EQ(GrBoundHitsSpread(behind, origin, dir, 100.0f), 0u);
}

TEST(GrBoundTest, BoxesOverlapOnlyStrictly) {
    const GrBound b = {0, 0, 0, 1.7320508f, 1, 1, 1};
    struct Case {
        float mn[3], mx[3];
        u32 want;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, {3, 3, 3}, 1},
        {{1, -1, -1}, {3, 1, 1}, 0},  // touches on x
        {{-3, -3, -3}, {-1, 3, 3}, 0},
        {{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, 1},
        {{2, 2, 2}, {3, 3, 3}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GrBoundOverlapsBox(b, c.mn, c.mx), c.want) << c.mn[0];
}

// A unit cube frustum looking down -z from the origin: sides at x, y = +-10, near at z = 0.
const float kPlanes[5][4] = {{1, 0, 0, -10}, {0, 1, 0, -10}, {-1, 0, 0, -10}, {0, -1, 0, -10}, {0, 0, 1, 0}};

TEST(GrBoundTest, ViewTestDeepInsideGivesTheDepthFormula) {
    const GrBound b = {0, 0, -50, 1.7320508f, 1, 1, 1};
    float depth = -1;
    ASSERT_EQ(GrBoundViewTest(b, kPlanes, 100, 0, nullptr, &depth), 1u);
    const float d4 = -50;
    // The factors are 1023/1024 and 1/1024, so depth runs from 1/1024 up to 1. Here (50 - 1.732) /
    // 100 gives about 0.483.
    EXPECT_FLOAT_EQ(depth, ((d4 + 100 - b.radius) * 0.99902344f) / 100 + 0.0009765625f);
}

TEST(GrBoundTest, ViewTestHides) {
    float depth = 0;
    struct Case {
        GrBound b;
        u32 want;
    };
    const Case cases[] = {
        {{0, 0, 5, 1.7320508f, 1, 1, 1}, 0},       // in front of the near plane
        {{0, 0, -200, 1.7320508f, 1, 1, 1}, 0},    // beyond the view distance
        {{20, 0, -50, 1.7320508f, 1, 1, 1}, 0},    // beyond a side
        {{-20, 0, -50, 1.7320508f, 1, 1, 1}, 0},   // beyond the opposite side
        {{10.9f, 0, -50, 1.7320508f, 1, 1, 1}, 1},  // straddling: its deepest corner is inside
        {{11.2f, 0, -50, 1.7320508f, 0.1f, 1, 1}, 0},  // sphere straddles, box wholly out
    };
    // At x = 10.9 the box reaches back to 9.9, inside the side at 10. At 11.2 the sphere still
    // crosses it, but the box starts at 11.1.
    for (const Case& c : cases) EXPECT_EQ(GrBoundViewTest(c.b, kPlanes, 100, 0, nullptr, &depth), c.want) << c.b.x;
    // A volume holding the whole sphere hides it.
    const float extras[1][5][4] = {{{1, 0, 0, -5}, {-1, 0, 0, -5}, {0, 1, 0, -5}, {0, -1, 0, -5}, {0, 0, 1, 40}}};
    const GrBound b = {0, 0, -50, 1.7320508f, 1, 1, 1};
    // The extra volume spans -5..5 on x and y below z = -40, and the sphere at z = -50 lies wholly
    // in it.
    EXPECT_EQ(GrBoundViewTest(b, kPlanes, 100, 1, extras, &depth), 0u);
}

using GrBoundDeathTest = testing::Test;

TEST(GrBoundDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    GrBound b;
    EXPECT_DEATH(GrBoundFromSpheres(&b, 0, nullptr), "");
    // A radius of 0.5 is less than the half extents of 1, which no sphere around the contents
    // could have.
    const GrBound thin = {0, 0, -50, 0.5f, 1, 1, 1};
    float depth;
    EXPECT_DEATH(GrBoundViewTest(thin, kPlanes, 100, 0, nullptr, &depth), "");
}

}  // namespace
