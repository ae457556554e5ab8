// Time: the recorded clock of the running task, or the system clock.
#include "Base/rtl/Time.h"
#include <atomic>
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Os/ExeTime.h"

namespace {

// Written by the event system under its scheduler lock, read without one.
std::atomic<u32> s_mode{0};

// Zeroed memory means ticks 0, a clock not yet running, which TimeSetRecorded requires.
void* ClockCreate() {
    return MEM_ALLOC(sizeof(RecordedClock), MEM_FLAG_ZERO);
}

void ClockDestroy(void* clock) {
    MemFree(clock);
}

const bool s_registered = [] {
    PropRegisterCreate(PROP_SLOT_TIME, ClockCreate);
    PropRegisterDestroy(PROP_SLOT_TIME, ClockDestroy);
    return true;
}();

// The running task's clock, or null when the system clock applies.
RecordedClock* Recorded() {
    // The relaxed load orders no other memory, so a mode switch does not publish clock data to
    // other threads.
    if (s_mode.load(std::memory_order_relaxed) != TIME_MODE_RECORDED)
        return nullptr;
    // An empty slot gives null too, and the callers then fall back to the system clock.
    return static_cast<RecordedClock*>(PropGetValue(PROP_SLOT_TIME));
}

// Ignores the mode, so the clock can be set before recorded mode is switched on; a missing clock
// is a failed check.
RecordedClock* CurrentClock() {
    (void)s_registered;
    auto* clock = static_cast<RecordedClock*>(PropGetValue(PROP_SLOT_TIME));
    ASSERT(clock);
    return clock;
}

}  // namespace

u32 TimeGetMs() {
    if (RecordedClock* clock = Recorded()) {
        ASSERT(clock->ticks != 0);
        return clock->ms;
    }
    return ExeTimeGetMs();
}

u32 TimeGetSystemMs() {
    return ExeTimeGetMs();
}

u64 TimeGetFileTime() {
    if (RecordedClock* clock = Recorded()) {
        ASSERT(clock->ticks != 0);
        return clock->ticks;
    }
    return ExeTimeGetFileTime();
}

u64 TimeGetSystemFileTime() {
    return ExeTimeGetFileTime();
}

u32 TimeFileTimeToSeconds(u64 fileTime) {
    // fileTime must not lie before 2001, as the subtraction is unsigned.
    return u32((fileTime - TIME_FILE_TIME_2001) / TIME_TICKS_PER_SECOND);
}

u32 TimeGetSeconds() {
    return TimeFileTimeToSeconds(TimeGetFileTime());
}

u32 TimeFileTimeToMinutes(u64 fileTime) {
    // A minute is 600'000'000 ticks, and 210'379'680 is 12'622'780'800 / 60, the minutes from 1601
    // to 2001.
    return u32(fileTime / 600'000'000ull) - 210'379'680u;
}

u32 TimeGetMinutes() {
    return TimeFileTimeToMinutes(TimeGetFileTime());
}

u64 TimeSecondsToFileTime(u32 seconds) {
    // Widened before the addition, because the 1601 offset alone exceeds 32 bits.
    return (u64(seconds) + TIME_SECONDS_1601_TO_2001) * TIME_TICKS_PER_SECOND;
}

TimeDuration TimeSplitDuration(u32 seconds) {
    // Indexed by TIME_UNIT_*, so both must keep the same order. A month is a twelfth of the year,
    // rounded up. 90'000 seconds give one day, with the remainder dropped.
    static const u32 s_lengths[] = {1, 60, 3'600, 86'400, 604'800, 2'629'744, 31'556'926};
    for (u32 unit = TIME_UNIT_YEARS; unit > TIME_UNIT_SECONDS; --unit) {
        if (seconds >= s_lengths[unit])
            return {unit, seconds / s_lengths[unit]};
    }
    return {TIME_UNIT_SECONDS, seconds};
}

void TimeUseRecordedClock() {
    s_mode.store(TIME_MODE_RECORDED, std::memory_order_relaxed);
}

void TimeUseSystemClock() {
    s_mode.store(TIME_MODE_SYSTEM, std::memory_order_relaxed);
}

u32 TimeGetClockMode() {
    return s_mode.load(std::memory_order_relaxed);
}

void TimeSetRecorded(u32 ms, u64 ticks) {
    RecordedClock* clock = CurrentClock();
    ASSERT(ticks != 0);
    ASSERT(clock->ticks == 0);
    clock->ticks = ticks;
    clock->ms = ms;
}

u32 TimeAdvanceRecorded(u32 ms) {
    RecordedClock* clock = CurrentClock();
    ASSERT(clock->ticks != 0);
    clock->ticks += u64(ms) * 10'000;
    // Wraps at 2^32 ms, about 49.7 days, while ticks runs on; elapsed time needs an unsigned
    // difference.
    clock->ms += ms;
    return clock->ms;
}
