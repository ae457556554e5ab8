/*
 * Checks how seconds and file times become coded texts: clocks, times of day, dates and durations.
 * The expected texts are built from fixed text ids and arguments and compared through WordsOf. The
 * fixture sets the time zone to UTC before its first test, and At turns chosen fields into a file
 * time, so the expected hour and day do not depend on the machine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "Base/rtl/Time.h"
#include "Os/OsTimeSys.h"
#include "Text/ConstTime.h"
#include "Text/tests/TextTestUtil.h"

namespace {

// Local time is UTC for these tests, so a file time made from fields shows those fields.
class ConstTime : public TextFixture {
protected:
    static void SetUpTestSuite() {
        // The formatters show local time, so the zone has to be in place before the first file
        // time is made; tzset makes the C library read the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    static u64 At(u32 year, u32 month, u32 day, u32 hour, u32 minute) {
        OsTimeFields f{year, month, day, 0, hour, minute, 0};
        const u64 t = OsTimeToFileTime(&f);
        // An ASSERT cannot be used in a function that returns a value, so a failed conversion is
        // reported and the test goes on.
        EXPECT_NE(0u, t);
        return t;
    }
};

}  // namespace

TEST_F(ConstTime, ClockPadsEachFieldAndAddsHoursFromOneHour) {
    // Below one hour the text has no hour field and another id. 3661 seconds is 1 * 3600 + 1 * 60
    // + 1, shown as 01, 01, 01. Hours are not carried into days: 360000 / 3600 = 100.
    struct Case {
        u32 seconds, id;
        const char16_t *h, *m, *s;
    } cases[] = {
        {0, 31896, nullptr, u"00", u"00"},    {59, 31896, nullptr, u"00", u"59"},
        {3599, 31896, nullptr, u"59", u"59"}, {3600, 31895, u"01", u"00", u"00"},
        {3661, 31895, u"01", u"01", u"01"},   {360000, 31895, u"100", u"00", u"00"},
    };
    for (const Case& c : cases) {
        // Minutes and seconds stay in string arguments 2 and 3 when the hour is left out, so
        // argument 1 is simply absent.
        const Words want =
            c.h ? WordsOf(TextMakeArgs(c.id, TEXT_ARG_STR1, c.h, TEXT_ARG_STR2, c.m, TEXT_ARG_STR3, c.s, 0))
                : WordsOf(TextMakeArgs(c.id, TEXT_ARG_STR2, c.m, TEXT_ARG_STR3, c.s, 0));
        EXPECT_EQ(want, WordsOf(ConstTimeFormatClock(c.seconds))) << c.seconds;
    }
}

TEST_F(ConstTime, TimeOfDayUsesTwelveHourClockAndNoonSwitch) {
    // Hours 0 and 12 are both shown as 12, and 13 becomes 1. The half-day text changes from 1632
    // to 1633 at 12:00 exactly.
    struct Case {
        u32 hour, minute, hour12;
        const char16_t* mm;
        u32 half;
    } cases[] = {
        {0, 5, 12, u"05", 1632},  {11, 59, 11, u"59", 1632}, {12, 0, 12, u"00", 1633},
        {13, 30, 1, u"30", 1633}, {23, 7, 11, u"07", 1633},
    };
    for (const Case& c : cases) {
        // The text receives the 12-hour and the 24-hour value together, so a translation can use
        // either.
        const Words want = WordsOf(TextMakeArgs(1634, TEXT_ARG_NUM1, c.hour12, TEXT_ARG_STR1, c.mm,
                                                TEXT_ARG_NUM3, c.hour, TEXT_ARG_CODED2, TextMake(c.half), 0));
        EXPECT_EQ(want, WordsOf(ConstTimeFormatTimeOfDay(At(2026, 3, 14, c.hour, c.minute)))) << c.hour;
    }
}

TEST_F(ConstTime, DatesShowDayMonthAndYear) {
    const u64 t = At(2024, 1, 1, 10, 0);  // a Monday
    // Day names count from Sunday as 0, so this Monday is 1, whereas months count from 1.
    EXPECT_EQ(
        WordsOf(TextMakeArgs(1631, TEXT_ARG_CODED1, TextMake(ConstTimeGetDayName(1, 0)), TEXT_ARG_NUM2, 1,
                             TEXT_ARG_CODED3, TextMake(ConstTimeGetMonthName(1, 0)), TEXT_ARG_NUM4, 2024, 0)),
        WordsOf(ConstTimeFormatDate(t)));
    // The first argument picks the layout: 1 gives text 1630 and 0 gives text 61774, with the same
    // day, month and year arguments.
    EXPECT_EQ(WordsOf(TextMakeArgs(1630, TEXT_ARG_NUM2, 1, TEXT_ARG_NUM3, 1, TEXT_ARG_NUM4, 2024, 0)),
              WordsOf(ConstTimeFormatFileTime(1, t)));
    // A leap day one minute before midnight: a zone shifted forward would show 1 March instead.
    EXPECT_EQ(WordsOf(TextMakeArgs(61774, TEXT_ARG_NUM2, 29, TEXT_ARG_NUM3, 2, TEXT_ARG_NUM4, 2028, 0)),
              WordsOf(ConstTimeFormatFileTime(0, At(2028, 2, 29, 23, 59))));
}

TEST_F(ConstTime, ExtremeFileTimesStillFormat) {
    // File times can come from servers; every one must give a valid coded text.
    for (u64 t : {0ull, 1ull, ~0ull}) {
        EXPECT_TRUE(TextIsValid(ConstTimeFormatDate(t)));
        EXPECT_TRUE(TextIsValid(ConstTimeFormatFileTime(0, t)));
        EXPECT_TRUE(TextIsValid(ConstTimeFormatTimeOfDay(t)));
    }
}

TEST_F(ConstTime, DurationsInLargestUnitAndHoursMinutes) {
    // The count is rounded down in the largest unit that fits: 7199 seconds is 1 hour, not 2. The
    // largest u32, 4294967295, divided by 31556926 seconds a year gives 136.
    struct Case {
        u32 seconds, count, unit;
    } cases[] = {
        {0, 0, TIME_UNIT_SECONDS},      {59, 59, TIME_UNIT_SECONDS},
        {7199, 1, TIME_UNIT_HOURS},     {2629744 * 3, 3, TIME_UNIT_MONTHS},
        {31556926, 1, TIME_UNIT_YEARS}, {0xFFFFFFFF, 136, TIME_UNIT_YEARS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WordsOf(TextMakeArgs(1635, TEXT_ARG_NUM1, c.count, TEXT_ARG_CODED1,
                                       TextMake(ConstTimeGetUnitName(c.unit)), 0)),
                  WordsOf(ConstTimeFormatApprox(c.seconds)))
            << c.seconds;
    }
    // 125 seconds are 2 minutes and 5 seconds; the 5 seconds are dropped, and 26 hours are not
    // turned into a day.
    EXPECT_EQ(WordsOf(TextMakeArgs(59835, TEXT_ARG_NUM1, 26, TEXT_ARG_CODED1, TextMake(1638), TEXT_ARG_NUM2,
                                   2, TEXT_ARG_CODED2, TextMake(1637), 0)),
              WordsOf(ConstTimeFormatHoursMinutes(26 * 3600 + 125)));
}

TEST_F(ConstTime, NameTablesAreDistinct) {
    std::vector<u32> ids;
    for (u32 form = 0; form < 2; ++form) {
        for (u32 d = 0; d < 7; ++d) ids.push_back(ConstTimeGetDayName(d, form));
        for (u32 m = 1; m <= 12; ++m) ids.push_back(ConstTimeGetMonthName(m, form));
    }
    for (u32 u = 0; u <= TIME_UNIT_YEARS; ++u) ids.push_back(ConstTimeGetUnitName(u));
    // adjacent_find sees equal neighbours only, so the ids must be sorted first for it to find all
    // duplicates.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids.end(), std::adjacent_find(ids.begin(), ids.end()));
}

// Days run from 0 to 6 but months from 1 to 12, so month 0 is refused as well as 13.
TEST(ConstTimeDeathTest, IndexesOutsideTheTablesAreFailedChecks) {
    EXPECT_EXIT(ConstTimeGetDayName(7, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstTimeGetMonthName(0, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstTimeGetMonthName(13, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstTimeGetUnitName(7), testing::ExitedWithCode(1), "");
}
