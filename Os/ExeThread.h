// Named, registered threads, process counters and the deadlock watchdog.
#pragma once
#include <pthread.h>

#include "Base/rtl/Types.h"
#include "Os/Platform/Thread/OsThread.h"

inline constexpr u32 EXE_THREAD_NAME_CHARS = 16;

struct ExeThreadRecord;
using ExeThreadProc = u32 (*)(ExeThreadRecord* record);

// One running thread started by ExeThreadCreate. Records sit in the thread list from before the
// thread's procedure starts until after it returns; read them only under ExeThreadListLock.
struct ExeThreadRecord {
    ExeThreadRecord* next;  // list link, null-terminated
    ExeThreadRecord* prev;
    ExeThreadProc proc;
    OsThread* handle;  // valid while the record is listed
    pthread_t native;  // for signalling the thread
    u32 tid;           // kernel thread id, printed as the thread's handle value
    void* param;       // the procedure's parameter
    i32 word;          // -1
    char16_t name[EXE_THREAD_NAME_CHARS + 1];
};

struct ExeThreadList {
    ExeThreadRecord* first;
    ExeThreadRecord* last;
};

// Starts `proc` on a new thread: suspended, registered, then resumed. The name (cut to 16
// characters) is kept for reports. The handle belongs to the caller (OsThreadWait/OsThreadClose).
OsThread* ExeThreadCreate(ExeThreadProc proc, void* param, const char16_t* name);

// The registered threads. The deadlock report walks the list from `first` under the lock.
ExeThreadList* ExeThreadGetList();
void ExeThreadListLock();
void ExeThreadListUnlock();
// Appends the deadlock report over the registered threads (no thread named: the "Check Deadlock"
// dump, after which the program goes on).
void ExeThreadDumpAll();

// Process counters 0..16: 1 = registered threads running, 2 = registered threads started in total,
// 14 and 15 for the host-name lookup. A larger index is a failed check.
inline constexpr u32 EXE_COUNTER_COUNT = 17;
u32 ExeGetCounter(u32 index);
void ExeCounterAdd(u32 index, i32 delta);

// Watchdog: mode = (mode | set) & ~clear (bit 0 enables the key-chord dump); a non-zero `set`
// starts its thread once.
void ExeWatchdogStart(u32 setBits, u32 clearBits);
// Stops the watchdog thread (process exit).
void ExeWatchdogStop(u32 timeoutMs);
// The input layer reports whether D, L, Alt, Shift and Ctrl are all held; without a probe the chord
// is never held.
void ExeWatchdogSetKeyChordProbe(bool (*probe)());
// Test-only: the watchdog's period instead of 5,000 ms.
void ExeWatchdogSetPeriodForTest(u32 periodMs);
