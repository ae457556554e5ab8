// Day, month and duration-unit names and the date, time and duration texts.
#pragma once
#include "Base/rtl/Types.h"
#include "Text/TextApi.h"

// Text ids. Day 0 (Sunday)..6, month 1..12, unit 0 (seconds)..6 (years); other values are failed
// checks. shortForm picks the second table.
u32 ConstTimeGetDayName(u32 day, u32 shortForm);
u32 ConstTimeGetMonthName(u32 month, u32 shortForm);
u32 ConstTimeGetUnitName(u32 unit);

// Coded texts; file times are 100-ns ticks since 1601 (UTC), shown in local time.
const TextWord* ConstTimeFormatDate(u64 fileTime);
const TextWord* ConstTimeFormatFileTime(u32 shortForm, u64 fileTime);
// mm:ss below an hour, else hh:mm:ss, each "%02u".
const TextWord* ConstTimeFormatClock(u32 seconds);
// The count of the largest whole unit and the unit's name.
const TextWord* ConstTimeFormatApprox(u32 seconds);
const TextWord* ConstTimeFormatHoursMinutes(u32 seconds);
const TextWord* ConstTimeFormatTimeOfDay(u64 fileTime);
