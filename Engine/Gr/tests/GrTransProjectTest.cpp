/*
 * Checks the transform stacks without opening a device: what each kind of push leaves on top,
 * which flags it sets, and whether the inverse kept beside the projection still cancels it. Stacks
 * are mostly given by number, 0 being the projection and 3 the texture stack. The stacks are
 * shared state that outlives a test, so the fixture resets them on both sides, and loops that push
 * several cases reset between them. Later tests use the stacked matrices to carry points to and
 * fro, and convert records to 4x4 form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

class GrTransProjectFixture : public testing::Test {
protected:
    void SetUp() override { GrTransResetForTests(); }
    void TearDown() override { GrTransResetForTests(); }
};

}  // namespace

TEST_F(GrTransProjectFixture, EveryPushKeepsTheExactInverseOnStackFive) {
    const std::pair<const char*, std::function<void()>> pushes[] = {
        {"ortho", [] { GrTransPushOrtho(0, {-3, -1, 5, 2}, 40); }},
        {"rect map", [] { GrTransPushRectMap(0, {0, 0, 2, 4}, {1, 1, 5, 3}, {0.5f, -1}, {1, 2}, false); }},
        {"projective rect map", [] { GrTransPushRectMap(0, {0, 0, 2, 4}, {1, 1, 5, 3}, {0.5f, -1}, {1, 2}, true); }},
        {"look-at", [] { GrTransPushLookAt(0, {3, -4, 2}, {10, 1, -3}, {0, 0, 1}); }},
        {"rotation", [] { GrTransPushRotation(0, {0.6f, 0, 0.8f}, 0.7f); }},
        {"scale", [] { GrTransPushScale(0, 2.5f); }},
        {"scale3", [] { GrTransPushScale3(0, {0.5f, 2, 4}); }},
    };
    // With a single factor on an identity, either order of multiplication gives the right inverse.
    // The second push can tell them apart, because the inverse of a product is the product of the
    // inverses in reverse order.
    for (const auto& [what, push] : pushes) {
        GrTransResetForTests();
        push();
        GrTestExpectInverseHolds(what);
        // And after a second factor on top of the first.
        GrTransPushRotation(0, {0, 1, 0}, 0.3f);
        GrTestExpectInverseHolds(what);
    }
}

TEST_F(GrTransProjectFixture, FlagsOfScalesAndMaps) {
    struct Case {
        Vec3 s;
        u32 flags;
    };
    // Scales that differ slightly still count as even: 1.005 against 1 leaves the flags at 2,
    // while 1.02 adds 4 and gives 6.
    for (const Case c : {Case{{1, 1, 1.005f}, 2}, Case{{1, 1, 1.02f}, 6}, Case{{2, 2, 2}, 2}}) {
        GrTransResetForTests();
        GrTransPushScale3(2, c.s);
        EXPECT_EQ(c.flags, GrTransTop(2).flags) << c.s.z;
    }
    GrTransResetForTests();
    GrTransPushOrtho(2, {0, 0, 1, 1}, 1);
    // 22 is 16 + 4 + 2. The unit window scales x and y by 2 but z by 1, hence the 4 for uneven
    // scales; the frustum pushes do not set 16.
    EXPECT_EQ(22u, GrTransTop(2).flags);
    GrTransResetForTests();
    GrTransPushRectMap(2, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0}, {1, 1}, true);
    EXPECT_EQ(0u, GrTransTop(2).flags);
    // No reset is needed here, since the identity map before it left the flags at 0. The 2 and the
    // 8 both come from this map, which doubles the rectangle and shifts it by 1 in x.
    GrTransPushRectMap(2, {0, 0, 1, 1}, {0, 0, 2, 2}, {1, 0}, {1, 1}, true);
    EXPECT_EQ(2u | 8u, GrTransTop(2).flags);
    GrTransPushScale(3, 0);  // the texture stack takes any scale
    EXPECT_EQ(0.0f, GrTransTop(3).m[0]);
}

TEST_F(GrTransProjectFixture, LookAtSeesTheTargetAhead) {
    GrTransPushLookAt(1, {1, 2, 3}, {1, 12, 3}, {0, 0, 1});
    const GrMatrixRecord& v = GrTransTop(1);
    // The target lands on the +z axis at its distance.
    const float p[3] = {1, 12, 3};
    // Records hold three rows of four with the translation last, so m[4 * i + 3] is added
    // unscaled. The eye is at y = 2 and the target at y = 12, which puts the target at (0, 0, 10)
    // in view space.
    for (int i = 0; i < 3; ++i) {
        const float got = v.m[4 * i] * p[0] + v.m[4 * i + 1] * p[1] + v.m[4 * i + 2] * p[2] + v.m[4 * i + 3];
        EXPECT_NEAR(i == 2 ? 10.0f : 0.0f, got, 1e-4f) << i;
    }
}

TEST_F(GrTransProjectFixture, SlopesOfTheProjection) {
    // The window is 4 x 2 at depth 4, so the half sizes 2 and 1 over 4 give 0.5 and 0.25. The
    // slopes follow the same rule as for a frustum.
    GrTransPushOrtho(0, {-2, -1, 2, 1}, 4);
    Vec2 slopes;
    GrTransGetProjectionSlopes(&slopes);
    EXPECT_FLOAT_EQ(0.5f, slopes.x);
    EXPECT_FLOAT_EQ(0.25f, slopes.y);
}

// The length checks are bracketed from both sides. In squared length, the up vector fails at
// 1.0404 and passes at about 1.018, and the rotation axis fails at 1.03 and passes at 1.019. The
// passing calls run in the test process itself, so a failed check there would end the test.
TEST_F(GrTransProjectFixture, MisuseFailsItsCheck) {
    EXPECT_DEATH(GrTransPushScale(2, 0), "");
    EXPECT_DEATH(GrTransPushScale(2, 10000), "");
    // Scaling is refused on stack 1 whatever the factor; the next line shows that even a scale of
    // 1 dies.
    EXPECT_DEATH(GrTransPushScale(1, 2), "");
    EXPECT_DEATH(GrTransPushScale3(1, {1, 1, 1}), "");
    EXPECT_DEATH(GrTransPushScale3(0, {1, 0, 1}), "");
    EXPECT_DEATH(GrTransPushLookAt(1, {0, 0, 0}, {1, 0, 0}, {0, 0, 1.02f}), "");
    EXPECT_DEATH(GrTransPushRotation(2, {0, 0, std::sqrt(1.03f)}, 1), "");
    EXPECT_DEATH(GrTransPushRectMap(1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0}, {1, 1}, false), "");
    EXPECT_DEATH(GrTransPushOrtho(5, {0, 0, 1, 1}, 1), "");
    // Just inside the tolerances.
    GrTransPushLookAt(1, {0, 0, 0}, {1, 0, 0}, {0, 0, 1.009f});
    GrTransPushRotation(2, {0, 0, std::sqrt(1.019f)}, 1);
}

TEST_F(GrTransProjectFixture, PerspectiveFormCoversNearToFar) {
    // A frustum record: window (-2, -1, 2, 1) at far 100.
    GrMatrixRecord r{{1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.01f, 0}, 6};
    float p[16];
    GrMatrixToPerspective4x4(r, p);
    // Points are row vectors here, so elements 3, 7, 11 and 15 produce the output w. With 1 in
    // p[11] and 0 in the rest, w is z itself.
    EXPECT_EQ(1.0f, p[11]);
    EXPECT_EQ(0.0f, p[3]);
    EXPECT_EQ(0.0f, p[7]);
    EXPECT_EQ(0.0f, p[15]);
    // Depth of a point at w: (z p10 + p14) / (z p11 + p15) with z = w x far.
    for (const float w : {1.0f / 1024.0f, 1.0f}) {
        const float z = w * 100;
        EXPECT_NEAR(w == 1.0f ? 1.0f : 0.0f, (z * p[10] + p[14]) / (z * p[11] + p[15]), 1e-5f) << w;
    }
    // A term in m[8] makes the third row depend on x, which the perspective form rejects. The
    // plain conversion accepts it and transposes, so row 2, column 0 turns up at row 0, column 2.
    r.m[8] = 0.5f;
    EXPECT_DEATH(GrMatrixToPerspective4x4(r, p), "");
    float rows[16];
    GrMatrixToRowVector4x4(r, rows);
    EXPECT_EQ(0.5f, rows[2]);
    EXPECT_EQ(1.0f, rows[15]);
}

TEST_F(GrTransProjectFixture, PointsThroughAStackAndBack) {
    GrTransPushLookAt(1, {3, -4, 2}, {10, 1, -3}, {0, 0, 1});
    GrTransPushScale(2, 2);
    GrTransPushRotation(2, {0, 0, 1}, 0.5f);
    GrTransPushOrtho(0, {-3, -1, 5, 2}, 40);
    const Vec3 in[2] = {{1, 2, 3}, {-7, 0.5f, 9}};
    for (u32 stack : {0u, 1u, 2u}) {
        Vec3 there[2], back[2];
        GrTransTransformPoints(stack, false, 2, in, there);
        GrTransTransformPoints(stack, true, 2, there, back);
        // This overwrites the transformed points, so their way back has to be computed before it.
        GrTransTransformDirections(stack, false, 2, in, there);
        Vec3 dirBack[2];
        GrTransTransformDirections(stack, true, 2, there, dirBack);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(in[i].x, back[i].x, 1e-3f) << stack;
            EXPECT_NEAR(in[i].z, back[i].z, 1e-3f) << stack;
            EXPECT_NEAR(in[i].y, dirBack[i].y, 1e-3f) << stack;
        }
    }
    // An orthographic record still projects through the perspective form.
    const Vec4 v{1, 1, 20, 1};
    Vec4 out;
    // By hand: z / depth is 20 / 40 = 0.5, and dividing by 1 / 40 gives 20.
    GrTransProjectPoints(1, &v, &out);
    // w = z / depth, then the whole form divided by that term (1 / 40).
    EXPECT_FLOAT_EQ(20.0f, out.w);
    EXPECT_NEAR(0.0f, out.x, 1e-5f);  // x = 1 sits at the window centre
}

TEST_F(GrTransProjectFixture, ViewToWorldFollowsTheCamera) {
    const Vec3 eye{3, -4, 2}, target{10, 1, -3};
    GrTransPushLookAt(GR_TRANS_VIEW, eye, target, {0, 0, 1});
    // A symmetric frustum: window (-800, -600, 800, 600) at far 1000.
    const float far = 1000, A = 2.0f / 1600, B = 2.0f / 1200, e = 1 / far;
    // The factor is pushed together with its inverse, which the caller must supply. For a diagonal
    // matrix that is the reciprocals: 800, 600 and 1000. Building it by hand avoids the window
    // ratio that a perspective push reads from a device.
    GrTransPushFactor(0, GrMatrixRecord{{A, 0, 0, 0, 0, B, 0, 0, 0, 0, e, 0}, 6},
                      GrMatrixRecord{{1 / A, 0, 0, 0, 0, 1 / B, 0, 0, 0, 0, far, 0}, 6});
    const Vec3 d{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    for (const bool farPlane : {true, false}) {
        // The tolerance below grows with this distance, so the near and far points are held to the
        // same relative error.
        const float dist = farPlane ? far : far / 1024;
        Vec3 p;
        GrTransViewToWorld(&p, farPlane, 0, 0);
        EXPECT_NEAR(eye.x + d.x / len * dist, p.x, dist * 1e-4f) << farPlane;
        EXPECT_NEAR(eye.y + d.y / len * dist, p.y, dist * 1e-4f) << farPlane;
        EXPECT_NEAR(eye.z + d.z / len * dist, p.z, dist * 1e-4f) << farPlane;
    }
    Vec3 dir;
    // The direction through the window centre should match the normalised line of sight, about
    // (0.704, 0.503, -0.503).
    GrTransViewToWorldDirection(&dir, 0, 0);
    EXPECT_NEAR(d.x / len, dir.x, 0.005f);
    EXPECT_NEAR(d.z / len, dir.z, 0.005f);
}
