/*
 * Drives the archive over files held in memory and checks it from two sides: what its calls
 * return, and the bytes they leave in the file image. The usual path is to open over an image,
 * change streams, call Pump so that pending commits finish, close, and open the resulting image a
 * second time to see what survived. Tests of damage edit an image between two opens. The
 * commit-order test uses its own recorder in place of the memory file and completes the I/O by
 * hand. Log lines and progress steps arrive through plain function pointers into globals, so tests
 * must empty those before they look at them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"
#include "Os/ExeArchive.h"
#include "Os/tests/ArchiveMemFile.h"
#include "Os/tests/OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

// Crash reports of the death tests go to a private data folder.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Global because Listen is a plain function with no user pointer through which a capture could be
// handed in.
std::vector<std::u16string> g_log;
void Listen(int, const char16_t* text) {
    g_log.push_back(text);
}

// Collects the log from construction to destruction. Captures share g_log, so starting a second
// one inside the scope of the first wipes what the first had gathered; check the outer counts
// before creating an inner capture.
struct LogCapture {
    LogCapture() {
        g_log.clear();
        LogAddListener(Listen);
    }
    ~LogCapture() { LogRemoveListener(Listen); }
    // Matches whole messages, not parts of them, so the text must be exactly what the archive
    // logs.
    int Count(const std::u16string& text) const {
        return static_cast<int>(std::count(g_log.begin(), g_log.end(), text));
    }
};

// The stored bytes of a stream, checked against the CRC the archive hands out.
std::vector<u8> Read(ExeArchive* a, u32 id, u8 stream) {
    // A missing stream and a stream of size zero both come back as an empty vector. Tests that
    // must tell them apart ask ExeArchiveFindStream, which gives 0 only for the missing one.
    u32 index = 0, size = 0, trailer = 0;
    if (!ExeArchiveGetStreamInfo(a, id, stream, &index, &size, &trailer)) return {};
    std::vector<u8> buf(size);
    // Starts at an arbitrary value so that a read which forgets to hand out the CRC shows up as a
    // mismatch. The buffer is checked right after the call, so the memory file has to deliver the
    // bytes before the call returns.
    u32 crc = 0xDEAD;
    ExeArchiveReadStream(a, index, buf.data(), &crc);
    EXPECT_EQ(CrcCompute(0, buf.data(), size), crc);
    return buf;
}

// The entry starts zeroed: when the lookup fails, the test records a failure and goes on with an
// all-zero entry instead of stray memory.
ArchiveMftEntry Entry(const ExeArchive* a, u32 index) {
    ArchiveMftEntry e{};
    EXPECT_TRUE(ExeArchiveGetEntry(a, index, &e));
    return e;
}

// Opens over the image, checks the index, closes; the archive image as it stands afterwards.
std::vector<u8> MakeImage(void (*fill)(ExeArchive*, ArchiveMemFile*)) {
    ArchiveMemFile mem;
    ExeArchive* a = mem.Open(true);
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and does
    // not compile in a function that returns one. The fill argument is a plain function pointer,
    // so the lambdas passed in cannot capture anything.
    EXPECT_NE(a, nullptr);
    fill(a, &mem);
    mem.Pump(a);
    EXPECT_TRUE(ExeArchiveSelfCheck(a));
    ExeArchiveClose(a);
    return mem.Image();
}

// ---- Invalid files and creation ----------------------------------------------------------------

std::vector<u8> ExpectedFreshHead() {
    // The header has two halves. Bytes 0 to 11 are covered by the CRC at 12 and stay fixed; bytes
    // 16 to 31 hold the MFT's offset, its size and the flags, and lie outside that CRC. A commit
    // can therefore point to a new MFT by writing 16 bytes, without touching the first half.
    std::vector<u8> h(32);
    const u8 magic[] = {0x33, 0x48, 0x42, 0x1A};
    std::memcpy(h.data(), magic, 4);
    LeWrite32(&h[4], 32);
    LeWrite32(&h[8], 512);
    LeWrite32(&h[12], CrcCompute(0, h.data(), 12));
    LeWrite64(&h[16], 512);  // the first MFT follows the header's block
    LeWrite32(&h[24], 16 * 24);
    LeWrite32(&h[28], 0);  // committed
    return h;
}

// Builds the index of an empty archive: 16 entries of 24 bytes, 384 in all, with entry n at byte
// 24 * n. Entry 0 holds the magic, the generation and the entry count; entry 1 describes the
// 32-byte header, entry 2 the directory, and entry 3 the MFT itself.
std::vector<u8> ExpectedFreshMft() {
    std::vector<u8> m(16 * 24, 0);
    const u8 magic[] = {'M', 'f', 't', 0x1A};
    std::memcpy(m.data(), magic, 4);
    LeWrite32(&m[4], 1);  // generation 0, incremented by the first write
    LeWrite32(&m[12], 16);
    u8* e1 = &m[24];
    LeWrite32(e1 + 8, 32);
    e1[14] = 3;
    m[48 + 14] = 3;  // entry 2: the empty directory
    u8* e3 = &m[72];
    LeWrite64(e3, 512);
    LeWrite32(e3 + 8, 384);
    e3[14] = 3;
    // The CRC is stored inside the table it covers, so entry 3 (bytes 72 to 95) is left out: the
    // sum runs over 0 to 71 and continues over 96 to 383.
    u32 crc = CrcCompute(0, m.data(), 72);
    crc = CrcCompute(crc, m.data() + 96, 384 - 96);
    LeWrite32(e3 + 20, crc);
    return m;
}

TEST(ExeArchive, InvalidFileIsCreatedAnewOrRefused) {
    std::vector<u8> valid = MakeImage([](ExeArchive*, ArchiveMemFile*) {});
    struct Case {
        const char* name;
        std::vector<u8> image;
    };
    // 31 bytes is one short of a header, the longest file that cannot hold one.
    std::vector<Case> cases = {{"empty", {}}, {"short", std::vector<u8>(valid.begin(), valid.begin() + 31)}};
    auto mutate = [&](const char* name, auto edit) {
        std::vector<u8> img = valid;
        edit(&img);
        cases.push_back({name, img});
    };
    mutate("header crc", [](std::vector<u8>* i) { (*i)[12] ^= 1; });
    mutate("magic", [](std::vector<u8>* i) {
        (*i)[0] = 'X';
        // 32 and 512 are the values a valid header already has, so this case differs from a good
        // file in its magic and not in its sizes.
        ArchiveImageSetHeadHead(i, 32, 512);
    });
    mutate("header size 31", [](std::vector<u8>* i) { ArchiveImageSetHeadHead(i, 31, 512); });
    mutate("block size 0", [](std::vector<u8>* i) { ArchiveImageSetHeadHead(i, 32, 0); });
    // 768 is a multiple of 512 but not a power of two; 131072 is a power of two and is refused for
    // its size.
    mutate("block size 768", [](std::vector<u8>* i) { ArchiveImageSetHeadHead(i, 32, 768); });
    mutate("block size 131072", [](std::vector<u8>* i) { ArchiveImageSetHeadHead(i, 32, 131072); });

    const std::vector<u8> head = ExpectedFreshHead();
    const std::vector<u8> mft = ExpectedFreshMft();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveMemFile ro(c.image);
        // A read-only open must give up without a single write, so the image has to stay equal to
        // the input byte for byte.
        EXPECT_EQ(ro.Open(false), nullptr);
        EXPECT_EQ(ro.Image(), c.image);
        EXPECT_EQ(ro.counts.writes + ro.counts.writeNows, 0u);

        ArchiveMemFile rw(c.image);
        ExeArchive* a = rw.Open(true);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(ExeArchiveGetFileCount(a), 0u);
        EXPECT_EQ(ExeArchiveGetEntryCount(a), 16u);
        ExeArchiveClose(a);
        // There is no Pump between opening and closing here, yet the header is expected to carry
        // flags 0: a fresh archive must be fully committed once it is closed. 896 is the MFT's
        // offset 512 plus its 384 bytes.
        const std::vector<u8>& img = rw.Image();
        ASSERT_GE(img.size(), 896u);
        EXPECT_EQ(std::vector<u8>(img.begin(), img.begin() + 32), head);
        EXPECT_EQ(std::vector<u8>(img.begin() + 512, img.begin() + 896), mft);
    }
}

TEST(ExeArchive, AFreshArchiveOverOtherBytesKeepsNoneInTheHeadersBlock) {
    // The first image is longer than the header's block. The second ends inside it: its last 8
    // bytes lie behind the 32-byte header and would survive if only the header were written.
    for (const std::vector<u8>& image : {ArchiveTestBytes(5000, 9), std::vector<u8>(40, 0xFF)}) {
        ArchiveMemFile mem(image);
        ExeArchive* a = mem.Open(true);
        ASSERT_NE(a, nullptr);
        ExeArchiveClose(a);
        const std::vector<u8>& img = mem.Image();
        ASSERT_GE(img.size(), 512u);
        EXPECT_EQ(std::vector<u8>(img.begin(), img.begin() + 32), ExpectedFreshHead());
        EXPECT_EQ(std::vector<u8>(img.begin() + 32, img.begin() + 512), std::vector<u8>(480, 0));
    }
}

TEST(ExeArchive, WritableOpenWithoutWriteCallbacksFails) {
    // Tried with an empty file and with a valid archive, so the refusal cannot depend on whether
    // the open has something to create. In both cases the image must stay as it was.
    for (const std::vector<u8>& image : {std::vector<u8>{}, MakeImage([](ExeArchive*, ArchiveMemFile*) {})}) {
        ArchiveMemFile mem(image);
        const ExeArchiveCallbacks cb = mem.Callbacks(false);
        EXPECT_EQ(ExeArchiveOpen(true, &cb, &mem, mem.Size(), nullptr), nullptr);
        EXPECT_EQ(mem.Image(), image);
    }
}

// ---- Commit order ------------------------------------------------------------------------------

struct Recorder {
    // One string for each callback, in the order of arrival: N for writeNow, W for write, H for a
    // write of the header's second half, F for a flush request and B for a barrier request. The
    // requests are only noted and never completed from here, so a test can stop a commit between
    // any two steps and decide when ExeArchiveOnIoComplete is called.
    std::vector<std::string> events;
    std::vector<u8> image;

    static Recorder* Self(void* u) { return static_cast<Recorder*>(u); }
    void Put(const void* data, u64 offset, u32 size) {
        // Growing the vector fills the gap with zeros, so the unused rest of a block reads as
        // zero.
        if (image.size() < offset + size) image.resize(offset + size);
        std::memcpy(image.data() + offset, data, size);
    }
    // Reads the image rather than the data just written, so Put has to run before it. The three
    // numbers are the MFT's offset, its size and the flags.
    std::string Tail() const {
        return "H " + std::to_string(LeRead64(&image[16])) + " " + std::to_string(LeRead32(&image[24])) +
               " " + std::to_string(LeRead32(&image[28]));
    }
    static ExeArchiveCallbacks Callbacks() {
        ExeArchiveCallbacks cb{};
        cb.requestFlush = [](void* u) { Self(u)->events.push_back("F"); };
        cb.requestBarrier = [](void* u) { Self(u)->events.push_back("B"); };
        // Leaves the buffer untouched, so stream contents cannot be checked through this recorder.
        cb.readStream = [](void*, void*, u64, u32) {};
        cb.readNow = [](void* u, void* buf, u64 offset, u32 size) {
            // Zeroes the whole buffer first, so a read that runs past the end of the image gets
            // zeros there and the copy below can stop at the end.
            std::memset(buf, 0, size);
            const auto& img = Self(u)->image;
            if (offset < img.size())
                std::memcpy(buf, img.data() + offset, std::min<u64>(size, img.size() - offset));
        };
        cb.write = [](void* u, const void* data, u64 offset, u32 size) {
            Recorder* r = Self(u);
            r->Put(data, offset, size);
            r->events.push_back(offset == 16 && size == 16
                                    ? r->Tail()
                                    : "W " + std::to_string(offset) + " " + std::to_string(size));
        };
        cb.writeNow = [](void* u, const void* data, u64 offset, u32 size) {
            Self(u)->Put(data, offset, size);
            Self(u)->events.push_back("N " + std::to_string(offset) + " " + std::to_string(size));
        };
        return cb;
    }
};

TEST(ExeArchive, CommitWritesDataIndexFlushHeaderFlushBarrierInOrder) {
    Recorder r;
    const ExeArchiveCallbacks cb = Recorder::Callbacks();
    ExeArchive* a = ExeArchiveOpen(true, &cb, &r, 0, nullptr);
    ASSERT_NE(a, nullptr);
    // Creation writes the header at once and the MFT as an ordinary write, then asks for a flush.
    // Commit state 1 means that this flush is awaited, which is why the barrier reported next must
    // be ignored.
    EXPECT_EQ(r.events, (std::vector<std::string>{"N 0 32", "W 512 384", "F"}));
    EXPECT_EQ(ExeArchiveGetCommitState(a), 1u);
    ExeArchiveOnIoComplete(a, ARCHIVE_IO_BARRIER);  // not awaited yet: nothing happens
    // The flush puts the MFT on disk before the header names it; after a cut in between, the
    // header still leads to an intact index. Flag 1 stays set until the barrier has completed, and
    // only then is the tail written again with 0.
    ExeArchiveOnIoComplete(a, ARCHIVE_IO_FLUSH);
    ExeArchiveOnIoComplete(a, ARCHIVE_IO_FLUSH);  // the second flush changes nothing either
    ExeArchiveOnIoComplete(a, ARCHIVE_IO_BARRIER);
    EXPECT_EQ(r.events,
              (std::vector<std::string>{"N 0 32", "W 512 384", "F", "H 512 384 1", "F", "B", "H 512 384 0"}));

    r.events.clear();
    // Each run starts on a 512-byte block. The first MFT ends at 512 + 384 = 896, so the data goes
    // to 1024, the directory with its single 8-byte record to 1536, and the MFT, now 17 entries of
    // 24 bytes = 408, to 2048. The header keeps naming 512 until the flush has completed.
    ArchiveTestWrite(a, 1, 0, ArchiveTestBytes(100, 1));
    // Header flag first, then data, directory and MFT to fresh runs (the old MFT run stays intact).
    EXPECT_EQ(r.events,
              (std::vector<std::string>{"H 512 384 1", "W 1024 100", "W 1536 8", "W 2048 408", "F"}));
    ArchiveTestWrite(a, 2, 0, ArchiveTestBytes(10, 2));  // during the commit: no header write, no second commit
    ExeArchiveMarkCorrupt(a);      // written with the commit's own header write
    // Five events came from the first change; the sixth is the data of id 2. Its directory and MFT
    // have to wait for the running commit.
    EXPECT_EQ(r.events.size(), 6u);
    ExeArchiveOnIoComplete(a, ARCHIVE_IO_FLUSH);
    // Flags 3 combine bit 1, uncommitted, with bit 2, the verify request from
    // ExeArchiveMarkCorrupt. Since id 2 is still waiting, the barrier leads straight into the next
    // commit with no header write to clear bit 1. That commit holds two directory records (16
    // bytes) and 18 entries (432 bytes).
    ExeArchiveOnIoComplete(a, ARCHIVE_IO_BARRIER);
    // The change made meanwhile commits at once; the flag stays set.
    EXPECT_EQ(std::vector<std::string>(r.events.begin() + 6, r.events.end()),
              (std::vector<std::string>{"H 2048 408 3", "F", "B", "W 3072 16", "W 3584 432", "F"}));
    ExeArchiveOnIoComplete(a, ARCHIVE_IO_FLUSH);
    ExeArchiveOnIoComplete(a, ARCHIVE_IO_BARRIER);
    // The finished commit clears bit 1 and leaves bit 2, so the request to verify lasts until a
    // later open.
    EXPECT_EQ(r.events.back(), "H 3584 432 2");
    // rfind with position 0 can match only at the start of the string, which makes it a prefix
    // test.
    for (const std::string& e : r.events) EXPECT_NE(e.rfind("N ", 0), 0u) << "bytes 0..15 rewritten: " << e;
    ExeArchiveClose(a);
}

TEST(ExeArchive, WriteThroughOffDefersTheCommit) {
    ArchiveMemFile mem;
    ExeArchive* a = mem.Open(true);
    ExeArchiveSetWriteThrough(a, false);
    // Creation has flushes of its own, so the count is compared with this value and not with zero.
    const u32 flushes = mem.counts.flushes;
    ArchiveTestWrite(a, 1, 0, ArchiveTestBytes(10, 1));
    ExeArchiveDelete(a, 1);
    ArchiveTestWrite(a, 2, 0, ArchiveTestBytes(10, 2));
    mem.Pump(a);
    EXPECT_EQ(mem.counts.flushes, flushes);
    EXPECT_TRUE(ExeArchiveIsDirty(a));
    // The flag reaches the file with the first change although no commit has begun, so the header
    // already tells that changes are open.
    EXPECT_EQ(LeRead32(&mem.Image()[28]), ARCHIVE_HEADER_UNCOMMITTED);
    ExeArchiveSetWriteThrough(a, true);
    mem.Pump(a);
    EXPECT_FALSE(ExeArchiveIsDirty(a));
    EXPECT_EQ(LeRead32(&mem.Image()[28]), 0u);
    ExeArchiveClose(a);
    ArchiveMemFile again(mem.Image());
    ExeArchive* b = again.Open(false);
    EXPECT_EQ(Read(b, 2, 0), ArchiveTestBytes(10, 2));
    EXPECT_EQ(ExeArchiveFindStream(b, 1, 0), 0u);
    ExeArchiveClose(b);
}

// ---- Chains, links, deletes ----------------------------------------------------------------------

TEST(ExeArchive, ChainsHeadsAndZeroSizeStreams) {
    ArchiveMemFile mem;
    ExeArchive* a = mem.Open(true);
    // Entries 0 to 15 belong to the archive itself, so the first stream gets entry 16.
    EXPECT_EQ(ArchiveTestWrite(a, 7, 0, ArchiveTestBytes(1000, 1)), 16u);
    EXPECT_EQ(ArchiveTestWrite(a, 7, 2, ArchiveTestBytes(600, 2), 8), 17u);
    EXPECT_EQ(ArchiveTestWrite(a, 7, 1, {}), 18u);
    mem.Pump(a);
    const ArchiveMftEntry head = Entry(a, 16);
    EXPECT_EQ(head.flags, ARCHIVE_ENTRY_IN_USE | ARCHIVE_ENTRY_CHAIN_HEAD);
    EXPECT_EQ(head.stream, 0);
    // The chain reads 16, 18, 17: stream 1 was written last but stands before stream 2, so chain
    // order is neither write order nor stream order.
    EXPECT_EQ(head.next, 18u);  // new streams go right after the head
    EXPECT_EQ(Entry(a, 18).next, 17u);
    const ArchiveMftEntry second = Entry(a, 17);
    EXPECT_EQ(second.flags, ARCHIVE_ENTRY_IN_USE);
    EXPECT_EQ(second.stream, 2);
    EXPECT_EQ(second.trailerLength, 8);
    EXPECT_EQ(second.next, 0u);
    const ArchiveMftEntry empty = Entry(a, 18);
    // A stream without bytes takes up an entry but no space in the file, hence offset 0.
    EXPECT_EQ(empty.offset, 0u);
    EXPECT_EQ(empty.size, 0u);

    u32 index = 0, size = 0, trailer = 0;
    EXPECT_TRUE(ExeArchiveGetStreamInfo(a, 7, 2, &index, &size, &trailer));
    EXPECT_EQ(index, 17u);
    EXPECT_EQ(size, 600u);
    EXPECT_EQ(trailer, 8u);
    EXPECT_FALSE(ExeArchiveGetStreamInfo(a, 7, 3, &index, &size, &trailer));
    // The successful call above left 17, 600 and 8 in these variables, so a sum of 0 shows that
    // the failing call cleared them.
    EXPECT_EQ(index + size + trailer, 0u);
    EXPECT_EQ(ExeArchiveFindStream(a, 8, 0), 0u);

    // Rewriting a stream keeps its entry; a zero-size stream reads nothing.
    EXPECT_EQ(ArchiveTestWrite(a, 7, 0, ArchiveTestBytes(50, 3)), 16u);
    mem.Pump(a);
    const u32 reads = mem.counts.readStreams;
    u32 crc = 1;
    // A null buffer is allowed here because the size is zero. The CRC starts at 1 to prove that
    // the call sets it to 0, and the read count shows that no callback was made.
    ExeArchiveReadStream(a, 18, nullptr, &crc);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(mem.counts.readStreams, reads);
    ExeArchiveClose(a);

    ArchiveMemFile again(mem.Image());
    ExeArchive* b = again.Open(false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Read(b, 7, 0), ArchiveTestBytes(50, 3));
    EXPECT_EQ(Read(b, 7, 2), ArchiveTestBytes(600, 2));
    EXPECT_EQ(ExeArchiveFindStream(b, 7, 1), 18u);
    EXPECT_TRUE(ExeArchiveSelfCheck(b));
    ExeArchiveClose(b);
}

TEST(ExeArchive, DeletedRunsAreReusedOnlyAfterTheNextCommitCompletes) {
    ArchiveMemFile mem;
    ExeArchive* a = mem.Open(true);
    ArchiveTestWrite(a, 7, 0, ArchiveTestBytes(100000, 1));
    ArchiveTestWrite(a, 7, 2, ArchiveTestBytes(60000, 2));
    mem.Pump(a);
    const u64 endBefore = ExeArchiveClose(a);  // reopened below; nothing pending here

    ArchiveMemFile m2(mem.Image());
    a = m2.Open(true);
    // The header on disk still names the index that holds id 7 while this commit is in flight. If
    // its space were handed out now, a cut would leave that index pointing at overwritten data.
    ASSERT_TRUE(ExeArchiveDelete(a, 7));
    EXPECT_EQ(ExeArchiveFindStream(a, 7, 0), 0u);
    EXPECT_EQ(Entry(a, 16).flags, 0);
    EXPECT_EQ(ExeArchiveGetCommitState(a), 1u);  // the commit is in flight
    ArchiveTestWrite(a, 8, 0, ArchiveTestBytes(100000, 3));
    // Id 8 has the same size as the deleted 100000-byte stream and would fit in its place, so
    // landing at or past the old end shows that the space was held back.
    EXPECT_GE(Entry(a, ExeArchiveFindStream(a, 8, 0)).offset, endBefore);
    m2.Pump(a);
    ArchiveTestWrite(a, 9, 0, ArchiveTestBytes(100000, 4));
    EXPECT_LT(Entry(a, ExeArchiveFindStream(a, 9, 0)).offset, endBefore);  // the freed runs
    m2.Pump(a);
    EXPECT_TRUE(ExeArchiveSelfCheck(a));
    ExeArchiveClose(a);
}

TEST(ExeArchive, LinksShareOneChainUntilTheLastNameGoes) {
    ArchiveMemFile mem;
    ExeArchive* a = mem.Open(true);
    ArchiveTestWrite(a, 100, 0, ArchiveTestBytes(3000, 1));
    ArchiveTestWrite(a, 100, 1, ArchiveTestBytes(30, 2), 8);  // a packed stream: its last 8 bytes are the trailer
    ArchiveTestWrite(a, 50, 0, ArchiveTestBytes(40, 3));
    mem.Pump(a);
    // Linking to an id that does not exist fails, while linking an id to itself succeeds and
    // changes nothing.
    EXPECT_FALSE(ExeArchiveLink(a, 300, 999));
    EXPECT_TRUE(ExeArchiveLink(a, 100, 100));
    EXPECT_TRUE(ExeArchiveLink(a, 200, 100));
    EXPECT_TRUE(ExeArchiveLink(a, 50, 100));  // 50 was the last name of its own chain
    mem.Pump(a);
    EXPECT_EQ(ExeArchiveFindStream(a, 200, 0), ExeArchiveFindStream(a, 100, 0));
    EXPECT_EQ(Read(a, 50, 1), ArchiveTestBytes(30, 2));
    u32 low = 1, high = 1;
    EXPECT_TRUE(ExeArchiveGetLinkRange(a, 200, &low, &high));
    EXPECT_EQ(low, 50u);
    EXPECT_EQ(high, 200u);
    EXPECT_FALSE(ExeArchiveGetLinkRange(a, 7, &low, &high));
    // Both variables held ids from the call before, so the zero sum shows that a failed lookup
    // clears them.
    EXPECT_EQ(low + high, 0u);

    Array<ArchiveEnumRecord> records;
    ExeArchiveEnumerate(a, &records);
    ASSERT_EQ(records.Count(), 2u);  // one chain of two streams, taken once
    for (const ArchiveEnumRecord& r : records) {
        EXPECT_EQ(r.lowId, 50u);
        EXPECT_EQ(r.highId, 200u);
        EXPECT_EQ(r.mark, 0);
        EXPECT_EQ(r.size, r.stream == 0 ? 3000u : 30u);  // the stored size, which holds the trailer
    }
    // The count is of names, not chains: 50, 100 and 200 share one chain and count as three.
    EXPECT_EQ(ExeArchiveGetFileCount(a), 3u);

    // Deleting 100 and 50 removes names only. The streams must stay readable through 200, and the
    // link range shrinks to 200 at both ends.
    EXPECT_TRUE(ExeArchiveDelete(a, 100));
    EXPECT_TRUE(ExeArchiveDelete(a, 50));
    mem.Pump(a);
    EXPECT_EQ(Read(a, 200, 0), ArchiveTestBytes(3000, 1));
    EXPECT_TRUE(ExeArchiveGetLinkRange(a, 200, &low, &high));
    EXPECT_EQ(low, 200u);
    EXPECT_EQ(high, 200u);
    EXPECT_TRUE(ExeArchiveDelete(a, 200));
    EXPECT_FALSE(ExeArchiveDelete(a, 200));
    mem.Pump(a);
    EXPECT_EQ(ExeArchiveGetFileCount(a), 0u);
    // With the last name gone the entries are free again, including those of the chain that id 50
    // gave up when it was linked.
    for (u32 i = 16; i < ExeArchiveGetEntryCount(a); ++i) EXPECT_EQ(Entry(a, i).flags, 0) << i;
    EXPECT_TRUE(ExeArchiveSelfCheck(a));
    ExeArchiveClose(a);

    ArchiveMemFile again(mem.Image());
    ExeArchive* b = again.Open(false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ExeArchiveGetFileCount(b), 0u);
    ExeArchiveClose(b);
}

TEST(ExeArchive, ManyIdsGrowTheDirectoryIndex) {
    ArchiveMemFile mem;
    ExeArchive* a = mem.Open(true);
    ExeArchiveSetWriteThrough(a, false);
    // The cast keeps the low 8 bits of the id as the stream number, so id 3000 uses stream 184.
    // The factor spreads the ids out while keeping them distinct. With write-through off, all of
    // this goes into one commit.
    for (u32 id = 1; id <= 3000; ++id) ArchiveTestWrite(a, id * 7919u, static_cast<u8>(id), ArchiveTestBytes(8, id));
    // Deletes 2, 5, 8 and so on up to 2999: 1000 ids with a remainder of 2 modulo 3, which leaves
    // the 2000 counted below.
    for (u32 id = 2; id <= 3000; id += 3) ExeArchiveDelete(a, id * 7919u);
    ExeArchiveSetWriteThrough(a, true);
    mem.Pump(a);
    EXPECT_TRUE(ExeArchiveSelfCheck(a));
    ExeArchiveClose(a);
    ArchiveMemFile again(mem.Image());
    ExeArchive* b = again.Open(false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ExeArchiveGetFileCount(b), 2000u);
    for (u32 id = 1; id <= 3000; ++id)
        ASSERT_EQ(ExeArchiveFindStream(b, id * 7919u, static_cast<u8>(id)) != 0, id % 3 != 2) << id;
    EXPECT_EQ(Read(b, 3000 * 7919u, static_cast<u8>(3000)), ArchiveTestBytes(8, 3000));
    EXPECT_TRUE(ExeArchiveSelfCheck(b));
    ExeArchiveClose(b);
}

// ---- Directory against MFT -------------------------------------------------------------------------

TEST(ExeArchive, DirectoryAndMftDisagreements) {
    std::vector<u8> img = MakeImage([](ExeArchive* a, ArchiveMemFile*) {
        ArchiveTestWrite(a, 1, 0, ArchiveTestBytes(10, 1));  // entry 16
        ArchiveTestWrite(a, 1, 3, ArchiveTestBytes(10, 2));  // entry 17
        ArchiveTestWrite(a, 2, 0, ArchiveTestBytes(10, 3));  // entry 18
        ArchiveTestWrite(a, 3, 0, ArchiveTestBytes(10, 4));  // entry 19
    });
    ArchiveImageIndex idx;
    ASSERT_TRUE(ArchiveImageRead(img, &idx));
    // A directory record pairs an id with the entry of its chain head. After this edit no record
    // names entries 18 and 19, so both sides of the mismatch occur in one image.
    for (auto& r : idx.dir) {
        if (r.first == 2) r.second = 17;    // names a stream that is no chain head
        if (r.first == 3) r.second = 5000;  // names an entry past the table
    }
    ArchiveImageWrite(&img, idx);

    LogCapture log;
    ArchiveMemFile mem(img);
    ExeArchive* a = mem.Open(true);
    ASSERT_NE(a, nullptr);
    const std::vector<std::u16string> expected = {
        u"Entry 17 exists in directory but not mft", u"Entry 18 exists in mft but not directory",
        u"Entry 19 exists in mft but not directory", u"Entry 5000 exists in directory but not mft"};
    // The lists are compared whole, so the messages must come in entry order and a repair message
    // would fail the test: a disagreement is settled while loading, without a scan. Entry 17 is
    // refused as a head for id 2 but stays a stream of id 1.
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(Read(a, 1, 3), ArchiveTestBytes(10, 2));
    EXPECT_EQ(ExeArchiveFindStream(a, 2, 0), 0u);
    EXPECT_EQ(ExeArchiveFindStream(a, 3, 0), 0u);
    EXPECT_EQ(ExeArchiveGetFileCount(a), 1u);
    EXPECT_TRUE(ExeArchiveSelfCheck(a));
    ExeArchiveClose(a);
}

// ---- Repair ----------------------------------------------------------------------------------------

// An archive holding the creation MFT (no streams, at 512) and a later one with id 1.
std::vector<u8> TwoCopies(ArchiveImageIndex* older, ArchiveImageIndex* newer) {
    // The commit for id 1 writes its MFT to a new run, so the first one is still whole at 512.
    // Pointing the header of a copy there is enough to read it; the returned image itself is
    // unchanged.
    std::vector<u8> img = MakeImage([](ExeArchive* a, ArchiveMemFile*) { ArchiveTestWrite(a, 1, 0, ArchiveTestBytes(700, 1)); });
    EXPECT_TRUE(ArchiveImageRead(img, newer));
    std::vector<u8> at512 = img;
    LeWrite64(&at512[16], 512);
    LeWrite32(&at512[24], 384);
    EXPECT_TRUE(ArchiveImageRead(at512, older));
    EXPECT_EQ(older->generation, 1u);
    EXPECT_EQ(newer->generation, 2u);
    return img;
}

std::vector<std::pair<u32, u32>> g_progress;
void Progress(u32 step, u32 total) {
    g_progress.push_back({step, total});
}

// The older copy has no streams and the newer one has id 1, so whether id 1 is found tells which
// copy the scan chose. In the third case the generations are swapped across the wrap: 1 counts as
// newer than 0xFFFFFFFF, and the copy without id 1 wins.
TEST(ExeArchive, ScanPicksTheNewestCopyWhoseDirectoryLoads) {
    struct Case {
        u32 olderGeneration;
        u32 newerGeneration;
        bool breakNewerDirectory;
        bool expectId1;
    } cases[] = {
        {1, 2, false, true},
        {0xFFFFFFFFu, 1, false, true},  // 1 follows 0xFFFFFFFF
        {1, 0xFFFFFFFFu, false, false},
        {1, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.olderGeneration);
        SCOPED_TRACE(c.breakNewerDirectory);
        ArchiveImageIndex older, newer;
        std::vector<u8> img = TwoCopies(&older, &newer);
        older.generation = c.olderGeneration;
        newer.generation = c.newerGeneration;
        ArchiveImageWrite(&img, older);
        ArchiveImageWrite(&img, newer);
        // Entry 2 locates the directory. Changing one of its bits makes this copy fail to load,
        // and the scan has to fall back to the older one.
        if (c.breakNewerDirectory) img[newer.entries[2].offset] ^= 0x40;
        LeWrite64(&img[16], img.size() + 512);  // the MFT ends past the file: scan

        for (bool writable : {false, true}) {
            LogCapture log;
            g_progress.clear();
            ArchiveMemFile mem(img);
            ExeArchive* a = mem.Open(writable, Progress);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(log.Count(u"Repairing corrupt archive"), 1);
            EXPECT_EQ(Read(a, 1, 0) == ArchiveTestBytes(700, 1), c.expectId1);
            EXPECT_EQ(ExeArchiveFindStream(a, 1, 0) != 0, c.expectId1);
            EXPECT_TRUE(ExeArchiveSelfCheck(a));
            // One chunk scanned plus ten verification steps.
            ASSERT_FALSE(g_progress.empty());
            EXPECT_EQ(g_progress.front(), (std::pair<u32, u32>{0, 11}));
            EXPECT_EQ(g_progress.back(), (std::pair<u32, u32>{11, 11}));
            // Pairs compare by step first, so sorted order means that the progress never goes
            // back.
            EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
            ExeArchiveClose(a);
            if (!writable) {
                // A read-only open repairs its index in memory only, so the file must not change
                // and there is no second open to test.
                EXPECT_EQ(mem.Image(), img);
                continue;
            }
            // The repaired index was committed: the next open needs no repair.
            LogCapture quiet;
            ArchiveMemFile again(mem.Image());
            ExeArchive* b = again.Open(false);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(quiet.Count(u"Repairing corrupt archive"), 0);
            EXPECT_EQ(ExeArchiveFindStream(b, 1, 0) != 0, c.expectId1);
            ExeArchiveClose(b);
        }
    }
}

TEST(ExeArchive, ScanOfAFileWithoutAnyIndexFails) {
    std::vector<u8> img = MakeImage([](ExeArchive*, ArchiveMemFile*) {});
    img.resize(3 << 20, 0x5A);
    // An MFT starts on a block boundary, so clearing the first 24 bytes of each block after the
    // header removes the magic of any copy.
    for (size_t at = 512; at < img.size(); at += 512) std::memset(&img[at], 0, 24);  // erase every MFT copy
    // An offset of 1 TiB lies far past the 3 MiB file and forces the scan. The header itself stays
    // valid, since its CRC does not cover this field.
    LeWrite64(&img[16], 1ull << 40);
    ArchiveMemFile ro(img);
    EXPECT_EQ(ro.Open(false), nullptr);
    ArchiveMemFile rw(img);
    ExeArchive* a = rw.Open(true);  // created anew
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ExeArchiveGetGeneration(a), 1u);
    ExeArchiveClose(a);
}

// What a writable open found where it had to write a fresh archive, so that the loss can be told.
TEST(ExeArchive, FoundSaysWhatAFreshArchiveWasWrittenOver) {
    // The header still passes here while the scan finds nothing, which is what separates DAMAGED
    // from OTHER.
    std::vector<u8> noIndex = MakeImage([](ExeArchive*, ArchiveMemFile*) {});
    noIndex.resize(3 << 20, 0x5A);
    for (size_t at = 512; at < noIndex.size(); at += 512) std::memset(&noIndex[at], 0, 24);
    LeWrite64(&noIndex[16], 1ull << 40);
    const struct {
        const char* what;
        std::vector<u8> image;
        u32 found;
    } cases[] = {
        {"empty", {}, EXE_ARCHIVE_FOUND_EMPTY},
        {"shorter than a header", std::vector<u8>(31, 0), EXE_ARCHIVE_FOUND_OTHER},
        {"other bytes", ArchiveTestBytes(5000, 9), EXE_ARCHIVE_FOUND_OTHER},
        {"a header without any index", noIndex, EXE_ARCHIVE_FOUND_DAMAGED},
        {"an archive", MakeImage([](ExeArchive* a, ArchiveMemFile*) { ArchiveTestWrite(a, 1, 0, ArchiveTestBytes(9, 1)); }),
         EXE_ARCHIVE_FOUND_ARCHIVE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveMemFile mem(c.image);
        ExeArchive* a = mem.Open(true);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(ExeArchiveGetFound(a), c.found);
        if (c.found != EXE_ARCHIVE_FOUND_ARCHIVE) {
            EXPECT_EQ(ExeArchiveGetFileCount(a), 0u);
            EXPECT_GT(ExeArchiveGetEnd(a), 32u);  // the header and the first index
        }
        // Closing must return the end reported just before it.
        const u64 end = ExeArchiveGetEnd(a);
        EXPECT_EQ(ExeArchiveClose(a), end);
    }
}

TEST(ExeArchive, CorruptStreamIsDroppedWithItsChainAtTheNextOpen) {
    std::vector<u8> img = MakeImage([](ExeArchive* a, ArchiveMemFile*) {
        ArchiveTestWrite(a, 5, 0, ArchiveTestBytes(2000, 1));
        ArchiveTestWrite(a, 5, 1, ArchiveTestBytes(2000, 2));
        ArchiveTestWrite(a, 6, 0, ArchiveTestBytes(2000, 3));
        ExeArchiveLink(a, 9, 5);
    });
    ArchiveMemFile mem(img);
    ExeArchive* a = mem.Open(true);
    // Changes the file underneath the open archive, after the CRC of the stream was recorded, so
    // the index is sound and only the data is wrong.
    mem.MutableImage()[Entry(a, ExeArchiveFindStream(a, 5, 1)).offset + 10] ^= 1;
    ExeArchiveMarkCorrupt(a);
    mem.Pump(a);
    EXPECT_EQ(LeRead32(&mem.Image()[28]), ARCHIVE_HEADER_VERIFY);
    ExeArchiveClose(a);
    const std::vector<u8> flagged = mem.Image();

    for (bool writable : {false, true}) {
        LogCapture log;
        ArchiveMemFile m2(flagged);
        ExeArchive* b = m2.Open(writable);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(log.Count(u"Repairing corrupt archive"), 1);
        // Stream 0 of id 5 is intact but shares the chain with the bad stream, so it goes too, and
        // so does id 9, which is linked to that chain. Id 6 has a chain of its own and stays.
        EXPECT_EQ(ExeArchiveFindStream(b, 5, 0), 0u);
        EXPECT_EQ(ExeArchiveFindStream(b, 9, 0), 0u);
        EXPECT_EQ(Read(b, 6, 0), ArchiveTestBytes(2000, 3));
        EXPECT_TRUE(ExeArchiveSelfCheck(b));
        ExeArchiveClose(b);
        // A writable open commits the repaired index and clears the flag. A read-only one cannot,
        // so the next open verifies again.
        EXPECT_EQ(LeRead32(&m2.Image()[28]), writable ? 0u : ARCHIVE_HEADER_VERIFY);
    }
}

// Misuse by the program itself is a failed check.
TEST(ExeArchiveDeathTest, MisuseIsAFailedCheck) {
    struct Case {
        const char* name;
        void (*run)(ExeArchive* rw, ExeArchive* ro);
    } cases[] = {
        {"file id 0", [](ExeArchive* rw, ExeArchive*) { ArchiveTestWrite(rw, 0, 0, ArchiveTestBytes(4, 1)); }},
        {"find id 0", [](ExeArchive* rw, ExeArchive*) { ExeArchiveFindStream(rw, 0, 0); }},
        {"trailer above size", [](ExeArchive* rw, ExeArchive*) { ArchiveTestWrite(rw, 1, 0, ArchiveTestBytes(4, 1), 5); }},
        {"write to a read-only archive", [](ExeArchive*, ExeArchive* ro) { ArchiveTestWrite(ro, 1, 0, ArchiveTestBytes(4, 1)); }},
        {"delete in a read-only archive", [](ExeArchive*, ExeArchive* ro) { ExeArchiveDelete(ro, 1); }},
        {"read a system entry",
         [](ExeArchive* rw, ExeArchive*) {
             u32 crc;
             // Entry 3 is the MFT's own entry, one of the 16 that are not streams.
             ExeArchiveReadStream(rw, 3, nullptr, &crc);
         }},
        {"read past the table",
         [](ExeArchive* rw, ExeArchive*) {
             u32 crc;
             ExeArchiveReadStream(rw, 1000, nullptr, &crc);
         }},
    };
    const std::vector<u8> image =
        MakeImage([](ExeArchive* a, ArchiveMemFile*) { ArchiveTestWrite(a, 1, 0, ArchiveTestBytes(9, 1)); });
    auto runCase = [&image](const Case& c) {
        // Runs in the child process that EXPECT_EXIT starts, so archives left open and changed
        // images end with it.
        ArchiveMemFile rwFile(image), roFile(image);
        ExeArchive* rw = rwFile.Open(true);
        ExeArchive* ro = roFile.Open(false);
        c.run(rw, ro);
        // Reached only when the misuse went unnoticed. Exit code 0 then differs from the expected
        // 1 and fails the case.
        std::exit(0);
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(runCase(c), testing::ExitedWithCode(1), "") << c.name;
        // The report must name the archive's own source file, so a check that fails in a test
        // helper does not count. It is read in the same round of the loop, before the next case
        // can leave another report.
        const std::string report = ExeTestLastReport();
        EXPECT_NE(report.find("Assertion"), std::string::npos) << c.name;
        EXPECT_NE(report.find("ExeArchive.cpp"), std::string::npos) << c.name;
    }
}

}  // namespace
