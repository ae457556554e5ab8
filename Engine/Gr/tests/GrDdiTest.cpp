// The callback table as a back-end sees it: copied from the create-device record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

class GrDdiTableTest : public GrDeviceFixture {};

TEST_F(GrDdiTableTest, VertexEntriesThroughTheCopiedTable) {
    const HGrDevice device = Create();
    ASSERT_NE(device, nullptr);
    const GrDdiCallbacks* t = GrRecordCallbacks(GrDeviceGetId(device));
    ASSERT_NE(t, nullptr);

    // Entry 15: 0x105 -> 0x101 drops the normal; entry 14 measures from plane 0.
    const float src[16] = {1, 2, 3, 0, 0, 1, 5, 6, 4, 5, 6, 0, 1, 0, 7, 8};
    float dst[10] = {};
    t->convertFvf(dst, 0x101, src, 0x105, 2, nullptr);
    const float want[10] = {1, 2, 3, 5, 6, 4, 5, 6, 7, 8};
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(dst[i], want[i]) << i;
    const float plane[4] = {0, 0, 2, 1};
    float dist[2] = {};
    t->computePlaneDistances(dist, dst, 0x101, 2, plane);
    EXPECT_EQ(dist[0], 7.0f);
    EXPECT_EQ(dist[1], 13.0f);
    // Entry 1 formats nothing and writes nothing, whatever it is given.
    t->debugTrace("%s %n", "x", nullptr);
}

TEST_F(GrDdiTableTest, ViewMatricesOfAnOrthographicSnapshot) {
    const HGrDevice device = Create();
    const GrDdiCallbacks* t = GrRecordCallbacks(GrDeviceGetId(device));
    GrTransResetForTests();
    const Vec3 eye{3, -4, 2};
    GrTransPushLookAt(GR_TRANS_VIEW, eye, {10, 1, -3}, {0, 0, 1});
    GrTransPushOrtho(GR_TRANS_PROJECTION, {-3, -1, 5, 2}, 40);
    GrViewSnapshot* snapshot = GrViewSnapshotGet();
    float view[16], projection[16], gotEye[3], want[16];
    t->viewGetMatrices(snapshot->Id(), view, projection, gotEye);
    GrMatrixToRowVector4x4(GrTransTop(GR_TRANS_PROJECTION), want);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(want[i], projection[i]) << i;
    GrMatrixToRowVector4x4(GrTransTop(GR_TRANS_VIEW), want);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(want[i], view[i]) << i;
    EXPECT_NEAR(eye.x, gotEye[0], 1e-4f);
    EXPECT_NEAR(eye.y, gotEye[1], 1e-4f);
    EXPECT_NEAR(eye.z, gotEye[2], 1e-4f);
    GrViewSnapshotPoolFree();
    GrTransResetForTests();
}

TEST_F(GrDdiTableTest, EntriesOfMissingObjectsFailTheirCheck) {
    const HGrDevice device = Create();
    const GrDdiCallbacks* t = GrRecordCallbacks(GrDeviceGetId(device));
    ASSERT_NE(t, nullptr);
    // The texture entries are filled: the exists entry answers for an id no texture has.
    EXPECT_EQ(t->textureExists(1), 0u);
    // The depth-row entry is filled: an empty snapshot slot names the snapshot type.
    EXPECT_EXIT(
        {
            LogAddListener([](int, const char16_t* text) {
                for (; *text; ++text) fputc(char(*text), stderr);
            });
            t->modelDepthPlanes(0, 1, 0);
        },
        testing::ExitedWithCode(1), "Dereferenced id object of type 3 is null");
    // The model entries are filled: an id no model has fails its check.
    EXPECT_EXIT(t->modelPartMatrices(1, 0), testing::ExitedWithCode(1), "");
    // The material entries are filled: an id no stage program has fails its check.
    EXPECT_EXIT(t->stageIsFileBased(1), testing::ExitedWithCode(1), "");
    // The dynamic geometry entries are filled: an id no geometry has fails its check.
    EXPECT_EXIT(t->dynasetGetIndexCount(1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(t->perfAddCounter(0, 1), testing::ExitedWithCode(1), "");
}

}  // namespace
