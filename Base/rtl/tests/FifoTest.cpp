#include <gtest/gtest.h>
#include <deque>
#include <random>
#include "Base/rtl/Fifo.h"

TEST(Fifo, CapacityRule) {
    const struct {
        u32 required, capacity, step, expect;
    } cases[] = {
        {5, 0, 0, 5},        // empty block: exactly what is asked
        {40, 16, 0, 40},     // at least twice the capacity and the step: as asked
        {20, 16, 0, 32},     // small, no step: doubled
        {17, 16, 8, 24},     // a step set: one step more
        {70, 64, 0, 128},    // from 64 entries: one default step
        {130, 100, 0, 164},  // step 64 above the asked count
        {150, 100, 30, 150}, // one step short: the asked count rounded to the step
        {145, 100, 30, 150},
    };
    for (auto c : cases)
        EXPECT_EQ(c.expect, FifoCalcCapacity(c.required, c.capacity, c.step))
            << c.required << " " << c.capacity << " " << c.step;
}

// Wrapped rings keep their order whether the block grows in place or moves.
TEST(Fifo, WrappedRingKeepsOrderAcrossGrowth) {
    for (u32 step : {0u, 4u, 1000u}) {
        Fifo<u32> f(step);
        std::deque<u32> model;
        std::mt19937 rng(step);
        u32 next = 0;
        for (int round = 0; round < 4000; ++round) {
            if (model.empty() || rng() % 3) {
                FifoPush(&f, next);
                model.push_back(next++);
            } else {
                ASSERT_EQ(model.front(), FifoPeek(&f));
                ASSERT_EQ(model.front(), FifoPop(&f));
                model.pop_front();
            }
            ASSERT_EQ(model.size(), FifoCount(&f));
            ASSERT_LE(f.count, f.capacity);
        }
        for (u32 i = 0; i < model.size(); ++i)
            EXPECT_EQ(model[i], FifoPeekAt(&f, i));
    }
}

// A full ring whose read position is past its write position: with step 1 the block can often grow
// in place (the upper part moves to the new end), with a doubling rule it moves to a new block.
TEST(Fifo, FullWrappedRingGrowsInOrder) {
    for (u32 step : {0u, 1u}) {
        Fifo<u32> f(step);
        FifoReserve(&f, 5, 0);
        ASSERT_EQ(5u, f.capacity);
        for (u32 i = 0; i < 5; ++i)
            FifoPush(&f, i);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(i, FifoPop(&f));
        for (u32 i = 5; i < 8; ++i)
            FifoPush(&f, i);
        ASSERT_EQ(f.capacity, f.count);
        ASSERT_EQ(f.read, f.write);
        FifoPush(&f, 8);
        EXPECT_EQ(step ? 6u : 10u, f.capacity);
        for (u32 i = 3; i < 9; ++i)
            EXPECT_EQ(i, FifoPop(&f)) << step;
    }
}

TEST(Fifo, ReserveDropsTheOldestBeyondTheKeepCount) {
    Fifo<u32> f;
    for (u32 i = 0; i < 10; ++i)
        FifoPush(&f, i);
    FifoReserve(&f, 100, 4);
    EXPECT_GE(f.capacity, 100u);
    ASSERT_EQ(4u, FifoCount(&f));
    for (u32 i = 6; i < 10; ++i)
        EXPECT_EQ(i, FifoPop(&f));
    FifoReserve(&f, 10, 0);  // nothing to grow or drop
    EXPECT_EQ(0u, FifoCount(&f));
    FifoDestroy(&f);
    FifoPush(&f, 42);
    EXPECT_EQ(42u, FifoPop(&f));
}

TEST(Fifo, HoldsPointers) {
    int a = 0, b = 0;
    Fifo<int*> f;
    FifoPush(&f, &a);
    FifoPush(&f, &b);
    EXPECT_EQ(&a, FifoPop(&f));
    EXPECT_EQ(&b, FifoPop(&f));
}

TEST(FifoDeath, EmptyPopAndPeek) {
    EXPECT_EXIT(
        {
            Fifo<u32> f;
            FifoPop(&f);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Fifo<u32> f;
            FifoPush(&f, 1u);
            FifoPop(&f);
            FifoPeek(&f);
        },
        testing::ExitedWithCode(1), "");
}
