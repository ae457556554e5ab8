/*
 * Exercises the chunk table and the pools under it: chunk records reused after release, handle
 * slots, leaf chains, side sets and scratch slots. The fixture builds a table of 64 by 96 cells,
 * which makes 2 by 3 chunks, and first resets the side-set and scratch state, which lives outside
 * the table and would carry over between tests. Misuse is checked with EXPECT_DEATH, which runs
 * its statement in a child process, so the parent's table is unchanged afterwards.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Engine/Map/Terrain/TrnApi.h"

namespace {

std::vector<HandleRecord*> g_closed;

struct Obj : HandleObject {};

// Close hook that notes records in closing order. The pointers are only compared later, not
// followed.
void RecordClose(HandleRecord* record) {
    g_closed.push_back(record);
}

struct ChunkFixture : ::testing::Test {
    TrnChunkTable table{};
    void SetUp() override {
        TrnSideSetResetForTest();
        TrnScratchResetForTest();
        g_closed.clear();
        TrnChunkTableInit(&table, 64, 96);
    }
    // The table is freed first, so chunks a test left acquired must give up their side sets before
    // the live count is read.
    void TearDown() override {
        TrnChunkTableFree(&table);
        EXPECT_EQ(0u, TrnSideSetLiveCount());
    }
};

}  // namespace

TEST_F(ChunkFixture, AcquireReleaseReusesTheRecordReset) {
    EXPECT_EQ(2u, table.chunksX);
    EXPECT_EQ(3u, table.chunksY);
    // Row-major index: x + y * chunksX, here 1 + 2 * 2 = 5.
    EXPECT_EQ(1u + 2 * 2, TrnChunkIndex(&table, 1, 2));
    TrnChunk* c = TrnChunkAcquire(&table, 1, 2);
    EXPECT_EQ(TRN_CHUNK_NEVER_TRIANGULATED | TRN_CHUNK_PATCH_DATA_DUE, c->flags);
    EXPECT_EQ(c, TrnChunkAcquire(&table, 1, 2));
    // A chunk spans 3072 units. X grows from the west edge, 1000 + 1 * 3072, while Y counts down
    // from the top edge, 9216 - 2 * 3072 = 3072.
    TrnChunkSetOrigin(c, 1, 2, {1000, 0, 1000 + 6144, 9216});
    EXPECT_EQ(1000 + 3072.0f, c->originX);
    EXPECT_EQ(9216 - 6144.0f, c->originY);
    EXPECT_EQ(c->work + 682, c->roughness);
    // Dirties the state that reuse has to clear: flags, classes, a side set and a leaf chain of 40
    // entries, which takes 3 blocks.
    c->flags |= TRN_CHUNK_LOADED | TRN_CHUNK_NEAR;
    c->textureClass = 2;
    c->distanceClass = 1;
    TrnSideSetAdd(&c->sideSets[1], 9);
    c->box->firstBlock = TrnChainAlloc(&table.chains, 40);
    u8* work = c->work;

    TrnChunkReleaseAt(&table, 1, 2);
    EXPECT_EQ(nullptr, table.chunks[TrnChunkIndex(&table, 1, 2)]);
    EXPECT_TRUE(c->flags & TRN_CHUNK_RELEASED);
    EXPECT_DEATH(TrnChunkSetOrigin(c, 0, 0, {}), "");
    EXPECT_DEATH(TrnChunkReleaseAt(&table, 1, 2), "");

    TrnChunk* again = TrnChunkAcquire(&table, 0, 0);
    EXPECT_EQ(c, again);
    EXPECT_EQ(work, again->work);  // allocated once per record
    EXPECT_EQ(TRN_CHUNK_RESET_FLAGS, again->flags);
    EXPECT_EQ(TRN_CLASS_NONE, again->textureClass);
    EXPECT_EQ(TRN_CLASS_NONE, again->distanceClass);
    EXPECT_EQ(0u, again->sideSets[1].count);
    EXPECT_EQ(&again->boxes[0], again->box);
    EXPECT_EQ(1u, again->box->leafCount);
    EXPECT_EQ(255, again->box->bits[0]);
    EXPECT_EQ(0, again->box->bits[1]);
    // The old leaf chain went back: the next allocation reuses its blocks.
    EXPECT_EQ(0u, again->box->firstBlock);
    // 48 entries need 3 blocks, as many as the freed chain of 40 had, so the pool must not grow.
    const u32 count = table.chains.blocks.Count();
    TrnChainFree(&table.chains, TrnChainAlloc(&table.chains, 48));
    EXPECT_EQ(count, table.chains.blocks.Count());
}

TEST_F(ChunkFixture, ReleaseClosesHandlesInOrder) {
    HandleRecord* own[7];
    for (HandleRecord*& h : own) h = HandleCreate(new Obj, "TestObj", 0, RecordClose);
    TrnChunk* c = TrnChunkAcquire(&table, 0, 0);
    // The chunk keeps duplicates of what it is given.
    c->geometry = HandleDuplicate(own[0]);
    TrnChunkSetPendingGeometry(c, own[1]);
    c->material = HandleDuplicate(own[2]);
    TrnChunkSetPendingMaterial(c, own[3]);
    c->model = HandleDuplicate(own[4]);
    c->borderModel = HandleDuplicate(own[5]);
    TrnChunkSetTexture(c, own[6]);
    // The expected closing order, saved before the release. The test's own handles are closed only
    // after the comparison and so do not appear in it.
    const std::vector<HandleRecord*> want = {c->geometry, c->pendingGeometry, c->material, c->pendingMaterial,
                                             c->model,    c->borderModel,     c->texture};
    EXPECT_TRUE(g_closed.empty());
    TrnChunkReleaseAt(&table, 0, 0);
    EXPECT_EQ(want, g_closed);
    for (HandleRecord* h : own) HandleClose(h);
}

TEST_F(ChunkFixture, PendingFlagsFollowTheNearGeometryFlag) {
    HandleRecord* h = HandleCreate(new Obj, "TestObj", 0);
    TrnChunk* c = TrnChunkAcquire(&table, 1, 1);
    // The near flags are set from TRN_CHUNK_NEAR_GEOMETRY at the moment of the call. Raising that
    // flag later changes nothing until a setter runs again, and each setter updates its own flag
    // only.
    TrnChunkSetPendingGeometry(c, h);
    TrnChunkSetPendingMaterial(c, h);
    EXPECT_FALSE(c->flags & (TRN_CHUNK_PENDING_NEAR_GEOMETRY | TRN_CHUNK_PENDING_NEAR_MATERIAL));
    c->flags |= TRN_CHUNK_NEAR_GEOMETRY;
    TrnChunkSetPendingGeometry(c, h);
    EXPECT_TRUE(c->flags & TRN_CHUNK_PENDING_NEAR_GEOMETRY);
    EXPECT_FALSE(c->flags & TRN_CHUNK_PENDING_NEAR_MATERIAL);
    TrnChunkSetPendingMaterial(c, h);
    EXPECT_TRUE(c->flags & TRN_CHUNK_PENDING_NEAR_MATERIAL);
    c->flags &= ~TRN_CHUNK_NEAR_GEOMETRY;
    TrnChunkSetPendingGeometry(c, nullptr);
    EXPECT_FALSE(c->flags & TRN_CHUNK_PENDING_NEAR_GEOMETRY);
    EXPECT_EQ(nullptr, c->pendingGeometry);
    // Replacing a pending handle closes the old duplicate; otherwise the repeated sets would leave
    // the count above 2.
    EXPECT_EQ(1u + 1, h->object->RefCount());  // ours and the pending material's
    HandleClose(h);
}

TEST_F(ChunkFixture, ChunkIndexAndRectWalk) {
    EXPECT_DEATH(TrnChunkIndex(&table, 2, 0), "");
    EXPECT_DEATH(TrnChunkIndex(&table, 0, 3), "");
    TrnChunk* a = TrnChunkAcquire(&table, 1, 1);
    TrnChunk* b = TrnChunkAcquire(&table, 0, 2);
    TrnChunkRectIter it;
    // The rect is half-open and walked row by row: (0,1) empty, (1,1) a, (0,2) b, (1,2) empty.
    // Empty cells come back as null, so only the return value tells the end.
    TrnChunkRectIterBegin(&it, &table, {0, 1, 2, 3});
    std::vector<TrnChunk*> cells;
    for (TrnChunk* cell; TrnChunkRectIterNext(&it, &cell);) cells.push_back(cell);
    EXPECT_EQ((std::vector<TrnChunk*>{nullptr, a, b, nullptr}), cells);
    // Zero width is a valid, empty walk; a rect past the 2 columns or with its ends swapped is a
    // failed check.
    TrnChunkRectIterBegin(&it, &table, {1, 0, 1, 3});
    TrnChunk* cell;
    EXPECT_FALSE(TrnChunkRectIterNext(&it, &cell));
    EXPECT_DEATH(TrnChunkRectIterBegin(&it, &table, {0, 0, 3, 1}), "");
    EXPECT_DEATH(TrnChunkRectIterBegin(&it, &table, {1, 0, 0, 1}), "");
}

TEST_F(ChunkFixture, ChainsLinkSixteenEntriesABlockAndWalk) {
    TrnChunk* c = TrnChunkAcquire(&table, 0, 0);
    TrnChunkBox* box = c->box;
    // 4 inline leaves and 37 chained ones: 3 blocks, the last holding 5.
    box->total = 41;
    for (u16 i = 0; i < 4; ++i) box->inlineLeaves[i] = i;
    box->firstBlock = TrnChainAlloc(&table.chains, 37);
    u16 b = box->firstBlock;
    u16 next = 4;
    while (b) {
        // This fills all 48 entries, the last block's spare ones with 41 to 51, so a walk that
        // went by whole blocks instead of box->total would return too much.
        for (u16& e : table.chains.blocks[b].entries) e = next++;
        b = table.chains.blocks[b].next;
    }
    const u16* entries;
    std::vector<u16> seen;
    u32 n = TrnBoxWalkBegin(box, &entries);
    seen.insert(seen.end(), entries, entries + n);
    std::vector<u32> sizes;
    while ((n = TrnChainNext(box, &entries)) != 0) {
        sizes.push_back(n);
        seen.insert(seen.end(), entries, entries + n);
    }
    EXPECT_EQ((std::vector<u32>{16, 16, 5}), sizes);
    ASSERT_EQ(41u, seen.size());
    for (u16 i = 0; i < 41; ++i) EXPECT_EQ(i, seen[i]);
}

TEST_F(ChunkFixture, ChainPoolStopsAtItsBound) {
    EXPECT_EQ(0u, TrnChainAlloc(&table.chains, 0));
    // Index 0 means no chain, so one block is already counted: 65533 + 1 = 65534.
    const u16 first = TrnChainAlloc(&table.chains, 16 * 65533);
    EXPECT_EQ(65534u, table.chains.blocks.Count());
    TrnChainAlloc(&table.chains, 1);  // the last block that may exist
    EXPECT_EQ(65535u, table.chains.blocks.Count());
    EXPECT_DEATH(TrnChainAlloc(&table.chains, 1), "");
    TrnChainFree(&table.chains, first);
    EXPECT_NE(0u, TrnChainAlloc(&table.chains, 1));
    EXPECT_DEATH(TrnChainFree(&table.chains, 65535), "");
}

TEST(TrnSideSet, AddMoveMissAndPop) {
    TrnSideSetResetForTest();
    TrnSideSet a, b;
    TrnSideSetInit(&a);
    TrnSideSetInit(&b);
    for (u32 v : {3u, 5u, 7u}) TrnSideSetAdd(&a, v);
    const TrnSideNode* cur = a.first;
    std::vector<u32> seen;
    // Pop moves only the local cursor and leaves the set whole. 0xFFFFFFFF marks the end, so a
    // loop like this could not tell it from a stored value.
    for (u32 v; (v = TrnSideSetPop(&cur)) != 0xFFFFFFFF;) seen.push_back(v);
    EXPECT_EQ((std::vector<u32>{7, 5, 3}), seen);  // added at the front
    EXPECT_EQ(1u, TrnSideSetMissesAny(&b, &a));    // fewer values
    TrnSideSetAdd(&b, 3);
    TrnSideSetAdd(&b, 5);
    TrnSideSetAdd(&b, 9);
    // The counts are equal at 3, so the values themselves must be compared: b holds 3, 5 and 9.
    EXPECT_EQ(1u, TrnSideSetMissesAny(&b, &a));  // lacks 7
    EXPECT_EQ(1u, TrnSideSetMissesAny(&a, &b));
    TrnSideSetAdd(&b, 7);
    EXPECT_EQ(0u, TrnSideSetMissesAny(&b, &a));
    EXPECT_DEATH(TrnSideSetMove(&b, &a), "");
    TrnSideSetClear(&b);
    TrnSideSetMove(&b, &a);
    EXPECT_EQ(3u, b.count);
    EXPECT_EQ(0u, a.count);
    EXPECT_EQ(nullptr, a.first);
    // Many values take more than one block of nodes.
    for (u32 v = 0; v < 100; ++v) TrnSideSetAdd(&a, v);
    EXPECT_EQ(100u, a.count);
    TrnSideSetDestroy(&a);
    TrnSideSetDestroy(&b);
    EXPECT_EQ(0u, TrnSideSetLiveCount());
}

TEST(TrnScratch, SlotsAreBegunOnce) {
    TrnScratchResetForTest();
    void* p = TrnScratchBegin(2);
    EXPECT_EQ(p, TrnScratchGet(2));
    // Three misuses: beginning a slot twice, getting one that was not begun, and a slot number of
    // 4.
    EXPECT_DEATH(TrnScratchBegin(2), "");
    EXPECT_DEATH(TrnScratchGet(1), "");
    EXPECT_DEATH(TrnScratchBegin(4), "");
    TrnScratchEnd(2);
    EXPECT_DEATH(TrnScratchGet(2), "");
    TrnScratchResetForTest();
}
