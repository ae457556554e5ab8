/*
 * Converts between 100-ns tick counts and calendar fields with integer arithmetic. Both directions
 * meet at a day number: a date becomes days since 1970 and is then moved to the 1601 base, and the
 * split runs the same steps backwards. The local variant shifts the ticks by the zone offset and
 * reuses the UTC split.
 */
#include "Os/OsTimeSys.h"

#include <ctime>

#include "Os/Platform/Time/OsTime.h"

namespace {

constexpr u64 TICKS_PER_SECOND = 10'000'000;
// 369 years hold 369 * 365 = 134,685 days plus 89 leap days.
constexpr i64 DAYS_1601_TO_1970 = 134'774;
constexpr i64 SECONDS_1601_TO_1970 = DAYS_1601_TO_1970 * 86'400;
constexpr u32 DAYS_1601_TO_1900 = 109'207;
constexpr u64 TICKS_PER_MINUTE = 600'000'000;

bool IsLeap(u32 year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

u32 DaysInMonth(u32 year, u32 month) {
    static constexpr u8 DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : DAYS[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (era arithmetic, valid for any year >= 0).
i64 DaysFromCivil(i64 y, u32 m, u32 d) {
    // January and February count as months of the year before, so the leap day falls at the end of
    // the year.
    y -= m <= 2;
    const i64 era = y / 400;
    const i64 yoe = y - era * 400;
    // Day of a year that starts on 1 March: 1 May gives (153 * 2 + 2) / 5 = 61, the days of March
    // and April.
    const i64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

void CivilFromDays(i64 z, u32* year, u32* month, u32* day) {
    z += 719'468;
    const i64 era = z / 146'097;
    const i64 doe = z - era * 146'097;
    const i64 yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const i64 mp = (5 * doy + 2) / 153;
    const i64 d = doy - (153 * mp + 2) / 5 + 1;
    const i64 m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<u32>(yoe + era * 400 + (m <= 2));
    *month = static_cast<u32>(m);
    *day = static_cast<u32>(d);
}

}  // namespace

u64 OsTimeGetCounter() {
    return OsTimeGetPerfCounter();
}

u64 OsTimeToFileTime(const OsTimeFields* f) {
    if (!f) return 0;
    // The month is checked before DaysInMonth uses it as an index. Year 30,827 is the last whole
    // year whose ticks fit a signed 64-bit value.
    if (f->year < 1601 || f->year > 30'827 || f->month < 1 || f->month > 12) return 0;
    if (f->day < 1 || f->day > DaysInMonth(f->year, f->month)) return 0;
    if (f->hour > 23 || f->minute > 59 || f->second > 59) return 0;
    const i64 days = DaysFromCivil(f->year, f->month, f->day) + DAYS_1601_TO_1970;
    const u64 seconds = ((static_cast<u64>(days) * 24 + f->hour) * 60 + f->minute) * 60 + f->second;
    return seconds * TICKS_PER_SECOND;
}

void OsTimeFromFileTime(OsTimeFields* out, u64 fileTime) {
    const u64 seconds = fileTime / TICKS_PER_SECOND;
    const u64 days = seconds / 86'400;
    u32 rest = static_cast<u32>(seconds % 86'400);
    CivilFromDays(static_cast<i64>(days) - DAYS_1601_TO_1970, &out->year, &out->month, &out->day);
    out->weekday = static_cast<u32>((days + 1) % 7);  // 1601-01-01 was a Monday
    out->hour = rest / 3600;
    rest %= 3600;
    out->minute = rest / 60;
    out->second = rest % 60;
}

void OsTimeFromFileTimeLocal(OsTimeFields* out, u64 fileTime) {
    const i64 seconds = static_cast<i64>(fileTime / TICKS_PER_SECOND) - SECONDS_1601_TO_1970;
    const time_t t = static_cast<time_t>(seconds);
    struct tm local;
    i64 offset = 0;
    // When the lookup fails, the offset stays 0 and the result is UTC.
    if (localtime_r(&t, &local)) offset = local.tm_gmtoff;
    const i64 shift = offset * static_cast<i64>(TICKS_PER_SECOND);
    u64 shifted;
    // A negative shift stops at 0; a positive one that would overflow is dropped.
    if (shift < 0)
        shifted = static_cast<u64>(-shift) > fileTime ? 0 : fileTime - static_cast<u64>(-shift);
    else
        shifted = fileTime > ~0ull - static_cast<u64>(shift) ? fileTime : fileTime + static_cast<u64>(shift);
    OsTimeFromFileTime(out, shifted);
}

// Minutes may exceed a day and carry over: 0x003C0001 is day 1 plus 60 minutes, 1900-01-02 01:00.
u64 OsTimePackedToFileTime(u32 packed) {
    const u64 days = packed & 0xFFFF;
    const u64 minutes = packed >> 16;
    return ((days + DAYS_1601_TO_1900) * 1440 + minutes) * TICKS_PER_MINUTE;
}
