/*
 * Pins the memory helpers down with small fixed buffers: comparing, copying, moving, filling,
 * atomic adding and taking bytes from a bounded cursor. The copy, move and fill results are read
 * back through MemCompare, so a failure in its own table makes those later results doubtful too.
 * Overlapping copies are tried in child processes, which must exit with code 1.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Base/rtl/MemOps.h"

TEST(MemOps, CompareIsUnsignedAndSignOnly) {
    // As signed bytes 0x80 would be -128 and sort below 0x7F, so the first two rows fail under a
    // signed compare.
    struct Case {
        std::vector<u8> a, b;
        u32 n;
        int expect;
    } cases[] = {
        {{0x80}, {0x7F}, 1, 1},          {{0x7F}, {0x80}, 1, -1},       {{1, 2, 3}, {1, 2, 3}, 3, 0},
        {{1, 2, 0xFF}, {1, 2, 0}, 3, 1}, {{1, 2, 3}, {1, 9, 3}, 3, -1}, {{5}, {6}, 0, 0},
    };
    // The match is exact: returning the byte difference 2 - 9 = -7 instead of -1 would fail.
    for (const Case& c : cases) EXPECT_EQ(c.expect, MemCompare(c.a.data(), c.b.data(), c.n));
}

TEST(MemOps, CopyMoveSetZero) {
    u8 buf[16];
    for (int i = 0; i < 16; ++i) buf[i] = u8(i);
    u8 out[16] = {};
    EXPECT_EQ(11u, MemCopy(out, buf, 11));  // words, then the remaining bytes
    EXPECT_EQ(0, MemCompare(out, buf, 11));
    // buf[11] is 11, so a zero here shows that the copy stopped after 11 bytes.
    EXPECT_EQ(0, out[11]);
    EXPECT_EQ(0u, MemCopy(out, nullptr, 0));

    MemMove(buf + 2, buf, 10);  // overlapping forward
    // A plain ascending copy would reread bytes it had just written and repeat 0, 1. The final 12
    // lies just past the moved range and must survive.
    const u8 shifted[] = {0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12};
    EXPECT_EQ(0, MemCompare(buf, shifted, sizeof(shifted)));
    MemMove(buf, buf + 2, 10);  // and back
    EXPECT_EQ(0, MemCompare(buf, shifted + 2, 10));

    MemSet(out, 0xAB, 5);
    MemZero(out + 1, 3);
    // The closing 5 is left from the first copy and shows that MemSet stopped after five bytes.
    const u8 set[] = {0xAB, 0, 0, 0, 0xAB, 5};
    EXPECT_EQ(0, MemCompare(out, set, sizeof(set)));
}

TEST(MemOps, CopyWords) {
    u32 src[3] = {1, 2, 3}, dst[3] = {7, 7, 7};
    MemCopyWords(dst, src, 0);
    EXPECT_EQ(7u, dst[0]);  // n = 0 writes nothing
    MemCopyWords(dst, src, 2);
    EXPECT_EQ(1u, dst[0]);
    EXPECT_EQ(2u, dst[1]);
    EXPECT_EQ(7u, dst[2]);
}

TEST(MemOps, AtomicAddReturnsThePreviousValue) {
    i32 w = 1;
    EXPECT_EQ(1, AtomicAdd(&w, -1));
    EXPECT_EQ(0, w);
    u32 u = 0;
    EXPECT_EQ(0u, AtomicAdd(&u, -1));
    EXPECT_EQ(0xFFFFFFFFu, u);

    // Concurrent adds: no update is lost, and exactly one decrement brings the word to 0.
    i32 shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) AtomicAdd(&shared, 1);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(200000, shared);
    threads.clear();
    std::atomic<int> reachedZero{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Only the thread that sees the previous value 1 took the word to 0, so the count must
            // end at one.
            for (int i = 0; i < 50000; ++i)
                if (AtomicAdd(&shared, -1) == 1) reachedZero.fetch_add(1);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, shared);
    EXPECT_EQ(1, reachedZero.load());
}

TEST(MemOps, CursorTake) {
    const u8 data[8] = {};
    const u8* end = data + 8;
    struct Case {
        u32 start, n;
        bool taken;
        u32 after;
    } cases[] = {
        {0, 8, true, 8}, {0, 9, false, 0}, {3, 5, true, 8},           {3, 6, false, 3},
        {8, 0, true, 8}, {8, 1, false, 8}, {0, 0xFFFFFFFF, false, 0},
    };
    for (const Case& c : cases) {
        const u8* cursor = data + c.start;
        // A refused take returns null and leaves the cursor alone: from 3 only 5 bytes remain, so
        // asking for 6 keeps it at 3.
        const u8* got = CursorTake(&cursor, end, c.n);
        EXPECT_EQ(c.taken ? data + c.start : nullptr, got) << c.start << "+" << c.n;
        EXPECT_EQ(data + c.after, cursor) << c.start << "+" << c.n;
    }
}

TEST(MemOpsDeathTest, OverlappingCopiesAreFailedChecks) {
    EXPECT_EXIT(
        {
            u8 b[8] = {};
            u8* volatile p = b;  // keeps the compiler from flagging the overlap itself
            MemCopy(p + 1, p, 4);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            u32 w[4] = {};
            u32* volatile p = w;
            MemCopyWords(p, p + 1, 2);
        },
        ::testing::ExitedWithCode(1), "");
}
