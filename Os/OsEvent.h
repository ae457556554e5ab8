// Auto-reset and manual-reset events with timed waits, also on several events at once.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/Platform/Thread/OsThread.h"

struct OsEvent;

inline constexpr u32 OS_WAIT_TIMEOUT = 0x102;

// A manual-reset event stays signalled until reset; an auto-reset one releases one waiter and
// clears itself.
OsEvent* OsEventCreate(bool manualReset, bool initialState);
void OsEventDestroy(OsEvent* event);
void OsEventSet(OsEvent* event);
void OsEventReset(OsEvent* event);
// True when signalled within the time-out; 0 only tests.
bool OsEventWait(OsEvent* event, u32 timeoutMs);
// Index of the first signalled event (lowest index wins), or OS_WAIT_TIMEOUT.
u32 OsEventWaitAny(OsEvent* const* events, u32 count, u32 timeoutMs);
