// Vitals (advance, clamp, maximum changes), the pending records and their answers without a view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/AgentView/tests/AvCharViewFixture.h"

namespace {

// Starts from Reset, so the fields not passed here, such as capRate, keep their reset values; a
// test that wants a moving cap sets capRate itself.
CharVital Vital(float value, float cap = 1, float rate = 0, u32 maximum = 0) {
    CharVital v;
    v.Reset();
    v.value = value;
    v.cap = cap;
    v.rate = rate;
    v.maximum = maximum;
    return v;
}

}  // namespace

// The expected results equal old + delta held between min(old, 0) and 1. A plain lower bound of 0
// would lift a vital standing at -0.2 up to 0, although its delta was a loss.
TEST(AvCharVital, ClampNeverRisesAboveOneNorDropsBelowWhereItStarted) {
    struct Case {
        float old, delta, expected;
    };
    const Case cases[] = {
        {0.5f, -1.0f, 0.0f},    // from above 0: stops at 0
        {-0.2f, -0.1f, -0.2f},  // already below 0: stays, never drops further
        {-0.2f, 0.1f, -0.1f},   // but may rise
        {0.9f, 0.5f, 1.0f},    {0.25f, 0.25f, 0.5f}, {0.0f, -0.3f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CharVitalClamp(c.old, c.delta), c.expected) << c.old << " " << c.delta;
}

TEST(AvCharVital, AdvanceMovesValueAndCapByTheirRates) {
    // Ten seconds at -0.1 would give 0.5 - 1.0 = -0.5; the clamp stops the value at 0.
    CharVital v = Vital(0.5f, 1, -0.1f);
    v.Advance(10);
    EXPECT_FLOAT_EQ(v.value, 0.0f);
    // Here the start is already below 0, so the falling rate changes nothing: the value neither
    // reaches -0.3 nor jumps up to 0.
    v = Vital(-0.2f, 1, -0.1f);
    v.Advance(1);
    EXPECT_FLOAT_EQ(v.value, -0.2f);
    // Shown gives the smaller of value and cap, 0.3 here. Two seconds at a capRate of 0.1 bring
    // the cap to 0.5, while the value, with a rate of 0, stays where it was.
    v = Vital(0.5f, 0.3f);
    EXPECT_FLOAT_EQ(v.Shown(), 0.3f);
    v.capRate = 0.1f;
    v.Advance(2);
    EXPECT_FLOAT_EQ(v.cap, 0.5f);
    EXPECT_FLOAT_EQ(v.value, 0.5f);
}

// Value and rate are stored as fractions of the maximum, so SetMax has to rescale both to keep the
// points. A rate of 0.3 at 100 is 30 points per second, which is 0.2 at 150.
TEST(AvCharVital, MaximumChangesKeepPointsAndPointsPerSecond) {
    CharVital v = Vital(0.8f, 1, 0.3f, 100);
    v.SetMax(150);
    EXPECT_NEAR(v.value, 130.0f / 150.0f, 1e-6);  // 80 + min(50, 70)
    EXPECT_NEAR(v.rate, 0.3f * 100 / 150, 1e-6);
    EXPECT_EQ(v.maximum, 150u);
    // Lowering the maximum takes the lost 50 points off the value as well, so raising and then
    // lowering by the same amount ends at the starting value and rate.
    v.SetMax(100);
    EXPECT_NEAR(v.value, 0.8f, 1e-6);  // 130 - 50
    EXPECT_NEAR(v.rate, 0.3f, 1e-6);
    // The gain is limited by the room left: 140 points of 150 gain only 10 more.
    v = Vital(0.95f, 1, 0, 100);
    // 95 points with the maximum rising by 100 and room for 105 take the full 100, which gives 195
    // of 200.
    v.SetMax(200);
    EXPECT_NEAR(v.value, 195.0f / 200.0f, 1e-6);
    // From no maximum the fractions stay; to none the vital resets.
    v = Vital(0.4f, 0.6f, 0.1f, 0);
    // With an old maximum of 0 there are no points to convert, so 0.4 is kept as it is and the new
    // maximum is simply stored.
    v.SetMax(50);
    EXPECT_FLOAT_EQ(v.value, 0.4f);
    EXPECT_EQ(v.maximum, 50u);
    // A maximum of 0 discards the value 0.4, the cap 0.6 and the rate 0.1 and leaves a full vital
    // without a rate.
    v.SetMax(0);
    EXPECT_FLOAT_EQ(v.value, 1.0f);
    EXPECT_FLOAT_EQ(v.cap, 1.0f);
    EXPECT_FLOAT_EQ(v.rate, 0.0f);
    EXPECT_EQ(v.maximum, 0u);
}

using AvCharPending = AvCharViewFixture;

// 255 stands for a level that was not reported, and 0 for a profession that is not known.
TEST_F(AvCharPending, AnAgentWithoutViewOrRecordHasTheDefaultAnswers) {
    EXPECT_FALSE(AvCharPendingExists(40));
    EXPECT_EQ(AvCharPendingGetLevel(40), 255);
    EXPECT_EQ(AvCharPendingGetProfession(40, 0), 0);
    EXPECT_EQ(AvCharPendingGetStateFlags(40), 0u);
    AvCharVitalInfo info{};
    // An unknown vital reads as full by its fraction and as 0 by its value, so the two fields
    // cannot stand in for one another.
    AvCharPendingGetVital(40, AV_VITAL_HEALTH, &info);
    EXPECT_FLOAT_EQ(info.fraction, 1.0f);
    EXPECT_EQ(info.maximum, 0u);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_FLOAT_EQ(info.rate, 0.0f);
    EXPECT_FLOAT_EQ(info.value, 0.0f);
    EXPECT_FALSE(AvCharPendingExists(40)) << "a query creates no record";
}

// The agent id is the index into the table: id 300 needs at least 301 entries. The entries added
// on the way do not count as records, so 299 still does not exist.
TEST_F(AvCharPending, RecordsGrowTheTableAndKeepRegenerating) {
    AvCharPendingSetLevel(300, 12);
    EXPECT_TRUE(AvCharPendingExists(300));
    EXPECT_GE(AvCharPendingTableSizeForTest(), 301u);
    EXPECT_FALSE(AvCharPendingExists(299));
    EXPECT_EQ(AvCharPendingGetLevel(300), 12);
    AvCharPendingSetVitalValue(300, AV_VITAL_HEALTH, 0.5f);
    AvCharPendingSetVitalRate(300, AV_VITAL_HEALTH, 0.1f);
    // The record moves on without a view: 0.5 + 2 * 0.1 = 0.7.
    AvCharPendingAdvance(2);
    AvCharVitalInfo info{};
    AvCharPendingGetVital(300, AV_VITAL_HEALTH, &info);
    EXPECT_FLOAT_EQ(info.fraction, 0.7f);
    AvCharPendingReset(300);
    EXPECT_EQ(AvCharPendingGetLevel(300), 255);
}

TEST_F(AvCharPending, AddsTakeTheShownFractionAndHonourTheirSkipFlags) {
    AvCharPendingSetVitalValue(5, AV_VITAL_HEALTH, 0.9f);
    // A cap below the value tells the two possible starting points apart: adding 0.1 to the stored
    // 0.9 would give 1.0, adding it to the shown 0.5 gives 0.6. The result may lie above the cap.
    AvCharPendingSetVitalCap(5, AV_VITAL_HEALTH, 0.5f, 0);
    AvCharPendingAddHealth(5, 0.1f, 0);
    EXPECT_FLOAT_EQ(AvCharPendingGet(5)->health.value, 0.6f);  // from the shown 0.5
    AvCharPendingAddHealth(5, 0.1f, 2);
    EXPECT_FLOAT_EQ(AvCharPendingGet(5)->health.value, 0.6f);
    // Energy was not set before, so it starts full: 1 - 0.25 = 0.75. With 1 as the last argument
    // the same call leaves 0.75 alone instead of going to 0.5.
    AvCharPendingAddVital(5, AV_VITAL_ENERGY, -0.25f, 0);
    EXPECT_FLOAT_EQ(AvCharPendingGet(5)->energy.value, 0.75f);
    AvCharPendingAddVital(5, AV_VITAL_ENERGY, -0.25f, 1);
    EXPECT_FLOAT_EQ(AvCharPendingGet(5)->energy.value, 0.75f);
    // 0.75 + 0.5 would be 1.25; the add stops at 1.
    AvCharPendingAddEnergy(5, AV_VITAL_ENERGY, 0.5f);
    EXPECT_FLOAT_EQ(AvCharPendingGet(5)->energy.value, 1.0f);
    AvCharPendingSetVitalMax(5, AV_VITAL_HEALTH, 480);
    EXPECT_EQ(AvCharPendingGet(5)->health.maximum, 480u);
    EXPECT_FLOAT_EQ(AvCharPendingGet(5)->health.value, 0.6f) << "no rescaling in the pending form";
}

TEST_F(AvCharPending, DeathZeroesValuesAndRatesAndReportsFractionZeroValueOne) {
    AvCharPendingSetVitalValue(6, AV_VITAL_HEALTH, 0.4f);
    AvCharPendingSetVitalRate(6, AV_VITAL_HEALTH, 0.2f);
    // The dead bit changes the stored record at once. The rate has to go with the value, since a
    // remaining 0.2 would let the next advance raise the health of a dead agent again.
    AvCharPendingChangeStateFlags(6, AV_STATE_DEAD, false);
    const IAgentView::CCharData* d = AvCharPendingFind(6);
    EXPECT_FLOAT_EQ(d->health.value, 0.0f);
    EXPECT_FLOAT_EQ(d->health.rate, 0.0f);
    AvCharVitalInfo info{};
    // The answer for a dead agent differs from the record: the stored value is 0 but the reported
    // one is 1. A caller that wants the health left must read the fraction or the flags.
    AvCharPendingGetVital(6, AV_VITAL_HEALTH, &info);
    EXPECT_FLOAT_EQ(info.fraction, 0.0f);
    EXPECT_FLOAT_EQ(info.rate, 0.0f);
    EXPECT_FLOAT_EQ(info.value, 1.0f);
    EXPECT_EQ(info.flags, AV_STATE_DEAD);
}

TEST_F(AvCharPending, ValuesThatAreNotFiniteReportFractionZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value, cap, rate;
    };
    // Every row has at least one number that is not finite, so each run reaches the check for
    // fraction 0. The row with two infinities matters because the smaller of value and cap is then
    // still infinite.
    const Case cases[] = {{nan, 1, 0},  {0.5f, nan, 0}, {inf, inf, 0},
                          {-inf, 1, 0}, {0.5f, 1, nan}, {0.5f, 1, inf}};
    for (const Case& c : cases) {
        // All rows use agent 7, so the reset keeps a NaN from one row out of the next.
        AvCharPendingReset(7);
        AvCharPendingSetVitalValue(7, AV_VITAL_HEALTH, c.value);
        AvCharPendingSetVitalCap(7, AV_VITAL_HEALTH, c.cap, 0);
        AvCharPendingSetVitalRate(7, AV_VITAL_HEALTH, c.rate);
        // In the last two rows the value and cap are finite and the bad number enters through the
        // rate. An infinite rate must report 0, not the full vital that clamping at 1 would
        // suggest.
        AvCharPendingAdvance(1);
        AvCharVitalInfo info{};
        AvCharPendingGetVital(7, AV_VITAL_HEALTH, &info);
        EXPECT_TRUE(std::isfinite(info.fraction));
        EXPECT_TRUE(std::isfinite(info.rate));
        EXPECT_TRUE(std::isfinite(info.value));
        if (!std::isfinite(c.value) || !std::isfinite(c.cap) || !std::isfinite(c.rate)) {
            EXPECT_FLOAT_EQ(info.fraction, 0.0f) << c.value << " " << c.cap << " " << c.rate;
        }
    }
}

TEST_F(AvCharPending, AViewCopiesTheRecordAndTakesTheTypesLevelWhenNoneWasReported) {
    // The third number is the type's level, which stands in while the record has none.
    world.types[0x20000001] = AvCharTypeInfo{0, 3, 20, 0};
    // The record exists before the view; the view made below takes over both professions from it.
    AvCharPendingSetProfessions(9, 4, 2);
    CCharAgentView* v = AddChar(9, 500, 500);
    EXPECT_EQ(v->GetLevel(), 20);
    EXPECT_EQ(AvCharPendingGetLevel(9), 20);
    EXPECT_EQ(v->GetProfession(0), 4);
    EXPECT_EQ(v->GetProfession(1), 2);
    // A reported level wins: 7 is kept although the type says 20.
    AvCharPendingSetLevel(10, 7);
    EXPECT_EQ(AddChar(10, 600, 500)->GetLevel(), 7);
}

// The two types differ in their flags alone: profession 6 is used with 0x10, while with 0x40 the
// profession stays 0.
TEST_F(AvCharPending, TheTypesProfessionStandsInOnlyWithItsFlags) {
    world.types[0x20000002] = AvCharTypeInfo{0x10, 6, 1, 0};
    world.types[0x20000003] = AvCharTypeInfo{0x40, 6, 1, 0};
    EXPECT_EQ(AddChar(11, 500, 500, 0x20000002)->GetProfession(0), 6);
    EXPECT_EQ(AddChar(12, 600, 500, 0x20000003)->GetProfession(0), 0);
}

TEST_F(AvCharPending, AnAllysDestroyedViewKeepsItsRecordAHostilesIsReset) {
    world.instanceType = 0;  // every player is an ally outside combat instances
    CCharAgentView* ally = AddChar(20, 500, 500, 0x30000004, 1, 4);
    CCharAgentView* hostile = AddChar(21, 600, 500, 0x20000001, 3, 0);
    EXPECT_TRUE(ally->CharFlags() & AV_CHAR_ALLY);
    EXPECT_FALSE(hostile->CharFlags() & AV_CHAR_ALLY);
    ally->SetLevel(15);
    hostile->SetLevel(16);
    ally->SetVitalValue(AV_VITAL_HEALTH, 0.25f);
    // After this the queries are answered from the pending table. The ally's level and health
    // outlast its view, while the hostile's level falls back to 255, the answer for an unreported
    // one.
    AvManagerDestroyView(ally);
    AvManagerDestroyView(hostile);
    EXPECT_EQ(AvCharPendingGetLevel(20), 15);
    EXPECT_FLOAT_EQ(AvCharPendingFind(20)->health.value, 0.25f);
    EXPECT_EQ(AvCharPendingGetLevel(21), 255);
}

TEST_F(AvCharPending, AViewsVitalsShowTheCapAndRunDownWithTheirRate) {
    CCharAgentView* v = AddChar(30, 500, 500);
    v->SetVitalValue(AV_VITAL_HEALTH, 0.5f);
    v->Data().health.cap = 0.3f;
    AvCharVitalInfo info{};
    // The fraction is limited by the cap and the value is not, so one query gives both 0.3 and
    // 0.5.
    v->GetVital(AV_VITAL_HEALTH, &info);
    EXPECT_FLOAT_EQ(info.fraction, 0.3f);
    EXPECT_FLOAT_EQ(info.value, 0.5f);
    // The bar is read after an Update. No rate is set yet, so this short step leaves the vital
    // itself unchanged.
    v->Update(0.01f);
    EXPECT_FLOAT_EQ(v->Bar().Fraction(), 0.3f);
    v->Data().health.cap = 1;
    v->Data().health.rate = -0.1f;
    // With the cap lifted, ten seconds at -0.1 would take 0.5 to -0.5; the value stops at 0 and
    // the bar follows in the same Update.
    v->Update(10);
    v->GetVital(AV_VITAL_HEALTH, &info);
    EXPECT_FLOAT_EQ(info.value, 0.0f);
    EXPECT_FLOAT_EQ(v->Bar().Fraction(), 0.0f);
}
