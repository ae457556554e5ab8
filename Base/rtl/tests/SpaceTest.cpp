/*
 * Checks the block allocator behind SpaceAlloc and SpaceFree, which keeps freed blocks of up to
 * 65,536 bytes in a cache and hands them out again, largest first. The tests compare addresses and
 * block sizes and read two counters: live, which includes cached blocks, and cached. The cache is
 * shared by the whole process, so expectations about it need a known start; the fixture therefore
 * empties it before and after its tests. Misuse ends the process and is run in child processes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Space.h"

namespace {

// Every test starts from an empty cache; blocks a test hands out it also gives back.
class Space : public ::testing::Test {
protected:
    void SetUp() override { SpaceTestFreeCached(); }
    void TearDown() override { SpaceTestFreeCached(); }
};

}  // namespace

TEST_F(Space, FreedBlockIsHandedOutWholeForASmallerRequest) {
    void* p = SpaceAlloc(1000, false);
    SpaceFree(p);
    void* q = SpaceAlloc(500, false);
    EXPECT_EQ(p, q);
    EXPECT_GE(MemSize(q), 1000u) << "the cached block is not cut down to the request";
    std::memset(q, 1, 1000);
    SpaceFree(q);
}

TEST_F(Space, LargestCachedBlockComesFirst) {
    const u32 sizes[] = {100, 3000, 65536, 2000, 1};
    void* blocks[5];
    for (int i = 0; i < 5; ++i) blocks[i] = SpaceAlloc(sizes[i], false);
    for (void* b : blocks) SpaceFree(b);
    EXPECT_EQ(SpaceGetCounts().cached, 5u);
    // Indexes by falling size: 65536, 3000, 2000, 100, 1. A request of 1 byte fits each of them,
    // so the order of the cache alone decides.
    const int order[] = {2, 1, 3, 0, 4};
    for (int i : order) EXPECT_EQ(SpaceAlloc(1, false), blocks[i]) << "size " << sizes[i];
    EXPECT_EQ(SpaceGetCounts().cached, 0u);
    for (void* b : blocks) SpaceFree(b);
}

// What a free does with a block of each size: up to 65,536 bytes it stays cached.
TEST_F(Space, FreeCachesUpToTheBoundaryAndReleasesLarger) {
    struct Case {
        u32 size;
        bool cached;
    } const cases[] = {{1, true}, {65535, true}, {65536, true}, {65537, false}, {100000, false}};
    for (const Case& c : cases) {
        // Starting empty makes the allocation below create a new record and lets the cached count
        // be just 0 or 1.
        SpaceTestFreeCached();
        const SpaceCounts before = SpaceGetCounts();
        void* p = SpaceAlloc(c.size, false);
        EXPECT_EQ(SpaceGetCounts().live, before.live + 1) << c.size;
        SpaceFree(p);
        const SpaceCounts after = SpaceGetCounts();
        EXPECT_EQ(after.cached, c.cached ? 1u : 0u) << c.size;
        EXPECT_EQ(after.live, before.live + (c.cached ? 1u : 0u))
            << c.size << ": a large block leaves the table";
    }
}

TEST_F(Space, RequestAboveTheBoundaryNeverTakesACachedBlock) {
    void* big = SpaceAlloc(65536, false);
    SpaceFree(big);
    void* p = SpaceAlloc(70000, false);
    EXPECT_NE(p, big);
    EXPECT_EQ(SpaceGetCounts().cached, 1u);
    std::memset(p, 2, 70000);
    // Had this 70,000-byte block been cached, it would be handed out next as the largest, and the
    // check after it would fail.
    SpaceFree(p);
    EXPECT_EQ(SpaceAlloc(65536, false), big);
    SpaceFree(big);
}

// A cached block smaller than the request is resized (in place or anew) and keeps its record,
// which must then be found under its new address.
TEST_F(Space, SmallCachedBlockIsResizedForALargerRequest) {
    void* small = SpaceAlloc(16, false);
    SpaceFree(small);
    // Taken while the 16-byte block is cached, so live already includes its record; the larger
    // request must not add another.
    const u32 live = SpaceGetCounts().live;
    void* p = SpaceAlloc(60000, false);
    EXPECT_EQ(SpaceGetCounts().live, live) << "the record is reused";
    EXPECT_EQ(SpaceGetCounts().cached, 0u);
    EXPECT_GE(MemSize(p), 60000u);
    std::memset(p, 3, 60000);
    SpaceFree(p);
    EXPECT_EQ(SpaceGetCounts().cached, 1u);
    EXPECT_EQ(SpaceAlloc(60000, false), p) << "now large enough to be reused as it is";
    SpaceFree(p);
}

TEST_F(Space, ZeroingCoversTheRequestedSizeOnly) {
    auto* p = static_cast<u8*>(SpaceAlloc(1000, false));
    std::memset(p, 0xAB, 1000);
    SpaceFree(p);
    auto* q = static_cast<u8*>(SpaceAlloc(500, true));
    ASSERT_EQ(p, q);
    for (u32 i = 0; i < 500; ++i) ASSERT_EQ(q[i], 0) << i;
    // Bytes past the 500 requested keep what the last owner wrote, so a caller may not count on
    // zeros beyond its own request.
    for (u32 i = 500; i < 1000; ++i) ASSERT_EQ(q[i], 0xAB) << i;
    SpaceFree(q);

    auto* fresh = static_cast<u8*>(SpaceAlloc(80000, true));
    for (u32 i = 0; i < 80000; ++i) ASSERT_EQ(fresh[i], 0) << i;
    SpaceFree(fresh);
}

TEST_F(Space, ThreadsShareTheCacheWithoutLosingBlocks) {
    const SpaceCounts start = SpaceGetCounts();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::mt19937 rng(t + 1);
            std::vector<std::pair<u8*, u32>> held;
            for (int i = 0; i < 4000; ++i) {
                // A thread holds between 0 and 8 blocks: with none it must allocate, with 8 it
                // must free, otherwise a random bit decides. Sizes from 1 to 80,000 fall on both
                // sides of the cache limit.
                if (held.size() < 8 && (held.empty() || rng() % 2)) {
                    u32 size = 1 + rng() % 80000;
                    auto* p = static_cast<u8*>(SpaceAlloc(size, false));
                    std::memset(p, t + 1, size);
                    held.emplace_back(p, size);
                } else {
                    // This copies the pair, so it stays valid after pop_back.
                    auto [p, size] = held.back();
                    held.pop_back();
                    for (u32 k = 0; k < size; k += 997) ASSERT_EQ(p[k], t + 1) << "another thread wrote here";
                    SpaceFree(p);
                }
            }
            for (auto& h : held) SpaceFree(h.first);
        });
    }
    for (auto& th : threads) th.join();
    const SpaceCounts end = SpaceGetCounts();
    // Blocks counted as live beyond the start must be the cached ones; a lost block would raise
    // the left side alone.
    EXPECT_EQ(end.live - start.live, end.cached - start.cached) << "every block handed out came back";
}

TEST(SpaceDeathTest, MisuseIsAFailedCheck) {
    struct Case {
        const char* name;
        void (*run)();
    } const cases[] = {
        {"size 0", [] { SpaceAlloc(0, false); }},
        {"cached block freed twice",
         [] {
             void* p = SpaceAlloc(100, false);
             SpaceFree(p);
             SpaceFree(p);
         }},
        {"large block freed twice",
         [] {
             // The first free drops the block from the table, so the second meets an unknown
             // address. In the case above the block is still known, as a cached one.
             void* p = SpaceAlloc(100000, false);
             SpaceFree(p);
             SpaceFree(p);
         }},
        {"address never handed out",
         [] {
             int local = 0;
             SpaceFree(&local);
         }},
        {"null", [] { SpaceFree(nullptr); }},
    };
    for (const Case& c : cases) EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), "") << c.name;
}
