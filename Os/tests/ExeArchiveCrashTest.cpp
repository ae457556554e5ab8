// Power cuts at every writing callback of a run of commits: the image a restart finds always opens
// to one of the committed states, never to a mixture, and never loses a commit that completed.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Os/ExeArchive.h"
#include "Os/tests/ArchiveMemFile.h"

namespace {

using ArchiveState = std::map<u32, std::map<u8, std::vector<u8>>>;

// Every id's streams with their bytes; a stream whose bytes miss their CRC reads as "BAD".
ArchiveState Extract(ExeArchive* a) {
    ArchiveState s;
    ArchiveTestForEachStream(a, [&](u32 id, u8 stream, const std::vector<u8>& bytes, bool crcMatches) {
        s[id][stream] = crcMatches ? bytes : std::vector<u8>{'B', 'A', 'D'};
    });
    return s;
}

std::vector<u8> Baseline() {
    ArchiveMemFile mem;
    ExeArchive* a = mem.Open(true);
    for (u32 id = 1; id <= 6; ++id) {
        ArchiveTestWrite(a, id, 0, ArchiveTestBytes(1000 * id, id));
        if (id % 2) ArchiveTestWrite(a, id, 3, ArchiveTestBytes(300, id + 100));
    }
    ExeArchiveLink(a, 10, 1);
    mem.Pump(a);
    ExeArchiveClose(a);
    return mem.Image();
}

// One commit of mixed changes.
void Phase1(ExeArchive* a) {
    ExeArchiveSetWriteThrough(a, false);
    ArchiveTestWrite(a, 7, 0, ArchiveTestBytes(5000, 7));
    ArchiveTestWrite(a, 1, 0, ArchiveTestBytes(3000, 11));  // shared with id 10
    ArchiveTestWrite(a, 2, 4, ArchiveTestBytes(100, 24));
    ExeArchiveDelete(a, 3);
    ExeArchiveLink(a, 11, 4);
    ExeArchiveLink(a, 5, 6);  // 5's own chain goes
    ArchiveTestWrite(a, 8, 0, {});
    ExeArchiveSetWriteThrough(a, true);
}

// A second commit whose data lands in runs the first one freed.
void Phase2(ExeArchive* a) {
    ExeArchiveSetWriteThrough(a, false);
    ExeArchiveDelete(a, 7);
    ArchiveTestWrite(a, 12, 0, ArchiveTestBytes(4000, 12));
    ArchiveTestWrite(a, 2, 0, ArchiveTestBytes(1500, 22));
    ExeArchiveLink(a, 13, 12);
    ExeArchiveSetWriteThrough(a, true);
}

// Write-through: a commit starts at once and further changes wait for it.
void Phase3(ExeArchive* a) {
    ArchiveTestWrite(a, 20, 0, ArchiveTestBytes(7000, 20));
    ArchiveTestWrite(a, 21, 1, ArchiveTestBytes(900, 21));
    ExeArchiveDelete(a, 1);
}

bool Committed(const ExeArchive* a) {
    return ExeArchiveGetCommitState(a) == 0 && !ExeArchiveIsDirty(a);
}

u32 Writing(const ArchiveMemFile& m) {
    return m.counts.writes + m.counts.writeNows + m.counts.flushes + m.counts.barriers;
}

TEST(ExeArchiveCrash, EveryCutReopensToACommittedState) {
    const std::vector<u8> base = Baseline();

    // The states of an uninterrupted run.
    std::vector<ArchiveState> states;
    u32 total = 0;
    {
        ArchiveMemFile mem(base);
        ExeArchive* a = mem.Open(true);
        ASSERT_NE(a, nullptr);
        const u32 before = Writing(mem);
        states.push_back(Extract(a));
        Phase1(a);
        mem.Pump(a);
        states.push_back(Extract(a));
        Phase2(a);
        mem.Pump(a);
        states.push_back(Extract(a));
        ArchiveState partial = states.back();
        partial[20][0] = ArchiveTestBytes(7000, 20);
        states.push_back(partial);  // the first commit of phase 3 alone
        Phase3(a);
        mem.Pump(a);
        states.push_back(Extract(a));
        total = Writing(mem) - before;
        ExeArchiveClose(a);
    }
    ASSERT_GT(total, 20u);
    for (size_t i = 1; i < states.size(); ++i) ASSERT_NE(states[i], states[i - 1]) << i;

    for (u32 cut = 0; cut <= total; ++cut) {
        SCOPED_TRACE(cut);
        ArchiveMemFile mem(base);
        ExeArchive* a = mem.Open(true);
        ASSERT_NE(a, nullptr);
        mem.CutAfter(cut);
        size_t least = 0;
        Phase1(a);
        mem.Pump(a);
        if (Committed(a)) least = 1;
        Phase2(a);
        mem.Pump(a);
        if (Committed(a)) least = 2;
        Phase3(a);
        mem.Pump(a);
        if (Committed(a)) least = 4;
        ExeArchiveClose(a);
        EXPECT_EQ(mem.IsDead(), cut < total);

        for (ArchiveMemFile::Keep keep :
             {ArchiveMemFile::Keep::Flushed, ArchiveMemFile::Keep::All, ArchiveMemFile::Keep::EveryOther}) {
            SCOPED_TRACE(static_cast<int>(keep));
            const std::vector<u8> image = mem.Survivor(keep);
            for (bool writable : {false, true}) {
                ArchiveMemFile after(image);
                ExeArchive* b = after.Open(writable);
                ASSERT_NE(b, nullptr);
                EXPECT_TRUE(ExeArchiveSelfCheck(b));
                const ArchiveState s = Extract(b);
                size_t found = states.size();
                for (size_t i = least; i < states.size(); ++i)
                    if (states[i] == s) found = i;
                EXPECT_LT(found, states.size()) << "not a committed state at or after " << least;
                ExeArchiveClose(b);
            }
        }
    }
}

}  // namespace
