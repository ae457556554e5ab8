/*
 * Converts points in time between a packed 32-bit value, separate calendar fields and a 64-bit
 * file time counted in steps of 100 ns from 1601. Most expected values come from converting known
 * fields, and fields are also taken to file time and back. A file time of zero is the answer for
 * invalid fields. The last tests switch the time zone and the counter source, both shared by the
 * whole process, and switch them back.
 */
#include "Os/OsTimeSys.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "Os/Platform/Time/OsTime.h"

namespace {

// 86,400 seconds a day times 10,000,000 steps of 100 ns a second.
constexpr u64 TICKS_PER_DAY = 864'000'000'000ull;

// The weekday comes last here but stands between day and hour in the structure, so most callers
// can leave it out.
OsTimeFields Fields(u32 y, u32 mo, u32 d, u32 h = 0, u32 mi = 0, u32 s = 0, u32 weekday = 0) {
    return OsTimeFields{y, mo, d, weekday, h, mi, s};
}

TEST(OsTimeSysTest, PackedZeroIsTheFirstOf1900) {
    // From 1601 to 1900 there are 299 years of 365 days plus 72 leap days, since 1700 and 1800
    // were not leap years: 109,207 days.
    EXPECT_EQ(OsTimePackedToFileTime(0), 109'207ull * TICKS_PER_DAY);
    const OsTimeFields f = Fields(1900, 1, 1);
    EXPECT_EQ(OsTimePackedToFileTime(0), OsTimeToFileTime(&f));
    OsTimeFields back;
    OsTimeFromFileTime(&back, OsTimePackedToFileTime(0));
    EXPECT_EQ(back.year, 1900u);
    EXPECT_EQ(back.month, 1u);
    EXPECT_EQ(back.day, 1u);
    EXPECT_EQ(back.hour, 0u);
    EXPECT_EQ(back.minute, 0u);
}

// The low 16 bits count days from 1900-01-01 and the high 16 bits count minutes. The largest
// minute value, 65,535, is 45 days, 12 hours and 15 minutes, and it is neither rejected nor
// wrapped at midnight.
TEST(OsTimeSysTest, PackedDaysAndMinutes) {
    // Day 36,890 is 2001-01-01; 90 minutes in the high half.
    const OsTimeFields f = Fields(2001, 1, 1, 1, 30);
    EXPECT_EQ(OsTimePackedToFileTime(36'890u | (90u << 16)), OsTimeToFileTime(&f));
    // Minutes beyond a day simply add up.
    EXPECT_EQ(OsTimePackedToFileTime(0xFFFFu << 16) - OsTimePackedToFileTime(0), 0xFFFFull * 600'000'000ull);
}

TEST(OsTimeSysTest, InvalidFieldsGiveZero) {
    // Each row breaks one limit. 1900 was not a leap year but 2000 was, so February is tried with
    // 29 days in one and 30 in the other. The last second of 1600 lies just before the range and
    // 30,828 just after its last year, 30,827.
    const OsTimeFields cases[] = {
        Fields(2000, 0, 1),       Fields(2000, 13, 1),      Fields(2000, 1, 0),          Fields(2000, 1, 32),
        Fields(1900, 2, 29),      Fields(2000, 2, 30),      Fields(2001, 4, 31),         Fields(2000, 1, 1, 24),
        Fields(2000, 1, 1, 0, 60), Fields(2000, 1, 1, 0, 0, 60), Fields(1600, 12, 31, 23, 59, 59),
        Fields(30'828, 1, 1),     Fields(0xFFFFFFFFu, 1, 1),
    };
    for (const OsTimeFields& f : cases)
        EXPECT_EQ(OsTimeToFileTime(&f), 0u) << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":"
                                            << f.minute << ":" << f.second;
    EXPECT_EQ(OsTimeToFileTime(nullptr), 0u);
}

TEST(OsTimeSysTest, RoundTripsWithWeekday) {
    struct Case {
        OsTimeFields f;
        u64 expected;  // 0: not checked
    };
    const Case cases[] = {
        {Fields(1601, 1, 1, 0, 0, 0, 1), 0},  // a Monday; file time 0 itself is "invalid" as a result only
        {Fields(1970, 1, 1, 0, 0, 0, 4), OS_FILETIME_UNIX_EPOCH},
        {Fields(2000, 2, 29, 23, 59, 59, 2), 0},
        {Fields(2026, 12, 13, 22, 4, 56, 0), 0},
        {Fields(30'827, 12, 31, 23, 59, 59, 5), 0},
    };
    for (const Case& c : cases) {
        // The weekday plays no part in this direction: 1900-01-01 was a Monday, yet it converts
        // above with weekday 0. On the way back it is worked out from the date, with Sunday as 0.
        const u64 ft = OsTimeToFileTime(&c.f);
        if (c.expected) {
            EXPECT_EQ(ft, c.expected);
        }
        OsTimeFields back;
        OsTimeFromFileTime(&back, ft);
        EXPECT_EQ(back.year, c.f.year);
        EXPECT_EQ(back.month, c.f.month);
        EXPECT_EQ(back.day, c.f.day);
        EXPECT_EQ(back.weekday, c.f.weekday) << c.f.year;
        EXPECT_EQ(back.hour, c.f.hour);
        EXPECT_EQ(back.minute, c.f.minute);
        EXPECT_EQ(back.second, c.f.second);
    }
}

TEST(OsTimeSysTest, LocalFollowsTheTimeZone) {
    const char* old = getenv("TZ");
    const std::string saved = old ? old : "";
    // Zone texts in this form count westward, so a minus sign means east: EAST-2 turns 01:30 into
    // 03:30, and WEST5 turns it into 20:30 on 31 May.
    struct Case {
        const char* tz;
        u32 hour, day;
    };
    // 2020-06-01 01:30 UTC seen from two hours east and five hours west.
    const Case cases[] = {{"UTC0", 1, 1}, {"EAST-2", 3, 1}, {"WEST5", 20, 31}};
    const OsTimeFields utc = Fields(2020, 6, 1, 1, 30);
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        // Has the C library read the variable again, so that the new zone applies to the
        // conversion below. The same call after the restore keeps the last zone from reaching
        // later tests.
        tzset();
        OsTimeFields local;
        OsTimeFromFileTimeLocal(&local, OsTimeToFileTime(&utc));
        EXPECT_EQ(local.hour, c.hour) << c.tz;
        EXPECT_EQ(local.day, c.day) << c.tz;
        EXPECT_EQ(local.minute, 30u);
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(OsTimeSysTest, CounterFollowsThePerformanceCounter) {
    // Static, so that the lambda can read it without a capture; one with a capture could not
    // become a plain function pointer.
    static u64 fake = 1'000;
    OsTimeSetPerfSource([] { return fake; });
    EXPECT_EQ(OsTimeGetCounter(), 1'000u);
    fake = 5'000;
    EXPECT_EQ(OsTimeGetCounter(), 5'000u);
    // Null brings back the real counter, which the last two reads use. They may fall on the same
    // value, so equal is accepted.
    OsTimeSetPerfSource(nullptr);
    const u64 a = OsTimeGetCounter();
    EXPECT_GE(OsTimeGetCounter(), a);
}

}  // namespace
