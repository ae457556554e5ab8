/*
 * Exercises dynamic geometry sets: a set is created by handle, filled through paired vertex and
 * index locks, and read back either from the object behind the handle or by id through the
 * device's recorded callbacks. Unlocking vertices takes the caller's minimum and maximum corners
 * and turns them into the stored bound, or zeroes the bound when the corners are unusable. Tests
 * write straight into locked memory, so each write has to fall between a lock and its unlock. The
 * death tests pin down the calls that must end the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

using GrDynasetTest = GrSceneFixture;

TEST_F(GrDynasetTest, ANewDynasetIsEmptyWithAZeroBound) {
    HGrDynaset h = Keep(GrDynasetCreate(0x101, 0));
    CGrDynaset* d = GrDynasetFromHandle(h);
    EXPECT_EQ(d->GetVertexCount(), 0u);
    EXPECT_EQ(d->GetIndexCount(), 0u);
    const GrBound& b = d->bound;
    EXPECT_EQ(b.x + b.y + b.z + b.radius + b.hx + b.hy + b.hz, 0.0f);
    EXPECT_EQ(d->transformCount, 1u);
    EXPECT_EQ(d->Query(), 0u);
    // The transform count is one more than the second creation argument: 0 gives 1 and 4 gives 5.
    EXPECT_EQ(GrDynasetFromHandle(Keep(GrDynasetCreate(0x101, 4)))->transformCount, 5u);
}

TEST_F(GrDynasetTest, UnlockingSetsTheBoundOrClearsItBeyondTheLimit) {
    HGrDynaset h = Keep(GrDynasetCreate(0x1, 0));
    CGrDynaset* d = GrDynasetFromHandle(h);
    const float mn[3] = {-1, -1, -1}, mx[3] = {1, 1, 1};
    GrDynasetLockVertices(h, 2);
    GrDynasetUnlockVertices(h, mn, mx);
    EXPECT_EQ(d->bound.hx, 1.0f);
    // The box from -1 to 1 has half extents of 1, and its radius reaches a corner: sqrt(1 + 1 + 1)
    // = 1.732.
    EXPECT_NEAR(d->bound.radius, 1.7320508f, 0.01f);
    const float far[3] = {-2e6f, -1, -1};
    GrDynasetLockVertices(h, 2);
    GrDynasetUnlockVertices(h, far, mx);
    EXPECT_EQ(d->bound.radius + d->bound.hx + d->bound.hy, 0.0f);
    // A minimum that is not a number clears it too.
    GrDynasetLockVertices(h, 2);
    // A good box goes in first, so the zero radius checked below comes from the NaN corner and not
    // from the earlier clear.
    GrDynasetUnlockVertices(h, mn, mx);
    const float nan[3] = {std::nanf(""), 0, 0};
    GrDynasetLockVertices(h, 2);
    GrDynasetUnlockVertices(h, nan, mx);
    EXPECT_EQ(d->bound.radius, 0.0f);
    // So does the empty box a set without vertices is unlocked with.
    const float inf = std::numeric_limits<float>::infinity();
    const float emptyMin[3] = {inf, inf, inf}, emptyMax[3] = {-inf, -inf, -inf};
    GrDynasetLockVertices(h, 2);
    GrDynasetUnlockVertices(h, mn, mx);
    GrDynasetLockVertices(h, 0);
    GrDynasetUnlockVertices(h, emptyMin, emptyMax);
    EXPECT_EQ(d->bound.radius + d->bound.hx + d->bound.hy, 0.0f);

    GrBound sections[1];
    GrDynGeometryCopyBound(d, sections);
    EXPECT_EQ(sections[0].radius, 0.0f);
}

TEST_F(GrDynasetTest, SetIndicesZeroFreesAndALaterLockAllocates) {
    HGrDynaset h = Keep(GrDynasetCreate(0x1, 0));
    CGrDynaset* d = GrDynasetFromHandle(h);
    const u16 idx[3] = {0, 1, 2};
    GrDynasetSetIndices(h, 3, idx);
    EXPECT_EQ(d->GetIndexCount(), 3u);
    GrDynasetSetIndices(h, 0, nullptr);
    EXPECT_EQ(d->GetIndexCount(), 0u);
    // Capacity as well as count must drop to zero, which shows the storage was released and the
    // next lock has to allocate.
    EXPECT_EQ(d->indices.Capacity(), 0u);
    u16* p = GrDynasetLockIndices(h, 6);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(d->indices.Capacity(), 6u);
    GrDynasetUnlockIndices(h);
}

TEST_F(GrDynasetTest, OutputCopiesThroughTheCallbacks) {
    HGrDynaset h = Keep(GrDynasetCreate(0x101, 0));
    const u32 id = GrDynasetGetId(h);
    auto* v = static_cast<float*>(GrDynasetLockVertices(h, 2));
    // Format 0x101 is a position and one pair, 5 floats a vertex, so two vertices take the 10
    // floats 0 to 9.
    for (u32 i = 0; i < 10; ++i) v[i] = float(i);
    const float mn[3] = {0, 0, 0}, mx[3] = {5, 6, 7};
    GrDynasetUnlockVertices(h, mn, mx);
    u16* idx = GrDynasetLockIndices(h, 3);
    idx[0] = 1, idx[1] = 0, idx[2] = 1;
    GrDynasetUnlockIndices(h);

    const GrDdiCallbacks* cb = GrRecordCallbacks(GrDeviceGetId(m_device));
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->dynasetGetFormat(id), 0x101u);
    EXPECT_EQ(cb->dynasetGetVertexCount(id), 2u);
    EXPECT_EQ(cb->dynasetGetIndexCount(id), 3u);
    std::vector<float> out(10, -1);
    std::vector<u16> outIdx(3);
    // Starts at 7 so that the 0 expected below can only come from the callback writing it.
    u32 transformed = 7;
    GrViewSnapshot* view = GrViewSnapshotGet();
    cb->dynasetWrite(2, out.data(), 0x101, 3, outIdx.data(), id, view->Id(), nullptr, &transformed, 0);
    EXPECT_EQ(transformed, 0u);
    EXPECT_EQ(out[9], 9.0f);
    EXPECT_EQ(outIdx[0], 1u);
}

using GrDynasetDeathTest = GrDynasetTest;

TEST_F(GrDynasetDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    HGrDynaset h = Keep(GrDynasetCreate(0x101, 0));
    const u32 id = GrDynasetGetId(h);
    const u32 viewId = GrViewSnapshotGet()->Id();
    GrDynasetLockVertices(h, 1);
    // The statement runs in a child process, so the parent still holds its single lock and can
    // unlock normally afterwards.
    EXPECT_DEATH(GrDynasetLockVertices(h, 1), "");
    const float mn[3] = {}, mx[3] = {};
    GrDynasetUnlockVertices(h, mn, mx);
    EXPECT_DEATH(GrDynasetUnlockVertices(h, mn, mx), "");
    EXPECT_DEATH(GrDynasetUnlockIndices(h), "");
    float out[5];
    u32 transformed;
    // The set holds one vertex of format 0x101 and no indices; each of these three calls departs
    // from that in one argument.
    EXPECT_DEATH(DdiDynOutput(1, out, 0x1, 0, nullptr, id, viewId, nullptr, &transformed, 0), "");
    EXPECT_DEATH(DdiDynOutput(2, out, 0x101, 0, nullptr, id, viewId, nullptr, &transformed, 0), "");
    EXPECT_DEATH(DdiDynOutput(1, out, 0x101, 3, nullptr, id, viewId, nullptr, &transformed, 0), "");
}

}  // namespace
