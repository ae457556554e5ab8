// Clocks, the stopwatch, the poll list of the worker threads and the "ExeTimer" thread.
#pragma once
#include "Base/rtl/Types.h"

struct PropSet;

// The millisecond clock: the system tick plus an offset chosen once, so that the value wraps
// within about a minute of start. Compare its values only by the sign of their difference.
u32 ExeTimeGetMs();
// The system time as 100-ns ticks since 1601-01-01 (UTC).
u64 ExeTimeGetFileTime();

// Stopwatch on the caller's stack: follows the performance counter, stays within 100 ms of the
// millisecond clock and never runs backwards.
struct ExeTime {
    u64 frequency;
    u64 baseCounter;
    u32 baseMs;
    u32 last;
};
void ExeTimeStart(ExeTime* watch);
u32 ExeTimeNow(ExeTime* watch);

// Poll procedures run by the worker that holds the poll gate: (now ms, worker id) -> ms until the
// next call wanted (0xFFFFFFFF: not before the workers are woken).
using ExeTimerPollProc = u32 (*)(u32 nowMs, u32 workerId);
void ExeTimerRegisterPoll(ExeTimerPollProc proc);
void ExeTimerUnregisterPoll(ExeTimerPollProc proc);
u32 ExeTimerPoll(u32 nowMs, u32 workerId);
u32 ExeTimeGetPollCount();

// Timers of the "ExeTimer" thread. A procedure returns the next delay in ms, or -1 to stay
// unscheduled; it runs on the timer thread with the timer's property set current.
struct ExeTimer;
using ExeTimerProc = i32 (*)(void* param);
inline constexpr i32 EXE_TIMER_NONE = -1;
inline constexpr u32 EXE_TIMER_KEEP_EARLIER = 1;  // ExeTimerReschedule flag
inline constexpr u32 EXE_TIMER_WAIT = 1;          // AssertCanWait flag

// `delayMs` -1 creates the timer unscheduled.
void ExeTimerCreate(ExeTimer** out, ExeTimerProc proc, i32 delayMs, void* param, PropSet* set);
// -1 unschedules (unless EXE_TIMER_KEEP_EARLIER); else due = now + delay, and with
// EXE_TIMER_KEEP_EARLIER a timer due earlier keeps its time.
void ExeTimerReschedule(ExeTimer* timer, i32 delayMs, u32 flags);
// Cancels the timer (the timer thread frees it); with EXE_TIMER_WAIT also waits until its
// procedure is no longer running, which worker threads outside their poll procedures may not do.
void AssertCanWait(ExeTimer* timer, u32 flags);

// Process exit: stops the timer thread and frees cancelled timers.
void ExeTimerShutdown(u32 timeoutMs);

// The thread's may-wait marker (0 inside poll procedures and on threads that never polled).
void ExeTimeSetMayWaitMarker(u32 value);
u32 ExeTimeGetMayWaitMarker();

// Test-only: forget the clock offset so that the next ExeTimeGetMs chooses it again.
void ExeTimeResetOffsetForTest();
