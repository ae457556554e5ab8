/*
 * Turns file times and second counts into coded texts. Each formatter picks a fixed text id and
 * hands TextMakeArgs a tagged argument list closed by TEXT_ARG_END. File times first go through
 * Local, so their fields are in local time, and weekday and month numbers then become name ids
 * through the checked getters. Values that need a leading zero travel as strings made by Pad2, the
 * others as plain numbers.
 */
#include "Text/ConstTime.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Os/OsTimeSys.h"

namespace {

// Fixed texts of the formats.
constexpr u32 TEXT_FILE_DATE_SHORT = 1630;
constexpr u32 TEXT_DATE = 1631;
constexpr u32 TEXT_AM = 1632;
constexpr u32 TEXT_PM = 1633;
constexpr u32 TEXT_TIME_OF_DAY = 1634;
constexpr u32 TEXT_APPROX = 1635;
constexpr u32 TEXT_MINUTES_UNIT = 1637;
constexpr u32 TEXT_HOURS_UNIT = 1638;
constexpr u32 TEXT_HOURS_MINUTES = 59835;
constexpr u32 TEXT_FILE_DATE = 61774;
constexpr u32 TEXT_CLOCK_HOURS = 31895;
constexpr u32 TEXT_CLOCK = 31896;

// Name tables (game data): [form][index].
constexpr u32 s_dayNames[2][7] = {
    {1640, 1641, 1642, 1643, 1644, 1645, 1646},
    {1647, 1648, 1649, 1650, 1651, 1652, 1653},
};
constexpr u32 s_monthNames[2][12] = {
    {1654, 1655, 1656, 1657, 1658, 1659, 1660, 1661, 1662, 1663, 1664, 1665},
    {1666, 1667, 1668, 1669, 1670, 1671, 1672, 1673, 1674, 1675, 1676, 1677},
};
// Indexed by the TIME_UNIT value itself, so the order here has to follow that numbering.
constexpr u32 s_unitNames[7] = {1678, 1679, 1680, 1681, 1682, 1683, 1684};

// Returned by value, so hours, minutes and seconds can each hold their own buffer during one call.
// The largest u32 has ten digits, which fits with its terminator.
struct TwoDigits {
    char16_t text[12];
};

// Two is a minimum width: 7 gives "07", but 100 gives "100".
TwoDigits Pad2(u32 value) {
    TwoDigits d;
    StrPrintf(d.text, 12, u"%02u", value);
    return d;
}

OsTimeFields Local(u64 fileTime) {
    OsTimeFields f{};
    OsTimeFromFileTimeLocal(&f, fileTime);
    return f;
}

}  // namespace

u32 ConstTimeGetDayName(u32 day, u32 shortForm) {
    ASSERT(day < 7);
    return s_dayNames[shortForm ? 1 : 0][day];
}

u32 ConstTimeGetMonthName(u32 month, u32 shortForm) {
    // Month 0 must be stopped here, because month - 1 would wrap to a huge index.
    ASSERT(month >= 1 && month <= 12);
    return s_monthNames[shortForm ? 1 : 0][month - 1];
}

u32 ConstTimeGetUnitName(u32 unit) {
    ASSERT(unit <= TIME_UNIT_YEARS);
    return s_unitNames[unit];
}

const TextWord* ConstTimeFormatDate(u64 fileTime) {
    const OsTimeFields f = Local(fileTime);
    return TextMakeArgs(TEXT_DATE, TEXT_ARG_CODED1, TextMake(ConstTimeGetDayName(f.weekday, 0)),
                        TEXT_ARG_NUM2, f.day, TEXT_ARG_CODED3, TextMake(ConstTimeGetMonthName(f.month, 0)),
                        TEXT_ARG_NUM4, f.year, TEXT_ARG_END);
}

const TextWord* ConstTimeFormatFileTime(u32 shortForm, u64 fileTime) {
    const OsTimeFields f = Local(fileTime);
    return TextMakeArgs(shortForm ? TEXT_FILE_DATE_SHORT : TEXT_FILE_DATE, TEXT_ARG_NUM2, f.day,
                        TEXT_ARG_NUM3, f.month, TEXT_ARG_NUM4, f.year, TEXT_ARG_END);
}

const TextWord* ConstTimeFormatClock(u32 seconds) {
    const TwoDigits mm = Pad2(seconds / 60 % 60);
    const TwoDigits ss = Pad2(seconds % 60);
    // 3599 gives 59:59, and 3600 is the first value with an hour part, 01:00:00.
    if (seconds < 3600)
        return TextMakeArgs(TEXT_CLOCK, TEXT_ARG_STR2, mm.text, TEXT_ARG_STR3, ss.text, TEXT_ARG_END);
    const TwoDigits hh = Pad2(seconds / 3600);
    return TextMakeArgs(TEXT_CLOCK_HOURS, TEXT_ARG_STR1, hh.text, TEXT_ARG_STR2, mm.text, TEXT_ARG_STR3,
                        ss.text, TEXT_ARG_END);
}

const TextWord* ConstTimeFormatApprox(u32 seconds) {
    const TimeDuration d = TimeSplitDuration(seconds);
    return TextMakeArgs(TEXT_APPROX, TEXT_ARG_NUM1, d.count, TEXT_ARG_CODED1,
                        TextMake(ConstTimeGetUnitName(d.unit)), TEXT_ARG_END);
}

// Leftover seconds are dropped, not rounded: 7384 gives 2 hours and 3 minutes.
const TextWord* ConstTimeFormatHoursMinutes(u32 seconds) {
    return TextMakeArgs(TEXT_HOURS_MINUTES, TEXT_ARG_NUM1, seconds / 3600, TEXT_ARG_CODED1,
                        TextMake(TEXT_HOURS_UNIT), TEXT_ARG_NUM2, seconds / 60 % 60, TEXT_ARG_CODED2,
                        TextMake(TEXT_MINUTES_UNIT), TEXT_ARG_END);
}

const TextWord* ConstTimeFormatTimeOfDay(u64 fileTime) {
    const OsTimeFields f = Local(fileTime);
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const u32 hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
    const TwoDigits mm = Pad2(f.minute);
    return TextMakeArgs(TEXT_TIME_OF_DAY, TEXT_ARG_NUM1, hour12, TEXT_ARG_STR1, mm.text, TEXT_ARG_NUM3,
                        f.hour, TEXT_ARG_CODED2, TextMake(f.hour < 12 ? TEXT_AM : TEXT_PM), TEXT_ARG_END);
}
