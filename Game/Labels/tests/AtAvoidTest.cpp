/*
 * Runs the label avoidance pass on labels with fixed rects, so that every expected position is a
 * plain number. Constructing a label registers it, AtAvoidStep places the registered labels again
 * and pushes overlapping ones apart, and the tests then read the rects, the current list's order
 * or the table's counts. The table and the lists are shared by the whole module, so the fixture
 * initialises them before each test and destroys the remaining labels after it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Game/Labels/AtAvoid.h"

namespace {

// A label whose placement is a fixed rect (or hidden), with no frame.
struct AtavFixed : AtAvoidLabel {
    AtavFixed(u32 key, float lowX, float lowY, float highX, float highY) : AtAvoidLabel(0) {
        entry.key = key;
        at[0] = lowX, at[1] = lowY, at[2] = highX, at[3] = highY;
    }
    // Copies the rect afresh from `at`, because a step's pushes change `rect` itself. Returning
    // false with the hidden flag set keeps the label out of that step's order.
    bool Place() override {
        if (off) {
            flags |= AT_FLAG_HIDDEN;
            return false;
        }
        flags &= ~AT_FLAG_HIDDEN;
        for (int i = 0; i < 4; ++i) rect[i] = at[i];
        position[0] = at[0];
        position[1] = at[1];
        return true;
    }
    float at[4];
    bool off = false;
};

class AtAvoidTest : public testing::Test {
protected:
    void SetUp() override { AtAvoidInit(); }
    void TearDown() override { AtAvoidDestroyAll(); }
    // Keeps no pointer to the label: a test deletes it or leaves it to AtAvoidDestroyAll in
    // TearDown.
    AtavFixed* Add(float lowX, float lowY, float highX, float highY) {
        return new AtavFixed(++next, lowX, lowY, highX, highY);
    }
    static std::vector<const AtAvoidLabel*> Order() {
        std::vector<const AtAvoidLabel*> v;
        for (const AtAvoidLabel* l = AtAvoidCurrentListForTest()->first; l; l = l->sorted.next) v.push_back(l);
        return v;
    }
    u32 next = 0;
};

TEST_F(AtAvoidTest, ThreeAtOnePlaceStackInRegistrationOrder) {
    AtavFixed* a = Add(10, 10, 50, 30);
    AtavFixed* b = Add(10, 10, 50, 30);
    AtavFixed* c = Add(10, 10, 50, 30);
    AtAvoidStep(0);
    // Each rect is 20 high, so the stack becomes 10..30, 30..50 and 50..70.
    EXPECT_FLOAT_EQ(a->rect[1], 10);
    EXPECT_FLOAT_EQ(b->rect[1], a->rect[3]);
    EXPECT_FLOAT_EQ(c->rect[1], b->rect[3]);
    EXPECT_FLOAT_EQ(c->position[1], 50);
    EXPECT_EQ(Order(), (std::vector<const AtAvoidLabel*>{a, b, c}));
    // The pushes of one frame are forgotten in the next: the same result again.
    AtAvoidStep(0);
    EXPECT_FLOAT_EQ(b->rect[1], 30);
    EXPECT_FLOAT_EQ(c->rect[1], 50);
}

TEST_F(AtAvoidTest, TouchingOrOneAxisOverlapDoesNotMove) {
    struct Row {
        float second[4];
    };
    const Row rows[] = {
        {{10, 30, 50, 50}},   // touches at the high y edge
        {{50, 10, 90, 30}},   // touches at the high x edge
        {{20, 40, 40, 60}},   // overlaps in x only
        {{60, 15, 90, 25}},   // overlaps in y only
    };
    for (const Row& r : rows) {
        AtavFixed* a = Add(10, 10, 50, 30);
        AtavFixed* b = Add(r.second[0], r.second[1], r.second[2], r.second[3]);
        AtAvoidStep(0);
        EXPECT_FLOAT_EQ(a->rect[1], 10);
        EXPECT_FLOAT_EQ(b->rect[1], r.second[1]) << r.second[0] << " " << r.second[1];
        // The pair must be gone before the next row, or its rects would push the new ones.
        delete a;
        delete b;
    }
}

TEST_F(AtAvoidTest, SortedByCentreNotRegistration) {
    AtavFixed* low = Add(0, 20, 40, 40);   // centre 30
    AtavFixed* high = Add(0, 10, 40, 30);  // centre 20: first in the order, stays
    AtAvoidStep(0);
    EXPECT_EQ(Order(), (std::vector<const AtAvoidLabel*>{high, low}));
    EXPECT_FLOAT_EQ(high->rect[1], 10);
    // `high` ends at y 30, so the label registered first is the one that moves, from 20 to 30.
    EXPECT_FLOAT_EQ(low->rect[1], 30);
}

TEST_F(AtAvoidTest, HiddenLabelDropsOutAndStopsPushing) {
    AtavFixed* a = Add(10, 10, 50, 30);
    AtavFixed* b = Add(10, 10, 50, 30);
    AtAvoidStep(0);
    EXPECT_FLOAT_EQ(b->rect[1], 30);
    a->off = true;
    AtAvoidStep(0);
    EXPECT_EQ(Order(), (std::vector<const AtAvoidLabel*>{b}));
    // The step unlinks a hidden label from the list rather than skipping over it.
    EXPECT_EQ(a->sorted.list, nullptr);
    EXPECT_FLOAT_EQ(b->rect[1], 10);
}

TEST_F(AtAvoidTest, NoneVisibleOnlySwitchesLists) {
    AtavFixed* a = Add(10, 10, 50, 30);
    a->off = true;
    const AtAvoidList* before = AtAvoidCurrentListForTest();
    AtAvoidStep(0);
    const AtAvoidList* after = AtAvoidCurrentListForTest();
    EXPECT_NE(before, after);
    EXPECT_EQ(after->first, nullptr);
    AtAvoidStep(0);
    // Two steps lead back to the first list, so two lists take turns.
    EXPECT_EQ(AtAvoidCurrentListForTest(), before);
}

TEST_F(AtAvoidTest, DestroyedLabelUnlinksItself) {
    AtavFixed* a = Add(10, 10, 50, 30);
    AtavFixed* b = Add(10, 10, 50, 30);
    AtAvoidStep(0);
    delete a;
    // Read before another step: the destructor itself has to take the label out of the current
    // list, or this walk would reach freed memory.
    EXPECT_EQ(Order(), (std::vector<const AtAvoidLabel*>{b}));
    AtAvoidStep(0);
    EXPECT_FLOAT_EQ(b->rect[1], 10);
    EXPECT_EQ(AtAvoidCountForTest(), 1u);
}

TEST_F(AtAvoidTest, BucketsDoubleBeforeAChainPassesFourNeverAbove1024) {
    // Frame ids 0 all hash alike: one chain.
    const u32 start = AtAvoidBucketCountForTest();
    EXPECT_EQ(start, 8u);
    for (int i = 0; i < 4; ++i) Add(0, 0, 1, 1);
    EXPECT_EQ(AtAvoidBucketCountForTest(), 8u);
    Add(0, 0, 1, 1);
    EXPECT_GT(AtAvoidBucketCountForTest(), 8u);
    // Growing cannot split a chain of equal hashes, so further labels keep doubling the table up
    // to the cap; 8 to 1024 takes seven doublings.
    for (int i = 0; i < 40; ++i) Add(0, 0, 1, 1);
    EXPECT_EQ(AtAvoidBucketCountForTest(), 1024u);
    EXPECT_EQ(AtAvoidCountForTest(), 45u);
}

TEST_F(AtAvoidTest, DestroyAllEmptiesTheTable) {
    Add(0, 0, 1, 1);
    Add(0, 0, 1, 1);
    AtAvoidDestroyAll();
    EXPECT_EQ(AtAvoidCountForTest(), 0u);
}

using AtAvoidDeathTest = AtAvoidTest;
TEST_F(AtAvoidDeathTest, InitWithLabelsRegisteredDies) {
    Add(0, 0, 1, 1);
    // The death check runs in a child process, so the label still exists here and TearDown
    // destroys it.
    EXPECT_DEATH(AtAvoidInit(), "");
}

}  // namespace
