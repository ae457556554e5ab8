/*
 * Drives the intrusive heap behind PriQF and PriQSize through inserts, pops, removals and key
 * changes, and checks its inner state after many of these steps. An element carries its own node,
 * and the queue finds that node by the offset given to PriQSetIndex, which must be set exactly
 * once before the first insert. Queue and node point at each other, so the tests look at both
 * sides: the heap array and the node's m_queue and m_index.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>
#include "Base/rtl/PriQ.h"

namespace {

struct Job {
    int id = 0;
    CPriQNodeF node;
};

// The node type sets the key type and the order: this one has an integer key and the largest comes
// out first, while the node in Job has a float key and the smallest comes out first.
struct Block {
    int id = 0;
    CPriQNodeSize node;
};

// Checks the back links of each node and the heap order against its parent at (i - 1) / 2, so slot
// 5 is compared with slot 2. It asks that a child is not before its parent, which lets equal keys
// stand in either place.
template <class Q>
void ExpectHeapValid(const Q& q) {
    for (u32 i = 0; i < q.m_count; ++i) {
        EXPECT_EQ(i, q.m_heap[i]->m_index);
        EXPECT_EQ(&q, q.m_heap[i]->m_queue);
        if (i > 0) {
            using Node = typename Q::Node;
            EXPECT_FALSE(Q::Before(static_cast<Node*>(q.m_heap[i]), static_cast<Node*>(q.m_heap[(i - 1) / 2])))
                << "heap order broken at " << i;
        }
    }
}

// The key has to be written first, because the insert places the element by it.
template <class Q, class E>
void Insert(Q* q, E* e, decltype(e->node.m_key) key) {
    e->node.m_key = key;
    PriQInsert(q, e);
}

}  // namespace

TEST(PriQ, SmallestFirstAndLargestFirstOrders) {
    std::mt19937 rng(7);
    std::vector<Job> jobs(500);
    std::vector<Block> blocks(500);
    PriQF small;
    PriQSetIndex(&small, PRIQ_NODE_OFFSET(Job, node));
    PriQSize large;
    PriQSetIndex(&large, PRIQ_NODE_OFFSET(Block, node));
    for (int i = 0; i < 500; ++i) {
        jobs[i].id = i;
        blocks[i].id = i;
        Insert(&small, &jobs[i], float(rng() % 100) / 4.0f);  // many equal keys
        // The cast to i32 comes before the subtraction, so keys run from -500 to 499 instead of
        // wrapping as unsigned.
        Insert(&large, &blocks[i], i32(rng() % 1000) - 500);
    }
    ExpectHeapValid(small);
    ExpectHeapValid(large);
    float lastF = -1;
    i32 lastI = 1 << 30;
    for (int i = 0; i < 500; ++i) {
        auto* j = static_cast<Job*>(PriQPop(&small));
        EXPECT_LE(lastF, j->node.m_key);
        lastF = j->node.m_key;
        EXPECT_EQ(nullptr, j->node.m_queue);
        auto* b = static_cast<Block*>(PriQPop(&large));
        EXPECT_GE(lastI, b->node.m_key);
        lastI = b->node.m_key;
    }
    EXPECT_EQ(0u, PriQCount(&small));
    EXPECT_EQ(nullptr, PriQTop(&small));
}

TEST(PriQ, RemovingTheLastElementReordersNothing) {
    PriQF q;
    PriQSetIndex(&q, PRIQ_NODE_OFFSET(Job, node));
    Job jobs[7];
    // Keys fall from 7 to 1, so each new element is smaller than those already queued and has to
    // rise to the root. The array order is then a result of real moves, worth comparing before and
    // after.
    for (int i = 0; i < 7; ++i)
        Insert(&q, &jobs[i], float(7 - i));
    std::vector<CPriQNode*> before(q.m_heap, q.m_heap + q.m_count);
    CPriQNode* last = q.m_heap[6];
    PriQRemoveAt(&q, 6);
    EXPECT_EQ(nullptr, last->m_queue);
    ASSERT_EQ(6u, q.m_count);
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(before[i], q.m_heap[i]);
}

TEST(PriQ, RemovingTheTopOfAOneElementQueueEmptiesIt) {
    PriQF q;
    PriQSetIndex(&q, PRIQ_NODE_OFFSET(Job, node));
    Job j;
    Insert(&q, &j, 1.5f);
    EXPECT_EQ(&j, PriQTop(&q));
    PriQRemoveAt(&q, 0);
    EXPECT_EQ(0u, PriQCount(&q));
    EXPECT_EQ(nullptr, j.node.m_queue);
    Insert(&q, &j, 2.0f);  // and it may be queued again
    EXPECT_EQ(&j, PriQPop(&q));
}

TEST(PriQ, RemoveAtAnyPlaceMovesTheReplacementUpOrDown) {
    std::mt19937 rng(3);
    for (int round = 0; round < 50; ++round) {
        PriQF q;
        PriQSetIndex(&q, PRIQ_NODE_OFFSET(Job, node));
        // The elements are declared after the queue and so destroyed before it. Those still queued
        // take themselves out while the queue is alive.
        std::vector<Job> jobs(64);
        for (auto& j : jobs)
            Insert(&q, &j, float(rng() % 1000));
        for (int k = 0; k < 40; ++k) {
            u32 at = rng() % q.m_count;
            PriQRemoveAt(&q, at);
            ExpectHeapValid(q);
        }
        // Update after a key change, and removal by element.
        auto* top = static_cast<Job*>(PriQTop(&q));
        // Keys were below 1000, so 5000 is now the largest and the element must sink from the
        // root. The count ends at 64 - 40 - 1 = 23.
        top->node.m_key = 5000;
        PriQUpdate(&q, top);
        ExpectHeapValid(q);
        PriQRemoveObject(&q, top);
        ExpectHeapValid(q);
        EXPECT_EQ(23u, q.m_count);
    }
}

TEST(PriQ, DeletingAQueuedElementTakesItOut) {
    PriQF q;
    PriQSetIndex(&q, PRIQ_NODE_OFFSET(Job, node));
    auto a = std::make_unique<Job>();
    auto b = std::make_unique<Job>();
    Insert(&q, a.get(), 1);
    Insert(&q, b.get(), 2);
    a.reset();
    EXPECT_EQ(1u, PriQCount(&q));
    EXPECT_EQ(b.get(), PriQTop(&q));
    // A copy of a queued element is not queued.
    Job copy = *b;
    EXPECT_EQ(nullptr, copy.node.m_queue);
    // The copy takes the key but not the link to the queue.
    EXPECT_EQ(2.0f, copy.node.m_key);
}

// Each statement runs in a child process that must exit with code 1, so the parent's state stays
// untouched. Setting the offset twice fails even with the same value, and popping an empty queue
// fails although PriQTop on one returns null.
TEST(PriQDeath, Misuse) {
    EXPECT_EXIT(
        {
            PriQF q;
            PriQSetIndex(&q, 0);
            PriQSetIndex(&q, 0);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            PriQF q;
            Job j;
            PriQInsert(&q, &j);  // offset never set
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            PriQF q;
            PriQSetIndex(&q, PRIQ_NODE_OFFSET(Job, node));
            PriQPop(&q);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            PriQF q;
            PriQF r;
            PriQSetIndex(&q, PRIQ_NODE_OFFSET(Job, node));
            PriQSetIndex(&r, PRIQ_NODE_OFFSET(Job, node));
            Job j;
            PriQInsert(&q, &j);
            PriQInsert(&r, &j);  // already in a queue
        },
        testing::ExitedWithCode(1), "");
}
