/*
 * Checks the view snapshot built from the projection and view stacks: five frustum points, five
 * planes and the planes of the clip quads. A snapshot stays current until one of those two stacks
 * changes or it is invalidated; the next GrViewSnapshotGet then builds another. Snapshots are
 * reference counted, and one whose last reference goes returns to a pool with its id, type and
 * clip planes cleared.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

// The fast reciprocal square root is within about 0.4 %.
constexpr float kFast = 0.005f;

// Signed distance for a plane with a unit normal. The frustum's normals point outwards, so a point
// inside gives a negative value for all five planes.
float Side(const Plane& p, const Vec3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

using GrViewSnapshotFixture = GrViewFixture;

// Turns about y and moves by t, the fourth column; the result is multiplied onto the view's
// current top.
void RigidView(float angle, Vec3 t) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float r0[4] = {c, 0, -s, t.x}, r1[4] = {0, 1, 0, t.y}, r2[4] = {s, 0, c, t.z};
    GrTransPushMatrix(GR_TRANS_VIEW, r0, r1, r2);
}

}  // namespace

TEST_F(GrViewSnapshotFixture, IdentityStacksGiveTheUnitFrustum) {
    GrViewSnapshot* s = GrViewSnapshotGet();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(GR_ID_VIEW_SNAPSHOT, s->Type());
    EXPECT_NE(GR_ID_NONE, s->Id());
    const Plane* planes;
    const Vec3* points;
    GrViewSnapshotGetFrustum(s, &planes, &points);
    const Vec3 expect[5] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(expect[i].x, points[i].x) << i;
        EXPECT_FLOAT_EQ(expect[i].y, points[i].y) << i;
        EXPECT_FLOAT_EQ(expect[i].z, points[i].z) << i;
    }
    // Plane 0 holds the eye and the left edge: at (-1, y, 1) it gives 0.7071 - 0.7071 = 0. Plane 4
    // is the far side, z = 1.
    EXPECT_NEAR(-0.70710677f, planes[0].a, kFast);
    EXPECT_NEAR(0.0f, planes[0].b, kFast);
    EXPECT_NEAR(-0.70710677f, planes[0].c, kFast);
    EXPECT_NEAR(0.0f, planes[0].d, kFast);
    EXPECT_NEAR(0.0f, planes[4].a, kFast);
    EXPECT_NEAR(0.0f, planes[4].b, kFast);
    EXPECT_NEAR(1.0f, planes[4].c, kFast);
    EXPECT_NEAR(-1.0f, planes[4].d, kFast);
    u32 id, clipCount;
    const Plane *cullPlanes, *clip;
    float depth;
    GrViewSnapshotGetCullData(s, &id, &cullPlanes, &depth, &clipCount, &clip);
    EXPECT_EQ(s->Id(), id);
    EXPECT_EQ(planes, cullPlanes);
    EXPECT_FLOAT_EQ(1.0f - 1.0f / 1024.0f, depth);
    EXPECT_EQ(0u, clipCount);
    // The mean of the five points: four have z = 1 and the eye has 0, hence 4 / 5 = 0.8.
    const Vec3 centroid{0, 0, 0.8f};
    for (int i = 0; i < 5; ++i) EXPECT_LT(Side(planes[i], centroid), 0.0f) << i;
}

TEST_F(GrViewSnapshotFixture, OrthographicPlanesUseTheNearCorners) {
    GrMatrixRecord ortho;
    GrMatrixIdentity(&ortho);
    ortho.flags = GR_MATRIX_ORTHO;
    GrTransPushMatrixRecord(GR_TRANS_PROJECTION, ortho);
    GrViewSnapshotInvalidate();
    const Plane* planes;
    const Vec3* points;
    GrViewSnapshotGetFrustum(GrViewSnapshotGet(), &planes, &points);
    EXPECT_EQ(0.0f, points[0].z) << "point 0 is the near-rectangle centre";
    // Left, bottom, right, top and far. The side planes have c = 0 because they run parallel to z
    // and meet in no eye; the first is -x - 1 = 0, so x = -1.
    const Plane expect[5] = {{-1, 0, 0, -1}, {0, -1, 0, -1}, {1, 0, 0, -1}, {0, 1, 0, -1}, {0, 0, 1, -1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(expect[i].a, planes[i].a, kFast) << i;
        EXPECT_NEAR(expect[i].b, planes[i].b, kFast) << i;
        EXPECT_NEAR(expect[i].c, planes[i].c, kFast) << i;
        EXPECT_NEAR(expect[i].d, planes[i].d, kFast) << i;
    }
}

TEST_F(GrViewSnapshotFixture, PlanesPassThroughTheEyeOfAMovedView) {
    RigidView(0.8f, Vec3{3, -2, 5});
    const Plane* planes;
    const Vec3* points;
    GrViewSnapshotGetFrustum(GrViewSnapshotGet(), &planes, &points);
    // The four sides meet in the eye, so its distance to each is 0 but for rounding, while the far
    // plane has it on the inner side.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(0.0f, Side(planes[i], points[0]), 1e-3f) << i;
    EXPECT_LT(Side(planes[4], points[0]), 0.0f);
    // The eye is the view's inverse applied to the origin.
    const Vec3 eye = GrMatrixTransformPoint(GrTransTop(GR_TRANS_VIEW), points[0]);
    EXPECT_NEAR(0.0f, eye.x, 1e-5f);
    EXPECT_NEAR(0.0f, eye.y, 1e-5f);
    EXPECT_NEAR(0.0f, eye.z, 1e-5f);
}

TEST_F(GrViewSnapshotFixture, BuiltOncePerChangeOfProjectionOrView) {
    GrViewSnapshot* first = GrViewSnapshotGet();
    EXPECT_EQ(first, GrViewSnapshotGet());
    const float r0[4] = {1, 0, 0, 1}, r1[4] = {0, 1, 0, 0}, r2[4] = {0, 0, 1, 0};
    // The model and texture stacks take no part in a snapshot, so neither a push nor a save there
    // replaces it.
    GrTransPushMatrix(GR_TRANS_MODEL, r0, r1, r2);
    GrTransSave(GR_TRANS_TEXTURE);
    EXPECT_EQ(first, GrViewSnapshotGet());

    // Holding the old snapshot keeps it out of the pool, so a rebuild shows as another object.
    struct Change {
        const char* name;
        void (*run)();
    } changes[] = {
        {"push on the view", [] { RigidView(0.1f, Vec3{0, 0, 1}); }},
        {"load on the projection", [] { GrTransPushIdentity(GR_TRANS_PROJECTION); }},
        {"save of the projection", [] { GrTransSave(GR_TRANS_PROJECTION); }},
        {"restore of the projection", [] { GrTransRestore(GR_TRANS_PROJECTION, 1); }},
        {"save of the view", [] { GrTransSave(GR_TRANS_VIEW); }},
        {"save-restore of the view", [] { GrTransSaveRestore(GR_TRANS_VIEW, 1); }},
        {"translate of the view", [] { GrTransTranslate(GR_TRANS_VIEW, Vec3{1, 0, 0}); }},
    };
    // The order counts: the restore of the projection needs the level saved by the case before it.
    // A save alone, which leaves the matrix as it was, also brings a new snapshot.
    for (const Change& c : changes) {
        GrViewSnapshot* before = GrViewSnapshotGet();
        GrViewSnapshotAddRef(before);
        c.run();
        GrViewSnapshot* after = GrViewSnapshotGet();
        EXPECT_NE(before, after) << c.name;
        EXPECT_NE(before->Id(), after->Id()) << c.name;
        GrViewSnapshotRelease(before);
    }
}

TEST_F(GrViewSnapshotFixture, ReleasedSnapshotsAreRecycled) {
    GrViewSnapshot* s = GrViewSnapshotGet();
    const Vec3 q[1][4] = {{{-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}}};
    GrTransSetClipQuads(1, q);
    GrViewSnapshotAddRef(s);  // a model holds it
    // One reference belongs to the current slot and one to the holder. Invalidating drops the
    // first, so s lives on until the release below.
    EXPECT_EQ(2u, s->RefCount());
    GrViewSnapshotInvalidate();
    EXPECT_EQ(1u, s->RefCount());
    EXPECT_NE(GR_ID_NONE, s->Id()) << "still held";
    GrViewSnapshotRelease(s);
    EXPECT_EQ(GR_ID_NONE, s->Id());
    EXPECT_EQ(GR_ID_TYPE_NONE, s->Type());
    EXPECT_EQ(0u, s->clipPlanes.Count());
    // A pooled snapshot rests at count 1, the same as a current one that nobody else holds.
    EXPECT_EQ(1u, s->RefCount());

    GrViewSnapshot* again = GrViewSnapshotGet();
    EXPECT_EQ(s, again) << "the pooled object is reused";
    EXPECT_EQ(GR_ID_VIEW_SNAPSHOT, again->Type());
    EXPECT_NE(GR_ID_NONE, again->Id());
}

TEST_F(GrViewSnapshotFixture, ClipQuadsFaceTheEyeAndReplace) {
    // A quad wound away from the eye at the origin: its plane is flipped to face it.
    const Vec3 quads[2][4] = {{{-1, -1, 3}, {-1, 1, 3}, {1, 1, 3}, {1, -1, 3}},
                              {{-1, -1, 4}, {1, -1, 4}, {1, 1, 4}, {-1, 1, 4}}};
    for (u32 first = 0; first < 2; ++first) {
        GrTransSetClipQuads(1, &quads[first]);
        u32 id, count;
        const Plane *planes, *clip;
        float depth;
        GrViewSnapshotGetCullData(GrViewSnapshotGet(), &id, &planes, &depth, &count, &clip);
        // One quad makes five planes, its own and one through the eye for each edge. Adding the
        // second quad to the first would give 10.
        ASSERT_EQ(5u, count) << "a second call replaces";
        const Vec3 eye{0, 0, 0};
        // The eye is in front of the quad's own plane and lies on the edge planes, so a point
        // behind the quad, such as (0, 0, 5), is negative for all five.
        EXPECT_GE(Side(clip[0], eye), 0.0f) << first;
        for (int k = 1; k < 5; ++k) EXPECT_NEAR(0.0f, Side(clip[k], eye), 1e-5f) << k;
        // The quad's centre lies on the inner side of every edge plane.
        const Vec3 centre{0, 0, quads[first][0].z};
        for (int k = 1; k < 5; ++k) EXPECT_LT(Side(clip[k], centre), 0.0f) << first << " " << k;
    }
    GrTransSetClipQuads(0, nullptr);
    u32 id, count;
    const Plane *planes, *clip;
    float depth;
    GrViewSnapshotGetCullData(GrViewSnapshotGet(), &id, &planes, &depth, &count, &clip);
    EXPECT_EQ(0u, count);
}

TEST_F(GrViewSnapshotFixture, NonFiniteProjectionStillReturns) {
    GrTransSave(GR_TRANS_PROJECTION);
    GrTransTranslate(GR_TRANS_PROJECTION, Vec3{NAN, INFINITY, 0});
    GrViewSnapshot* s = GrViewSnapshotGet();
    ASSERT_NE(nullptr, s);
    // The bad values may reach the points; what counts is that the build ends and returns a
    // snapshot.
    EXPECT_FALSE(std::isfinite(s->points[1].x) && std::isfinite(s->points[1].y));
}

TEST_F(GrViewSnapshotFixture, PoolFreeDestroysPooledSnapshots) {
    GrViewSnapshot* s = GrViewSnapshotGet();
    GrViewSnapshotAddRef(s);
    GrViewSnapshotInvalidate();
    GrViewSnapshotRelease(s);
    // Takes the released object out of the pool again, so GrViewSnapshotPoolFree runs while a
    // snapshot is current. After that call s must not be used.
    GrViewSnapshotGet();
    GrViewSnapshotPoolFree();
    // Nothing pooled or current remains: the next build makes a fresh object with the first id.
    GrViewSnapshot* fresh = GrViewSnapshotGet();
    EXPECT_EQ(GR_ID_VIEW_SNAPSHOT, fresh->Type());
}

TEST(GrViewSnapshotDeathTest, MisuseIsAFailedCheck) {
    struct Case {
        const char* name;
        void (*run)();
    } cases[] = {
        {"no graphics device",
         [] {
             // Runs in the child process of EXPECT_EXIT, so the device is not taken away from
             // later tests.
             GrResetForTest();
             GrViewSnapshotGet();
         }},
        {"release at count 0",
         [] {
             // A snapshot declared here has no reference yet, so there is none to give up.
             GrViewSnapshot s;
             GrViewSnapshotRelease(&s);
         }},
    };
    for (const Case& c : cases) EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), "") << c.name;
}
