/*
 * Checks the event queue, which stores records of a group, a size, a live bit and payload bytes in
 * chunks and gives them back in order. ReadAll makes one full read, from begin through next until
 * null to end, and copies the payloads because their memory returns to the queue afterwards.
 * Writing group 6 closes the queue, so tests that are not about closing stay clear of that number.
 * The tests also cover writes made while a read is open, reuse of chunks, several writing threads,
 * and malformed records that must end the process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Base/rtl/tests/TestFileEnv.h"
#include "Os/EvtQueue.h"
#include "Os/tests/ExeTestReport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

struct QueuedRecord {
    u32 group;
    u32 size;
    bool live;
    std::vector<u8> bytes;
};

// Ties the queue's lifetime to the scope, so it is destroyed even when a failed ASSERT leaves the
// test early.
class CQueue {
public:
    CQueue() { EvtQueueInit(&q); }
    ~CQueue() { EvtQueueDestroy(&q); }
    EvtQueue q;
};

std::vector<QueuedRecord> ReadAll(EvtQueue* queue) {
    std::vector<QueuedRecord> out;
    EvtQueueReader reader;
    EvtQueueReadBegin(queue, &reader);
    u32 group, size;
    bool live;
    while (const void* p = EvtQueueNext(&reader, &group, &size, &live)) {
        // Payloads start on a four-byte boundary whatever the size of the record before them, so
        // readers may load words from them directly.
        EXPECT_EQ(reinterpret_cast<uptr>(p) % 4, 0u);
        const u8* b = static_cast<const u8*>(p);
        out.push_back({group, size, live, std::vector<u8>(b, b + size)});
    }
    EvtQueueReadEnd(&reader);
    return out;
}

// Steps by 7 from the seed, modulo 256. Neighbouring bytes differ and the sequence repeats only
// after 256 bytes, so data shifted by a byte or taken from another record does not compare equal.
std::vector<u8> Pattern(u32 size, u8 seed) {
    std::vector<u8> v(size);
    for (u32 i = 0; i < size; ++i) v[i] = static_cast<u8>(seed + i * 7);
    return v;
}

TEST(EvtQueue, RecordsComeBackInOrderAlignedWithTheirLiveBit) {
    CQueue c;
    // Sizes on and around multiples of four, so that some records need padding behind them and
    // some do not. The size given back must be the one written, without the padding.
    const u32 sizes[] = {0, 1, 3, 4, 5, 12, 255};
    u32 group = 10;  // clear of group 6, which would close the queue
    for (u32 size : sizes) {
        std::vector<u8> data = Pattern(size, static_cast<u8>(group));
        // The live state applies to the writes that follow it, so switching it before each write
        // shows that it is stored per record and not per queue.
        EvtQueueSetLive(&c.q, group % 2 == 0);
        EXPECT_TRUE(EvtQueueWrite(&c.q, group, data.data(), size));
        ++group;
    }
    // The two byte ranges become a single record of four bytes, "abcd", and the live flag is
    // passed in the call itself.
    EXPECT_TRUE(EvtQueueWriteFlagged(&c.q, 40, true, "ab", 2, "cd", 2));  // payload + extra bytes
    EXPECT_FALSE(EvtQueueIsEmpty(&c.q));
    std::vector<QueuedRecord> got = ReadAll(&c.q);
    ASSERT_EQ(got.size(), std::size(sizes) + 1);
    for (u32 i = 0; i < std::size(sizes); ++i) {
        EXPECT_EQ(got[i].group, i + 10);
        EXPECT_EQ(got[i].size, sizes[i]);
        EXPECT_EQ(got[i].live, (i + 10) % 2 == 0);
        EXPECT_EQ(got[i].bytes, Pattern(sizes[i], static_cast<u8>(i + 10)));
    }
    EXPECT_EQ(got.back().group, 40u);
    EXPECT_TRUE(got.back().live);
    EXPECT_EQ(std::string(got.back().bytes.begin(), got.back().bytes.end()), "abcd");
    EXPECT_TRUE(EvtQueueIsEmpty(&c.q));
}

TEST(EvtQueue, ChunkCapacityForLargeRecords) {
    struct Case {
        u32 payload;
        u32 capacity;
    };
    // A chunk needs the payload plus a four-byte record header, is at least 8192 bytes and
    // otherwise grows in steps of 1024. 8188 + 4 just fits 8192, while 8189 + 4 = 8193 needs 9216.
    // The largest record, 65535 + 4 = 65539, needs 66560.
    const Case cases[] = {{8188, 8192}, {8189, 9216}, {9212, 9216}, {9213, 10240}, {65535, 66560}};
    for (const Case& k : cases) {
        CQueue c;
        EXPECT_TRUE(EvtQueueWrite(&c.q, 7, "x", 1));  // a small record first: the big one moves on
        std::vector<u8> data = Pattern(k.payload, 3);
        EXPECT_TRUE(EvtQueueWrite(&c.q, 8, data.data(), k.payload));
        u32 caps[4] = {};
        ASSERT_EQ(EvtQueueGetChunksForTest(&c.q, caps, 4), 2u) << k.payload;
        EXPECT_EQ(caps[0], 8192u);
        EXPECT_EQ(caps[1], k.capacity) << k.payload;
        std::vector<QueuedRecord> got = ReadAll(&c.q);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].bytes, data);
    }
}

TEST(EvtQueue, ShutdownRecordIsTheLastOneTaken) {
    CQueue c;
    EXPECT_TRUE(EvtQueueWrite(&c.q, 20, "abcd", 4));
    // Group 6 is itself stored and then closes the queue. A null payload is allowed here because
    // the size is 0.
    EXPECT_TRUE(EvtQueueWrite(&c.q, 6, nullptr, 0));
    EXPECT_TRUE(EvtQueueIsClosed(&c.q));
    EXPECT_FALSE(EvtQueueWrite(&c.q, 6, nullptr, 0));
    EXPECT_FALSE(EvtQueueWrite(&c.q, 1, "abcd", 4));
    const void* parts[] = {"x"};
    const u32 sizes[] = {1};
    EXPECT_FALSE(EvtQueuePut(&c.q, 1, 2, 1, parts, sizes));
    // Closing stops writers, not readers: both records from before are still delivered, and none
    // of the refused ones shows up.
    std::vector<QueuedRecord> got = ReadAll(&c.q);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].group, 6u);
    EXPECT_EQ(got[1].size, 0u);
}

TEST(EvtQueue, ApplicationEventOfPartsCrossingAChunkEndArrivesContiguous) {
    CQueue c;
    // Leave 40 bytes in the first chunk: a 16-byte head fits, the whole record does not.
    std::vector<u8> filler(8192 - 4 - 40);
    // The payload of 8148 bytes and its four-byte header fill 8152 of the 8192 bytes, which leaves
    // the 40.
    EXPECT_TRUE(EvtQueueWrite(&c.q, 9, filler.data(), static_cast<u32>(filler.size())));
    std::vector<u8> a = Pattern(10, 1), b = Pattern(30, 2), d = Pattern(3, 3);
    const void* parts[] = {a.data(), b.data(), d.data()};
    const u32 sizes[] = {10, 30, 3};
    // The record needs 4 + 12 + 43 = 59 bytes, so it moves to a new chunk as a whole. Splitting it
    // at a part boundary would break the single pointer that readers get.
    EXPECT_TRUE(EvtQueuePut(&c.q, 0x1111, 0x2222, 3, parts, sizes));
    EXPECT_TRUE(EvtQueueWrite(&c.q, 10, "z", 1));  // lands behind it
    std::vector<QueuedRecord> got = ReadAll(&c.q);
    ASSERT_EQ(got.size(), 3u);
    const QueuedRecord& r = got[1];
    EXPECT_EQ(r.group, 30u);
    // Twelve bytes of head, three words, come before the 10 + 30 + 3 = 43 bytes of joined parts.
    // The head's last word repeats that 43.
    ASSERT_EQ(r.size, 12u + 43u);
    u32 head[3];
    std::memcpy(head, r.bytes.data(), 12);
    EXPECT_EQ(head[0], 0x2222u);  // type first
    EXPECT_EQ(head[1], 0x1111u);  // then key
    EXPECT_EQ(head[2], 43u);
    std::vector<u8> want = a;
    want.insert(want.end(), b.begin(), b.end());
    want.insert(want.end(), d.begin(), d.end());
    EXPECT_EQ(std::vector<u8>(r.bytes.begin() + 12, r.bytes.end()), want);
    EXPECT_EQ(got[2].group, 10u);
}

TEST(EvtQueue, LargestApplicationEventFitsAndNoPartsIsAnEmptyEvent) {
    CQueue c;
    std::vector<u8> data = Pattern(EVT_APP_MAX_DATA, 5);
    const void* parts[] = {data.data()};
    const u32 sizes[] = {EVT_APP_MAX_DATA};
    // The size field counts the 12-byte head too, so the limit on data is 65535 - 12 = 65523
    // bytes.
    EXPECT_TRUE(EvtQueuePut(&c.q, 1, 2, 1, parts, sizes));
    // With a part count of 0 the two arrays may be null, and what arrives is the head alone.
    EXPECT_TRUE(EvtQueuePut(&c.q, 3, 4, 0, nullptr, nullptr));
    std::vector<QueuedRecord> got = ReadAll(&c.q);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size, 65535u);
    EXPECT_EQ(std::vector<u8>(got[0].bytes.begin() + 12, got[0].bytes.end()), data);
    EXPECT_EQ(got[1].size, 12u);
}

TEST(EvtQueue, RecordsWrittenDuringAReadWaitForTheNextOne) {
    CQueue c;
    EXPECT_TRUE(EvtQueueWrite(&c.q, 1, "a", 1));
    EXPECT_TRUE(EvtQueueWrite(&c.q, 2, "b", 1));
    EvtQueueReader reader;
    EvtQueueReadBegin(&c.q, &reader);
    u32 group;
    // Size and live bit are not wanted here; null is accepted for results the caller does not
    // need.
    ASSERT_NE(EvtQueueNext(&reader, &group, nullptr, nullptr), nullptr);
    EXPECT_EQ(group, 1u);
    // The reader works on what was queued when the read began, so this record must not turn up in
    // the loop even though it is written before the read is finished.
    EXPECT_TRUE(EvtQueueWrite(&c.q, 3, "c", 1));
    ASSERT_NE(EvtQueueNext(&reader, &group, nullptr, nullptr), nullptr);
    EXPECT_EQ(group, 2u);
    EXPECT_EQ(EvtQueueNext(&reader, &group, nullptr, nullptr), nullptr);
    EvtQueueReadEnd(&reader);
    std::vector<QueuedRecord> next = ReadAll(&c.q);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].group, 3u);
}

TEST(EvtQueue, UnreadRecordsGoBackInFrontOfNewOnes) {
    CQueue c;
    for (u32 g = 1; g <= 3; ++g) EXPECT_TRUE(EvtQueueWrite(&c.q, g, nullptr, 0));
    EvtQueueReader reader;
    EvtQueueReadBegin(&c.q, &reader);
    u32 group;
    ASSERT_NE(EvtQueueNext(&reader, &group, nullptr, nullptr), nullptr);
    EXPECT_TRUE(EvtQueueWrite(&c.q, 4, nullptr, 0));
    // Ends the read after one of three records. Records 2 and 3 return to the front, ahead of
    // record 4, which was written in the meantime, so the order of writing is kept.
    EvtQueueReadEnd(&reader);
    std::vector<QueuedRecord> rest = ReadAll(&c.q);
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].group, 2u);
    EXPECT_EQ(rest[1].group, 3u);
    EXPECT_EQ(rest[2].group, 4u);
}

TEST(EvtQueue, ReadChunksAreReusedAndABurstsSparesDroppedByTheNextRead) {
    CQueue c;
    EXPECT_TRUE(EvtQueueWrite(&c.q, 1, nullptr, 0));
    ReadAll(&c.q);
    // The chunk that was read is kept as a spare rather than released, which saves an allocation
    // on the next write.
    EXPECT_EQ(EvtQueueGetSpareCountForTest(&c.q), 1u);
    EXPECT_TRUE(EvtQueueWrite(&c.q, 2, nullptr, 0));  // takes the spare
    EXPECT_EQ(EvtQueueGetSpareCountForTest(&c.q), 0u);
    ReadAll(&c.q);
    ReadAll(&c.q);  // nothing queued: the spare stays
    EXPECT_EQ(EvtQueueGetSpareCountForTest(&c.q), 1u);
    // A burst of one chunk per record leaves six spares behind.
    std::vector<u8> big(9000);
    // Two records of 8000 bytes cannot share a chunk of 8192, so the five take one each, and the
    // 9000-byte record needs a larger one: six in all.
    for (u32 i = 0; i < 5; ++i) EXPECT_TRUE(EvtQueueWrite(&c.q, 3, big.data(), 8000));
    EXPECT_TRUE(EvtQueueWrite(&c.q, 3, big.data(), 9000));
    ReadAll(&c.q);
    EXPECT_EQ(EvtQueueGetSpareCountForTest(&c.q), 6u);
    EXPECT_TRUE(EvtQueueWrite(&c.q, 4, "a", 1));
    EvtQueueReader reader;
    EvtQueueReadBegin(&c.q, &reader);  // a record waits: one ordinary spare is all that stays
    EXPECT_EQ(EvtQueueGetSpareCountForTest(&c.q), 1u);
    // Reads to the end so that closing the reader has nothing to put back.
    while (EvtQueueNext(&reader, nullptr, nullptr, nullptr)) {
    }
    EvtQueueReadEnd(&reader);
}

TEST(EvtQueue, ConcurrentWritersKeepTheirOwnOrder) {
    CQueue c;
    constexpr u32 THREADS = 4, PER_THREAD = 5000;
    std::vector<std::thread> writers;
    for (u32 t = 0; t < THREADS; ++t) {
        writers.emplace_back([&c, t] {
            for (u32 i = 0; i < PER_THREAD; ++i) {
                u32 word[2] = {t, i};
                EXPECT_TRUE(EvtQueueWrite(&c.q, 30, word, sizeof(word)));
            }
        });
    }
    u32 next[THREADS] = {};
    u32 total = 0;
    // Runs while the writers are still busy until half of the records are in, so reads and writes
    // really overlap. The call after the joins collects the rest.
    auto drain = [&] {
        for (const QueuedRecord& r : ReadAll(&c.q)) {
            u32 word[2];
            std::memcpy(word, r.bytes.data(), 8);
            ASSERT_LT(word[0], THREADS);
            // Each thread numbers its own records, and the counter for that thread must match. How
            // records of different threads interleave is left open.
            EXPECT_EQ(word[1], next[word[0]]++);
            ++total;
        }
    };
    while (total < THREADS * PER_THREAD / 2) drain();
    for (std::thread& w : writers) w.join();
    drain();
    // Together with the check on each number this shows that no record was lost or delivered
    // twice.
    EXPECT_EQ(total, THREADS * PER_THREAD);
}

using EvtQueueDeathTest = testing::Test;

// Each part fits by itself, but together they are one byte over: (max - 10) + 11 = max + 1. The
// check therefore has to be made on the sum.
void PutTooLarge() {
    CQueue c;
    std::vector<u8> big(EVT_APP_MAX_DATA - 10);
    const void* parts[] = {big.data(), big.data()};
    const u32 sizes[] = {EVT_APP_MAX_DATA - 10, 11};
    EvtQueuePut(&c.q, 1, 2, 2, parts, sizes);
}

TEST_F(EvtQueueDeathTest, MalformedRecordsAreFailedChecks) {
    // This style starts the test program anew for the child instead of continuing in a fork, which
    // is the reliable way when the process may have had other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 0x8001 has bit 15 set, which a group number may not have.
    EXPECT_EXIT(
        {
            CQueue c;
            EvtQueueWrite(&c.q, 0x8001, nullptr, 0);
        },
        testing::ExitedWithCode(1), "");
    // A null payload is accepted for size 0, but not when four bytes are to be copied from it.
    EXPECT_EXIT(
        {
            CQueue c;
            EvtQueueWrite(&c.q, 1, nullptr, 4);
        },
        testing::ExitedWithCode(1), "");
    // 65536 is one more than the largest size the 16-bit field can hold.
    EXPECT_EXIT(
        {
            CQueue c;
            std::vector<u8> big(65536);
            EvtQueueWrite(&c.q, 1, big.data(), 65536);
        },
        testing::ExitedWithCode(1), "");
    // An application event is refused, never cut, when its data does not fit the size field.
    EXPECT_EXIT(PutTooLarge(), testing::ExitedWithCode(1), "");
}

}  // namespace
