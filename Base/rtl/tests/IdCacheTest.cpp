// Id cache: sizing, probing order, growth by batches, and the id 0.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Base/rtl/IdCache.h"

namespace {

// Copies the cells in storage order, so tests can compare exact placement. A 0 marks an empty
// cell, which is why id 0 cannot be held.
std::vector<u32> Cells(const IdCache& set) {
    return std::vector<u32>(set.cells.begin(), set.cells.end());
}

// The cell count is twice the ids, rounded up to a power of two: 3 ids need 6 and get 8, 3410 need
// 6820 and get 8192. Zero ids allocate nothing and leave the mask at 0.
TEST(IdCache, ReserveRoundsTwiceTheCountUpToAPowerOfTwo) {
    const struct {
        u32 ids, cells;
    } cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 8}, {4, 8}, {5, 16}, {8, 16}, {9, 32}, {512, 1024}, {3410, 8192}};
    for (const auto& c : cases) {
        IdCache set;
        IdCacheReserve(&set, c.ids);
        EXPECT_EQ(c.cells, set.cells.Count()) << c.ids;
        EXPECT_EQ(c.cells ? c.cells - 1 : 0, set.mask) << c.ids;
        for (u32 cell : set.cells) EXPECT_EQ(0u, cell);
    }
}

TEST(IdCache, ReserveLeavesAFilledSetAlone) {
    IdCache set;
    const u32 ids[] = {1, 2};
    IdCacheBuild(&set, 2, ids);
    // Reserving for 100 ids would give 256 cells, but it has no effect once ids are held, so the 4
    // cells from the build remain.
    IdCacheReserve(&set, 100);
    EXPECT_EQ(4u, set.cells.Count());
    EXPECT_TRUE(IdCacheContains(&set, 2));
}

// The return value tells a new id (1) from one already held (0); only a new one raises the count.
TEST(IdCache, AddTwiceReturnsZeroAndKeepsTheCount) {
    IdCache set;
    IdCacheReserve(&set, 4);
    EXPECT_EQ(1, IdCacheAdd(&set, 77));
    EXPECT_EQ(1u, set.count);
    EXPECT_EQ(0, IdCacheAdd(&set, 77));
    EXPECT_EQ(1u, set.count);
    EXPECT_TRUE(IdCacheContains(&set, 77));
    EXPECT_FALSE(IdCacheContains(&set, 78));
}

TEST(IdCache, SharedHomeCellsFillConsecutiveCellsAndWrap) {
    IdCache set;
    IdCacheReserve(&set, 4);  // 8 cells, mask 7
    // Home cell 6 for all three: 6, then 7, then wrapping to 0.
    for (u32 id : {6u, 14u, 22u}) EXPECT_EQ(1, IdCacheAdd(&set, id));
    EXPECT_EQ((std::vector<u32>{22, 0, 0, 0, 0, 0, 6, 14}), Cells(set));
    // Home cell 0 is taken by 22: 8 moves on to cell 1.
    EXPECT_EQ(1, IdCacheAdd(&set, 8));
    EXPECT_EQ((std::vector<u32>{22, 8, 0, 0, 0, 0, 6, 14}), Cells(set));
    for (u32 id : {6u, 14u, 22u, 8u}) EXPECT_TRUE(IdCacheContains(&set, id)) << id;
    // None of these is held, yet each one's home cell is taken: 30 starts at cell 6, 16 at 0 and 7
    // at 7. The lookup has to compare ids and move on instead of trusting an occupied cell.
    for (u32 id : {30u, 16u, 7u}) EXPECT_FALSE(IdCacheContains(&set, id)) << id;
}

TEST(IdCache, EmptySetAnswersFalse) {
    IdCache never;
    // A set that never reserved has no cells at all, so the answer must come without reading one.
    EXPECT_FALSE(IdCacheContains(&never, 5));
    IdCache reserved;
    IdCacheReserve(&reserved, 3);
    EXPECT_FALSE(IdCacheContains(&reserved, 5));
}

// A batch rebuilds the table when held plus incoming ids would reach two thirds of the cells. With
// 8 cells, 5 ids give 15 < 16 and stay, while 6 give 18 and move to 16 cells. Repeats in a batch
// and zeros are accepted but not counted.
TEST(IdCache, AddArrayRebuildsAtTwoThirds) {
    const struct {
        const char* name;
        u32 reserve;
        std::vector<u32> first, batch;
        u32 cells, count;
    } cases[] = {
        {"6 ids into 8 empty cells", 4, {}, {1, 2, 3, 4, 5, 6}, 16, 6},
        {"5 ids into 8 empty cells stay", 4, {}, {1, 2, 3, 4, 5}, 8, 5},
        {"batch below the limit with held ids", 4, {10, 11}, {12, 13, 14}, 8, 5},
        {"batch reaching the limit with held ids", 4, {10, 11}, {12, 13, 14, 15}, 16, 6},
        {"never reserved", 0, {}, {9}, 2, 1},
        {"duplicates counted once", 8, {}, {3, 3, 3, 4}, 16, 2},
        {"zero ids are not held", 8, {}, {0, 5, 0}, 16, 1},
        {"rebuild keeps held ids and drops repeats", 2, {7, 8}, {8, 9}, 8, 3},
    };
    for (const auto& c : cases) {
        IdCache set;
        IdCacheReserve(&set, c.reserve);
        // The first batch is empty in some cases, so a count of 0 must be accepted whatever
        // pointer data() returns.
        IdCacheAddArray(&set, u32(c.first.size()), c.first.data());
        IdCacheAddArray(&set, u32(c.batch.size()), c.batch.data());
        EXPECT_EQ(c.cells, set.cells.Count()) << c.name;
        EXPECT_EQ(c.count, set.count) << c.name;
        for (u32 id : c.first) EXPECT_TRUE(IdCacheContains(&set, id)) << c.name << " " << id;
        for (u32 id : c.batch) EXPECT_EQ(id != 0, IdCacheContains(&set, id)) << c.name << " " << id;
    }
}

TEST(IdCache, GrowsThroughManyBatchesBelowTwoThirds) {
    IdCache set;
    std::vector<u32> all;
    for (u32 batch = 0; batch < 200; ++batch) {
        std::vector<u32> ids;
        // Setting the lowest bit makes every id odd: none can be 0, and the even id 2 looked up at
        // the end is certain to be absent.
        for (u32 i = 0; i < 37; ++i) ids.push_back((batch * 37 + i) * 2654435761u | 1);
        IdCacheAddArray(&set, u32(ids.size()), ids.data());
        all.insert(all.end(), ids.begin(), ids.end());
        // The rule kept after every batch: less than two thirds full, so there are always empty
        // cells. The products are 64-bit so that they cannot overflow.
        ASSERT_LT(3ull * set.count, 2ull * set.cells.Count());
    }
    EXPECT_EQ(all.size(), set.count);
    for (u32 id : all) ASSERT_TRUE(IdCacheContains(&set, id));
    EXPECT_FALSE(IdCacheContains(&set, 2));
}

TEST(IdCache, BuildAndClear) {
    IdCache set;
    const u32 ids[] = {5, 9, 5, 13};
    IdCacheBuild(&set, 4, ids);
    // Sized from the four ids passed in, not from the three distinct ones that end up held.
    EXPECT_EQ(8u, set.cells.Count());
    EXPECT_EQ(3u, set.count);
    IdCacheClear(&set);
    EXPECT_EQ(0u, set.count);
    // Clearing zeroes the cells but keeps the allocation; building again does resize, here down to
    // 2 cells.
    EXPECT_EQ(8u, set.cells.Count());
    EXPECT_EQ(std::vector<u32>(8, 0), Cells(set));
    EXPECT_FALSE(IdCacheContains(&set, 5));
    // Building again replaces what was held.
    const u32 more[] = {1};
    IdCacheBuild(&set, 1, more);
    EXPECT_EQ(2u, set.cells.Count());
    EXPECT_TRUE(IdCacheContains(&set, 1));
    EXPECT_FALSE(IdCacheContains(&set, 9));
}

TEST(IdCache, MisuseIsAFailedCheck) {
    struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"add to a full table",
         [] {
             // Room for 1 id means 2 cells, and IdCacheAdd does not grow the table. The ids 1 and
             // 2 fill both cells and the third finds none free.
             IdCache set;
             IdCacheReserve(&set, 1);
             IdCacheAdd(&set, 1);
             IdCacheAdd(&set, 2);
             IdCacheAdd(&set, 3);
         }},
        {"add without cells",
         [] {
             IdCache set;
             IdCacheAdd(&set, 1);
         }},
        {"reserve too many", [] {
             IdCache set;
             // This many ids would take 0x20000000 cells, 2 GiB of 32-bit values.
             IdCacheReserve(&set, 0x10000000);
         }},
    };
    for (const Case& c : cases) EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), "") << c.name;
}

}  // namespace
