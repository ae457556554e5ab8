// The model draw: buckets, sorting, batches and their nested records, and light selection's batch
// splits, read back from the recording back-end.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

// Runs model draws against a recording device and checks the order and content of the commands
// that come out. The fixture builds models from short part descriptions and keeps them in a list;
// each draw through its helper submits that whole list, flushes, and hands back the batch
// commands, whose nested records are then filtered down to the part draws. Tests change part
// fields through the model between building and drawing, since the draw reads them when it is
// called. Expected orders are given as part indices or model ids, so a sorting change shows up as
// a permutation.
GR_TEST_ENVIRONMENT();

// Initialisers follow the field order, so {11, 5, 1, 1} means bucket 11 at depth 5 with stage
// program 1 and texture set 1.
struct PartSpec {
    u32 bucket;
    float depth;
    u32 program;
    u32 textureSet;
};

class GrDrawFixture : public GrSceneFixture {
protected:
    // One model per part spec, each part with its own part index 0.
    HGrModel Model(const std::vector<PartSpec>& parts, GrLightZone* zone = nullptr) {
        // The 7 is the view id that the draw records are expected to carry.
        HGrModel m = GrModelCreateForTest(u32(parts.size()), 7, zone, nullptr);
        for (u32 i = 0; i < parts.size(); ++i) {
            GrModelPart* p = GrModelGetPart(m, i);
            p->bucket = parts[i].bucket;
            p->depth = parts[i].depth;
            p->stageProgramId = parts[i].program;
            p->textureSetId = parts[i].textureSet;
            // A distinct geoset id per part; the dynaset test replaces it with GR_ID_NONE.
            p->geosetId = 40 + i;
            // Each channel has a different value, so a halved or swapped channel is visible in the
            // recorded colour.
            p->color = 0xFF804020;
        }
        Keep(m);
        m_models.push_back(m);
        return m;
    }
    std::vector<GrRecorded> Draw(u32 flags = 0) {
        // Without the clear, a second draw in the same test would also return the batches of the
        // first.
        GrRecordClear();
        GrDeviceDrawModels(m_device, u32(m_models.size()), m_models.data(), flags);
        // Drawing only queues the parts; the flush is what turns them into batch records.
        GrDeviceFlush(m_device);
        return GrRecordOfOpcode(GR_CMD_DRAW_BATCH);
    }
    // The draw-part records of the batches, as (model id, part, sequence) in order.
    static std::vector<GrRecorded> Parts(const GrRecorded& batch) {
        std::vector<GrRecorded> out;
        // A batch also nests program and texture set records. Dropping them leaves the part draws
        // in the order they were written.
        for (const GrRecorded& r : GrRecordBatchRecords(batch))
            if (r.Opcode() == GR_CMD_DRAW_GEOSET || r.Opcode() == GR_CMD_DRAW_DYNASET) out.push_back(r);
        return out;
    }
    // Submission order for Draw, which passes the whole list on every call.
    std::vector<HGrModel> m_models;
};

using GrDrawTest = GrDrawFixture;
using GrDrawDeathTest = GrDrawFixture;

TEST_F(GrDrawTest, NoVisiblePartsWriteNoBatch) {
    EXPECT_TRUE(Draw().empty());
    Model({{16, 1, 1, 1}});
    EXPECT_TRUE(Draw(0).empty());  // bucket 16 only with flags 2
    // Both totals are non-zero although no batch was written. Draw has run twice by here, first
    // with no model and then with one.
    EXPECT_EQ(GrPerfGetTotal(0), 2u);
    EXPECT_EQ(GrPerfGetTotal(8), 1u);
}

// Both parts share program and texture set, so depth alone decides: the part at 9 must precede the
// one at 5, the reverse of submission order.
TEST_F(GrDrawTest, TranslucentPartsBackToFront) {
    HGrModel a = Model({{11, 5, 1, 1}});
    HGrModel b = Model({{11, 9, 1, 1}});
    const auto batches = Draw();
    ASSERT_EQ(batches.size(), 1u);
    const auto parts = Parts(batches[0]);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].U32(GR_DRAW_OFS_MODEL), GrModelGetPart(b, 0)->modelId);
    EXPECT_EQ(parts[1].U32(GR_DRAW_OFS_MODEL), GrModelGetPart(a, 0)->modelId);
    // In this bucket each part gets its own sequence number, unlike the opaque parts of the next
    // test, which share one.
    EXPECT_EQ(parts[0].U32(GR_DRAW_OFS_SEQUENCE), 1u);
    EXPECT_EQ(parts[1].U32(GR_DRAW_OFS_SEQUENCE), 2u);
    EXPECT_EQ(parts[0].U32(GR_DRAW_OFS_VIEW), 7u);
    EXPECT_EQ(parts[0].U32(GR_DRAW_OFS_VERTEX_DATA), GR_ID_NONE);
}

TEST_F(GrDrawTest, OpaquePartsShareProgramAndSequence) {
    Model({{2, 5, 3, 1}, {2, 9, 3, 1}});
    const auto batches = Draw();
    ASSERT_EQ(batches.size(), 1u);
    const auto records = GrRecordBatchRecords(batches[0]);
    std::vector<u32> ops;
    for (const auto& r : records) ops.push_back(r.Opcode());
    // Equal state is written once, ahead of both draws, instead of once per part.
    EXPECT_EQ(ops, (std::vector<u32>{GR_CMD_STAGE_PROGRAM, GR_CMD_TEXTURE_SET, GR_CMD_DRAW_GEOSET, GR_CMD_DRAW_GEOSET}));
    EXPECT_EQ(records[0].U32(GR_STAGE_OFS_ID), 3u);
    EXPECT_EQ(records[1].F32(GR_TEXSET_OFS_DEPTH), 5.0f);  // the texture set's nearest part
    EXPECT_EQ(records[2].U32(GR_DRAW_OFS_SEQUENCE), 1u);
    EXPECT_EQ(records[3].U32(GR_DRAW_OFS_SEQUENCE), 1u);
    // Batch size: 16 plus the nested records.
    u32 nested = 0;
    for (const auto& r : records) nested += r.Size();
    // The size field counts the 16 bytes of the batch's own header as well as the nested records,
    // and must agree with the size of the recorded command.
    EXPECT_EQ(batches[0].U32(GR_BATCH_OFS_SIZE), 16 + nested);
    EXPECT_EQ(batches[0].Size(), 16 + nested);
}

TEST_F(GrDrawTest, GroupDepthOrdersPrograms) {
    // Program A (5) is nearest at 3, program B (6) at 8; one A part lies at 20, beyond every B part.
    Model({{2, 20, 5, 1}, {2, 8, 6, 2}, {2, 3, 5, 1}, {2, 10, 6, 2}});
    const auto batches = Draw();
    ASSERT_EQ(batches.size(), 1u);
    const auto parts = Parts(batches[0]);
    ASSERT_EQ(parts.size(), 4u);
    // Programs are ordered by their nearest part: min(20, 3) = 3 for A against min(8, 10) = 8 for
    // B. Sorting each part by its own depth would give 2, 1, 3, 0 instead.
    const u32 want[4] = {0, 2, 1, 3};  // A parts in append order, then B parts
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(parts[i].U32(GR_DRAW_OFS_PART), want[i]) << i;
}

TEST_F(GrDrawTest, StateOrderBucketsAndFlagTwo) {
    // With equal depths, bucket 13 orders by program and then by texture set: (4, 3), (4, 8), (9,
    // 2), which is parts 2, 1, 0. Comparing texture sets first would give 0, 2, 1.
    Model({{13, 0, 9, 2}, {13, 0, 4, 8}, {13, 0, 4, 3}, {16, 1, 1, 1}});
    auto batches = Draw();
    ASSERT_EQ(batches.size(), 1u);
    auto parts = Parts(batches[0]);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].U32(GR_DRAW_OFS_PART), 2u);
    EXPECT_EQ(parts[1].U32(GR_DRAW_OFS_PART), 1u);
    EXPECT_EQ(parts[2].U32(GR_DRAW_OFS_PART), 0u);
    // Flags 2: only the bucket-16 part.
    batches = Draw(2);
    ASSERT_EQ(batches.size(), 1u);
    parts = Parts(batches[0]);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].U32(GR_DRAW_OFS_PART), 3u);
}

TEST_F(GrDrawTest, HalvedColourAndDynasetRecords) {
    HGrModel m = Model({{1, 0, 1, 1}, {1, 0, 1, 1}});
    HandleRecord* dyn = GrDynasetCreateForTest(0x101);  // no normals
    Keep(dyn);
    GrModelPart* p0 = GrModelGetPart(m, 0);
    p0->materialFlags = GR_MATERIAL_HALF_COLOR;
    GrModelPart* p1 = GrModelGetPart(m, 1);
    p1->dynasetId = GrDynasetGetId(dyn);
    p1->geosetId = GR_ID_NONE;
    p1->stageProgramFlags = GR_STAGE_LIT;
    // A full mask going in, so the zero expected in the record shows that the draw overrides it
    // for this dynaset.
    p1->lightMask = 0xFFFF;
    const auto parts = Parts(Draw()[0]);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].Opcode(), GR_CMD_DRAW_GEOSET);
    // Every channel is halved, alpha included: FF to 7F, 80 to 40, 40 to 20, 20 to 10. The other
    // part lacks the flag and keeps its colour.
    EXPECT_EQ(parts[0].U32(GR_DRAW_OFS_COLOR), 0x7F402010u);
    EXPECT_EQ(parts[1].Opcode(), GR_CMD_DRAW_DYNASET);
    EXPECT_EQ(parts[1].U32(GR_DRAW_OFS_COLOR), 0xFF804020u);
    EXPECT_EQ(parts[1].U32(GR_DRAW_OFS_GEOMETRY), GrDynasetGetId(dyn));
    EXPECT_EQ(parts[1].U32(GR_DRAW_OFS_LIGHT_MASK), 0u);  // a dynaset without normals is not lit
}

TEST_F(GrDrawTest, ModelsOfGeosetsDrawTheirGeosetInTheirMaterialsOrder) {
    const float vertices[15] = {};
    const u16 indices[3] = {0, 1, 2};
    HandleRecord* geoset = GrGeosetCreate(3, GR_FVF_FRAME, vertices, 3, indices, 0);
    // Read the id while this handle is still open; it is closed below.
    const u32 geosetId = GrLeastGeosetFromHandle(geoset)->Id();
    HGrModel late = Keep(GrModelCreate(1, &geoset));
    HGrModel early = Keep(GrModelCreate(1, &geoset));
    HGrModel hidden = Keep(GrModelCreate(1, &geoset));
    HandleClose(geoset);  // the models hold it
    HandleRecord* material = GrTestColorMaterial(0xFF102030, GR_MATERIAL_HALF_COLOR, 12);
    GrModelSetPartMaterial(late, 0, material);
    HandleClose(material);
    GrModelSetAlpha(early, 0x80);
    GrModelSetVisible(hidden, false);
    // The late model is submitted first, so finding it second in the batch proves the sort and not
    // the submission order.
    m_models = {late, hidden, early};
    const u32 viewId = GrTestAttachBoxView(3, m_models.data());  // the geoset is a point at the origin
    const auto batches = Draw(1);
    ASSERT_EQ(batches.size(), 1u);
    const auto parts = Parts(batches[0]);
    ASSERT_EQ(parts.size(), 2u);  // the hidden model queues nothing
    EXPECT_EQ(parts[0].U32(GR_DRAW_OFS_MODEL), GrModelGetPart(early, 0)->modelId);  // no material: bucket 1
    // The model alpha of 0x80 lands in the top byte over a white part colour.
    EXPECT_EQ(parts[0].U32(GR_DRAW_OFS_COLOR), 0x80FFFFFFu);
    EXPECT_EQ(parts[1].U32(GR_DRAW_OFS_MODEL), GrModelGetPart(late, 0)->modelId);  // sort 12
    EXPECT_EQ(parts[1].U32(GR_DRAW_OFS_MATERIAL_FLAGS), GR_MATERIAL_HALF_COLOR);
    // White halved per channel. The material's own colour, 0xFF102030, does not show up in this
    // field.
    EXPECT_EQ(parts[1].U32(GR_DRAW_OFS_COLOR), 0x7F7F7F7Fu);
    for (const GrRecorded& p : parts) {
        EXPECT_EQ(p.Opcode(), GR_CMD_DRAW_GEOSET);
        EXPECT_EQ(p.U32(GR_DRAW_OFS_GEOMETRY), geosetId);
        EXPECT_EQ(p.U32(GR_DRAW_OFS_VIEW), viewId);
    }
}

TEST_F(GrDrawTest, QueuedUntilTheSceneEnds) {
    HGrModel m = Model({{1, 0, 1, 1}});
    // Called directly because Draw would also flush, and the queued count has to be seen in
    // between.
    GrDeviceDrawModels(m_device, 1, &m, 0);
    EXPECT_EQ(GrModelGetQueuedCount(m), 1u);
    GrDeviceFlush(m_device);
    EXPECT_EQ(GrModelGetQueuedCount(m), 0u);
}

TEST_F(GrDrawTest, ThirtyThreeLightsSplitTheBatch) {
    // 33 point lights far apart, each reaching only its own part.
    const u32 white = 0xFFFFFFFF;
    // All parts share bucket, program and texture set, so only the lights can cause a split.
    std::vector<PartSpec> specs(33, PartSpec{1, 0, 2, 3});
    HGrModel m = Model(specs);
    for (u32 i = 0; i < 33; ++i) {
        HGrLight l = GrLightCreate(GR_LIGHT_POINT, &white, 1);
        Keep(l);
        const float pos[3] = {1000.0f * float(i), 0, 0};
        GrLightSetPosition(l, pos, 0);
        GrLightSetRange(l, 10, 10);
        GrModelPart* p = GrModelGetPart(m, i);
        p->stageProgramFlags = GR_STAGE_LIT;
        // Centred on the part's light, with half extents of 1 and their diagonal, the square root
        // of 3, as radius. The next light is 1000 units away with a range of 10, so it cannot
        // reach this part.
        p->bounds = {1000.0f * float(i), 0, 0, 1.7320508f, 1, 1, 1};
    }
    const auto batches = Draw();
    ASSERT_EQ(batches.size(), 2u);
    const auto first = GrRecordBatchRecords(batches[0]);
    const auto second = GrRecordBatchRecords(batches[1]);
    EXPECT_EQ(Parts(batches[0]).size(), 32u);
    ASSERT_EQ(Parts(batches[1]).size(), 1u);
    EXPECT_EQ(Parts(batches[1])[0].U32(GR_DRAW_OFS_PART), 32u);
    // A new batch inherits nothing: program and texture set are written again although they did
    // not change, and the sequence restarts at 1.
    EXPECT_EQ(second[0].Opcode(), GR_CMD_STAGE_PROGRAM);
    EXPECT_EQ(second[1].Opcode(), GR_CMD_TEXTURE_SET);
    EXPECT_EQ(Parts(batches[1])[0].U32(GR_DRAW_OFS_SEQUENCE), 1u);
    u32 masks = 0;
    for (const auto& p : Parts(batches[0])) {
        const u32 mask = p.U32(GR_DRAW_OFS_LIGHT_MASK);
        EXPECT_EQ(__builtin_popcount(mask), 1);
        masks |= mask;
    }
    // 32 masks of one bit each that together fill the word mean that every part got a different
    // slot.
    EXPECT_EQ(masks, 0xFFFFFFFFu);
    EXPECT_EQ(__builtin_popcount(Parts(batches[1])[0].U32(GR_DRAW_OFS_LIGHT_MASK)), 1);
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_LIGHT).size(), 33u);
}

TEST_F(GrDrawTest, FirstItemKeepsTheSlotsItGot) {
    // One part reached by 33 lights: it is drawn once with the 32 slots it could get.
    const u32 white = 0xFFFFFFFF;
    HGrModel m = Model({{1, 0, 2, 3}, {1, 0, 2, 3}});
    for (u32 i = 0; i < 33; ++i) {
        HGrLight l = GrLightCreate(GR_LIGHT_POINT, &white, 1);
        Keep(l);
    }
    for (u32 i = 0; i < 2; ++i) GrModelGetPart(m, i)->stageProgramFlags = GR_STAGE_LIT;
    const auto batches = Draw();
    // The first part wants 33 slots, and even an empty batch has 32, so it is drawn with those
    // instead of being split off again. The second part is reached by the same 33 lights, cannot
    // be satisfied by the full batch either, and opens its own.
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_EQ(Parts(batches[0]).size(), 1u);
    EXPECT_EQ(Parts(batches[0])[0].U32(GR_DRAW_OFS_LIGHT_MASK), 0xFFFFFFFFu);
    ASSERT_EQ(Parts(batches[1]).size(), 1u);
}

TEST_F(GrDrawDeathTest, BucketZeroIsAFailedCheck) {
    Model({{0, 0, 1, 1}});
    // The statement contains no flush, so the check has to fire while the part is being queued. It
    // runs in a child process, and the empty pattern accepts any message; only exit code 1
    // matters.
    EXPECT_EXIT(GrDeviceDrawModels(m_device, 1, m_models.data(), 0), testing::ExitedWithCode(1), "");
}

}  // namespace
