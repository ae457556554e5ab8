// Combining borrowed sequences: the earliest file wins an id with all its variants, borrowed
// records are not taken twice, the variable table follows the merged order, and sound events
// resolve against the final list.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Model/MdlAnimCombine.h"
#include "Engine/Model/MdlFile.h"

namespace {

// Source 0 marks a sequence the file defines itself, and another number the source it is borrowed
// from. The variables are the half-open range from first to end, so equal values mean none.
struct Seq {
    u8 source;
    u32 id, start;
    u8 first, end;
};

std::vector<u8> Sequences(const std::vector<Seq>& seqs) {
    std::vector<u8> b(seqs.size() * MDL_SEQUENCE_BYTES);
    for (size_t i = 0; i < seqs.size(); ++i) {
        u8* q = b.data() + i * MDL_SEQUENCE_BYTES;
        q[MDL_SEQUENCE_OFF_SOURCE] = seqs[i].source;
        LeWrite32(q + MDL_SEQUENCE_OFF_ID, seqs[i].id);
        LeWrite32(q + MDL_SEQUENCE_OFF_START, seqs[i].start);
        // The end is always ten past the start, and the loop start and extra words are fixed, so a
        // test can tell whether a rewrite carried them over.
        LeWrite32(q + MDL_SEQUENCE_OFF_END, seqs[i].start + 10);
        q[MDL_SEQUENCE_OFF_FIRST_VARIABLE] = seqs[i].first;
        q[MDL_SEQUENCE_OFF_END_VARIABLE] = seqs[i].end;
        LeWrite32(q + MDL_SEQUENCE_OFF_LOOP_START, 3);
        LeWrite32(q + MDL_SEQUENCE_OFF_EXTRA, 4);
    }
    return b;
}

struct File {
    std::vector<u8> sequences;
    std::vector<u8> values;
    std::vector<u8> keys;
    // The source holds bare pointers into this object's vectors, so the File must stay alive and
    // unchanged while the source is used.
    MdlAnimSource Source(u32 number) const {
        return {number, sequences.data(), u32(sequences.size() / MDL_SEQUENCE_BYTES), values.data(), keys.data(),
                u32(keys.size())};
    }
};

std::vector<u8> Values(std::initializer_list<u32> values) {
    std::vector<u8> b;
    for (u32 v : values) {
        b.resize(b.size() + 4);
        LeWrite32(b.data() + b.size() - 4, v);
    }
    return b;
}

TEST(MdlAnimCombineTest, EarliestFileWinsAnIdWithAllItsVariants) {
    // The model defines 5 (one variant); source 1 defines 5 and 7 (two variants) and borrows 9;
    // source 2 defines 7 and 9.
    const File model{Sequences({{0, 5, 100, 0, 1}}), Values({50}), {0xA}};
    const File one{Sequences({{0, 5, 200, 0, 0}, {0, 7, 300, 0, 1}, {0, 7, 310, 1, 2}, {2, 9, 0, 0, 0}}),
                   Values({70, 71}), {0xB, 0xC}};
    const File two{Sequences({{0, 7, 400, 0, 0}, {0, 9, 500, 0, 1}}), Values({90}), {0xD}};
    const MdlAnimSource sources[] = {model.Source(0), one.Source(1), two.Source(2)};
    // The model supplies 5, which shuts out source 1's own 5. Source 1 supplies both variants of
    // 7, which shuts out source 2's 7. Its borrowed 9 is passed over, so 9 comes from source 2,
    // where it is defined.
    std::vector<MdlAnimMergeRecord> merged = MdlAnimMergeSequences(sources, 3);
    ASSERT_EQ(merged.size(), 4u);
    const u32 want[][3] = {{5, 0, 100}, {7, 1, 300}, {7, 1, 310}, {9, 2, 500}};  // id, source, start
    for (size_t i = 0; i < merged.size(); ++i) {
        EXPECT_EQ(merged[i].id, want[i][0]) << i;
        EXPECT_EQ(merged[i].source, want[i][1]) << i;
        EXPECT_EQ(merged[i].start, want[i][2]) << i;
    }

    Array<u8> variables;
    // The gathered table holds all the values first, four bytes each, and then one key byte for
    // each variable: 16 + 4 = 20 bytes here.
    EXPECT_EQ(MdlAnimGatherVariables(sources, &merged, &variables), 4u);
    const std::vector<u8> table = [] {
        std::vector<u8> b = Values({50, 70, 71, 90});
        for (u8 k : {0xA, 0xB, 0xC, 0xD}) b.push_back(k);
        return b;
    }();
    EXPECT_EQ(std::vector<u8>(variables.begin(), variables.end()), table);

    Array<u8> rewritten;
    MdlAnimRewriteSequences(sources, merged, &rewritten);
    ASSERT_EQ(rewritten.Count(), 4u * MDL_SEQUENCE_BYTES);
    // In its own file this variant used variables 1 to 2. The model put one variable in front, so
    // the range moves to 2 to 3, and the source byte changes from 0 to 1.
    const u8* q = rewritten.Data() + 2 * MDL_SEQUENCE_BYTES;  // the second variant of 7
    EXPECT_EQ(q[MDL_SEQUENCE_OFF_SOURCE], 1);
    EXPECT_EQ(LeRead32(q + MDL_SEQUENCE_OFF_ID), 7u);
    EXPECT_EQ(LeRead32(q + MDL_SEQUENCE_OFF_START), 310u);
    EXPECT_EQ(LeRead32(q + MDL_SEQUENCE_OFF_END), 320u);
    EXPECT_EQ(q[MDL_SEQUENCE_OFF_FIRST_VARIABLE], 2);
    EXPECT_EQ(q[MDL_SEQUENCE_OFF_END_VARIABLE], 3);
    EXPECT_EQ(LeRead32(q + MDL_SEQUENCE_OFF_LOOP_START), 3u);
    EXPECT_EQ(LeRead32(q + MDL_SEQUENCE_OFF_EXTRA), 4u);
    EXPECT_EQ(rewritten.Data()[3 * MDL_SEQUENCE_BYTES + MDL_SEQUENCE_OFF_SOURCE], 2);
}

TEST(MdlAnimCombineTest, BadRecordsAreLeftOutWithALine) {
    // Id 0 is dropped; variables beyond the source's table give the record none.
    const File model{Sequences({{0, 0, 1, 0, 0}, {0, 3, 2, 0, 9}}), Values({1}), {1}};
    const MdlAnimSource sources[] = {model.Source(0)};
    LogCapture log;
    std::vector<MdlAnimMergeRecord> merged = MdlAnimMergeSequences(sources, 1);
    EXPECT_EQ(log.Take(), u"2 MdlBloat: sequence id 0 dropped (source 0)\n");
    ASSERT_EQ(merged.size(), 1u);
    Array<u8> variables;
    EXPECT_EQ(MdlAnimGatherVariables(sources, &merged, &variables), 0u);
    // The range 0 to 9 does not fit a table of one variable. The sequence itself is kept, with an
    // empty range instead of a shortened one.
    EXPECT_EQ(merged[0].firstVariable, merged[0].endVariable);
}

TEST(MdlAnimCombineTest, VariableTableStopsAt255) {
    // Three files, each one sequence of 100 variables: the third would pass 255 and gets none.
    std::vector<File> files(3);
    std::vector<MdlAnimSource> sources;
    for (u32 f = 0; f < 3; ++f) {
        files[f].sequences = Sequences({{0, 10 + f, 0, 0, 100}});
        files[f].values.assign(400, 0);
        files[f].keys.assign(100, u8(f));
    }
    // The sources are made in a second loop, once the vectors they point into have their final
    // contents.
    for (u32 f = 0; f < 3; ++f) sources.push_back(files[f].Source(f));
    std::vector<MdlAnimMergeRecord> merged = MdlAnimMergeSequences(sources.data(), 3);
    LogCapture log;
    Array<u8> variables;
    // Two files give 200 variables and a third would make 300. The range ends are stored as single
    // bytes, which cannot go above 255.
    EXPECT_EQ(MdlAnimGatherVariables(sources.data(), &merged, &variables), 200u);
    EXPECT_EQ(log.Take(), u"2 MdlBloat: skeleton exceeds maximum sequence variables after combination\n");
    // The refused sequence gets an empty range at the current end of the table, so it stays valid
    // without variables.
    EXPECT_EQ(merged[2].firstVariable, 200u);
    EXPECT_EQ(merged[2].endVariable, 200u);
}

TEST(MdlAnimCombineTest, SoundEventsResolveAgainstTheFinalList) {
    // The index of an event is the position of its id plus its variant: 6 starts at 1, so its
    // variant 1 is index 2.
    const std::vector<u8> seqs = Sequences({{0, 4, 0, 0, 0}, {0, 6, 0, 0, 0}, {0, 6, 0, 0, 0}, {0, 8, 0, 0, 0}});
    // Each event gives its sequence id, variant and time, then two further words and a position.
    const std::vector<MdlSoundEvent> events = {
        {6, 1, 30, 1, 2, {1, -2, 3}},          // the second variant of 6: index 2
        {8, 1, 5, 0, 0, {}},                   // 8 has one variant: dropped
        {6, 0, 20, 0, 0, {}},                  // index 1
        {MDL_SOUND_ANY_SEQUENCE, 0, 99, 0, 0, {}},
        {6, 1, -5, 0, 0, {}},                  // index 2, earlier time
        {5, 0, 0, 0, 0, {}},                   // no such id
    };
    const std::vector<u8> table(12, 0xEE);
    LogCapture log;
    Array<u8> out;
    EXPECT_EQ(MdlAnimResolveSounds(0x1234, seqs.data(), 4, events, table.data(), 1, &out), 4u);
    EXPECT_EQ(log.Take(), u"2 Model (0x001234): Sound effect missing sequence 8:1\n"
                          u"2 Model (0x001234): Sound effect missing sequence 5:0\n");
    // The output is three blocks in a row: one index word per kept event, the event records in the
    // same order, and the 12-byte table copied behind them.
    ASSERT_EQ(out.Count(), 4u * 4 + 4u * MDL_SOUND_EVENT_RECORD_BYTES + 12);
    const u8* b = out.Data();
    const u32 indices[] = {1, 2, 2, MDL_SOUND_ANY_INDEX};
    // Events are ordered by index and then by time, so -5 comes before 30 at index 2. The event
    // for any sequence goes last, and its time of 99 is stored as 0.
    const i32 times[] = {20, -5, 30, 0};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(LeRead32(b + 4 * i), indices[i]) << i;
        EXPECT_EQ(i32(LeRead32(b + 16 + i * MDL_SOUND_EVENT_RECORD_BYTES)), times[i]) << i;
    }
    // The third record is the first event of the input. Its position is stored as 16-bit values
    // from byte 12, so the second component, -2, is at byte 14.
    const u8* third = b + 16 + 2 * MDL_SOUND_EVENT_RECORD_BYTES;
    EXPECT_EQ(LeRead32(third + 4), 1u);
    EXPECT_EQ(LeRead32(third + 8), 2u);
    EXPECT_EQ(i16(LeRead16(third + 14)), -2);
    EXPECT_EQ(b[out.Count() - 1], 0xEE);
}

}  // namespace
