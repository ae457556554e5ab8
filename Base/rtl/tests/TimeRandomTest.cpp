/*
 * Checks the clock and random-number helpers, both of which keep state per task. A Task object
 * puts a fresh property set on the current thread; while it lives, the recorded clock and
 * RandomNext work from that set, and code running without one falls back to the global set. The
 * choice between recorded and system clock is made outside the set, so the clock test switches it
 * and switches back before it ends. The generators are compared with fixed outputs and bounds.
 * Misuse runs in death tests, whose child process must exit with code 1.
 */
#include <gtest/gtest.h>
#include <bit>
#include <cstdlib>
#include <thread>
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Os/ExeTime.h"

namespace {

// Scope guard for a current property set. Tests put it in an inner block when the lines after the
// block need the thread to be back on the global set.
class Task {
public:
    Task() : m_set(PropSetCreate(PROP_FLAG_INTERACTIVE)) { PropSetCurrent(m_set); }
    ~Task() { PropSetDestroy(m_set); }
    PropSet* m_set;
};

// The subtraction wraps and the cast restores the sign, so two close readings give a small
// distance even across a wrap: 5 and 0xFFFFFFFB give 10.
i32 Diff(u32 a, u32 b) {
    return i32(a - b);
}

}  // namespace

TEST(Time, SplitDuration) {
    // The pairs sit on either side of a unit's threshold, and counts are rounded down. A month
    // begins at 2,629,744 seconds, a twelfth of the 31,556,926-second year rounded up, so one
    // second less is still 4 weeks (2,629,743 / 604,800 = 4.3).
    const struct {
        u32 seconds, unit, count;
    } cases[] = {
        {0, TIME_UNIT_SECONDS, 0},        {59, TIME_UNIT_SECONDS, 59},     {60, TIME_UNIT_MINUTES, 1},
        {3'599, TIME_UNIT_MINUTES, 59},   {3'600, TIME_UNIT_HOURS, 1},     {86'400, TIME_UNIT_DAYS, 1},
        {604'799, TIME_UNIT_DAYS, 6},     {604'800, TIME_UNIT_WEEKS, 1},   {2'629'743, TIME_UNIT_WEEKS, 4},
        {2'629'744, TIME_UNIT_MONTHS, 1}, {31'556'926, TIME_UNIT_YEARS, 1}, {0xFFFFFFFF, TIME_UNIT_YEARS, 136},
    };
    for (auto c : cases) {
        TimeDuration d = TimeSplitDuration(c.seconds);
        EXPECT_EQ(c.unit, d.unit) << c.seconds;
        EXPECT_EQ(c.count, d.count) << c.seconds;
    }
}

TEST(Time, DatesCountFrom2001) {
    // File times count 100 ns ticks from 1601. The 400 years to 2001 have 146,097 days, which is
    // 12,622,780,800 seconds of 10,000,000 ticks.
    EXPECT_EQ(12'622'780'800ull * 10'000'000ull, TimeSecondsToFileTime(0));
    EXPECT_EQ(TIME_FILE_TIME_2001, TimeSecondsToFileTime(0));
    EXPECT_EQ(0u, TimeFileTimeToMinutes(TIME_FILE_TIME_2001));
    // A minute is 600,000,000 ticks; one tick less must still round down to 0.
    EXPECT_EQ(1u, TimeFileTimeToMinutes(TIME_FILE_TIME_2001 + 600'000'000ull));
    EXPECT_EQ(0u, TimeFileTimeToMinutes(TIME_FILE_TIME_2001 + 599'999'999ull));
    for (u32 s : {0u, 1u, 86'400u, 0xFFFFFFFFu})
        EXPECT_EQ(s, TimeFileTimeToSeconds(TimeSecondsToFileTime(s)));
    // The system's date is after 2001 and before the seconds wrap (2137).
    const u32 now = TimeFileTimeToSeconds(TimeGetSystemFileTime());
    EXPECT_GT(now, 20u * 365 * 86'400);
}

TEST(Time, RecordedClockFollowsTheTask) {
    TimeUseRecordedClock();
    {
        Task task;
        // Starts 16 ms below the sign bit, so that the advance by 32 ms below ends 16 ms above it.
        TimeSetRecorded(0x7FFFFFF0u, TIME_FILE_TIME_2001);
        EXPECT_EQ(0x7FFFFFF0u, TimeGetMs());
        EXPECT_EQ(TIME_FILE_TIME_2001, TimeGetFileTime());
        EXPECT_EQ(0u, TimeGetMinutes());
        EXPECT_EQ(0u, TimeGetSeconds());
        EXPECT_EQ(0x80000010u, TimeAdvanceRecorded(0x20));  // crosses the sign boundary
        EXPECT_EQ(0x80000010u, TimeGetMs());
        // The file time moves together with the millisecond count, at 10,000 ticks per
        // millisecond.
        EXPECT_EQ(TIME_FILE_TIME_2001 + 0x20 * 10'000ull, TimeGetFileTime());
        // The clock now stands 60,032 ms after its start; the odd 32 ms are dropped from both the
        // minutes and the seconds.
        TimeAdvanceRecorded(60'000);
        EXPECT_EQ(1u, TimeGetMinutes());
        EXPECT_EQ(60u, TimeGetSeconds());

        // A thread without a current set reads the global set: no recorded clock there.
        u32 other = 0, system = 0;
        std::thread t([&] {
            other = TimeGetMs();
            system = ExeTimeGetMs();
        });
        // The lambda writes to locals of this block by reference, so they may be read only after
        // the join.
        t.join();
        EXPECT_LE(std::abs(Diff(system, other)), 1000);
    }
    // With no task current, the main thread also reads the system clock.
    EXPECT_LE(std::abs(Diff(ExeTimeGetMs(), TimeGetMs())), 1000);
    // The mode outlives the Task above, so it has to be set back here or later tests in the same
    // process would run in recorded mode.
    TimeUseSystemClock();
    EXPECT_EQ(u32(TIME_MODE_SYSTEM), TimeGetClockMode());
    {
        Task task;  // recorded clock present but not followed in system mode
        EXPECT_LE(std::abs(Diff(TimeGetSystemMs(), TimeGetMs())), 1000);
        const u64 ft = TimeGetFileTime();
        // The values are unsigned, so the smaller is taken from the larger. The limit of
        // 10,000,000 ticks is one second.
        EXPECT_LE(ft > TimeGetSystemFileTime() ? ft - TimeGetSystemFileTime() : TimeGetSystemFileTime() - ft,
                  10'000'000ull);
    }
}

// Each body runs in a child process, so neither the changed clock mode nor the abandoned property
// set reaches the other tests.
TEST(TimeDeath, RecordedClockMisuse) {
    EXPECT_EXIT(
        {
            TimeUseRecordedClock();
            Task task;
            TimeGetMs();  // clock not running
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            TimeUseRecordedClock();
            Task task;
            TimeGetFileTime();
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Task task;
            TimeSetRecorded(1, 0);  // zero ticks
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Task task;
            TimeSetRecorded(1, 1);
            TimeSetRecorded(2, 2);  // already running
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Task task;
            TimeAdvanceRecorded(1);
        },
        testing::ExitedWithCode(1), "");
}

TEST(Random, MwcZeroSeedsStandForTheDefaults) {
    RandomMwc a, b;
    RandomMwcSeed(&a, 0, 0);
    RandomMwcSeed(&b, RANDOM_MWC_SEED1, RANDOM_MWC_SEED2);
    EXPECT_EQ(0x30ED45A2u, RandomMwcNext(&a));
    EXPECT_EQ(0x8AF31F06u, RandomMwcNext(&a));
    // Two values were already drawn from a; b has to catch up before the sequences can be compared
    // in step.
    RandomMwcNext(&b);
    RandomMwcNext(&b);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(RandomMwcNext(&a), RandomMwcNext(&b));
    RandomMwcReset(&a);
    EXPECT_EQ(0x30ED45A2u, RandomMwcNext(&a));
    // One zero seed only replaces that seed.
    RandomMwcSeed(&a, 5, 0);
    EXPECT_EQ(5u, a.seed1);
    EXPECT_EQ(RANDOM_MWC_SEED2, a.seed2);
}

TEST(Random, MwcFloatStaysBelowOne) {
    // The result for 1 is the float just below 2^-32. With 2^-32 itself as the factor, 0xFFFFFFFF
    // would give 1.0, because its conversion to float rounds up to 2^32.
    EXPECT_EQ(0x2F7FFFFFu, std::bit_cast<u32>(RandomMwcFloatOf(1)));
    EXPECT_LT(RandomMwcFloatOf(0xFFFFFFFF), 1.0f);
    EXPECT_EQ(0.0f, RandomMwcFloatOf(0));
    RandomMwc g;
    RandomMwcInit(&g, 1, 2);
    for (int i = 0; i < 10'000; ++i) {
        float f = RandomMwcFloat(&g);
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
}

TEST(Random, EachSetHasItsOwnGeneratorAndTheGlobalSetAStaticOne) {
    RandomMwc fresh;
    RandomMwcSeed(&fresh, 0, 0);
    const u32 first = RandomMwcNext(&fresh);
    {
        Task task;
        EXPECT_EQ(first, RandomNext());  // a new set's generator is seeded (0, 0)
        RandomSeed(7, 9);
        RandomMwc same;
        RandomMwcSeed(&same, 7, 9);
        EXPECT_EQ(RandomMwcNext(&same), RandomNext());
        EXPECT_NE(PropGetGlobal()->slots[PROP_SLOT_RANDOM], PropGetValue(PROP_SLOT_RANDOM));
    }
    ASSERT_NE(nullptr, PropGetGlobal()->slots[PROP_SLOT_RANDOM]);
    // Earlier draws may have moved the shared generator, so it is seeded again to make the next
    // value known.
    RandomSeed(0, 0);  // the global set's generator
    EXPECT_EQ(first, RandomNext());
    // The new thread has no current set and so draws from the global generator. The main thread
    // has just taken the first value; a generator private to the thread and seeded (0, 0) would
    // return it again.
    std::thread t([&] { EXPECT_NE(first, RandomNext()); });  // the same shared generator, moved on
    t.join();
}

TEST(Random, RangesStayInBounds) {
    Task task;
    const struct {
        u32 a, b;
    } cases[] = {{0, 1}, {3, 5}, {10, 1000}, {0xFFFFFFF0, 0xFFFFFFFF}, {0, 0xFFFFFFFF}};
    for (auto c : cases) {
        bool sawLow = false;
        for (int i = 0; i < 2000; ++i) {
            u32 v = RandomRange(c.a, c.b);
            ASSERT_GE(v, c.a);
            ASSERT_LT(v, c.b);
            sawLow |= v == c.a;
        }
        // The upper bound is exclusive. The lower one must turn up in narrow ranges only: with 990
        // values, as in {10, 1000}, 2000 draws could well miss it.
        EXPECT_TRUE(sawLow || c.b - c.a > 100) << c.a;
    }
    for (int i = 0; i < 2000; ++i) {
        float f = RandomFloatRange(-2.0f, 3.0f);
        ASSERT_GE(f, -2.0f);
        ASSERT_LT(f, 3.0f);
    }

    RandomPm pm;
    RandomPmSeed(&pm, 99);
    // Unlike RandomRange, this range includes its upper bound, so both 3 and 5 have to appear, and
    // equal bounds are valid.
    bool ends[2] = {};
    for (int i = 0; i < 2000; ++i) {
        u32 v = RandomPmRange(&pm, 3, 5);
        ASSERT_GE(v, 3u);
        ASSERT_LE(v, 5u);
        ends[0] |= v == 3;
        ends[1] |= v == 5;
    }
    EXPECT_TRUE(ends[0] && ends[1]);
    EXPECT_EQ(7u, RandomPmRange(&pm, 7, 7));
}

TEST(Random, ParkMillerSteps) {
    RandomPm pm;
    RandomPmSeed(&pm, 1);
    EXPECT_EQ(48271u, RandomPmNext(&pm));
    EXPECT_EQ(182605794u, RandomPmNext(&pm));
    EXPECT_EQ(1291394886u, RandomPmNext(&pm));
    RandomPmReset(&pm);
    EXPECT_EQ(48271u, RandomPmNext(&pm));

    // Where the product wraps negative the step adds 2^31, one more than the modulus would give.
    const struct {
        u32 state, next;
    } cases[] = {{0x7FFFFFFE, 2147435377u}, {44488, 2147480249u}, {44487, 2147431977u}};
    // 44488 * 48271 = 2147480248 is still below the modulus 2^31 - 1, yet 2147480249 is expected.
    // With 44487 the product is returned exactly. Replacing the step by a plain modulo would
    // change the sequence.
    for (auto c : cases) {
        pm.state = c.state;
        EXPECT_EQ(c.next, RandomPmNext(&pm)) << c.state;
    }

    // Zero times the multiplier stays zero, so a zero seed is replaced by RANDOM_PM_RESTART, in
    // the stored seed as well as in the state.
    RandomPmSeed(&pm, 0);
    EXPECT_EQ(RANDOM_PM_RESTART, pm.seed);
    EXPECT_EQ(RANDOM_PM_RESTART, pm.state);
    RandomPm other;
    RandomPmSeed(&other, RANDOM_PM_RESTART);
    for (int i = 0; i < 100'000; ++i) {
        u32 v = RandomPmNext(&pm);
        ASSERT_EQ(v, RandomPmNext(&other));
        ASSERT_GE(v, 1u);
        ASSERT_LE(v, 0x7FFFFFFFu);
    }
    RandomPmSeed(&pm, 1);
    // Exact comparison works here: 48271 fits a float's 24-bit mantissa, and scaling by a power of
    // two does not round.
    EXPECT_EQ(48271.0f * 0x1p-31f, RandomPmFloat(&pm));
}

TEST(RandomDeath, Misuse) {
    // With an exclusive upper bound, equal bounds leave no value to return.
    EXPECT_EXIT(RandomRange(4, 4), testing::ExitedWithCode(1), "");
    // Both ends count, so this range has 2^32 values, one more than a u32 can hold.
    EXPECT_EXIT(
        {
            RandomPm pm;
            RandomPmSeed(&pm, 1);
            RandomPmRange(&pm, 0, 0xFFFFFFFF);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            PropSetCurrent(PropSetCreate(PROP_FLAG_NO_SLOTS));  // no generator in slot 0
            RandomNext();
        },
        testing::ExitedWithCode(1), "");
}
