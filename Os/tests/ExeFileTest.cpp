// The file layer over an in-memory back-end whose queued operations run only when the test pumps
// them, so the order of writes, flushes and reads is visible and deterministic.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"
#include "Os/ExeFile.h"
#include "Os/FileBackend.h"
#include "Os/tests/ExeFileMemBackend.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// Each helper runs one whole step, so a test can rely on settled state between calls. OpenArchive
// and Write end with PumpAll, which leaves nothing of theirs queued; Read and Raw copy the content
// out, then give back the buffer and the stream. A test that needs an operation still pending, or
// a stream held open, calls the ExeFile functions directly.
class ExeFileTest : public ExeFileMemTest {
protected:
    ExeArchiveFile* OpenArchive(const char16_t* path = u"\\a.dat", u32 flags = EXE_FILE_WRITE) {
        u32 err = 99;
        ExeArchiveFile* a = ExeFileOpenArchive(path, flags, &err, nullptr);
        EXPECT_TRUE(a);
        EXPECT_EQ(0u, err);
        PumpAll();
        return a;
    }
    void Write(ExeArchiveFile* a, u32 id, u32 stream, const std::vector<u8>& data, u32 flags = 0) {
        u32 marker = 0;
        ExeFileStreamWrite(a, id, stream, data.data(), u32(data.size()), flags, &marker);
        ExeFileStreamClose(a, id, stream, &marker);
        PumpAll();
    }
    std::vector<u8> Read(ExeArchiveFile* a, u32 id, u32 stream) {
        u32 marker = 0;
        EXPECT_TRUE(ExeFileStreamOpen(a, id, stream, EXE_STREAM_READ, &marker));
        u32 size = 0;
        // The test does not pump between open and read: ExeFileStreamRead finishes the pending
        // read itself. A corrupt stream leaves size at 0, so the caller gets an empty vector,
        // which the corruption tests rely on.
        const u8* p = static_cast<const u8*>(ExeFileStreamRead(a, id, stream, &size));
        std::vector<u8> out(p, p + size);
        ExeFileStreamFree(p);
        ExeFileStreamClose(a, id, stream, &marker);
        return out;
    }
    // Stored bytes and trailer length of a stream.
    std::vector<u8> Raw(ExeArchiveFile* a, u32 id, u32 stream, u32* trailer) {
        u32 marker = 0;
        EXPECT_TRUE(ExeFileStreamOpen(a, id, stream, EXE_STREAM_READ, &marker));
        u32 size = 0;
        // The size covers packed bytes and trailer together: 92 packed bytes with a trailer give
        // size 100 and trailer 8. A stream stored raw gives trailer 0.
        const u8* p = static_cast<const u8*>(ExeFileStreamReadRaw(a, id, stream, &size, trailer));
        std::vector<u8> out(p, p + size);
        ExeFileStreamFree(p);
        ExeFileStreamClose(a, id, stream, &marker);
        return out;
    }
};

// A linear congruential generator whose u32 state wraps. One seed gives the same bytes at each
// call, so a test can call it again for the expected content. The byte comes from bits 16 to 23
// because the low bits of such a generator repeat after short periods.
std::vector<u8> Noise(u32 n, u32 seed) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        v[i] = u8(seed >> 16);
    }
    return v;
}

// 100 bytes (noise, then a run of one byte) whose packed form has the given size, or empty.
std::vector<u8> HundredPackedTo(u32 packed) {
    // With k = 0 the input is a hundred equal bytes, with k = 99 it is noise except for the last
    // byte, so each seed sweeps from well packable to hardly packable input until one candidate
    // hits the wanted size.
    for (u32 seed = 1; seed < 50; ++seed)
        for (u32 k = 0; k < 100; ++k) {
            std::vector<u8> v = Noise(100, seed);
            std::fill(v.begin() + k, v.end(), u8(7));
            std::vector<u8> out(100);
            u32 c = 0;
            CmpCompress(out.data(), &c, v.data(), 100, nullptr, 0, 0);
            if (c == packed) return v;
        }
    return {};
}

// The trailer takes 8 bytes and is added only if the packed size plus 8 does not exceed the
// unpacked size; a result of 0 means it did not fit. For 100 bytes, 92 + 8 = 100 still passes and
// 93 + 8 = 101 does not.
TEST(ExeFileTrailer, StoredFormOfAPackedStream) {
    struct Case {
        u32 packed, size, stored;
    };
    const Case cases[] = {{90, 100, 98}, {92, 100, 100}, {93, 100, 0}, {100, 100, 0}, {0, 8, 8}, {0, 7, 0}};
    for (const Case& c : cases) {
        std::vector<u8> block(c.size + 8, 0xCC);
        EXPECT_EQ(c.stored, ExeFileAppendTrailer(block.data(), c.packed, c.size)) << c.packed;
        if (c.stored) {
            const std::vector<u8> tail(block.begin() + c.packed, block.begin() + c.stored);
            // Length 8, tag 0x8001, then the unpacked size in 32 bits, all little-endian. The
            // sizes in these cases are below 256, so one byte holds them.
            EXPECT_EQ((std::vector<u8>{0x08, 0x00, 0x01, 0x80, u8(c.size), 0x00, 0x00, 0x00}), tail);
        }
    }
}

// A trailer is a chain of records, each with a 16-bit length that counts its own 4-byte head, then
// a 16-bit tag. In the second case length 6 steps over tag 0x1234 and its two bytes to the 0x8001
// record, which gives 5. The records must fill the trailer exactly. One that holds only skipped
// records is valid but has no size.
TEST(ExeFileTrailer, ParseRules) {
    struct Case {
        std::vector<u8> bytes;
        bool valid;
        bool hasSize;
        u32 unpacked;
    };
    const Case cases[] = {
        {{8, 0, 0x01, 0x80, 0x64, 0, 0, 0}, true, true, 100},
        // a record below 0x8000 is skipped by its length
        {{6, 0, 0x34, 0x12, 0xAA, 0xBB, 8, 0, 0x01, 0x80, 5, 0, 0, 0}, true, true, 5},
        {{4, 0, 0x00, 0x10}, true, false, 0},
        {{8, 0, 0x02, 0x80, 0, 0, 0, 0}, false, false, 0},     // another tag from 0x8000
        {{12, 0, 0x01, 0x80, 1, 0, 0, 0, 0, 0, 0, 0}, false, false, 0},  // 0x8001 of length 12
        {{0, 0, 0x00, 0x10, 0, 0, 0, 0}, false, false, 0},     // length 0 would not advance
        {{8, 0, 0x01, 0x80, 1, 0}, false, false, 0},            // record longer than the trailer
        {{8, 0, 0x01, 0x80, 1, 0, 0, 0, 4, 0}, false, false, 0},  // head that does not fit
    };
    for (const Case& c : cases) {
        // Both start at values that the third case must change, which proves that the parser
        // clears them when it finds no size record.
        bool hasSize = true;
        u32 unpacked = 1;
        EXPECT_EQ(c.valid, ExeFileParseTrailer(c.bytes.data(), u32(c.bytes.size()), &hasSize, &unpacked));
        if (c.valid) {
            EXPECT_EQ(c.hasSize, hasSize);
            EXPECT_EQ(c.unpacked, unpacked);
        }
    }
}

TEST_F(ExeFileTest, IncompressibleDataIsStoredRaw) {
    ExeArchiveFile* a = OpenArchive();
    const std::vector<u8> data = Noise(5000, 3);
    Write(a, 20, 0, data);
    u32 trailer = 9;
    EXPECT_EQ(data, Raw(a, 20, 0, &trailer));
    EXPECT_EQ(0u, trailer);
    EXPECT_EQ(data, Read(a, 20, 0));
    ExeFileCloseArchive(a);
}

TEST_F(ExeFileTest, PackedStreamsCarryTheTrailer) {
    // The packer writes whole 32-bit words: 88 and 92 bytes fit the trailer, 96 does not.
    struct Case {
        u32 packed, stored, trailer;
    };
    // 88 + 8 = 96 and 92 + 8 = 100 stay within the 100 unpacked bytes. 96 + 8 = 104 does not, so
    // that stream is stored as its 100 original bytes.
    const Case cases[] = {{88, 96, 8}, {92, 100, 8}, {96, 100, 0}};
    ExeArchiveFile* a = OpenArchive();
    u32 id = 20;
    for (const Case& c : cases) {
        const std::vector<u8> data = HundredPackedTo(c.packed);
        ASSERT_EQ(100u, data.size()) << c.packed;
        Write(a, ++id, 0, data);
        u32 trailer = 99;
        std::vector<u8> raw = Raw(a, id, 0, &trailer);
        ASSERT_EQ(c.stored, raw.size());
        EXPECT_EQ(c.trailer, trailer);
        if (c.trailer) {
            const std::vector<u8> tail(raw.end() - 8, raw.end());
            EXPECT_EQ((std::vector<u8>{0x08, 0x00, 0x01, 0x80, 0x64, 0x00, 0x00, 0x00}), tail);
        } else {
            EXPECT_EQ(data, raw);
        }
        EXPECT_EQ(data, Read(a, id, 0));
    }
    // Asked to store raw: no packing is tried.
    Write(a, 30, 0, std::vector<u8>(1000, 0), EXE_STREAM_STORE_RAW);
    // A thousand zero bytes would pack well, so the stored size of 1000 comes from the flag and
    // not from the data.
    u32 trailer = 9;
    EXPECT_EQ(1000u, Raw(a, 30, 0, &trailer).size());
    EXPECT_EQ(0u, trailer);
    ExeFileCloseArchive(a);
}

TEST_F(ExeFileTest, BadStoredFormsReadAsCorrupt) {
    const std::vector<u8> packedOk = {8, 0, 0x01, 0x80, 0, 1, 0, 0};
    struct Case {
        std::vector<u8> stored;
        u32 trailer;
        u32 expectSize;  // 0: corrupt
    };
    // Three content bytes, then a record of length 4 with tag 0x1000. The record is skipped and no
    // size record follows, so the three bytes are read as raw content.
    std::vector<u8> skipOnly = {'a', 'b', 'c', 4, 0, 0x00, 0x10};
    const Case cases[] = {
        {skipOnly, 4, 3},                                   // only a skipped record: data without trailer
        {{'x', 'y', 8, 0, 0x02, 0x80, 0, 0, 0, 0}, 8, 0},   // unknown tag from 0x8000
        {{'x', 'y', 0, 0, 0x00, 0x10}, 4, 0},               // record of length 0
        {{'x', 'y', 4, 0, 0x01, 0x80}, 4, 0},               // 0x8001 of the wrong length
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 8, 0, 0x01, 0x80, 50, 0, 0, 0}, 8, 0},  // damaged packed form
        {{1, 2, 3, 8, 0, 0x01, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}, 8, 0},            // absurd unpacked size
        {{1, 2, 3, 8, 0, 0x01, 0x80, 1, 0, 0, 0}, 8, 0},  // packed data longer than unpacked
    };
    (void)packedOk;
    ExeArchiveFile* a = OpenArchive();
    u32 id = 100;
    for (const Case& c : cases) {
        ++id;
        g_testLog.clear();
        // The raw write takes the stored bytes and the trailer length as given, so the test can
        // put down forms that an ordinary write would not produce.
        ExeFileStreamWriteRaw(a, id, 1, c.stored.data(), u32(c.stored.size()), c.trailer);
        PumpAll();
        std::vector<u8> got = Read(a, id, 1);
        EXPECT_EQ(c.expectSize, got.size()) << id;
        char text[64];
        snprintf(text, sizeof text, "File 0x%x stream 0x1 is corrupt", id);
        EXPECT_EQ(c.expectSize == 0, OsTestLogged(text)) << id;
    }
    ExeFileCloseArchive(a);
}

TEST_F(ExeFileTest, AlteredStoredBytesReadAsCorruptAndMarkTheArchive) {
    ExeArchiveFile* a = OpenArchive();
    const std::vector<u8> data = Noise(3000, 5);
    Write(a, 0x33, 2, data);
    u32 trailer = 0;
    Raw(a, 0x33, 2, &trailer);  // leaves the stream unopened again
    ExeFileCloseArchive(a);
    PumpAll();
    // Flip one byte of the stored data on disk.
    std::vector<u8>& disk = g_disk->files[u"\\a.dat"];
    // Noise is stored raw, so its first 64 bytes can be found in the file as they are. Offset 100
    // lies past the matched part but well inside the 3000 bytes, so the flip changes stream
    // content and not the archive's own tables.
    auto at = std::search(disk.begin(), disk.end(), data.begin(), data.begin() + 64);
    ASSERT_NE(disk.end(), at);
    at[100] ^= 0x40;
    a = OpenArchive();
    EXPECT_TRUE(Read(a, 0x33, 2).empty());
    EXPECT_TRUE(OsTestLogged("File 0x33 stream 0x2 is corrupt"));
    PumpAll();
    ExeFileCloseArchive(a);
    PumpAll();
    // The header asks for a full verification at the next open.
    EXPECT_EQ(2u, disk[28] & 2u);
    a = OpenArchive();
    // Before the verification the stream was there and read as corrupt; now it is no longer listed
    // at all.
    EXPECT_FALSE(ExeFileExists(a, 0x33, 2));
    ExeFileCloseArchive(a);
}

// A link makes two ids name one content, so opening both for reading costs one back-end read and
// both get the same buffer. Each id still needs its own close, and each returned pointer its own
// free.
TEST_F(ExeFileTest, LinkedIdsShareOneRead) {
    ExeArchiveFile* a = OpenArchive();
    const std::vector<u8> data = Noise(4096, 9);
    Write(a, 40, 0, data);
    ASSERT_TRUE(ExeFileLink(a, 41, 40));
    ExeFileCloseArchive(a);
    PumpAll();
    a = OpenArchive();
    g_disk->reads = 0;
    u32 m1 = 0, m2 = 0;
    ASSERT_TRUE(ExeFileStreamOpen(a, 40, 0, EXE_STREAM_READ, &m1));
    ASSERT_TRUE(ExeFileStreamOpen(a, 41, 0, EXE_STREAM_READ, &m2));
    EXPECT_EQ(1u, g_disk->reads);
    EXPECT_FALSE(ExeFileStreamIsReady(a, 41, 0));
    u32 s1 = 0, s2 = 0;
    // This finishes the single pending read without a pump from the test, and stream 41 becomes
    // ready along with it.
    const void* p1 = ExeFileStreamRead(a, 40, 0, &s1);
    EXPECT_TRUE(ExeFileStreamIsReady(a, 41, 0));
    const void* p2 = ExeFileStreamRead(a, 41, 0, &s2);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(4096u, s2);
    EXPECT_EQ(0, std::memcmp(p2, data.data(), 4096));
    EXPECT_EQ(1u, g_disk->reads);
    ExeFileStreamFree(p1);
    ExeFileStreamFree(p2);
    ExeFileStreamClose(a, 40, 0, &m1);
    ExeFileStreamClose(a, 41, 0, &m2);
    EXPECT_EQ(0u, m1 | m2);
    ExeFileCloseArchive(a);
}

TEST_F(ExeFileTest, StreamOpenFlags) {
    ExeArchiveFile* a = OpenArchive();
    Write(a, 50, 0, {1, 2, 3});
    struct Case {
        u32 id, flags;
        bool ok;
        u32 marker;
    };
    // With no flags the open only asks whether the stream exists, and the marker stays 0. Read
    // alone needs an existing stream and then sets the marker to 1. Once the write flag is given a
    // missing stream is accepted, still with marker 0.
    const Case cases[] = {
        {50, 0, true, 0}, {51, 0, false, 0},
        {50, EXE_STREAM_READ, true, 1}, {51, EXE_STREAM_READ, false, 0},
        {51, EXE_STREAM_READ | EXE_STREAM_WRITE, true, 0}, {51, EXE_STREAM_WRITE, true, 0},
    };
    for (const Case& c : cases) {
        u32 marker = 0;
        EXPECT_EQ(c.ok, ExeFileStreamOpen(a, c.id, 0, c.flags, &marker)) << c.id << " " << c.flags;
        EXPECT_EQ(c.marker, marker);
        ExeFileStreamClose(a, c.id, 0, &marker);
    }
    ExeFileCloseArchive(a);
}

TEST_F(ExeFileTest, ArchiveSurvivesCloseAndReopen) {
    ExeArchiveFile* a = OpenArchive();
    std::vector<u8> text(20000, 'q');
    Write(a, 7, 0, text);
    Write(a, 7, 3, Noise(700, 1));
    u32 marker = 0;
    // Closing right after a write: the commit in flight is completed first.
    ExeFileStreamWrite(a, 8, 0, text.data(), 10, 0, &marker);
    ExeFileStreamClose(a, 8, 0, &marker);
    ExeFileCloseArchive(a);
    PumpAll();
    a = OpenArchive(u"\\a.dat", 0);
    EXPECT_EQ(text, Read(a, 7, 0));
    EXPECT_EQ(Noise(700, 1), Read(a, 7, 3));
    EXPECT_EQ(std::vector<u8>(10, 'q'), Read(a, 8, 0));
    ExeFileCloseArchive(a);
}

// Error 5 means that the path is already held in a way that conflicts, 2 that it is not there. The
// conflict goes both ways: an open disk file blocks an archive open and a delete, and an open
// archive blocks a disk open.
TEST_F(ExeFileTest, SharingRulesBetweenDiskAndArchiveFiles) {
    g_disk->files[u"\\d.bin"] = {1, 2, 3};
    u32 err = 0;
    ExeDiskFile* d = ExeFileOpen(u"\\d.bin", EXE_FILE_READ, &err);
    ASSERT_TRUE(d);
    EXPECT_FALSE(ExeFileOpenArchive(u"\\d.bin", EXE_FILE_WRITE, &err, nullptr));
    EXPECT_EQ(5u, err);
    EXPECT_FALSE(ExeFileDeleteDisk(u"\\d.bin", &err));
    EXPECT_EQ(5u, err);
    ExeFileClose(d);
    PumpAll();

    ExeArchiveFile* a = OpenArchive();
    EXPECT_FALSE(ExeFileOpen(u"\\a.dat", EXE_FILE_READ, &err));
    EXPECT_EQ(5u, err);
    ExeFileCloseArchive(a);
    PumpAll();

    // Held read-only by one opener: a write open fails with that opener's error.
    ExeDiskFile* ro = ExeFileOpen(u"\\d.bin", EXE_FILE_READ | EXE_FILE_READ_ONLY, &err);
    ASSERT_TRUE(ro);
    EXPECT_FALSE(ExeFileOpen(u"\\d.bin", EXE_FILE_WRITE, &err));
    EXPECT_EQ(5u, err);
    // A second compatible open returns the same object, yet it needs a close of its own: two
    // opens, two closes.
    ExeDiskFile* again = ExeFileOpen(u"\\d.bin", EXE_FILE_READ, &err);
    EXPECT_EQ(ro, again);
    ExeFileClose(again);
    ExeFileClose(ro);
    EXPECT_FALSE(ExeFileOpen(u"\\missing", EXE_FILE_READ, &err));
    EXPECT_EQ(2u, err);
}

// Without the write flag an invalid archive is not replaced by a fresh one. The open fails with 6,
// and the 20 bytes are unchanged even after the queue has run.
TEST_F(ExeFileTest, ReadOnlyOpenOfInvalidArchiveFailsWithSix) {
    g_disk->files[u"\\bad.dat"] = std::vector<u8>(20, 0xEE);
    u32 err = 0;
    EXPECT_FALSE(ExeFileOpenArchive(u"\\bad.dat", 0, &err, nullptr));
    EXPECT_EQ(6u, err);
    PumpAll();
    EXPECT_EQ(std::vector<u8>(20, 0xEE), g_disk->files[u"\\bad.dat"]);
}

// A fresh archive written over other bytes leaves none of them past its end: cut while it is open
// (a crash then leaves no stale tail either), and the cut stays at the close.
TEST_F(ExeFileTest, FreshArchiveOverOtherBytesLeavesNoStaleTail) {
    const struct {
        const char* what;
        std::vector<u8> before;
        u32 found;
    } cases[] = {
        {"many other bytes", Noise(70000, 3), EXE_ARCHIVE_FOUND_OTHER},
        {"a few other bytes", Noise(40, 4), EXE_ARCHIVE_FOUND_OTHER},
        {"empty", {}, EXE_ARCHIVE_FOUND_EMPTY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_disk->files[u"\\x.dat"] = c.before;
        ExeArchiveFile* a = OpenArchive(u"\\x.dat");
        u64 bytes = 99;
        // The found state and size describe the file as it was before the open: 70000 in the first
        // case, although the file is by now cut to less than 4096 bytes.
        EXPECT_EQ(ExeFileGetFound(a, &bytes), c.found);
        EXPECT_EQ(bytes, c.before.size());
        const std::vector<u8> open = g_disk->files[u"\\x.dat"];
        ASSERT_GE(open.size(), 32u);
        EXPECT_LT(open.size(), 4096u);
        ExeFileCloseArchive(a);
        PumpAll();
        // The close sets the archive's own end: where the old bytes were cut already.
        const u64 closed = g_disk->files[u"\\x.dat"].size();
        EXPECT_LT(closed, 4096u);
        // Only old content longer than the final archive has a tail to cut. For the empty file the
        // sizes during and after the open may differ.
        if (c.before.size() > closed) {
            EXPECT_EQ(closed, open.size());
        }
        // What was cut is gone for good: the next open finds a sound, empty archive.
        a = OpenArchive(u"\\x.dat");
        EXPECT_EQ(ExeFileGetFound(a, &bytes), EXE_ARCHIVE_FOUND_ARCHIVE);
        EXPECT_EQ(bytes, closed);
        ExeFileCloseArchive(a);
        PumpAll();
    }
}

// In the log "W 10 15" is a write of 15 bytes at offset 10, "F" a flush, and "F 4" sets the file's
// end to 4. Growing from 10 to 25 flushes bytes 10 to 24 before the old first ten are touched.
// Growing from 0 has no old bytes to keep, so one write is enough.
TEST_F(ExeFileTest, DiskWriteOrder) {
    struct Case {
        u32 oldSize, newSize;
        bool resize;
        std::vector<std::string> ops;
    };
    const Case cases[] = {
        {10, 10, true, {"W 0 10"}},
        {10, 4, false, {"W 0 4"}},
        {10, 4, true, {"W 0 4", "F 4"}},
        {10, 0, true, {"F 0"}},
        // growing: the tail first, a flush, then the head
        {10, 25, true, {"W 10 15", "F", "W 0 10"}},
        {0, 5, true, {"W 0 5"}},
    };
    for (const Case& c : cases) {
        g_disk->files[u"\\w.bin"] = std::vector<u8>(c.oldSize, 1);
        g_disk->log.clear();
        u32 err = 0;
        ExeDiskFile* f = ExeFileOpen(u"\\w.bin", EXE_FILE_WRITE, &err);
        ASSERT_TRUE(f);
        std::vector<u8> data(c.newSize, 2);
        ExeFileWriteData(f, data.data(), c.newSize, c.resize);
        // The size follows the data even without resize: it is 4 in the second case, though the
        // file on disk keeps its 10 bytes.
        EXPECT_EQ(c.newSize, ExeFileGetSize(f));
        ExeFileClose(f);
        PumpAll();
        EXPECT_EQ(c.ops, g_disk->log) << c.oldSize << "->" << c.newSize;
        std::vector<u8> expect = data;
        // Without resize a shorter write leaves the old end in place: 10 to 4 gives four 2s
        // followed by six 1s.
        if (!c.resize && c.oldSize > c.newSize) expect.resize(c.oldSize, 1);
        EXPECT_EQ(expect, g_disk->files[u"\\w.bin"]);
    }
}

TEST_F(ExeFileTest, QueuedDiskWritesKeepTheirOrder) {
    u32 err = 0;
    ExeDiskFile* f = ExeFileOpen(u"\\q.bin", EXE_FILE_WRITE | EXE_FILE_READ, &err);
    ASSERT_TRUE(f);
    // The test does not pump between these writes, so each must be planned from the size that the
    // one before it will leave: 8 after 4 puts a tail at offset 4, and 2 after 8 sets the end to
    // 2. The vector is gone after each pass, so a queued write cannot lean on the caller's buffer.
    for (u32 n : {4u, 8u, 2u}) {
        std::vector<u8> data(n, u8(n));
        ExeFileWriteData(f, data.data(), n, true);
    }
    u32 size = 0;
    const u8* p = static_cast<const u8*>(ExeFileGetData(f, &size));
    EXPECT_EQ(2u, size);
    EXPECT_EQ(2, p[0]);
    EXPECT_EQ(0, p[2]);  // a zero pair always follows the content
    ExeFileStreamFree(p);
    ExeFileClose(f);
    PumpAll();
    EXPECT_EQ((std::vector<std::string>{"W 0 4", "W 4 4", "F", "W 0 4", "W 0 2", "F 2"}), g_disk->log);
    EXPECT_EQ(std::vector<u8>(2, 2), g_disk->files[u"\\q.bin"]);
}

TEST_F(ExeFileTest, BytesInFlightAndTheWriteLimit) {
    ExeArchiveFile* a = OpenArchive();
    const std::vector<u8> data = Noise(10000, 4);
    u32 marker = 0;
    ExeFileStreamWrite(a, 60, 0, data.data(), 10000, EXE_STREAM_STORE_RAW, &marker);
    EXPECT_GE(ExeFileGetBytesInFlight(), 10000u);
    ExeFileSetWriteLimit(5000);
    g_disk->sleeps = 0;
    u32 m2 = 0;
    // This write has only 100 bytes; it is the 10000 in flight that exceed the limit of 5000 and
    // make it wait. The test does not pump in between, so the first write has to finish during the
    // sleeps of this call.
    ExeFileStreamWrite(a, 61, 0, data.data(), 100, EXE_STREAM_STORE_RAW, &m2);
    EXPECT_GT(g_disk->sleeps, 0u);  // waited until the first write was done
    ExeFileSetWriteLimit(0);
    ExeFileStreamClose(a, 60, 0, &marker);
    ExeFileStreamClose(a, 61, 0, &m2);
    PumpAll();
    EXPECT_EQ(0u, ExeFileGetBytesInFlight());
    ExeFileCloseArchive(a);
}

// The threadsafe style runs the binary again as a child, which repeats the test up to the block
// and exits there with 1. The parent reads the report that the child left. Its own close at the
// end passes because the stream was not left open in this process.
TEST_F(ExeFileTest, ClosingAnArchiveWithAnOpenStreamIsAFailedCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ExeTestDataDir();
    ExeArchiveFile* a = OpenArchive();
    Write(a, 0x77, 0, {1, 2, 3});
    EXPECT_EXIT(
        {
            u32 marker = 0;
            ExeFileStreamOpen(a, 0x77, 0, EXE_STREAM_READ, &marker);
            ExeFileCloseArchive(a);
            ExeFileCloseArchive(a);
        },
        testing::ExitedWithCode(1), "");
    const std::string report = ExeTestLastReport();
    EXPECT_NE(std::string::npos, report.find("*--> Open files <--*"));
    EXPECT_NE(std::string::npos, report.find("File 0x77:0x0"));
    ExeFileCloseArchive(a);
}

// The child deletes the stream between opening it and asking whether it is ready, and must exit
// with 1. The message goes to the log and not to the report, so the parent looks for it with
// ExeTestReadLog.
TEST_F(ExeFileTest, ReadingAStreamThatWasDeletedIsAFailedCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ExeTestDataDir();
    ExeArchiveFile* a = OpenArchive();
    Write(a, 0x78, 0, {1, 2, 3});
    EXPECT_EXIT(
        {
            u32 marker = 0;
            LogQueueCreate(false);
            ExeFileStreamOpen(a, 0x78, 0, EXE_STREAM_READ, &marker);
            ExeFileDelete(a, 0x78);
            ExeFileStreamIsReady(a, 0x78, 0);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_NE(std::string::npos, ExeTestReadLog().find("File 0x78 stream 0x0 deleted while open for reading"));
    ExeFileCloseArchive(a);
}

}  // namespace
