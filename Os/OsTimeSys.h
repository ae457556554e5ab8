// System time wrappers: the high-resolution counter and conversions between file times (100-ns
// ticks since 1601-01-01 UTC) and calendar fields.
#pragma once
#include "Base/rtl/Types.h"

// Calendar record: year, month (1-12), day (1-31), weekday (0 Sunday .. 6), hour, minute, second.
struct OsTimeFields {
    u32 year;
    u32 month;
    u32 day;
    u32 weekday;
    u32 hour;
    u32 minute;
    u32 second;
};

// The 64-bit high-resolution counter (nanoseconds here).
u64 OsTimeGetCounter();
// A file time from year (1601-30827), month, day, hour, minute, second (milliseconds 0; the weekday
// is ignored); 0 when any field is invalid.
u64 OsTimeToFileTime(const OsTimeFields* fields);
// The split of a file time (UTC) into the seven fields.
void OsTimeFromFileTime(OsTimeFields* out, u64 fileTime);
// The same after conversion to local time (the time zone of the process).
void OsTimeFromFileTimeLocal(OsTimeFields* out, u64 fileTime);
// Low 16 bits: days since 1900-01-01; high 16 bits: minutes.
u64 OsTimePackedToFileTime(u32 packed);
