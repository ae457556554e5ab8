/*
 * Checks how the terrain task queues pick the next task to run, through their public calls and the
 * counters they leave in TrnTaskQueues. Enqueueing files a task under its kind with a key,
 * TrnTaskCurrentKey makes the first choice, and popping or dropping tasks moves that choice on.
 * The tests read currentKind, currentKey, headKeys, counts and total after such steps, so they pin
 * the bookkeeping as well as the order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Map/Terrain/TrnApi.h"

namespace {

// Gives every test freshly initialised queues and frees them afterwards, so a test that frees them
// itself must initialise them again before it ends.
struct TaskFixture : ::testing::Test {
    TrnTaskQueues q{};
    void SetUp() override { TrnTaskQueuesInit(&q); }
    void TearDown() override { TrnTaskQueuesFree(&q); }

    // Chunk coordinates of one kind's tasks, from the head onwards. The static_cast is unchecked,
    // so pass only kinds whose records are ChunkTask.
    std::vector<std::pair<u32, u32>> Owners(u32 kind) {
        std::vector<std::pair<u32, u32>> out;
        for (auto* t = TrnTaskHead(&q, kind); t;
             t = static_cast<ITerrain::Task*>(ListNext(&q.lists[kind], t))) {
            auto* c = static_cast<ITerrain::ChunkTask*>(t);
            out.push_back({c->chunkX, c->chunkY});
        }
        return out;
    }
};

}  // namespace

TEST_F(TaskFixture, LowestKeyThenLowestKindRuns) {
    TrnTaskEnqueue(&q, TRN_TASK_BUILD, 7, 0, 0);
    TrnTaskEnqueue(&q, TRN_TASK_TEXTURE, 5, 1, 0);
    TrnTaskEnqueue(&q, TRN_TASK_LIGHT, 5, 2, 0);
    EXPECT_EQ(3u, q.total);
    // Enqueueing alone chooses nothing: the kind stays TRN_TASK_NONE until TrnTaskCurrentKey is
    // asked.
    EXPECT_EQ(TRN_TASK_NONE, q.currentKind);
    EXPECT_EQ(5u, TrnTaskCurrentKey(&q));
    EXPECT_EQ(TRN_TASK_LIGHT, q.currentKind);
    // Popping the last key-5 light moves on to the texture queue with the same key.
    TrnTaskPop(&q, TRN_TASK_LIGHT);
    EXPECT_EQ(TRN_TASK_TEXTURE, q.currentKind);
    EXPECT_EQ(5u, q.currentKey);
    TrnTaskPop(&q, TRN_TASK_TEXTURE);
    EXPECT_EQ(TRN_TASK_BUILD, q.currentKind);
    EXPECT_EQ(7u, q.currentKey);
    TrnTaskPop(&q, TRN_TASK_BUILD);
    EXPECT_EQ(0u, q.total);
    EXPECT_EQ(0u, q.currentKey);
}

TEST_F(TaskFixture, AdvanceTriesLaterKindsBeforeChoosingAgain) {
    // Light key 5 is current; build holds key 3, which a fresh choice would take first, but the
    // texture queue with key 5 comes next.
    TrnTaskEnqueue(&q, TRN_TASK_LIGHT, 5, 0, 0);
    TrnTaskEnqueue(&q, TRN_TASK_TEXTURE, 5, 0, 0);
    EXPECT_EQ(5u, TrnTaskCurrentKey(&q));
    // A lower key arriving now does not displace the choice already made.
    TrnTaskEnqueue(&q, TRN_TASK_BUILD, 3, 0, 0);
    TrnTaskPop(&q, TRN_TASK_LIGHT);
    EXPECT_EQ(TRN_TASK_TEXTURE, q.currentKind);
    // No key-5 task is left after this pop, so the fresh choice finds build with key 3.
    TrnTaskPop(&q, TRN_TASK_TEXTURE);
    EXPECT_EQ(TRN_TASK_BUILD, q.currentKind);
    EXPECT_EQ(3u, q.currentKey);
}

TEST_F(TaskFixture, KeysCompareUnsigned) {
    // Read as signed, 0x80000000 would be negative and sort before 1.
    TrnTaskEnqueue(&q, TRN_TASK_BUILD, 0x80000000u, 0, 0);
    TrnTaskEnqueue(&q, TRN_TASK_PREDECIMATE, 1, 0, 0);
    EXPECT_EQ(1u, TrnTaskCurrentKey(&q));
    EXPECT_EQ(TRN_TASK_PREDECIMATE, q.currentKind);
}

TEST_F(TaskFixture, EnqueueFillsRecordsAndHeadKeys) {
    TrnTaskEnqueue(&q, TRN_TASK_TEXTURE, 9, 4, 5);
    TrnTaskEnqueue(&q, TRN_TASK_TEXTURE, 11, 6, 7);
    EXPECT_EQ(9u, q.headKeys[TRN_TASK_TEXTURE]);
    EXPECT_EQ(2u, q.counts[TRN_TASK_TEXTURE]);
    auto* t = static_cast<ITerrain::TextureTask*>(TrnTaskHead(&q, TRN_TASK_TEXTURE));
    EXPECT_EQ(4u, t->chunkX);
    EXPECT_EQ(5u, t->chunkY);
    EXPECT_EQ(0u, t->stage);
    EXPECT_EQ(0u, t->progress);
    // The result, 3, equals the two texture tasks plus this one.
    EXPECT_EQ(3u, TrnTaskEnqueueDecimate(&q, TRN_TASK_DECIMATE, 9));
    EXPECT_EQ(0u, static_cast<ITerrain::DecimateTask*>(TrnTaskHead(&q, TRN_TASK_DECIMATE))->stage);
    EXPECT_EQ(9u, TrnTaskCurrentKey(&q));
    EXPECT_EQ(TRN_TASK_DECIMATE, q.currentKind);
    TrnTaskPop(&q, TRN_TASK_DECIMATE);
    EXPECT_EQ(TRN_TASK_TEXTURE, q.currentKind);
    TrnTaskPop(&q, TRN_TASK_TEXTURE);
    EXPECT_EQ(11u, q.headKeys[TRN_TASK_TEXTURE]);
    EXPECT_EQ(11u, q.currentKey);
}

TEST_F(TaskFixture, DroppingAChunkKeepsItsMirror) {
    TrnTaskEnqueue(&q, TRN_TASK_LIGHT, 1, 3, 4);
    TrnTaskEnqueue(&q, TRN_TASK_LIGHT, 1, 4, 3);
    TrnTaskEnqueue(&q, TRN_TASK_LIGHT, 2, 3, 4);
    TrnTaskEnqueue(&q, TRN_TASK_BUILD, 2, 0, 0);
    EXPECT_EQ(1u, TrnTaskCurrentKey(&q));
    // Both tasks of chunk (3, 4) go, with keys 1 and 2 alike, so the total falls from 4 to 2. The
    // light task of (4, 3) still has key 1 and stays current.
    TrnTaskDropChunk(&q, TRN_TASK_LIGHT, 3, 4);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{4, 3}}), Owners(TRN_TASK_LIGHT));
    EXPECT_EQ(2u, q.total);
    EXPECT_EQ(TRN_TASK_LIGHT, q.currentKind);
    TrnTaskDropChunk(&q, TRN_TASK_LIGHT, 4, 3);
    EXPECT_EQ(0u, q.counts[TRN_TASK_LIGHT]);
    EXPECT_EQ(0u, q.headKeys[TRN_TASK_LIGHT]);
    EXPECT_EQ(TRN_TASK_BUILD, q.currentKind);
    EXPECT_EQ(2u, q.currentKey);
}

TEST_F(TaskFixture, EmptyQueuesKeepTheKind) {
    EXPECT_EQ(0u, TrnTaskCurrentKey(&q));
    EXPECT_EQ(TRN_TASK_NONE, q.currentKind);
    TrnTaskPop(&q, TRN_TASK_BUILD);  // nothing to pop
    TrnTaskEnqueue(&q, TRN_TASK_BUILD, 4, 0, 0);
    TrnTaskCurrentKey(&q);
    TrnTaskPop(&q, TRN_TASK_BUILD);
    // With nothing queued the key returns to 0 but the kind keeps its last value, so currentKind
    // alone does not show that work remains.
    EXPECT_EQ(0u, q.currentKey);
    EXPECT_EQ(TRN_TASK_BUILD, q.currentKind);
}

TEST_F(TaskFixture, FreeEmptiesEveryListAndMisuseIsCaught) {
    for (u32 i = 0; i < 100; ++i) TrnTaskEnqueue(&q, i % 2 ? TRN_TASK_BUILD : TRN_TASK_TEXTURE, i, i, 0);
    TrnTaskEnqueueDecimate(&q, TRN_TASK_DECIMATE, 3);
    // Chunk tasks and decimate tasks have separate enqueue calls, and either dies when given the
    // other's kind. EXPECT_DEATH runs its statement in a child process, so the queues here keep
    // their tasks.
    EXPECT_DEATH(TrnTaskEnqueue(&q, TRN_TASK_DECIMATE, 1, 0, 0), "");
    EXPECT_DEATH(TrnTaskEnqueueDecimate(&q, TRN_TASK_LIGHT, 1), "");
    TrnTaskQueuesFree(&q);
    for (u32 k = 0; k < TRN_TASK_KINDS; ++k) EXPECT_EQ(0u, q.counts[k]);
    EXPECT_EQ(0u, q.total);
    TrnTaskQueuesInit(&q);  // for TearDown
}
