// Time as the running task sees it: its recorded clock (property slot 1) while the event system runs
// tasks, the system clock otherwise. Dates count from 2001-01-01 00:00:00 UTC.
#pragma once
#include "Base/rtl/Types.h"

// Slot-1 object. Not running while ticks is 0.
struct RecordedClock {
    u64 ticks;  // 100-ns ticks since 1601-01-01
    u32 ms;     // in the scale of the millisecond clock
    u32 reserved;
};

enum : u32 {
    TIME_MODE_RECORDED = 1,
    TIME_MODE_SYSTEM = 2,  // as the initial 0
};

inline constexpr u64 TIME_TICKS_PER_SECOND = 10'000'000;
inline constexpr u64 TIME_SECONDS_1601_TO_2001 = 12'622'780'800ull;
inline constexpr u64 TIME_FILE_TIME_2001 = TIME_SECONDS_1601_TO_2001 * TIME_TICKS_PER_SECOND;

u32 TimeGetMs();
u32 TimeGetSystemMs();
u64 TimeGetFileTime();
u64 TimeGetSystemFileTime();
u32 TimeGetSeconds();
u32 TimeFileTimeToSeconds(u64 fileTime);
u32 TimeGetMinutes();
u32 TimeFileTimeToMinutes(u64 fileTime);
u64 TimeSecondsToFileTime(u32 seconds);

enum : u32 {
    TIME_UNIT_SECONDS = 0,
    TIME_UNIT_MINUTES = 1,
    TIME_UNIT_HOURS = 2,
    TIME_UNIT_DAYS = 3,
    TIME_UNIT_WEEKS = 4,
    TIME_UNIT_MONTHS = 5,
    TIME_UNIT_YEARS = 6,
};

struct TimeDuration {
    u32 unit;
    u32 count;
};
// The largest unit that fits, and how many whole units.
TimeDuration TimeSplitDuration(u32 seconds);

// For the event system.
void TimeUseRecordedClock();
void TimeUseSystemClock();
u32 TimeGetClockMode();
// Starts the current set's recorded clock; ticks must not be 0 and the clock must not be running.
void TimeSetRecorded(u32 ms, u64 ticks);
// Advances the running recorded clock; returns its new milliseconds.
u32 TimeAdvanceRecorded(u32 ms);
