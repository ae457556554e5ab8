// Sequences: finding by id through the fallbacks, starts with cross-fades, overlays and their
// hand-over, the keep flag and the queries.
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"

namespace {

class MdlSeqTest : public MdlAnimFixture {
protected:
    // Ids 10, 20 (two variants), 30.
    HModel Standard() {
        // Records are indexed 0 to 3 and their times follow on from each other, so a start time
        // tells which record is playing: 5000 belongs to record 3.
        return Make({{10, 0, 1000}, {20, 1000, 3000}, {20, 3000, 5000}, {30, 5000, 9000}});
    }
};

TEST_F(MdlSeqTest, MissingIdsPlayTheFirstRecordOrTheirFallback) {
    HModel m = Standard();
    CModelInstance* inst = Inst(m);
    // Of the two variants with id 20, the lookup gives the first.
    EXPECT_EQ(ModelSequenceFindById(inst, 20), 1u);
    EXPECT_EQ(ModelSequenceFindById(inst, 99), 0u) << "no table yet";
    // 98 leads to 77, which the model does not have. 77 has an entry of its own leading to 30, so
    // a lookup that followed chains would give record 3 where 0 is expected.
    const ModelSequenceFallback pairs[] = {{99, 30}, {98, 77}, {97, MODEL_SEQ_NO_FALLBACK}, {77, 30}};
    ModelSetSequenceFallbacks(4, pairs);
    struct Case {
        u32 id, expected;
        const char* what;
    } cases[] = {
        {99, 3, "fallback present"},
        {98, 0, "fallback missing too: no second lookup in the table"},
        {97, 0, "no fallback"},
        {55, 0, "not in the table"},
        {30, 3, "present"},
    };
    for (const Case& c : cases) EXPECT_EQ(ModelSequenceFindById(inst, c.id), c.expected) << c.what;
    ModelPlaySequence(m, 99, 0);
    EXPECT_EQ(inst->current.sequence, 3);
    EXPECT_EQ(inst->current.start, 5000);
}

TEST_F(MdlSeqTest, FallbacksInstallOnce) {
    const ModelSequenceFallback pair{1, 2};
    ModelSetSequenceFallbacks(1, &pair);
    // The death test runs the second call in a child process, so the table installed above is
    // unchanged in this one.
    EXPECT_DEATH(ModelSetSequenceFallbacks(1, &pair), "");
}

TEST_F(MdlSeqTest, KeepRestartsOnlyAnotherRecord) {
    HModel m = Standard();
    CModelInstance* inst = Inst(m);
    ModelPlaySequenceIndex(m, 1, MODEL_SEQ_FLAG_NO_BLEND);
    // A time inside the record that is not its start, so a restart would be visible.
    inst->current.start = 1500;
    ModelPlaySequenceIndex(m, 1, MODEL_SEQ_FLAG_KEEP | MODEL_SEQ_FLAG_HOLD);
    EXPECT_EQ(inst->current.start, 1500);
    // Keeping the record still replaces the flags: NO_BLEND is gone and HOLD now applies.
    EXPECT_EQ(inst->current.flags, u32{MODEL_SEQ_FLAG_KEEP | MODEL_SEQ_FLAG_HOLD});
    EXPECT_EQ(inst->blendLength, 0);
    // Records 1 and 2 share id 20, but the keep flag compares records and not ids, so this is a
    // full start with a cross-fade.
    ModelPlaySequenceIndex(m, 2, MODEL_SEQ_FLAG_KEEP);
    EXPECT_EQ(inst->current.start, 3000) << "the other variant of the id restarts";
    EXPECT_EQ(inst->blendLength, MODEL_SEQ_BLEND_TICKS);
}

TEST_F(MdlSeqTest, SecondPlayWithinTheFirstTenthKeepsTheFade) {
    HModel m = Standard();
    CModelInstance* inst = Inst(m);
    ModelPlaySequenceIndex(m, 1, 0);
    EXPECT_EQ(inst->previous.sequence, 0);
    EXPECT_EQ(inst->blendTimer, 0);
    ModelAdvanceAnimation(inst, 9000);  // weight 1 - 9000/20000 = 0.55
    // At a weight of 0.55 the older sequence stays as the one faded from and the timer runs on.
    // Record 3 replaces record 1 as current without ever becoming previous.
    ModelPlaySequenceIndex(m, 3, 0);
    EXPECT_EQ(inst->previous.sequence, 0) << "the old sequence still weighs 0.5 or more";
    EXPECT_EQ(inst->blendTimer, 9000);
    // The timer reaches 11000 of 20000. Below half weight, the next play takes the current
    // sequence as the new previous and restarts the timer.
    ModelAdvanceAnimation(inst, 2000);  // 0.45
    ModelPlaySequenceIndex(m, 1, 0);
    EXPECT_EQ(inst->previous.sequence, 3) << "a fresh fade from the current sequence";
    EXPECT_EQ(inst->blendTimer, 0);
}

TEST_F(MdlSeqTest, OverlaysHandOverBelowHalfWeight) {
    struct Case {
        float weight;
        bool handedOver;
        i32 length;
    } cases[] = {{0.8f, false, 100000}, {0.4f, true, 8000}};
    for (const Case& c : cases) {
        HModel m = Standard();
        CModelInstance* inst = Inst(m);
        ModelPlaySequenceOverlay(m, 3, 0, 1.0f, 0, 0, c.weight);
        ModelAdvanceAnimation(inst, 100);
        ModelPlaySequenceIndex(m, 1, 0);
        EXPECT_EQ(inst->blendLength, c.length) << c.weight;
        EXPECT_TRUE(inst->flags & MODEL_FLAG_OVERLAY) << c.weight;
        EXPECT_EQ(inst->previous.sequence, c.handedOver ? 0 : 3) << c.weight;
        if (c.handedOver) {
            EXPECT_FLOAT_EQ(inst->blendScale, 0.6f);
            EXPECT_EQ(inst->fadeOutLength, 8000);
            EXPECT_EQ(inst->blendTimer, 100) << "the timer keeps the overlay's time";
        }
    }
}

TEST_F(MdlSeqTest, OverlayStartsClampedAndASecondIsIgnored) {
    HModel m = Standard();
    CModelInstance* inst = Inst(m);
    // An offset of 5 seconds is far past the 2000 ticks of this record, so the start is held at
    // its end. The fade of 0.25 seconds becomes 25000 ticks.
    ModelPlaySequenceOverlay(m, 1, 5.0f, 1.0f, 0.25f, 0.25f, 1.0f);
    EXPECT_EQ(inst->previous.start, 3000) << "past the end starts at the end tick";
    EXPECT_EQ(inst->fadeInLength, 25000);
    // While one overlay runs, a second changes nothing: the record stays 1 and the length stays
    // 100000 instead of becoming 200000.
    ModelPlaySequenceOverlay(m, 3, 0, 2.0f, 0, 0, 0.5f);
    EXPECT_EQ(inst->previous.sequence, 1);
    EXPECT_EQ(inst->blendLength, 100000);
    // The overlay ends once its timer leaves (0, length).
    ModelAdvanceAnimation(inst, 100000);
    EXPECT_FALSE(inst->flags & MODEL_FLAG_OVERLAY);
    EXPECT_EQ(inst->blendLength, 0);
    // A weight of 0 aborts, and so do fades that together outlast the overlay, here 0.75 + 0.5
    // against a length of 1.
    EXPECT_DEATH(ModelPlaySequenceOverlay(m, 1, 0, 1.0f, 0, 0, 0.0f), "");
    EXPECT_DEATH(ModelPlaySequenceOverlay(m, 1, 0, 1.0f, 0.75f, 0.5f, 1.0f), "");
}

TEST_F(MdlSeqTest, QueriesAndRanges) {
    HModel m = Standard();
    // Start values that no correct answer has, so an output left unwritten is noticed.
    u32 count = 9, first = 9;
    ModelFindSequenceRange(m, 20, &count, &first);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(first, 1u);
    ModelFindSequenceRange(m, 25, &count, &first);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(first, 3u) << "where the id would go";
    LogCapture log;
    ModelSequenceInfo info{};
    // An index out of range is logged and answered with record 0. Playing an invalid index aborts
    // instead, as the death test further down shows.
    ModelQuerySequence(m, 7, &info);
    EXPECT_EQ(log.Take(), u"2 Attempt to query invalid sequence 7 on model anim\n");
    EXPECT_EQ(info.id, 10u);
    // 1000 ticks at 100000 to the second.
    EXPECT_FLOAT_EQ(info.seconds, 0.01f);
    Array<u32> ids(4);
    ids.Push(1);
    // The ids are appended behind what the array already holds, one for each record, so it reads
    // 1, 10, 20, 20, 30 and the repeated id is kept.
    ModelGetSequenceIds(m, &ids);
    ASSERT_EQ(ids.Count(), 5u);
    EXPECT_EQ(ids[3], 20u);
    u32 vars = 5;
    EXPECT_EQ(ModelGetSequenceVariables(m, 4, &vars), nullptr);
    EXPECT_EQ(vars, 0u);
    EXPECT_DEATH(ModelPlaySequenceIndex(m, 4, 0), "");
    // A model without sequences answers zeros and plays nothing.
    HModel empty = Make();
    // Filled with ones first, so the zeros below must have been written by the query.
    info = {1, 1, 1};
    ModelQuerySequence(empty, 0, &info);
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(info.seconds, 0.0f);
    ModelPlaySequence(empty, 10, 0);
    EXPECT_EQ(Inst(empty)->current.sequence, -1);
}

TEST_F(MdlSeqTest, FromEndStartsAtTheEndTick) {
    HModel m = Standard();
    ModelPlaySequence(m, 30, MODEL_SEQ_FLAG_FROM_END | MODEL_SEQ_FLAG_NO_BLEND);
    EXPECT_EQ(Inst(m)->current.start, 9000);
    EXPECT_EQ(Inst(m)->blendLength, 0);
}

}  // namespace

namespace {

TEST_F(MdlSeqTest, DeformersAddOncePositionAndGo) {
    HModel m = Standard();
    CModelInstance* inst = Inst(m);
    // Sequence 20, sub-index 0: bones 3 and 1 (1-based).
    std::vector<u8> rec(MDL_DEFORMER_HEAD_BYTES + 8);
    // The record names its sequence by id and sub-index, then gives the number of targets and the
    // targets themselves from byte 16.
    LeWrite32(rec.data() + 4, 20);
    LeWrite32(rec.data() + 8, 0);
    LeWrite32(rec.data() + MDL_DEFORMER_OFF_TARGETS, 2);
    LeWrite32(rec.data() + 16, 3);
    LeWrite32(rec.data() + 20, 1);
    inst->anim->deformers.count = 1;
    inst->anim->deformers.records.push_back(rec.data());
    ModelAddDeformerSequence(m, 20, 2.0f, MODEL_SEQ_FLAG_FROZEN);
    ASSERT_EQ(inst->deformers.size(), 2u);
    // Targets are stored counting from 0, so bones 3 and 1 become 2 and 0, and 0 comes first.
    EXPECT_EQ(inst->deformers[0].target, 0u) << "sorted by target";
    EXPECT_EQ(inst->deformers[1].weight, 1.0f) << "weight clamped";
    EXPECT_EQ(inst->deformers[0].time, 1000);
    ModelSetDeformerPosition(m, 20, 1.5f);
    // The position is a share of the record, limited to 0 to 1: 1.5 gives the end at 3000, and -1
    // further down gives the start at 1000.
    EXPECT_EQ(inst->deformers[1].time, 3000);
    ModelAddDeformerSequence(m, 20, 0.25f, MODEL_SEQ_FLAG_FROZEN | MODEL_SEQ_FLAG_KEEP);
    ASSERT_EQ(inst->deformers.size(), 2u);
    EXPECT_EQ(inst->deformers[0].time, 3000) << "keep leaves the time";
    EXPECT_EQ(inst->deformers[0].weight, 1.0f) << "nor changes the weight";
    // Without the keep flag the existing entries are restarted in place, with the time back at
    // 1000 and the flags replaced. No second pair is added.
    ModelAddDeformerSequence(m, 20, 0.25f, 0);
    EXPECT_EQ(inst->deformers[0].time, 1000);
    EXPECT_EQ(inst->deformers[0].flags, 0u);
    ModelSetDeformerPosition(m, 20, -1.0f);
    EXPECT_EQ(inst->deformers[0].time, 1000);
    // A frozen entry of a moving record stays; others advance and go once they stop.
    ModelAddDeformerSequence(m, 20, 0.5f, MODEL_SEQ_FLAG_HOLD);
    // 5000 ticks go past the end, so the time stops at 3000. That still counts as a move; the next
    // advance does not move, and the entries are removed.
    ModelAdvanceAnimation(inst, 5000);
    EXPECT_EQ(inst->deformers.size(), 2u) << "reached the end: moved";
    ModelAdvanceAnimation(inst, 5000);
    EXPECT_EQ(inst->deformers.size(), 0u) << "held at the end: gone";
    LogCapture log;
    ModelAddDeformerSequence(m, 10, 1.0f, 0);
    ModelAddDeformerSequence(m, 77, 1.0f, 0);
    // Ids are printed in hex. Sequence 10 exists but has no deformers, so its sub-index 0 is
    // printed too; 77 is no sequence of this model and appears without one.
    EXPECT_EQ(log.Take(), u"0 model anim has no deformers for sequence 0xa:0\n0 model anim has no deformers for sequence 0x4d\n");
    ModelAddDeformerSequence(m, 20, 1.0f, 0);
    // One call removes the entries of both bones.
    ModelRemoveDeformerSequence(m, 20);
    EXPECT_TRUE(inst->deformers.empty());
}

}  // namespace
