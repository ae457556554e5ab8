// Copying stored streams between archives and merging one archive into another, over an in-memory
// back-end whose queued operations run when the file layer waits (so every run is deterministic),
// and once over real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/FileBackend.h"
#include "Os/tests/ExeFileMemBackend.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/OsTestDir.h"

namespace {

// Packable content, distinct per seed.
std::vector<u8> Content(u32 n, u32 seed) {
    // The text has 22 characters, and a shift of 0 to 2 changes every 97 bytes, which keeps the
    // data packable. Only the seed modulo 3 counts, so two contents of equal length need seeds
    // with different remainders: 900 bytes with seeds 5 and 9 differ because the remainders are 2
    // and 0.
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = u8("merge archive streams "[i % 22] + (i / 97 + seed) % 3);
    return v;
}

// ORed into a file's id, this gives the id its streams are stored under while a merge is still
// copying them, for example 0x10 | TEMP for file 0x10.
constexpr u32 TEMP = EXE_FILE_TEMP_ID_BIT;

// Helpers over the fixture's memory disk. Open, Close and Merge pump the queue themselves, but
// Write does not, so a test has to call PumpAll before it relies on offsets, flush counts or the
// bytes on the disk.
class ExeFileMergeTest : public ExeFileMemTest {
protected:
    static ExeArchiveFile* Open(const char16_t* path, u32 flags = EXE_FILE_WRITE) {
        // Starts at a value that stands out, so the failure message shows whether the open stored
        // an error at all.
        u32 err = 99;
        ExeArchiveFile* a = ExeFileOpenArchive(path, flags, &err, nullptr);
        // EXPECT rather than ASSERT, because a gtest ASSERT can't be used in a function that
        // returns a value. After a failure the caller goes on with null.
        EXPECT_TRUE(a) << err;
        PumpAll();
        return a;
    }
    static void Close(ExeArchiveFile* a) {
        // The first pump finishes earlier work and the second runs whatever the close queued. The
        // tests that reopen an archive need its bytes on the disk by then, and TearDown expects no
        // file to be left open.
        PumpAll();
        ExeFileCloseArchive(a);
        PumpAll();
    }
    // Stores a whole stream in one write at position 0; the marker set by the write is handed on
    // to the close. Empty data is allowed and gives a stream of size 0.
    static void Write(ExeArchiveFile* a, u32 id, u32 stream, const std::vector<u8>& data) {
        u32 marker = 0;
        ExeFileStreamWrite(a, id, stream, data.data(), u32(data.size()), 0, &marker);
        ExeFileStreamClose(a, id, stream, &marker);
    }
    // Returns the unpacked content or, with raw, the bytes as stored together with their trailer
    // value. A stream that can't be opened gives an empty vector and leaves *trailer untouched, so
    // absence has to be checked with ExeFileExists.
    static std::vector<u8> Read(ExeArchiveFile* a, u32 id, u32 stream, bool raw = false,
                                u32* trailer = nullptr) {
        u32 marker = 0;
        if (!ExeFileStreamOpen(a, id, stream, EXE_STREAM_READ, &marker)) return {};
        u32 size = 0, t = 0;
        const u8* p = static_cast<const u8*>(raw ? ExeFileStreamReadRaw(a, id, stream, &size, &t)
                                                 : ExeFileStreamRead(a, id, stream, &size));
        // The bytes are copied out first because the buffer goes back to the layer on the next
        // line.
        std::vector<u8> out(p, p + size);
        ExeFileStreamFree(p);
        ExeFileStreamClose(a, id, stream, &marker);
        if (trailer) *trailer = t;
        return out;
    }
    // Lists the lowest and highest id of each record, sorted and without repeats, since a file has
    // one record per stream. In a chain of three or more linked ids the middle ones don't show up,
    // so the tests link two at most.
    static std::vector<u32> Ids(ExeArchiveFile* a) {
        std::vector<u32> ids;
        Array<ArchiveEnumRecord> recs;
        ExeFileEnumerate(a, &recs);
        for (const ArchiveEnumRecord& r : recs)
            for (u32 id : {r.lowId, r.highId})
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Finds the record whose id range covers the id, so a linked id works too. The result 0 is
    // ambiguous: it means no record, but an empty stream also lies at offset 0.
    static u64 OffsetOf(ExeArchiveFile* a, u32 id, u32 stream) {
        Array<ArchiveEnumRecord> recs;
        ExeFileEnumerate(a, &recs);
        for (const ArchiveEnumRecord& r : recs)
            if (r.stream == stream && r.lowId <= id && id <= r.highId) return r.offset;
        return 0;
    }

    // What the progress callback records, one entry per call, plus the settings that steer it.
    // Merge fills in dest; the test sets cancelAt and watch beforehand.
    struct Run {
        std::vector<u64> done;
        u64 total = 0;
        u32 cancelAt = 0;        // the call that returns false (1 = the first), 0 never
        std::vector<bool> seen;  // whether `watch` is in the destination at each call
        // The id to look up in the destination on each call; 0 turns the lookup off and leaves
        // `seen` empty.
        u32 watch = 0;
        ExeArchiveFile* dest = nullptr;
        // The disk's count of flushes at each call. Equal first and last entries prove that
        // nothing was committed in between.
        std::vector<u32> flushesSeen;
    };
    static bool OnProgress(void* user, u64 done, u64 total) {
        Run* run = static_cast<Run*>(user);
        run->done.push_back(done);
        run->total = total;
        run->flushesSeen.push_back(g_disk->flushes);
        if (run->watch) run->seen.push_back(ExeFileExists(run->dest, run->watch, 0));
        // The current call is already in `done`, so cancelAt = 1 compares 1 < 1 and stops at the
        // first call, while cancelAt = 2 lets one call pass.
        return run->cancelAt == 0 || run->done.size() < run->cancelAt;
    }
    static u32 Merge(ExeArchiveFile* src, ExeArchiveFile* dst, Run* run) {
        Array<ArchiveEnumRecord> recs;
        ExeFileEnumerate(src, &recs);
        // Has to be set before the merge starts, because OnProgress looks up the watched id
        // through it.
        run->dest = dst;
        // Neither 0 nor 1, so a merge that never stored its result would fail the caller's
        // comparison.
        u32 cancelled = 7;
        ExeFileMerge(src, dst, &recs, OnProgress, run, &cancelled);
        PumpAll();
        return cancelled;
    }
};

// ---- Marking against the destination ----

ArchiveEnumRecord Rec(u64 offset, u32 size, u8 stream, u32 low, u32 high) {
    // Zeroing the record leaves its mark at 0, so a record built here counts as not to be copied
    // until marking or the test says otherwise.
    ArchiveEnumRecord r{};
    r.offset = offset;
    r.size = size;
    r.stream = stream;
    r.lowId = low;
    r.highId = high;
    return r;
}

TEST(ExeFileMergeMark, MarksCopiesAndTheLastRecordOfEachFile) {
    struct Case {
        const char* what;
        std::vector<ArchiveEnumRecord> source, dest;
        std::vector<u8> marks;  // per source record in (lowest id, stream) order
        // The sizes of the records marked for copying, added up; streams the destination already
        // holds don't count.
        u64 total;
    };
    // LAST belongs to the record of a file that is copied at the highest offset, because copying
    // runs in offset order. In the third case file 10 is held already, so only the 7 bytes of 11
    // to 12 count. In the fourth, destination id 6 lies between 3 and 9 but doesn't stop that
    // chain. In the fifth, stream 0 drops out, so LAST falls to stream 2 although its offset is
    // lower, and the total is 30.
    const Case cases[] = {
        {"stream 2 at the higher offset is the last",
         {Rec(4096, 30, 2, 10, 10), Rec(512, 20, 0, 10, 10)},
         {},
         {EXE_MERGE_COPY, EXE_MERGE_COPY | EXE_MERGE_LAST},
         50},
        {"stream 0 at the higher offset is the last",
         {Rec(512, 30, 2, 10, 10), Rec(4096, 20, 0, 10, 10)},
         {},
         {EXE_MERGE_COPY | EXE_MERGE_LAST, EXE_MERGE_COPY},
         50},
        {"a file the destination holds is not copied",
         {Rec(512, 20, 0, 10, 10), Rec(1024, 5, 1, 10, 10), Rec(2048, 7, 0, 11, 12)},
         {Rec(0, 20, 0, 10, 10), Rec(0, 5, 1, 10, 10)},
         {0, EXE_MERGE_LAST, EXE_MERGE_COPY | EXE_MERGE_LAST},
         7},
        {"one file per chain, linked ids together",
         {Rec(512, 1, 0, 3, 9), Rec(1024, 2, 0, 4, 4), Rec(1536, 3, 0, 5, 5)},
         {Rec(0, 9, 0, 1, 1), Rec(0, 9, 0, 6, 6)},
         {EXE_MERGE_COPY | EXE_MERGE_LAST, EXE_MERGE_COPY | EXE_MERGE_LAST, EXE_MERGE_COPY | EXE_MERGE_LAST},
         6},
        {"a destination chain with more names drops the candidate",
         {Rec(4096, 20, 0, 10, 10), Rec(512, 30, 2, 10, 10)},
         {Rec(0, 20, 0, 10, 12)},
         {0, EXE_MERGE_COPY | EXE_MERGE_LAST},
         30},
    };
    for (const Case& c : cases) {
        // Marking sorts the records in place and writes their marks, so it works on copies of the
        // constant table.
        std::vector<ArchiveEnumRecord> src = c.source, dst = c.dest;
        const u64 total = ExeFileMergeMark(src.data(), u32(src.size()), dst.data(), u32(dst.size()));
        EXPECT_EQ(c.total, total) << c.what;
        ASSERT_EQ(c.marks.size(), src.size());
        for (size_t i = 0; i < src.size(); ++i) {
            EXPECT_EQ(c.marks[i], src[i].mark) << c.what << " record " << i;
            if (i) {
                EXPECT_LE(src[i - 1].lowId, src[i].lowId) << c.what;
            }
        }
    }
}

TEST(ExeFileMergeMark, OffsetOrderBreaksTiesByIdAndStream) {
    std::vector<ArchiveEnumRecord> r = {Rec(512, 1, 0, 9, 9), Rec(0, 0, 3, 5, 5), Rec(0, 0, 1, 5, 5),
                                        Rec(0, 0, 0, 2, 2)};
    // Empty streams share offset 0, so ties are normal. Here three records tie and come out as id
    // 2, then id 5 with stream 1 before stream 3; id 9 at offset 512 follows despite being listed
    // first.
    ExeFileMergeSortByOffset(r.data(), u32(r.size()));
    const std::vector<std::pair<u32, u8>> expect = {{2, 0}, {5, 1}, {5, 3}, {9, 0}};
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(expect[i], std::make_pair(r[i].lowId, r[i].stream));
}

// ---- Copying ----

TEST_F(ExeFileMergeTest, CopyStreamKeepsTheStoredFormAndSkipsEmptyStreams) {
    ExeArchiveFile* src = Open(u"\\src.dat");
    ExeArchiveFile* dst = Open(u"\\dst.dat");
    const std::vector<u8> data = Content(4000, 1);
    Write(src, 0x40, 0, data);
    Write(src, 0x41, 0, {});
    PumpAll();
    u32 srcTrailer = 0;
    const std::vector<u8> stored = Read(src, 0x40, 0, true, &srcTrailer);
    ASSERT_EQ(8u, srcTrailer);  // packed
    // If packing had not made the data shorter, comparing raw bytes below could not tell a copy of
    // the stored form from a copy of the plain content.
    ASSERT_LT(stored.size(), data.size());

    EXPECT_TRUE(ExeFileCopyStream(src, dst, 0x40, 0x50, 0));
    EXPECT_FALSE(ExeFileCopyStream(src, dst, 0x41, 0x51, 0));  // size 0: nothing written
    EXPECT_FALSE(ExeFileCopyStream(src, dst, 0x42, 0x52, 0));  // absent: skipped without a message
    PumpAll();
    u32 trailer = 0;
    EXPECT_EQ(stored, Read(dst, 0x50, 0, true, &trailer));
    EXPECT_EQ(8u, trailer);
    EXPECT_EQ(data, Read(dst, 0x50, 0));
    EXPECT_FALSE(ExeFileExists(dst, 0x51, 0));
    EXPECT_FALSE(ExeFileExists(dst, 0x52, 0));
    EXPECT_TRUE(g_testLog.empty());
    Close(src);
    Close(dst);
}

// ---- Merging ----

TEST_F(ExeFileMergeTest, MergeSwitchesEachFileOverAfterItsLastStream) {
    struct Case {
        const char* what;
        bool stream2First;  // written first, so it lies at the lower offset
    };
    for (const Case& c :
         {Case{"stream 2 at the higher offset", false}, Case{"stream 0 at the higher offset", true}}) {
        // Both rounds use the same two paths, so the second must not find the archives of the
        // first.
        g_disk->files.clear();
        ExeArchiveFile* src = Open(u"\\src.dat");
        // The case depends on which stream of 0x100 lies lower, so the layout must follow the
        // order of the writes. The assertion after the pump confirms that it did.
        ExeFileSetFlushMode(src, false);
        const std::vector<u8> s0 = Content(3000, 2), s2 = Content(1500, 3), b = Content(800, 4),
                              held = Content(900, 5), old = Content(700, 6);
        if (c.stream2First) Write(src, 0x100, 2, s2);
        Write(src, 0x100, 0, s0);
        if (!c.stream2First) Write(src, 0x100, 2, s2);
        Write(src, 0x200, 0, b);  // a file under two linked ids
        ASSERT_TRUE(ExeFileLink(src, 0x205, 0x200));
        Write(src, 0x300, 0, Content(900, 9));  // the destination holds it already
        Write(src, 0x400, 0, {});               // an empty stream
        ExeFileSetFlushMode(src, true);
        PumpAll();
        ASSERT_EQ(c.stream2First, OffsetOf(src, 0x100, 0) > OffsetOf(src, 0x100, 2)) << c.what;

        ExeArchiveFile* dst = Open(u"\\dst.dat");
        // Same length as the source's 0x300 but different bytes, so the read at the end shows
        // which of the two survived.
        Write(dst, 0x300, 0, held);
        Write(dst, 0x205, 0, old);  // an old content under the higher name goes
        PumpAll();

        Run run;
        run.watch = 0x100;
        EXPECT_EQ(0u, Merge(src, dst, &run)) << c.what;

        // One progress call per stream to copy (the empty one at offset 0 first, 0x100 twice, 0x200
        // once), rising to the total.
        ASSERT_EQ(4u, run.done.size()) << c.what;
        // The reported amount includes the stream the call is for: the empty stream leaves it at
        // 0, and the last call reaches the total.
        EXPECT_EQ(0u, run.done[0]);
        EXPECT_LT(run.done[1], run.done[2]);
        EXPECT_EQ(run.total, run.done.back());
        // Not in place while its streams are copied; in place by the next file's copy.
        EXPECT_EQ((std::vector<bool>{false, false, false, true}), run.seen) << c.what;
        // No commit while the merge ran; one at its end.
        EXPECT_EQ(run.flushesSeen.front(), run.flushesSeen.back()) << c.what;
        // Merge pumps the queue after the last progress call, so the closing commit shows up only
        // in the disk's own counter.
        EXPECT_LT(run.flushesSeen.back(), g_disk->flushes);

        EXPECT_EQ(s0, Read(dst, 0x100, 0)) << c.what;
        EXPECT_EQ(s2, Read(dst, 0x100, 2)) << c.what;
        EXPECT_EQ(b, Read(dst, 0x200, 0)) << c.what;
        EXPECT_EQ(b, Read(dst, 0x205, 0)) << c.what;
        EXPECT_EQ(held, Read(dst, 0x300, 0)) << c.what;
        EXPECT_FALSE(ExeFileExists(dst, 0x400, 0)) << c.what;
        // An exact list also proves that no temporary id is left behind and that the empty file
        // 0x400 was not created.
        EXPECT_EQ((std::vector<u32>{0x100, 0x200, 0x205, 0x300}), Ids(dst)) << c.what;
        Close(src);
        Close(dst);

        // Committed: the merged index is what the next open finds.
        dst = Open(u"\\dst.dat");
        EXPECT_EQ((std::vector<u32>{0x100, 0x200, 0x205, 0x300}), Ids(dst)) << c.what;
        EXPECT_EQ(s2, Read(dst, 0x100, 2)) << c.what;
        Close(dst);
    }
}

TEST_F(ExeFileMergeTest, CancelLeavesTheTemporaryIdAndStillCommits) {
    ExeArchiveFile* src = Open(u"\\src.dat");
    const std::vector<u8> a0 = Content(2000, 1), a2 = Content(1000, 2);
    ExeFileSetFlushMode(src, false);  // the runs then follow the order of writing
    Write(src, 0x10, 0, a0);
    Write(src, 0x10, 2, a2);
    Write(src, 0x20, 0, Content(500, 3));
    ExeFileSetFlushMode(src, true);
    PumpAll();
    ASSERT_LT(OffsetOf(src, 0x10, 0), OffsetOf(src, 0x10, 2));
    ExeArchiveFile* dst = Open(u"\\dst.dat");
    Run run;
    // Stopping at the first call still leaves the first stream stored: 0x10 has stream 0 under its
    // temporary id, stream 2 is missing, and 0x20 was never started.
    run.cancelAt = 1;
    EXPECT_EQ(1u, Merge(src, dst, &run));
    EXPECT_EQ(1u, run.done.size());
    Close(src);
    Close(dst);

    dst = Open(u"\\dst.dat");
    EXPECT_EQ((std::vector<u32>{0x10 | TEMP}), Ids(dst));
    EXPECT_EQ(a0, Read(dst, 0x10 | TEMP, 0));
    EXPECT_FALSE(ExeFileExists(dst, 0x10, 0));

    // Merging again finishes the job and clears the temporary id away.
    src = Open(u"\\src.dat", 0);
    Run again;
    // The destination holds only the temporary id, not 0x10 itself, so 0x10 is still marked for
    // copying and both its streams are copied again.
    EXPECT_EQ(0u, Merge(src, dst, &again));
    EXPECT_EQ((std::vector<u32>{0x10, 0x20}), Ids(dst));
    EXPECT_EQ(a0, Read(dst, 0x10, 0));
    EXPECT_EQ(a2, Read(dst, 0x10, 2));
    Close(src);
    Close(dst);
}

TEST_F(ExeFileMergeTest, SwitchOverNeverLosesTheFile) {
    // The destination holds the file under the same single id, with another stream than the
    // source's; and a file whose only source stream is empty.
    ExeArchiveFile* src = Open(u"\\src.dat");
    const std::vector<u8> fresh = Content(1200, 1), kept = Content(600, 2);
    Write(src, 0x70, 0, fresh);
    Write(src, 0x80, 0, {});
    PumpAll();
    ExeArchiveFile* dst = Open(u"\\dst.dat");
    Write(dst, 0x70, 1, Content(300, 3));
    Write(dst, 0x80, 1, kept);
    PumpAll();
    Run run;
    EXPECT_EQ(0u, Merge(src, dst, &run));
    EXPECT_EQ(fresh, Read(dst, 0x70, 0));
    // The source offers only an empty stream for 0x80, so nothing was stored under a temporary id.
    // Switching over regardless would delete the destination's file and put nothing in its place.
    EXPECT_EQ(kept, Read(dst, 0x80, 1));
    EXPECT_EQ((std::vector<u32>{0x70, 0x80}), Ids(dst));
    Close(src);
    Close(dst);
}

TEST_F(ExeFileMergeTest, DamagedSourceStreamIsReportedAndSkipped) {
    ExeArchiveFile* src = Open(u"\\disc.dat");
    const std::vector<u8> good = Content(2500, 1), bad = Content(2500, 2);
    Write(src, 0x11, 0, bad);
    Write(src, 0x12, 0, good);
    PumpAll();
    u32 trailer = 0;
    // Taken while the archive is intact; these stored bytes serve as the search pattern for
    // finding the stream on the disk.
    const std::vector<u8> stored = Read(src, 0x11, 0, true, &trailer);
    Close(src);
    std::vector<u8>& disk = g_disk->files[u"\\disc.dat"];
    auto at = std::search(disk.begin(), disk.end(), stored.begin(), stored.end());
    ASSERT_NE(disk.end(), at);
    // XOR with a nonzero value is certain to change the byte. The archive is closed at this point,
    // so the next open works from the damaged data.
    at[stored.size() / 2] ^= 0x5A;

    src = Open(u"\\disc.dat", EXE_FILE_READ_ONLY);  // a disc: read-only
    ASSERT_FALSE(ExeFileIsWritable(src));
    ExeArchiveFile* dst = Open(u"\\dst.dat");
    Run run;
    // A damaged stream is not a cancellation: the merge reports it, goes on to 0x12 and still
    // returns 0.
    EXPECT_EQ(0u, Merge(src, dst, &run));
    EXPECT_TRUE(OsTestLogged("File 0x11 stream 0x0 is corrupt"));
    EXPECT_EQ((std::vector<u32>{0x12}), Ids(dst));
    EXPECT_EQ(good, Read(dst, 0x12, 0));

    // A record claiming a stream larger than any the client stores is not opened.
    g_testLog.clear();
    ArchiveEnumRecord huge = Rec(4096, 0x50000000, 0, 0x12, 0x12);
    // ExeFileMergeCopy is called directly, without the marking step, so the marks that request the
    // copy and the switch-over are set by hand.
    huge.mark = EXE_MERGE_COPY | EXE_MERGE_LAST;
    Run run2;
    u32 cancelled = 7;
    ExeFileMergeCopy(src, dst, &huge, 1, huge.size, OnProgress, &run2, &cancelled);
    EXPECT_EQ(0u, cancelled);
    EXPECT_TRUE(OsTestLogged("File 0x12 stream 0x0 is corrupt"));
    // The skipped stream still counts as progress with its full claimed size of 1,342,177,280
    // bytes, so the amount done reaches the total even when streams are left out.
    EXPECT_EQ((std::vector<u64>{0x50000000}), run2.done);
    // The record was marked as the file's last, yet with nothing copied the content already in
    // place has to stay.
    EXPECT_EQ(good, Read(dst, 0x12, 0));
    Close(src);
    Close(dst);
}

TEST_F(ExeFileMergeTest, EmptySourceChangesNothing) {
    ExeArchiveFile* src = Open(u"\\src.dat");
    ExeArchiveFile* dst = Open(u"\\dst.dat");
    Write(dst, 0x5, 0, Content(100, 1));
    PumpAll();
    // Read after the pump, so the flushes of the test's own write are not blamed on the merge.
    const u32 flushes = g_disk->flushes;
    Run run;
    EXPECT_EQ(0u, Merge(src, dst, &run));
    EXPECT_TRUE(run.done.empty());
    EXPECT_EQ(flushes, g_disk->flushes);
    EXPECT_EQ((std::vector<u32>{0x5}), Ids(dst));
    Close(src);
    Close(dst);
}

TEST_F(ExeFileMergeTest, RecordsOutOfOffsetOrderAreAFailedCheck) {
    // In this style gtest starts the test program anew for the child, which runs this test from
    // its beginning up to the statement below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ExeTestDataDir();
    ExeArchiveFile* src = Open(u"\\src.dat");
    ExeArchiveFile* dst = Open(u"\\dst.dat");
    // Both records are empty and unmarked, so the descending offsets, 4096 then 512, are the only
    // thing to object to.
    const ArchiveEnumRecord recs[] = {Rec(4096, 0, 0, 1, 1), Rec(512, 0, 0, 2, 2)};
    EXPECT_EXIT(
        {
            Run run;
            u32 cancelled = 0;
            ExeFileMergeCopy(src, dst, recs, 2, 0, OnProgress, &run, &cancelled);
        },
        testing::ExitedWithCode(1), "");
    // Only the child process exits; the parent still has both archives open, and TearDown counts
    // them.
    Close(src);
    Close(dst);
}

// ---- Over real files and the I/O workers ----

std::u16string ProgramPath(const std::string& p) {
    // Each byte becomes one UTF-16 unit without any decoding, which suits ASCII paths: /tmp/a
    // turns into \tmp\a.
    std::u16string w;
    for (char c : p) w.push_back(c == '/' ? u'\\' : char16_t(c));
    return w;
}

// A plain TEST without the memory fixture, so there is no queue to pump. After closing, the test
// sleeps until the open count is 0, and only then opens the files again.
TEST(ExeFileMergeDisk, MergesOneArchiveFileIntoAnother) {
    OsTestFolder dir("merge");
    ASSERT_FALSE(dir.path.empty());
    const std::u16string srcPath = ProgramPath(dir.path + "/Qz.dat"),
                         dstPath = ProgramPath(dir.path + "/user.dat");
    u32 err = 0;
    ExeArchiveFile* src = ExeFileOpenArchive(srcPath.c_str(), EXE_FILE_WRITE, &err, nullptr);
    ASSERT_TRUE(src);
    std::vector<std::vector<u8>> contents;
    ExeFileSetFlushMode(src, false);
    // Lengths run from 1300 to 13000 bytes, all different, so a stream stored under the wrong id
    // can't compare equal.
    for (u32 id = 1; id <= 40; ++id) {
        contents.push_back(Content(1000 + id * 300, id));
        u32 marker = 0;
        ExeFileStreamWrite(src, id, 0, contents.back().data(), u32(contents.back().size()), 0, &marker);
        ExeFileStreamClose(src, id, 0, &marker);
    }
    ExeFileSetFlushMode(src, true);
    ExeFileCloseArchive(src);
    while (ExeFileGetOpenCount() != 0) ExeIoSleep(1);

    src = ExeFileOpenArchive(srcPath.c_str(), EXE_FILE_READ_ONLY, &err, nullptr);
    ExeArchiveFile* dst = ExeFileOpenArchive(dstPath.c_str(), EXE_FILE_WRITE, &err, nullptr);
    ASSERT_TRUE(src && dst);
    Array<ArchiveEnumRecord> recs;
    ExeFileEnumerate(src, &recs);
    u32 cancelled = 9;
    u32 calls = 0;
    ExeFileMerge(
        src, dst, &recs,
        [](void* user, u64 done, u64 total) {
            ++*static_cast<u32*>(user);
            // Progress beyond the total would return false and cancel the merge, which the check
            // of `cancelled` then reports.
            return done <= total;
        },
        &calls, &cancelled);
    EXPECT_EQ(0u, cancelled);
    // One call per stream: 40 files with a single stream each.
    EXPECT_EQ(40u, calls);
    ExeFileCloseArchive(src);
    ExeFileCloseArchive(dst);
    while (ExeFileGetOpenCount() != 0) ExeIoSleep(1);

    dst = ExeFileOpenArchive(dstPath.c_str(), 0, &err, nullptr);
    ASSERT_TRUE(dst);
    for (u32 id = 1; id <= 40; ++id) {
        u32 marker = 0, size = 0;
        ASSERT_TRUE(ExeFileStreamOpen(dst, id, 0, EXE_STREAM_READ, &marker)) << id;
        const u8* p = static_cast<const u8*>(ExeFileStreamRead(dst, id, 0, &size));
        EXPECT_EQ(contents[id - 1], std::vector<u8>(p, p + size)) << id;
        ExeFileStreamFree(p);
        ExeFileStreamClose(dst, id, 0, &marker);
        // The switch-over must have removed the temporary id of every file, also in the index read
        // back from the real disk.
        EXPECT_FALSE(ExeFileExists(dst, id | TEMP, 0));
    }
    ExeFileCloseArchive(dst);
    while (ExeFileGetOpenCount() != 0) ExeIoSleep(1);
}

}  // namespace
