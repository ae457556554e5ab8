// The fixed character data: appearance fields, the level curve, rank and tier tables, pools and the
// scheduling of a record's update in the agent engine.
#include <gtest/gtest.h>

#include <cmath>

#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgInternal.h"

namespace {

// Pins the numbers of the fixed character tables, the arithmetic of pools and the choice of an
// item's next update time. A pool keeps a value, a maximum, a rate and a stamp; reading it at a
// time works the value out from these, while advancing it stores the result. The death tests
// expect a bad argument to end the process with exit code 1. Item is a minimal timer item for the
// scheduling test to queue.
class Item : public AgTimerItem {
public:
    void Update() override { ++runs; }
    u32 runs = 0;
};

}  // namespace

TEST(CharDataAppearance, FieldsCutAndCoverTheWord) {
    EXPECT_EQ(0u, CharCliAppearancePack(2, 64));
    EXPECT_EQ(3u, CharCliAppearanceUnpack(4, 0xC0000000));
    EXPECT_EQ(2u, CharCliAppearanceUnpack(4, 0x80000000));
    EXPECT_EQ(1u, CharCliAppearanceUnpack(CHAR_APPEARANCE_SEX, 0x00000001));
    // All eight fields at their widest fill every bit, once.
    u32 word = 0;
    for (u32 f = 0; f < 8; ++f) {
        const u32 bits = CharCliAppearancePack(f, 0xFFFFFFFF);
        EXPECT_EQ(0u, word & bits) << f;
        word |= bits;
    }
    EXPECT_EQ(0xFFFFFFFFu, word);
    for (u32 f = 0; f < 8; ++f) EXPECT_EQ(1u, CharCliAppearanceUnpack(f, CharCliAppearancePack(f, 1))) << f;
    EXPECT_EQ(17u, CharCliAppearanceUnpack(0, CharCliAppearancePack(0, 17) | CharCliAppearancePack(1, 31)));
}

TEST(CharDataAppearanceDeathTest, AFieldAboveSevenIsAFailedCheck) {
    EXPECT_EXIT(CharCliAppearancePack(8, 1), testing::ExitedWithCode(1), "");
}

TEST(CharDataLevels, TheCurveAndItsEdges) {
    // Both sides of each threshold are tried. The step from level 1 to 2 is 2600, from 21 to 22 it
    // is 14600 and from 22 to 23 it is 15000.
    const struct {
        u32 xp;
        u32 level;
    } cases[] = {{0, 0}, {1999, 0}, {2000, 1}, {4599, 1}, {4600, 2}, {167999, 20}, {168000, 21}, {182599, 21},
                 {182600, 22}, {197599, 22}, {197600, 23}};
    for (const auto& c : cases) EXPECT_EQ(c.level, CharDataLevelFromXp(c.xp)) << c.xp;
    EXPECT_EQ(2000u, CharDataXpForLevel(1));
    EXPECT_EQ(182600u, CharDataXpForLevel(22));
    u64 low = 0, high = 0;
    CharCliGetLevelXpRange(0xFFFFFFFF, &low, &high);
    EXPECT_LE(low, 0xFFFFFFFFull);
    EXPECT_GT(high, 0xFFFFFFFFull);
    CharCliGetLevelXpRange(2500, &low, &high);
    EXPECT_EQ(2000u, low);
    EXPECT_EQ(4600u, high);
}

TEST(CharDataLevels, EveryLowValueAndSpreadHighValuesFindTheirLevel) {
    // The level's own check runs inside: a wrong estimate would end the test.
    for (u32 xp = 0; xp <= 200000; ++xp) CharDataLevelFromXp(xp);
    // The counter has 64 bits because a 32-bit one would wrap and never exceed the limit.
    for (u64 xp = 200000; xp <= 0xFFFFFFFFull; xp += 65521) CharDataLevelFromXp(u32(xp));
    // Here the wrap is wanted: after 0xFFFFFFFF the counter becomes 0 and ends the loop.
    for (u32 xp = 0xFFFFFFFF - 100000; xp != 0; ++xp) CharDataLevelFromXp(xp);
}

TEST(CharDataRanks, LowAndHighValues) {
    EXPECT_EQ(0, CharDataAttribRankLow(0));
    EXPECT_EQ(1, CharDataAttribRankHigh(0));
    EXPECT_EQ(13, CharDataAttribRankLow(10));
    EXPECT_EQ(20, CharDataAttribRankHigh(11));
    EXPECT_EQ(20, CharDataAttribRankLow(12));
    EXPECT_EQ(-1, CharDataAttribRankHigh(12));
    EXPECT_EQ(50u, CharDataTierValue(0));
    EXPECT_EQ(1000u, CharDataTierValue(20));
    EXPECT_EQ(1000u, CharDataTierValue(25));
}

TEST(CharDataRanksDeathTest, ARankAboveTwelveIsAFailedCheck) {
    EXPECT_EXIT(CharDataAttribRankHigh(13), testing::ExitedWithCode(1), "");
}

TEST(CharDataPool, RegenerationStopsAtTheMaximum) {
    CharPool p;
    CharPoolInit(&p);
    EXPECT_EQ(1.0f, p.value);
    EXPECT_EQ(1.0f, p.maximum);
    EXPECT_EQ(1u, CharPoolSetMaximum(&p, 1000, 100, false));
    CharPoolSetValue(&p, 1000, 90);
    EXPECT_EQ(1u, CharPoolSetRate(&p, 1000, 5));
    EXPECT_EQ(0u, CharPoolSetRate(&p, 1000, 5));
    // 90 plus 5 a second for 4 seconds would be 110, so the maximum holds it at 100. The next read
    // goes back to 2000 and gets 95, so reading stores nothing.
    EXPECT_EQ(100.0f, CharPoolValueAt(&p, 5000));
    EXPECT_EQ(95.0f, CharPoolValueAt(&p, 2000));
    CharPoolAdvance(&p, 5000);
    EXPECT_EQ(100.0f, p.value);
    EXPECT_EQ(5000u, p.stamp);
}

TEST(CharDataPool, DecayBelowZeroHoldsItsValue) {
    CharPool p;
    CharPoolInit(&p);
    CharPoolSetMaximum(&p, 0, 100, false);
    CharPoolSetValue(&p, 0, -10);
    CharPoolSetRate(&p, 0, -5);
    // The value is neither driven on to -30 nor lifted to 0.
    EXPECT_EQ(-10.0f, CharPoolValueAt(&p, 4000));
    CharPoolAdvance(&p, 4000);
    EXPECT_EQ(-10.0f, p.value);
    // A positive value decays to 0 and no lower.
    CharPoolSetValue(&p, 4000, 3);
    EXPECT_EQ(0.0f, CharPoolValueAt(&p, 8000));
    EXPECT_EQ(0.0f, CharPoolSet(&p, 0, 3, -10, true));
    EXPECT_EQ(-7.0f, CharPoolSet(&p, 0, 3, -10, false));
}

TEST(CharDataPool, AMaximumThatFollows) {
    // The value moves by the change of the maximum, not in proportion: 80 becomes 130 when 100
    // grows to 150. 120 would become 170 and is held at 150.
    const struct {
        f32 value;
        u32 from, to;
        f32 expected;
    } cases[] = {{80, 100, 150, 130}, {120, 100, 150, 150}, {80, 100, 60, 40}, {100, 100, 60, 60}};
    for (const auto& c : cases) {
        CharPool p;
        CharPoolInit(&p);
        CharPoolSetMaximum(&p, 0, c.from, false);
        p.value = c.value;
        EXPECT_EQ(1u, CharPoolSetMaximum(&p, 10, c.to, true));
        EXPECT_EQ(c.expected, p.value) << c.value << " " << c.to;
        EXPECT_EQ(0u, CharPoolSetMaximum(&p, 10, c.to, true));
    }
    CharPool p;
    CharPoolInit(&p);
    CharPoolSetFraction(&p, 7, 0.5f);
    EXPECT_EQ(0.5f, p.value);
}

TEST(CharDataPoolDeathTest, FractionAboveOneAndMaximumZeroAreFailedChecks) {
    CharPool p;
    CharPoolInit(&p);
    EXPECT_EXIT(CharPoolSetFraction(&p, 0, 1.5f), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CharPoolSetMaximum(&p, 0, 0, true), testing::ExitedWithCode(1), "");
}

TEST(CharDataSchedule, TheEarliestMaskedTimeAcrossTheWrap) {
    AgPropRegister();
    PropSet* set = PropSetCreate(0);
    {
        // The scope must end before the set is destroyed below, hence the inner block.
        CPropScope scope(set);
        AgTimer* timer = &AgGetView(AG_SERVER)->timer;
        AgTimerSetTime(timer, 0xFFFFFF00);
        Item item;
        const u32 due[3] = {0x00000010, 0xFFFFFF80, 0xFFFFFFF0};  // the first lies past the wrap
        // From 0xFFFFFF00 the three times lie 0x110, 0x80 and 0xF0 ahead. Mask 0x5 leaves out the
        // middle one, so entry 2 wins although entry 0 is the smaller number.
        CharCliAgentScheduleUpdate(&item, 0x5, 3, due);
        EXPECT_EQ(timer, item.m_queue);
        EXPECT_EQ(0xFFFFFFF0u, item.m_due);
        CharCliAgentScheduleUpdate(&item, 0x7, 3, due);
        EXPECT_EQ(0xFFFFFF80u, item.m_due);
        // Scheduling a queued item again moves it; a second entry would make this 2.
        EXPECT_EQ(1u, timer->heap.Count());
        CharCliAgentScheduleUpdate(&item, 0, 3, due);
        EXPECT_EQ(nullptr, item.m_queue);
        EXPECT_EQ(0u, timer->heap.Count());
    }
    PropSetDestroy(set);
}
