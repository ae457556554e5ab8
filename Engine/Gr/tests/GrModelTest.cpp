/*
 * Checks models from two sides: through the handle functions, with results read from the model
 * object, the device callbacks or the recorded commands, and through the combiner, which turns the
 * transforms of a part into one matrix per section. The model tests share a fixture whose helpers
 * make a triangle, mark a model as held by the device and count the releases that follow. The
 * combiner tests mostly go without a model: they build a program from made-up sections, fill the
 * slots through the transform map, run it and read slots and bounds. Misuse is tried in child
 * processes, so the state of the test itself stays usable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

class GrModelTest : public GrSceneFixture {
protected:
    void SetUp() override {
        GrSceneFixture::SetUp();
        GrModelResetScratchForTest();
    }
    void TearDown() override {
        GrSceneFixture::TearDown();
        GrModelResetScratchForTest();
    }
    // A facing triangle at z = 5 (position only).
    HGrGeoset Triangle() {
        // The z axis passes through the inside of the triangle, which the ray test relies on.
        const float p[9] = {1, 0, 5, -1, -1, 5, 0, 1, 5};
        const u16 idx[3] = {0, 1, 2};
        return Keep(GrGeosetCreate(3, GR_FVF_POSITION, p, 3, idx, 0));
    }
    // Device releases of (kind, id) queued since the last clear.
    u32 Releases(u32 kind, u32 id) {
        // The flush has to come first, as releases are queued until then. Clearing at the end
        // makes the next call count only what came after this one.
        GrDeviceFlush(m_device);
        u32 n = 0;
        for (const auto& r : GrRecordOfOpcode(GR_CMD_RELEASE))
            n += r.U32(GR_RELEASE_OFS_TYPE) == kind && r.U32(GR_RELEASE_OFS_ID) == id;
        GrRecordClear();
        return n;
    }
    // Marks the model as having a copy on the device. The tests set the mark again before each
    // change, and each mark is answered by one release.
    void Hold(u32 id) { GrIdMarkHeld(GrDeviceGetId(m_device), GR_ID_MODEL, id); }
};

TEST_F(GrModelTest, PartsHoldTheirGeometryAndStartVisibleAndWhite) {
    HGrGeoset tri = Triangle();
    CGrGeoset* g = GrGeosetFromHandle(tri);
    HGrDynaset dyn = Keep(GrDynasetCreate(0x1, 0));
    HandleRecord* material = Keep(GrTestColorMaterial(0xFF00FF00, 0, 3));
    GrIdObject* geometry[2] = {g, GrDynasetFromHandle(dyn)};
    HandleObject* materials[2] = {GrMaterialFromHandle(material), GrMaterialFromHandle(material)};
    // Taken before the model exists, so the checks compare differences and do not depend on how
    // many references the handles hold.
    const u32 geosetRefs = g->RefCount(), dynRefs = geometry[1]->RefCount();
    // Works on the objects directly and returns a model with one reference and no handle, which is
    // why the test ends it with Release.
    CGrModel* m = GrModelNew(2, geometry, materials, nullptr, nullptr);
    EXPECT_EQ(m->RefCount(), 1u);
    // The geoset gains two references through its single part, the dynamic geometry one. Both
    // objects are back at their starting counts once the model is gone.
    EXPECT_EQ(g->RefCount(), geosetRefs + 2);
    EXPECT_EQ(geometry[1]->RefCount(), dynRefs + 1);
    const GrModelPart& a = m->parts[0];
    const GrModelPart& b = m->parts[1];
    EXPECT_EQ(a.visible, 1);
    EXPECT_EQ(a.color, 0xFFFFFFFFu);
    // A part has either a geoset or a dynamic geometry, and the ids of the other kind read
    // GR_ID_NONE.
    EXPECT_EQ(a.dynasetId, GR_ID_NONE);
    EXPECT_EQ(a.geosetId, g->Id());
    EXPECT_EQ(a.vertexDataId, GrGeosetGetVerticesId(g));
    // The bucket is the sort value 3 of the material given at creation.
    EXPECT_EQ(a.bucket, 3u);
    EXPECT_EQ(b.geosetId, GR_ID_NONE);
    EXPECT_EQ(b.vertexDataId, GR_ID_NONE);
    EXPECT_EQ(b.dynasetId, geometry[1]->Id());
    EXPECT_EQ(b.viewSnapshotId, GR_ID_NONE);
    m->Release();
    EXPECT_EQ(g->RefCount(), geosetRefs);
    EXPECT_EQ(geometry[1]->RefCount(), dynRefs);
}

TEST_F(GrModelTest, GeometryAndMaterialSettersReleaseTheDeviceCopyOnce) {
    HGrGeoset a = Triangle(), b = Triangle(), c = Triangle();
    HandleRecord* parts[2] = {a, b};
    HGrModel model = Keep(GrModelCreate(2, parts));
    CGrModel* m = GrModelFromHandle(model);
    HandleRecord* material = Keep(GrTestColorMaterial(0xFF00FF00, 0, 3));
    // Drops whatever the set-up recorded, so that the first count starts from nothing.
    GrRecordClear();

    Hold(m->Id());
    GrModelSetPartGeoset(model, 1, c);
    EXPECT_EQ(Releases(GR_ID_MODEL, m->Id()), 1u);
    EXPECT_EQ(m->parts[1].geosetId, GrGeosetFromHandle(c)->Id());

    Hold(m->Id());
    HandleRecord* first[1] = {c};
    GrModelSetGeosets(model, 1, first);  // only part 0 changes
    EXPECT_EQ(Releases(GR_ID_MODEL, m->Id()), 1u);
    EXPECT_EQ(m->parts[0].geosetId, GrGeosetFromHandle(c)->Id());
    // Still the geoset set in the step before: a list shorter than the model leaves the remaining
    // parts as they were.
    EXPECT_EQ(m->parts[1].geosetId, GrGeosetFromHandle(c)->Id());

    Hold(m->Id());
    GrModelSetPartMaterial(model, 0, material);
    EXPECT_EQ(Releases(GR_ID_MODEL, m->Id()), 1u);
    EXPECT_EQ(m->parts[0].bucket, 3u);
    // No material has been set on part 1 so far, and it stands in bucket 1.
    EXPECT_EQ(m->parts[1].bucket, 1u);

    // Setting all parts' material: one release per part, as each part is set.
    Hold(m->Id());
    GrModelSetMaterial(model, material);
    // Both parts change, yet the model was marked as held once and gives one release.
    EXPECT_EQ(Releases(GR_ID_MODEL, m->Id()), 1u);
    EXPECT_EQ(m->parts[1].bucket, 3u);
}

TEST_F(GrModelTest, BadTransformsBecomeIdentityAndOnlyTheFirstEightAreLogged) {
    HandleRecord* tri = Triangle();
    HGrModel model = Keep(GrModelCreate(1, &tri));
    GrModelSetDebugId(model, 0x42);
    GrMatrixRecord far;
    GrMatrixIdentity(&far);
    // Element 3 is the x translation, as the record stores three rows of four with the translation
    // last in each row.
    far.m[3] = 1000000.0f;
    LogCapture log;
    GrModelSetTransform(model, 0, far);
    const GrMatrixRecord& t = *GrModelGetTransformRecord(model, 0);
    EXPECT_EQ(t.m[3], 0.0f);
    EXPECT_EQ(t.m[0], 1.0f);
    const std::u16string all = log.Take();
    EXPECT_NE(all.find(u"Bad transform (index 0) set on model 0x42. (1.000000, 1.000000, 1.000000)"), std::u16string::npos)
        << std::string(all.begin(), all.end());
    EXPECT_NE(all.find(u"(1.000000, 0.000000, 0.000000, 1000000.000000)"), std::u16string::npos);
    EXPECT_NE(all.find(u"(0.000000, 0.000000, 1.000000, 0.000000)"), std::u16string::npos);
    // Each text differs, so no repeat filter folds them.
    for (int i = 1; i < 8; ++i) {
        // Steps of 64 are exact in a float of this size, so each value prints differently. With
        // the first call these make eight reports.
        far.m[3] = 1000000.0f + 64.0f * float(i);
        GrModelSetTransform(model, 0, far);
        EXPECT_FALSE(log.Take().empty()) << i;
    }
    // The ninth bad matrix is no longer logged but is still replaced: the infinite translation
    // reads back as 0.
    far.m[7] = INFINITY;
    GrModelSetTransform(model, 0, far);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(GrModelGetTransformRecord(model, 0)->m[7], 0.0f);
}

TEST_F(GrModelTest, ConstantsStaySortedAndTexTransformsGrowZeroed) {
    HandleRecord* tri = Triangle();
    HGrModel model = Keep(GrModelCreate(1, &tri));
    const float v[4][4] = {{5}, {1}, {3}, {33}};
    GrModelSetPartConstant(model, 0, 5, v[0]);
    GrModelSetPartConstant(model, 0, 1, v[1]);
    GrModelSetPartConstant(model, 0, 3, v[2]);
    // Index 3 is set a second time, which overwrites its value and adds no entry: the count stays
    // 3, in the order 1, 3, 5.
    GrModelSetPartConstant(model, 0, 3, v[3]);
    const GrModelPart* p = GrModelGetPart(model, 0);
    ASSERT_EQ(p->constantCount, 3u);
    EXPECT_EQ(p->constants[0].index, 1u);
    EXPECT_EQ(p->constants[1].index, 3u);
    EXPECT_EQ(p->constants[1].value[0], 33.0f);
    EXPECT_EQ(p->constants[2].index, 5u);

    GrMatrixRecord tex;
    GrMatrixIdentity(&tex);
    tex.m[3] = 0.5f;
    GrTransSave(GR_TRANS_TEXTURE);
    GrTransPushMatrixRecord(GR_TRANS_TEXTURE, tex);
    // Takes the texture matrix that is current at this moment and keeps a copy, so the restore
    // that follows does not affect it. Entry 5 makes the list six long.
    GrModelSetTexTransform(model, 5);
    GrTransRestore(GR_TRANS_TEXTURE, 1);
    u32 n = 0;
    const GrMatrixRecord* list = nullptr;
    GrModelGetTexTransforms(model, &n, &list);
    ASSERT_EQ(n, 6u);
    // The skipped entries are filled with zeros and not with the identity, whose first element
    // would make the sum 1.
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(list[i].m[0] + list[i].m[3] + float(list[i].flags), 0.0f);
    EXPECT_EQ(list[5].m[3], 0.5f);

    GrModelSetAlpha(model, 0x80);
    const u32 red = 0x12FF0000;
    GrModelSetPartColor(model, 0, &red);
    GrModelSetAlpha(model, 0x80);
    // Alpha 0x80 replaces the 0x12 that came with the colour, and the red below it stays.
    EXPECT_EQ(GrModelGetPart(model, 0)->color, 0x80FF0000u);
}

TEST_F(GrModelTest, AClonesSharesViewAndZoneAndClosesWhileTheSourceIsQueued) {
    HandleRecord* tri = Triangle();
    HGrModel model = Keep(GrModelCreate(1, &tri));
    GrModelSetLayer(model, 4);
    GrModelSetDebugId(model, 9);
    GrModelAttachViewList(1, &model);
    GrModelClearLightZone(1, &model);
    HGrModel clone = GrModelClone(model);
    const CGrModel* s = GrModelFromHandle(model);
    const CGrModel* c = GrModelFromHandle(clone);
    // Layer and debug id start again at 0 in the clone, while the view and the light zone are the
    // very objects of the source.
    EXPECT_EQ(c->layer, 0u);
    EXPECT_EQ(c->debugId, 0u);
    EXPECT_EQ(c->view, s->view);
    EXPECT_EQ(c->lightZone, s->lightZone);
    // The parts are copies too and have to name their new owner, not the source.
    EXPECT_EQ(c->parts[0].modelId, c->Id());
    EXPECT_NE(c->Id(), s->Id());
    GrDeviceDrawModels(m_device, 1, &model, 0);
    EXPECT_EQ(GrModelGetQueuedCount(model), 1u);
    // Allowed because the queue count belongs to the source alone; closing the source at this
    // point would fail its check.
    HandleClose(clone);
}

TEST_F(GrModelTest, RayTestsTheVisibleGeosetPartsUnderTheirTransforms) {
    HandleRecord* tri = Triangle();
    HGrModel model = Keep(GrModelCreate(1, &tri));
    GrMatrixRecord nearer;
    GrMatrixIdentity(&nearer);
    // Moves the triangle from z = 5 to z = 3, the distance expected below.
    nearer.m[11] = -2;
    GrModelSetTransform(model, 0, nearer);
    const float origin[3] = {0, 0, 0}, dir[3] = {0, 0, 1};
    float nearest = INFINITY;
    EXPECT_NE(GrModelIntersectRay(model, origin, dir, 0, &nearest, 0), 0u);
    EXPECT_NEAR(nearest, 3.0f, 1e-5f);
    GrModelSetVisible(model, 0);
    // The distance is both input and output, so it is set back to infinity before each new ray.
    nearest = INFINITY;
    EXPECT_EQ(GrModelIntersectRay(model, origin, dir, 0, &nearest, 0), 0u);
    GrModelSetVisible(model, 1);

    // Translucent parts are skipped with flag bit 0.
    HandleRecord* glass = Keep(GrTestColorMaterial(0x80FFFFFF, 0, 3));
    GrModelSetPartMaterial(model, 0, glass);
    GrModelGetPart(model, 0)->stageProgramFlags |= 0x4000000;
    nearest = INFINITY;
    // Part, ray and the 0.1 argument are the same in both calls. Only the last argument differs,
    // so the miss comes from skipping and not from the geometry.
    EXPECT_EQ(GrModelIntersectRay(model, origin, dir, 0.1f, &nearest, 1), 0u);
    EXPECT_NE(GrModelIntersectRay(model, origin, dir, 0.1f, &nearest, 0), 0u);
}

TEST_F(GrModelTest, CallbacksGiveTransposedMatricesAndSelectedTexMatrices) {
    HandleRecord* tri = Triangle();
    HGrModel model = Keep(GrModelCreate(1, &tri));
    const u32 id = GrModelFromHandle(model)->Id();
    GrMatrixRecord r{};
    // Each element gets its own number from 1 to 12, so a swapped row or column shows up in the
    // comparisons.
    for (u32 i = 0; i < 12; ++i) r.m[i] = float(i + 1);
    r.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    GrModelSetTransform(model, 0, r);
    GrModelSetDebugId(model, 77);
    const GrDdiCallbacks* cb = GrRecordCallbacks(GrDeviceGetId(m_device));
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->modelGetIdentifier(id), 77u);
    const float* m = nullptr;
    ASSERT_EQ(cb->modelPartMatrices4x4(id, 0, &m), 1u);
    // The rows 1 to 4, 5 to 8 and 9 to 12 become columns, which puts the translation 4, 8, 12 in
    // the last row, closed by a 1.
    const float want[16] = {1, 5, 9, 0, 2, 6, 10, 0, 3, 7, 11, 0, 4, 8, 12, 1};
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(m[i], want[i]) << i;
    // The other two callbacks give the rows as stored: the x translation 4 stays at place 3 and 12
    // at place 11.
    EXPECT_EQ(cb->modelPartMatrices(id, 0)[3], 4.0f);
    const float* rows = nullptr;
    ASSERT_EQ(DdiModelGetPartMatrices3x4(id, 0, &rows), 1u);
    EXPECT_EQ(rows[11], 12.0f);

    GrTransSave(GR_TRANS_TEXTURE);

    GrTransPushMatrixRecord(GR_TRANS_TEXTURE, r);
    GrModelSetTexTransform(model, 1);
    GrTransRestore(GR_TRANS_TEXTURE, 1);
    // Entry 0 asks for matrix 1, entry 1 for none and entry 2 for 0x101, which gives matrix 1 as
    // well. Form 0 is the two-dimensional layout and form 1 the full transpose.
    const u32 indices[3] = {1, GR_ID_NONE, 0x101};
    const u32 forms[3] = {0, 0, 1};
    const float* tex = cb->modelMatricesForms(id, 3, indices, forms);
    // Writes a marker into the shared scratch, at the first element of the second matrix. It
    // survives the second call only if the skipped entry is left untouched.
    const_cast<float*>(tex)[16] = -7;  // entry 1 is skipped: it keeps what the scratch held
    tex = cb->modelMatricesForms(id, 3, indices, forms);
    EXPECT_EQ(tex[16], -7.0f);
    // The two-dimensional form keeps the upper left 1, 2, 5, 6, transposed, and puts the
    // translation 4, 8 in the third row. The rest is filled as in an identity.
    const float twoD[16] = {1, 5, 0, 0, 2, 6, 0, 0, 4, 8, 1, 0, 0, 0, 0, 1};
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(tex[i], twoD[i]) << i;
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(tex[32 + i], want[i]) << i;
    // The scratch stays where it is for fewer matrices.
    EXPECT_EQ(cb->modelMatricesForms(id, 1, indices, forms), tex);

    GrTransSave(GR_TRANS_TEXTURE2);

    GrTransPushMatrixRecord(GR_TRANS_TEXTURE2, r);
    GrModelSetTexTransform2(model, 0);
    GrTransRestore(GR_TRANS_TEXTURE2, 1);
    const u32 second[1] = {0};
    // Two by two values per matrix, transposed as well: the block 1, 2 over 5, 6 comes out as 1,
    // 5, 2, 6.
    const float* bump = cb->modelMatrices2x2(id, 1, second);
    EXPECT_EQ(bump[0], 1.0f);
    EXPECT_EQ(bump[1], 5.0f);
    EXPECT_EQ(bump[2], 2.0f);
    EXPECT_EQ(bump[3], 6.0f);
}

TEST_F(GrModelTest, MergedModelsAppendTheirGeosetsIntoOnePart) {
    const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const u16 idx[3] = {0, 1, 2};
    HandleRecord* geosets[2] = {Keep(GrGeosetCreate(3, GR_FVF_POSITION, p, 3, idx, 0)),
                                Keep(GrGeosetCreate(3, GR_FVF_POSITION, p, 3, idx, 0))};
    HandleRecord* material = Keep(GrTestColorMaterial(0xFFFFFFFF, 0, 3));
    // Row k of all the matrices lies in one array, four floats per geoset. The first geoset is
    // moved by (10, 1, 0) and the second by (20, 2, 0). The texture rows work alike with three
    // floats each.
    const float rows0[8] = {1, 0, 0, 10, 1, 0, 0, 20};
    const float rows1[8] = {0, 1, 0, 1, 0, 1, 0, 2};
    const float rows2[8] = {0, 0, 1, 0, 0, 0, 1, 0};
    const float texU[6] = {1, 0, 0, 1, 0, 0}, texV[6] = {0, 1, 0, 0, 1, 0};
    HGrModel model = Keep(GrModelCreateMerged(2, geosets, material, rows0, rows1, rows2, texU, texV, 0x21));
    const CGrModel* m = GrModelFromHandle(model);
    ASSERT_EQ(m->parts.Count(), 1u);
    const CGrGeoset* g = m->parts[0].geoset;
    EXPECT_EQ(g->store->vertexCount, 6u);
    EXPECT_EQ(GrGeosetGetIndexCount(g), 6u);
    // The second geoset's indices are raised by the three vertices in front of them, so its first
    // index 0 becomes 3.
    EXPECT_EQ(g->indices[3], 3u);
    const u32 stride = g->stride;
    EXPECT_EQ(g->store->format, 0x305u);  // two sets from the two stream fields
    const auto at = [&](u32 v, u32 offset) {
        return *reinterpret_cast<const float*>(g->store->bytes + v * stride + offset);
    };
    // Vertex 4 is corner (1, 0, 0) of the second geoset: 1 + 20 = 21.
    EXPECT_EQ(at(4, 0), 21.0f);  // placed by the second matrix
    EXPECT_EQ(at(4, 24), 20.0f);  // set 0 filled with its translation
    EXPECT_EQ(at(4, 28), 2.0f);
    EXPECT_EQ(at(1, 32), 0.0f);  // set 1 cleared
}

using GrModelDeathTest = GrModelTest;

TEST_F(GrModelDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    HandleRecord* tri = Triangle();
    HGrModel model = Keep(GrModelCreate(1, &tri));
    // Two geosets for a model of one part: a list longer than the parts fails.
    HandleRecord* two[2] = {tri, tri};
    EXPECT_DEATH(GrModelSetGeosets(model, 2, two), "");
    HandleRecord* notGeometry[1] = {Keep(GrTestColorMaterial(0xFFFFFFFF, 0, 3))};
    EXPECT_DEATH(GrModelSetGeosets(model, 1, notGeometry), "");
    EXPECT_DEATH(GrModelSetPartGeoset(model, 0, notGeometry[0]), "");
    GrMatrixRecord general;
    GrMatrixIdentity(&general);
    // The numbers are still those of the identity, so it is the flag alone that gets the matrix
    // refused.
    general.flags = GR_MATRIX_GENERAL;
    EXPECT_DEATH(GrModelSetTransform(model, 0, general), "");
    // The slanted direction has a length of about 1.41 and not 1.
    const float origin[3] = {}, slanted[3] = {1, 1, 0};
    float nearest = INFINITY;
    struct Case {
        std::function<void()> run;
        const char* report;
    };
    const Case cases[] = {
        {[&] { GrModelIntersectRay(model, origin, slanted, 0, &nearest, 0); }, "Invalid unit vector"},
        {[&] {
             // The count is written directly because this model has no view and could not be
             // drawn. It happens in the child process, so the model here stays closable.
             GrModelFromHandle(model)->queueCount = 1;
             HandleClose(model);
         },
         "Model closed while in render queue"},
        {[&] {
             GrModelCacheAdd(1, &model);
             HandleClose(model);
         },
         "Model closed while cached"},
    };
    // No texture transform has been set on this model, so index 2 lies beyond the end of its list.
    const u32 beyond[1] = {2};
    const u32 form[1] = {0};
    const u32 id = GrModelFromHandle(model)->Id();
    EXPECT_EXIT(DdiModelGetTexMatrices(id, 1, beyond, form), testing::ExitedWithCode(1), "");
    for (const Case& c : cases) {
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), "");
        EXPECT_NE(ExeTestLastReport().find(c.report), std::string::npos) << c.report << "\n" << ExeTestLastReport();
    }
}

TEST_F(GrModelTest, LightZonesAreHeldAndReplaced) {
    HandleRecord* tri = Triangle();
    HGrModel models[2] = {Keep(GrModelCreate(1, &tri)), Keep(GrModelCreate(1, &tri))};
    // Not passed to Keep, since the test closes the handle itself to show that the models hold the
    // zone.
    HandleRecord* zone = GrLightZoneCreate(0);
    GrModelSetLightZone(2, models, zone);
    // Fetched while the handle is still open; afterwards only this pointer can identify the zone.
    GrLightZone* object = GrLightZoneFromHandle(zone);
    HandleClose(zone);  // the models hold it
    EXPECT_EQ(GrModelFromHandle(models[1])->lightZone, object);
    GrModelSetLightZone(1, models, nullptr);
    EXPECT_EQ(GrModelFromHandle(models[0])->lightZone, nullptr);
    // Clearing sets the default zone, which is not the same as passing null as in the step before.
    GrModelClearLightZone(1, &models[1]);
    EXPECT_EQ(GrModelFromHandle(models[1])->lightZone, GrLightZoneGetDefault());
}

TEST_F(GrModelTest, BoundingCylinderOfNoSpheres) {
    const float point[2] = {0, 0};
    // Starting values that no correct result has here, so outputs left unwritten would be noticed.
    float r = -1, z[2] = {};
    GrModelsBoundingCylinder(0, nullptr, point, &r, z);
    EXPECT_EQ(r, 0.0f);
    // An empty interval, with its lower end above its upper one: the first sphere to be joined
    // replaces both ends.
    EXPECT_EQ(z[0], INFINITY);
    EXPECT_EQ(z[1], -INFINITY);
    HandleRecord* tri = Triangle();
    HGrModel model = Keep(GrModelCreate(1, &tri));
    GrMatrixRecord t;
    GrMatrixIdentity(&t);
    t.m[3] = 10;
    GrModelSetTransform(model, 0, t);
    GrModelsBoundingCylinder(1, &model, point, &r, z);
    // The triangle's sphere: centre (10, 0, 5) and radius about sqrt(2).
    EXPECT_NEAR(r, 10 + 1.4142f, 0.05f);
    EXPECT_NEAR(z[0], 5 - 1.4142f, 0.01f);
    EXPECT_NEAR(z[1], 5 + 1.4142f, 0.01f);
}

// ---- Combiner programs

// Dynamic geometry with any sections, for building programs.
class Sections final : public CGrDynGeometry {
public:
    // Each section names as many entries of the index list as its count says, taken one after the
    // other. The counts should add up to the length of the list.
    Sections(u32 count, const std::vector<u32>& transformCounts, const std::vector<u32>& indices) {
        GrDynGeometryInitSections(this, count, transformCounts.data(), u32(indices.size()), indices.data());
    }
    u32 GetVertexFormat() override { return 1; }
    // Left empty, as the combiner tests use only the sections and the bound.
    void OutputVertices(u32, void*, u32, u32, u16*, const GrMatrixRecord*, const GrViewSnapshot*, u32*, u32) override {}
    u32 GetVertexCount() override { return 0; }
};

// Copies of the combiner's lists, since the combiner itself is freed before Build returns.
struct Program {
    std::vector<u32> words;
    std::vector<u32> map;
    u32 slots;
};

Program Build(u32 count, const std::vector<u32>& counts, const std::vector<u32>& indices) {
    auto* geometry = new Sections(count, counts, indices);
    // A new geometry starts without a reference; this one is given back at the end of Build and
    // deletes it.
    geometry->AddRef();
    GrModelPart part{};
    part.dynamic = geometry;
    GrCombiner c;
    GrCombinerBuild(&c, 1, &part);
    Program p{{c.instructions.begin(), c.instructions.end()}, {c.transformMap.begin(), c.transformMap.end()},
              c.slots.Count()};
    GrCombinerFree(&c);
    geometry->Release();
    return p;
}

constexpr u32 E = GR_COMBINE_END;

TEST_F(GrModelTest, CombinerProgramsCopyAndAverageIntoSectionSlots) {
    Program p = Build(2, {1, 1}, {0, 1});
    // A program is four lists, each closed by E: the means of four and of three sources, the means
    // of two, then the copies. Here each section has a transform of its own, already in its slot,
    // so all four are empty.
    EXPECT_EQ(p.words, (std::vector<u32>{E, E, E, E}));
    p = Build(2, {1, 1}, {0, 0});
    // Both sections use transform 0. Its home is slot 1, the slot of the second section, and the
    // copy "0, 1" brings it from there into slot 0.
    EXPECT_EQ(p.words, (std::vector<u32>{E, E, E, 0, 1, E}));
    EXPECT_EQ(p.map, (std::vector<u32>{1}));
    p = Build(2, {2, 1}, {0, 1, 1});
    // The mean "0, 0, 1" writes slot 0 from slots 0 and 1. Its destination is also one of its
    // sources, so both have to be read before the result is stored.
    EXPECT_EQ(p.words, (std::vector<u32>{E, E, 0, 0, 1, E, E}));
    p = Build(1, {2}, {0, 1});
    EXPECT_EQ(p.words, (std::vector<u32>{E, E, 0, 0, 1, E, E}));
    EXPECT_EQ(p.map, (std::vector<u32>{0, 1}));
    // One section but two transforms: the second one gets an additional slot behind those of the
    // sections.
    EXPECT_EQ(p.slots, 2u);
    // Transform 2 is used by no section and still gets a slot.
    p = Build(1, {1}, {2});
    // Entry x of the map is the slot of transform x. The section's own transform 2 sits in slot 0,
    // while 0 and 1, which no section names, get slots 2 and 1.
    EXPECT_EQ(p.map, (std::vector<u32>{2, 1, 0}));
}

TEST_F(GrModelDeathTest, CombinerRefusesSectionsWithoutOrWithTooManyTransforms) {
    ExeTestDeathStyle();
    // Four sources are the most a mean can take, so a section with five is refused when the
    // program is built.
    EXPECT_EXIT(Build(1, {5}, {0, 1, 2, 3, 4}), testing::ExitedWithCode(1), "");
    // A count of 0 is refused when the sections are made.
    EXPECT_EXIT(Build(1, {0}, {0}), testing::ExitedWithCode(1), "");
    HandleRecord* tri = Triangle();
    HandleRecord* material = Keep(GrTestColorMaterial(0xFFFFFFFF, 0, 3));
    const float v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const u32 sections[2] = {0, 1};
    struct SV {
        float p[3];
        u32 s;
    } sv[2] = {{{0, 0, 0}, sections[0]}, {{1, 0, 0}, sections[1]}};
    // A geoset with two sections; merging takes only geosets with a single one.
    HandleRecord* two = Keep(GrGeosetCreateEx(2, 0x3, sv, 0, nullptr, 2, nullptr, 0, nullptr, 0));
    HandleRecord* list[2] = {tri, two};
    EXPECT_EXIT(GrModelCreateMerged(2, list, material, v, v, v, v, v, 0), testing::ExitedWithCode(1), "");
}

TEST_F(GrModelTest, CombinerRunCopiesTheHomeSlotAndMovesOneSectionBounds) {
    auto* geometry = new Sections(2, {1, 1}, {0, 0});
    geometry->AddRef();
    const float mn[3] = {-1, -1, -1}, mx[3] = {1, 1, 1};
    GrDynGeometrySetBound(geometry, mn, mx);
    GrModelPart part{};
    part.dynamic = geometry;
    GrCombiner c;
    GrCombinerBuild(&c, 1, &part);
    GrMatrixRecord t;
    GrMatrixIdentity(&t);
    t.m[3] = 5;
    // Transforms are written through the map and not by their own number: here transform 0 goes to
    // slot 1, and the run has to copy it to slot 0.
    c.slots[c.transformMap[0]] = t;
    GrCombinerRun(&c, 1, &part, 0);
    EXPECT_EQ(c.slots[0].m[3], 5.0f);
    EXPECT_EQ(c.spheres[0].x, 5.0f);
    GrCombinerFree(&c);

    // One section under a translation: radius and extents kept, centre moved.
    auto* one = new Sections(1, {1}, {0});
    one->AddRef();
    GrDynGeometrySetBound(one, mn, mx);
    part.dynamic = one;
    GrCombinerBuild(&c, 1, &part);
    // With a single section, transform 0 lives in slot 0 itself and there is nothing to copy.
    c.slots[0] = t;
    GrCombinerRun(&c, 1, &part, 0);
    EXPECT_EQ(part.bounds.x, 5.0f);
    EXPECT_EQ(part.bounds.hx, 1.0f);
    EXPECT_EQ(part.bounds.radius, one->bound.radius);
    GrCombinerFree(&c);
    one->Release();
    geometry->Release();
}

TEST_F(GrModelTest, CombinerMeansWeighEverySourceAlikeAndJoinTheirFlags) {
    // Sections of four, three and two transforms of their own: transform x holds x + 1 + f / 2 in
    // field f and flag bit x.
    auto* geometry = new Sections(3, {4, 3, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    geometry->AddRef();
    GrModelPart part{};
    part.dynamic = geometry;
    GrCombiner c;
    GrCombinerBuild(&c, 1, &part);
    ASSERT_EQ(c.transformMap.Count(), 9u);
    for (u32 x = 0; x < 9; ++x) {
        GrMatrixRecord& t = c.slots[c.transformMap[x]];
        for (u32 f = 0; f < 12; ++f) t.m[f] = float(x + 1) + 0.5f * float(f);
        // Bits 8 to 16 are used, one per transform, so the joined flags show which sources took
        // part.
        t.flags = 1u << (x + 8);
    }
    GrCombinerRun(&c, 1, &part, 0);
    // The means of 1 to 4, 5 to 7 and 8 to 9 are 2.5, 6 and 8.5. The part f / 2 is the same in
    // each source and passes through unchanged. The flags are joined by or: bits 8 to 11 give
    // 0xF00.
    const struct {
        float mean;
        u32 flags;
    } want[3] = {{2.5f, 0xF00}, {6.0f, 0x7000}, {8.5f, 0x18000}};
    for (u32 i = 0; i < 3; ++i) {
        for (u32 f = 0; f < 12; ++f)
            EXPECT_FLOAT_EQ(c.slots[i].m[f], want[i].mean + 0.5f * float(f)) << i << " " << f;
        EXPECT_EQ(c.slots[i].flags, want[i].flags) << i;
    }
    GrCombinerFree(&c);
    geometry->Release();
}

TEST_F(GrModelTest, CombinerSpheresFollowRotationAndTheLargestScale) {
    auto* geometry = new Sections(1, {1}, {0});
    geometry->AddRef();
    const float mn[3] = {1, -1, -1}, mx[3] = {3, 1, 1};  // centre (2, 0, 0)
    GrDynGeometrySetBound(geometry, mn, mx);
    GrModelPart part{};
    part.dynamic = geometry;
    const float r = geometry->bound.radius;
    // A quarter turn about z, rows scaled 2, 3 and 1, then moved by (10, 20, 30).
    GrMatrixRecord t{};
    // The centre (2, 0, 0) lands on x = 10, y = 3 * 2 + 20 = 26 and z = 30.
    const float m[12] = {0, -2, 0, 10, 3, 0, 0, 20, 0, 0, 1, 30};
    std::copy(m, m + 12, t.m);
    const struct {
        u32 flags;
        float x, y, z, radius;
    } cases[] = {
        {GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_UNEVEN_SCALE, 10, 26, 30, 3 * r},
        {GR_MATRIX_ROTATION | GR_MATRIX_SCALE, 10, 26, 30, 2 * r},  // even: the first row's length
        {GR_MATRIX_ROTATION, 10, 26, 30, r},
    };
    for (const auto& k : cases) {
        GrCombiner c;
        GrCombinerBuild(&c, 1, &part);
        // The numbers of the matrix stay the same in all three cases. The flags alone decide
        // whether the radius grows by the largest row length 3, by the first row's 2, or not at
        // all.
        t.flags = k.flags;
        c.slots[0] = t;
        GrCombinerRun(&c, 1, &part, 0);
        EXPECT_FLOAT_EQ(c.spheres[0].x, k.x) << k.flags;
        EXPECT_FLOAT_EQ(c.spheres[0].y, k.y) << k.flags;
        EXPECT_FLOAT_EQ(c.spheres[0].z, k.z) << k.flags;
        // The square root is a table's: close, not exact.
        EXPECT_NEAR(c.spheres[0].radius, k.radius, 1e-2f * k.radius) << k.flags;
        // One section, but turned: the part's box is the sphere's.
        EXPECT_NEAR(part.bounds.hx, k.radius, 1e-2f * k.radius) << k.flags;
        EXPECT_FLOAT_EQ(part.bounds.y, k.y) << k.flags;
        GrCombinerFree(&c);
    }
    geometry->Release();
}

TEST_F(GrModelTest, TransformsOutliveAChangeOfGeometry) {
    struct SV {
        float p[3];
        u32 section;
    };
    const SV two[2] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 1}};
    const SV three[3] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 1}, {{0, 1, 0}, 2}};
    // Section i uses transform i in both geosets, so the first two transforms mean the same thing
    // before and after the change.
    const u32 indices[3] = {0, 1, 2};
    const u32 format = GR_FVF_POSITION | GR_GEOSET_SECTION_INDEX;
    HandleRecord* before = Keep(GrGeosetCreateEx(2, format, two, 0, nullptr, 2, nullptr, 2, indices, 0));
    HandleRecord* after = Keep(GrGeosetCreateEx(3, format, three, 0, nullptr, 3, nullptr, 3, indices, 0));
    HGrModel model = Keep(GrModelCreate(1, &before));
    for (u32 i = 0; i < 2; ++i) {
        GrMatrixRecord t;
        GrMatrixIdentity(&t);
        t.m[3] = float(10 * (i + 1));
        t.m[7] = float(i + 1);
        GrModelSetTransform(model, i, t);
    }
    // Another geometry means another program and other slots, so the values already set have to be
    // carried over to their new places.
    GrModelSetPartGeoset(model, 0, after);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(GrModelGetTransformRecord(model, i)->m[3], float(10 * (i + 1))) << i;
        EXPECT_EQ(GrModelGetTransformRecord(model, i)->m[7], float(i + 1)) << i;
    }
    u32 count = 0;
    const GrMatrixRecord* sections = nullptr;
    GrModelGetPartMatrices(model, 0, &count, &sections);
    // Guards the reads below. The third section is left unchecked, as no transform was set for it.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(sections[0].m[3], 10.0f);
    EXPECT_EQ(sections[1].m[3], 20.0f);
}

TEST_F(GrModelTest, CombinerReportsABadWordAndRebuilds) {
    auto* geometry = new Sections(4, {4, 4, 2, 2}, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 0, 1});
    geometry->AddRef();
    GrModelPart part{};
    part.dynamic = geometry;
    GrCombiner c;
    GrCombinerBuild(&c, 1, &part);
    const std::vector<u32> built(c.instructions.begin(), c.instructions.end());
    // Two means of four sources take 5 words each, two means of two take 3 each, and four end
    // marks close the lists: 10 + 6 + 4 = 20.
    ASSERT_EQ(built.size(), 20u);
    // After ten words of means and two end marks, word 12 is the destination of the first mean of
    // two. Slot 99 does not exist, and the log shows it as 00000063.
    c.instructions[12] = 99;
    LogCapture log;
    GrCombinerRun(&c, 1, &part, 0x7);
    const std::u16string all = log.Take();
    const std::string text(all.begin(), all.end());
    EXPECT_NE(text.find("GrCombiner: Invalid combine instruction at 12 of 20 for model 0x7"), std::string::npos) << text;
    EXPECT_NE(text.find("GrCombiner: Instructions: 00000063 "), std::string::npos) << text;
    // The run repairs the program by building it again from the part, which brings back the very
    // same words.
    EXPECT_EQ(std::vector<u32>(c.instructions.begin(), c.instructions.end()), built);
    // Still marked after the run, so the combiner counts as needing another one.
    EXPECT_EQ(c.dirty, 1u);
    GrCombinerFree(&c);
    geometry->Release();
}

}  // namespace
