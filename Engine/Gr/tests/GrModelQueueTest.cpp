// The render queue and the gathering of parts, through the device's model draw on the recording
// back-end.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDeviceObject.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

// The order fixes what each entry of Counters() means: in turn list entries with transforms, parts
// seen, parts filed, triangles and vertices.
constexpr u32 PERF_COUNTERS_READ[] = {1, 10, 11, 12, 13};

class GrModelQueueTest : public GrSceneFixture {
protected:
    // The matrix stacks and the model scratch live outside the fixture object, so they are reset
    // both here and in TearDown to keep one test's state out of the next. The frustum has to be in
    // place before a test calls Model.
    void SetUp() override {
        GrSceneFixture::SetUp();
        GrModelResetScratchForTest();
        GrTransResetForTests();
        // Looking along +z through a 90-degree window, far 100.
        GrTransPushFrustum(GR_TRANS_PROJECTION, {-100, -100, 100, 100}, 100);
    }
    void TearDown() override {
        GrSceneFixture::TearDown();
        GrViewSnapshotPoolFree();
        GrTransResetForTests();
        GrModelResetScratchForTest();
    }
    // Three vertices at depth z, with the given indices (none: a plain triangle list).
    HandleRecord* Geoset(float z, std::vector<u16> indices = {0, 1, 2}) {
        // The triangle surrounds the z axis, so for a z between the eye and the far distance it
        // lies in the middle of the view.
        const float p[9] = {1, 0, z, -1, -1, z, 0, 1, z};
        return Keep(GrGeosetCreate(3, GR_FVF_POSITION, p, u32(indices.size()), indices.data(), 0));
    }
    HandleRecord* Dynaset(u32 vertices, float z) {
        HandleRecord* d = Keep(GrDynasetCreate(GR_FVF_POSITION, 0));
        auto* p = static_cast<float*>(GrDynasetLockVertices(d, vertices));
        // Rows of three points: six vertices cover x from 0 to 2 and y from 0 to 1. The pointer
        // steps three floats per vertex because the format holds only a position.
        for (u32 i = 0; i < vertices; ++i) p[3 * i] = float(i % 3), p[3 * i + 1] = float(i / 3), p[3 * i + 2] = z;
        // The bound is given by hand and does not depend on how many vertices were written.
        const float lo[3] = {0, 0, z}, hi[3] = {2, 2, z + 0.1f};
        GrDynasetUnlockVertices(d, lo, hi);
        return d;
    }
    // A model of the geometry with one material of sort `sorts[i]` per part (16 is translucent, the
    // others opaque), seeing the current view.
    HGrModel Model(std::vector<HandleRecord*> geometry, std::vector<u32> sorts) {
        HGrModel m = Keep(GrModelCreate(u32(geometry.size()), geometry.data()));
        for (u32 i = 0; i < sorts.size(); ++i)
            GrModelSetPartMaterial(m, i, Keep(GrTestColorMaterial(sorts[i] == 16 ? 0x80FFFFFF : ~0u, 0, sorts[i])));
        // Ties the model to the view as it is now, so changes to the matrices have to come before
        // Model is called. Drawing a model without a view fails a check.
        GrModelAttachViewList(1, &m);
        return m;
    }
    // The (part index) of each drawn part record, in drawing order.
    std::vector<u32> Draw(HGrModel m, u32 flags) {
        // The order matters: clear what was recorded earlier, queue the draw, then flush so that
        // the batches reach the recorder. The flush also lets go of the queued model.
        GrRecordClear();
        GrDeviceDrawModels(m_device, 1, &m, flags);
        GrDeviceFlush(m_device);
        std::vector<u32> parts;
        for (const GrRecorded& batch : GrRecordOfOpcode(GR_CMD_DRAW_BATCH))
            for (const GrRecorded& r : GrRecordBatchRecords(batch))
                if (r.Opcode() == GR_CMD_DRAW_GEOSET || r.Opcode() == GR_CMD_DRAW_DYNASET)
                    parts.push_back(r.U32(GR_DRAW_OFS_PART));
        return parts;
    }
    // Running totals that are not reset between tests, so callers take the difference of two
    // readings.
    static std::vector<u32> Counters() {
        std::vector<u32> v;
        for (u32 c : PERF_COUNTERS_READ) v.push_back(GrPerfGetTotal(c));
        return v;
    }
};

using GrModelQueueDeathTest = GrModelQueueTest;

}  // namespace

TEST_F(GrModelQueueTest, DrawFlagPicksTheLastBucketOrAllOthers) {
    HGrModel m = Model({Geoset(5), Geoset(6)}, {16, 2});
    // Part 0 has sort 16 and part 1 has sort 2. Flag 0 leaves out the sort 16 bucket and flag 2
    // draws nothing but that one.
    EXPECT_EQ(Draw(m, 0), std::vector<u32>{1});
    EXPECT_EQ(Draw(m, 2), std::vector<u32>{0});
    // Both draws queue the model; the frame's end lets go of each.
    GrDeviceDrawModels(m_device, 1, &m, 0);
    GrDeviceDrawModels(m_device, 1, &m, 2);
    // The count goes up once per draw call, even though each call files just one of the two parts.
    EXPECT_EQ(GrModelGetQueuedCount(m), 2u);
    GrModelQueueRelease(GrDeviceGetId(m_device));
    EXPECT_EQ(GrModelGetQueuedCount(m), 0u);
}

TEST_F(GrModelQueueTest, TrianglesVerticesAndPartsAreCounted) {
    // A geoset of 7 indices, a dynaset of 6 vertices without indices, and a hidden third part.
    HGrModel m = Model({Geoset(5, {0, 1, 2, 2, 1, 0, 1}), Dynaset(6, 8), Geoset(9)}, {2, 3, 12});
    GrModelSetPartVisible(m, 2, 0);
    GrModelSetLayer(m, 4);
    // Setting entry 2 of an empty list makes it three long, which goes into the first counter
    // below.
    GrModelSetTexTransform(m, 2);
    const std::vector<u32> before = Counters();
    const float layerBefore = GrDeviceFromHandle(m_device)->stats[4];
    GrRecordClear();
    GrDeviceDrawModels(m_device, 1, &m, 0);
    const std::vector<u32> after = Counters();
    const CGrModel* model = GrModelFromHandle(m);
    EXPECT_EQ(model->texTransforms.Count(), 3u);
    EXPECT_EQ(after[0] - before[0], 3 + model->combiner.transformMap.Count());  // list + transforms
    EXPECT_EQ(after[1] - before[1], 3u);              // parts of the model
    EXPECT_EQ(after[2] - before[2], 2u);              // parts filed
    // The division is done per part, so the seventh index of the geoset makes no triangle. The
    // hidden part adds neither triangles nor vertices.
    EXPECT_EQ(after[3] - before[3], 4u);              // 7 / 3 + 6 / 3 triangles
    EXPECT_EQ(after[4] - before[4], 9u);              // 3 + 6 vertices
    // The model is on layer 4, whose statistic grows by the same 4 as the triangle counter.
    EXPECT_EQ(GrDeviceFromHandle(m_device)->stats[4] - layerBefore, 4.0f);
    // Lets go of the model, since closing one that is still queued fails a check.
    GrDeviceFlush(m_device);
}

TEST_F(GrModelQueueTest, UnreadyMaterialsAndPartsOutOfViewAreNotFiled) {
    HGrModel m = Model({Geoset(5), Geoset(-5), Geoset(6)}, {2, 2, 2});
    const std::u16string missing = u"/nonexistent-material-of-the-test.amat";
    // A missing file still gives a material that can be set on a part; it just does not become
    // ready. Part 1 drops out for another reason, as it lies behind the eye.
    HandleRecord* broken = Keep(GrMaterialCreateFromFile(missing.c_str(), 0, nullptr, 0, nullptr, 0));
    GrModelSetPartMaterial(m, 2, broken);
    EXPECT_EQ(Draw(m, 0), std::vector<u32>{0});
}

TEST_F(GrModelQueueTest, APartBehindTheEyeJudgedVisibleGetsDepthZero) {
    // A bound around the eye: its centre lies behind it, yet it reaches into the view.
    HGrModel m = Model({Dynaset(3, -0.5f)}, {2});
    GrModelPart* p = GrModelGetPart(m, 0);
    EXPECT_EQ(Draw(m, 0), std::vector<u32>{0});
    // The centre's own depth would be negative; the part is filed with 0 instead.
    EXPECT_EQ(p->depth, 0.0f);
}

TEST_F(GrModelQueueTest, ALayerOutsideTheMaskIsQueuedButNotGathered) {
    HGrModel m = Model({Geoset(5)}, {2});
    GrSortBucket buckets[GR_SORT_BUCKETS];
    float stats[9] = {};
    const u32 id = GrDeviceGetId(m_device);
    // Calls the queue directly with its own buckets, which shows gathering apart from the device's
    // drawing.
    GrModelQueueForDraw(id, stats, ~1u, 0, buckets, GrModelFromHandle(m));  // layer 0 masked off
    for (const GrSortBucket& b : buckets) EXPECT_TRUE(b.IsEmpty());
    // Nothing was filed, but the model still counts as queued and needs its release before it may
    // be closed.
    EXPECT_EQ(GrModelGetQueuedCount(m), 1u);
    GrModelSetLayer(m, 1);
    // Bit (layer mod 32): layer 1 is bit 1 of the mask.
    GrModelQueueRelease(id);
    GrModelQueueForDraw(id, stats, 2u, 0, buckets, GrModelFromHandle(m));
    EXPECT_EQ(buckets[2].Count(), 1u);
    GrModelQueueRelease(id);
    EXPECT_EQ(GrModelGetQueuedCount(m), 0u);
    GrModelQueueRelease(id + 50);  // a device that never queued
}

TEST_F(GrModelQueueTest, ANonFiniteViewSeesNothingButStillQueues) {
    GrTransResetForTests();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One window edge that is not a number is enough to spoil the projection. The reset before it
    // removes the good frustum from SetUp, and the model is made afterwards so that it takes the
    // spoilt view.
    GrTransPushFrustum(GR_TRANS_PROJECTION, {-100, -100, 100, nan}, 100);
    HGrModel m = Model({Geoset(5)}, {2});
    GrDeviceDrawModels(m_device, 1, &m, 0);
    EXPECT_EQ(GrModelGetQueuedCount(m), 1u);
    // Clearing between the draw and the flush means that whatever the flush emits is judged alone.
    GrRecordClear();
    GrDeviceFlush(m_device);
    EXPECT_TRUE(GrRecordOfOpcode(GR_CMD_DRAW_BATCH).empty());
    EXPECT_EQ(GrModelGetQueuedCount(m), 0u);
}

TEST_F(GrModelQueueTest, TheCacheCountFollowsAddAndRemove) {
    HGrModel models[2] = {Model({Geoset(5)}, {2}), Model({Geoset(5)}, {2})};
    // The count is per model and not a flag: the first model is added twice, the second once. The
    // removals mirror this, since a model that is still cached may not be closed.
    GrModelCacheAdd(2, models);
    GrModelCacheAdd(1, models);
    EXPECT_EQ(GrModelFromHandle(models[0])->cacheCount, 2u);
    GrModelCacheRemove(2, models);
    GrModelCacheRemove(1, models);
    EXPECT_EQ(GrModelFromHandle(models[1])->cacheCount, 0u);
}

TEST_F(GrModelQueueDeathTest, MisuseFailsItsCheck) {
    HGrModel m = Model({Geoset(5)}, {2});
    // The failing call runs in a child process, so the models here survive it. The empty pattern
    // accepts whatever is printed; the message itself is checked through the stored report.
    const auto expectFatal = [](const std::function<void()>& run, const char* report) {
        EXPECT_EXIT(run(), testing::ExitedWithCode(1), "");
        EXPECT_NE(ExeTestLastReport().find(report), std::string::npos) << report;
    };
    expectFatal([&] { GrModelCacheRemove(1, &m); }, "draw cache");
    HandleRecord* tri = Geoset(5);
    // Made without Model(), so no view has been attached.
    HGrModel unviewed = Keep(GrModelCreate(1, &tri));
    expectFatal([&] { GrDeviceDrawModels(m_device, 1, &unviewed, 0); }, "view snapshot");
    // A dynaset drawn with indices but without vertices.
    HandleRecord* d = Keep(GrDynasetCreate(GR_FVF_POSITION, 0));
    const u16 idx[3] = {0, 1, 2};
    GrDynasetSetIndices(d, 3, idx);
    const float lo[3] = {0, 0, 5}, hi[3] = {1, 1, 6};
    // A bound in front of the eye, at z from 5 to 6, set by hand because no vertices were written
    // that could have brought one.
    GrDynGeometrySetBound(GrDynasetFromHandle(d), lo, hi);
    HGrModel empty = Model({d}, {2});
    expectFatal([&] { GrDeviceDrawModels(m_device, 1, &empty, 0); }, "without vertices");
}

TEST_F(GrModelQueueTest, DepthRowsTakeEachSectionIntoViewDepth) {
    // Comes before Model, which takes the view as it stands. The shift of 3 shows up as 0.03 after
    // division by the far distance of 100.
    GrTransTranslate(GR_TRANS_VIEW, {0, 0, 3});
    HGrModel m = Model({Geoset(5)}, {2});
    // Three rows of four: a scale of 2 with the translation (1, 2, 7). For the depth row that
    // gives 0.01 * 2 = 0.02 and 0.01 * 7 + 0.03 = 0.1.
    GrMatrixRecord placed{{2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 7}, GR_MATRIX_SCALE};
    GrModelSetTransform(m, 0, placed);
    const GrDdiCallbacks* t = GrRecordCallbacks(GrDeviceGetId(m_device));
    ASSERT_NE(t, nullptr);
    // Row 2 of projection x view is (0, 0, 0.01, 0.03); through the section: z 0.02, offset 0.1.
    const float* rows = t->modelDepthPlanes(GrModelFromHandle(m)->view->Id(), GrModelFromHandle(m)->Id(), 0);
    const float want[4] = {0, 0, 0.02f, 0.1f};
    for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(rows[i], want[i], 1e-6f) << i;
}
