// System clocks: the millisecond tick, the performance counter and the file time.
#pragma once
#include "Base/rtl/Types.h"

// 100-ns ticks from 1601-01-01 to 1970-01-01.
inline constexpr u64 OS_FILETIME_UNIX_EPOCH = 116444736000000000ull;

u32 OsTimeGetTickMs();         // monotonic, in ms; wraps at 2^32
u64 OsTimeGetPerfCounter();    // monotonic, in ns
u64 OsTimeGetPerfFrequency();  // 1,000,000,000
u64 OsTimeGetFileTime();       // wall clock, 100-ns ticks since 1601 (UTC)

// Timer resolution: the system clock already has 1 ms; these only answer success.
bool OsTimeGetResolutionCaps(u32* minPeriodMs, u32* maxPeriodMs);
bool OsTimeBeginPeriod(u32 periodMs);
void OsTimeEndPeriod(u32 periodMs);

// Test hooks: replace a reading (null restores the system clock).
void OsTimeSetTickSource(u32 (*source)());
void OsTimeSetPerfSource(u64 (*source)());
void OsTimeSetFileTimeSource(u64 (*source)());
