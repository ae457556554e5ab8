// Every projection pushed here brings its inverse along, and the two multiplied must give the
// identity. The width-to-height ratio comes from the window of the first device, so a device is open.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

class GrTransPerspectiveTest : public GrViewFixture {
protected:
    // The width and height are written first and profile 0 is selected after them. With no profile
    // chosen the size reads 0 x 0, and the projection then comes out square.
    void WindowSize(u32 width, u32 height) {
        GrDeviceSetSetting(m_devices[0], 0, GR_SETTING_WIDTH, width);
        GrDeviceSetSetting(m_devices[0], 0, GR_SETTING_HEIGHT, height);
        GrDeviceSelectProfile(m_devices[0], 0);
    }
};

using GrTransPerspectiveDeathTest = GrTransPerspectiveTest;

constexpr float kPi = 3.14159265f;

}  // namespace

TEST_F(GrTransPerspectiveTest, TheFieldOfViewSpansTheWindowDiagonal) {
    WindowSize(1024, 768);
    // Half the diagonal is 1000 x tan(45 degrees) = 1000, so the whole is 2000. A 4:3 window
    // splits that as 4/5 and 3/5, giving 1600 and 1200, and the matrix holds 2 / 1600 and 2 /
    // 1200.
    GrTransPushPerspective(GR_TRANS_PROJECTION, kPi / 2, 1000);
    const GrMatrixRecord& p = GrTransTop(GR_TRANS_PROJECTION);
    // At a distance of 1000 a 90-degree view spans a diagonal of 2000: a 1600 x 1200 window.
    EXPECT_NEAR(p.m[0], 0.00125f, 1e-8f);
    EXPECT_NEAR(p.m[5], 0.0016666667f, 1e-8f);
    EXPECT_FLOAT_EQ(p.m[10], 0.001f);
    EXPECT_EQ(p.flags, 6u);
    Vec2 slopes;
    // A slope is half the window over its distance: 800 / 1000 = 0.8 and 600 / 1000 = 0.6, the
    // same as m[10] / m[0] and m[10] / m[5].
    GrTransGetProjectionSlopes(&slopes);
    EXPECT_NEAR(slopes.x, 0.8f, 1e-5f);
    EXPECT_NEAR(slopes.y, 0.6f, 1e-5f);
    GrTestExpectInverseHolds("perspective");
}

TEST_F(GrTransPerspectiveTest, AnUnsetWindowSizeIsSquare) {
    // Without a chosen profile the window size reads 0 x 0.
    ASSERT_EQ(GrDeviceGetSetting(nullptr, GR_SETTING_WIDTH), 0u);
    GrTransPushPerspective(GR_TRANS_PROJECTION, kPi / 2, 1000);
    const GrMatrixRecord& p = GrTransTop(GR_TRANS_PROJECTION);
    EXPECT_FLOAT_EQ(p.m[0], p.m[5]);
    // A square with a diagonal of 2000 has a side of about 1414.2, so 2 / side is about 0.001414.
    EXPECT_NEAR(p.m[0], 2 / (1000 * std::sqrt(2.0f)), 1e-7f);
}

TEST_F(GrTransPerspectiveTest, FrustumFlagsAndInverses) {
    struct Case {
        const char* what;
        std::function<void()> push;
        u32 flags;
    };
    // Flag 4 joins 2 when the axis scales differ. The off-centre window runs from -2 to 6 in x, so
    // its centre is at 2, which adds 8: 2 + 4 + 8 = 14. The translation {1, -3, 7} adds no flag of
    // its own.
    const Case cases[] = {
        {"symmetric", [] { GrTransPushFrustum(0, {-4, -3, 4, 3}, 50); }, 6},
        {"off centre", [] { GrTransPushFrustum(0, {-2, -3, 6, 3}, 50); }, 14},
        {"scale-translate", [] { GrTransPushScaleTranslate(0, {2, 0.5f, 4}, {1, -3, 7}); }, 6},
        {"even scale-translate", [] { GrTransPushScaleTranslate(0, {2, 2, 2}, {1, -3, 7}); }, 2},
    };
    for (const Case& c : cases) {
        // Factors multiply and flags gather, so without this reset a case would start from the one
        // before it.
        GrTransResetForTests();
        c.push();
        EXPECT_EQ(GrTransTop(GR_TRANS_PROJECTION).flags, c.flags) << c.what;
        GrTestExpectInverseHolds(c.what);
        // A later factor multiplies on: the inverse stays exact and the flags gather.
        GrTransPushRotation(0, {0, 1, 0}, 0.3f);
        GrTestExpectInverseHolds(c.what);
        EXPECT_EQ(GrTransTop(GR_TRANS_PROJECTION).flags, c.flags | GR_MATRIX_ROTATION) << c.what;
    }
    GrTransResetForTests();
    GrTransPushScaleTranslate(GR_TRANS_TEXTURE, {0, -1, 1}, {0.5f, 0.5f, 0});  // texture transforms take any scale
    EXPECT_EQ(GrTransTop(GR_TRANS_TEXTURE).m[3], 0.5f);
}

TEST_F(GrTransPerspectiveTest, PushesDropTheSnapshot) {
    GrViewSnapshot* before = GrViewSnapshotGet();
    // The extra reference keeps the old snapshot alive across the push. A new one therefore cannot
    // reuse its address, and comparing the pointers is meaningful.
    GrViewSnapshotAddRef(before);
    GrTransPushFrustum(GR_TRANS_PROJECTION, {-1, -1, 1, 1}, 10);
    EXPECT_NE(GrViewSnapshotGet(), before);
    GrViewSnapshotRelease(before);
}

TEST_F(GrTransPerspectiveTest, ViewToWorldLiesOnTheLineOfSight) {
    WindowSize(1024, 768);
    const Vec3 eye{3, -4, 2}, target{10, 1, -3};
    GrTransPushLookAt(GR_TRANS_VIEW, eye, target, {0, 0, 1});
    const float far = 1000;
    GrTransPushPerspective(GR_TRANS_PROJECTION, kPi / 3, far);
    const Vec3 d{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    for (const bool farPlane : {true, false}) {
        const float dist = farPlane ? far : far / 1024;
        Vec3 p;
        // The window position 0, 0 is the centre, so the result must lie on the ray from the eye
        // through the target, at the plane's distance: 1000 for the far plane, about 0.977 for the
        // near one.
        GrTransViewToWorld(&p, farPlane, 0, 0);
        EXPECT_NEAR(eye.x + d.x / len * dist, p.x, dist * 1e-4f) << farPlane;
        EXPECT_NEAR(eye.y + d.y / len * dist, p.y, dist * 1e-4f) << farPlane;
        EXPECT_NEAR(eye.z + d.z / len * dist, p.z, dist * 1e-4f) << farPlane;
    }
}

// The empty pattern matches any message, so these lines test that the call dies, not why. Each
// window or scale on the view stack is valid in itself, which leaves the choice of stack as the
// cause.
TEST_F(GrTransPerspectiveDeathTest, MisuseFailsItsCheck) {
    EXPECT_DEATH(GrTransPushFrustum(GR_TRANS_VIEW, {-1, -1, 1, 1}, 10), "");
    EXPECT_DEATH(GrTransPushScaleTranslate(GR_TRANS_VIEW, {1, 1, 1}, {0, 0, 0}), "");
    EXPECT_DEATH(GrTransPushScaleTranslate(GR_TRANS_MODEL, {1, 0, 1}, {0, 0, 0}), "");
    EXPECT_DEATH(GrTransPushPerspective(GR_TRANS_PROJECTION, 0, 100), "");
    EXPECT_DEATH(GrTransPushScale(GR_TRANS_VIEW, 2), "");
}
