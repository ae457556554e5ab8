/*
 * Runs each created thread under a record in a locked linked list, counts such threads, and can
 * dump the list for a deadlock report. ExeThreadCreate links the record before it lets the thread
 * go; ThreadStart then sets the name, calls the procedure, and finally unlinks and frees the
 * record. s_listLock guards the list and is recursive, so the watchdog may call ExeThreadDumpAll
 * while already holding it. The watchdog has separate state and a separate lock.
 */
#include "Os/ExeThread.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Os/OsEvent.h"
#include "Os/OsLock.h"
#include "Os/Platform/Crash/OsCrash.h"

namespace {

// Every thread we start carries the crash reporter's alternate signal stack.
void ThreadAttach() {
    OsCrashThreadAttach();
}
void ThreadDetach() {
    OsCrashThreadDetach();
}

// Constant-initialised so that threads may be created from any static initialiser.
OsCritSect s_listLock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
ExeThreadList s_list{};
std::atomic<u32> s_counters[EXE_COUNTER_COUNT];

// WatchdogMain reads the atomics without s_watchdogLock; started and thread are touched only under
// it. started is never reset, so a stopped watchdog is not started again.
struct Watchdog {
    std::atomic<u32> mode{0};
    bool started = false;
    std::atomic<bool> stop{false};
    OsThread* thread = nullptr;
    OsEvent* event = nullptr;
    std::atomic<u32> periodMs{5000};
    std::atomic<bool (*)()> keyProbe{nullptr};
};
Watchdog s_watchdog;
OsCritSect s_watchdogLock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};

// The caller holds s_listLock. Appending means that a walk from first meets older records before
// newer ones.
void ListLink(ExeThreadRecord* r) {
    r->next = nullptr;
    r->prev = s_list.last;
    if (s_list.last)
        s_list.last->next = r;
    else
        s_list.first = r;
    s_list.last = r;
}

// The caller holds s_listLock. Removing the only record leaves both first and last null.
void ListUnlink(ExeThreadRecord* r) {
    if (r->prev)
        r->prev->next = r->next;
    else
        s_list.first = r->next;
    if (r->next)
        r->next->prev = r->prev;
    else
        s_list.last = r->prev;
    r->next = r->prev = nullptr;
}

u32 ThreadStart(void* arg) {
    ExeThreadRecord* r = (ExeThreadRecord*)arg;
    ThreadAttach();
    char narrow[EXE_THREAD_NAME_CHARS + 1];
    // The record was zero-filled and at most 16 characters were copied, so index 16 is always zero
    // and the loop ends with a terminator. A character of 0x80 or above becomes '?', for instance
    // 0xE9.
    for (u32 i = 0; i <= EXE_THREAD_NAME_CHARS; ++i) {
        char16_t c = r->name[i];
        narrow[i] = c == 0 ? 0 : (c < 0x80 ? (char)c : '?');
        if (c == 0) break;
    }
    OsThreadSetName(narrow);

    s_counters[2].fetch_add(1, std::memory_order_relaxed);
    s_counters[1].fetch_add(1, std::memory_order_relaxed);
    u32 result = r->proc(r);

    // Unlinking, closing and freeing happen under one hold of the lock, so a thread walking the
    // list never meets a freed record or a closed handle.
    OsCritSectEnter(&s_listLock);
    ListUnlink(r);
    OsThreadClose(r->handle);  // the record's reference
    MemFree(r);
    s_counters[1].fetch_sub(1, std::memory_order_relaxed);
    OsCritSectLeave(&s_listLock);
    ThreadDetach();
    return result;
}

u32 WatchdogMain(void*) {
    ThreadAttach();
    OsThreadSetName("ExeWatchdog");
    for (;;) {
        // A timeout and a set event are treated alike: the stop flag is tested first, so a stop
        // request never leads to another probe.
        OsEventWait(s_watchdog.event, s_watchdog.periodMs.load(std::memory_order_relaxed));
        if (s_watchdog.stop.load(std::memory_order_acquire)) break;
        OsCritSectEnter(&s_listLock);
        bool (*probe)() = s_watchdog.keyProbe.load(std::memory_order_acquire);
        if ((s_watchdog.mode.load(std::memory_order_relaxed) & 1) && probe && probe()) {
            ExeThreadDumpAll();
        }
        OsCritSectLeave(&s_listLock);
    }
    ThreadDetach();
    return 0;
}

}  // namespace

OsThread* ExeThreadCreate(ExeThreadProc proc, void* param, const char16_t* name) {
    ASSERT(proc);
    ExeThreadRecord* r = (ExeThreadRecord*)MEM_ALLOC(sizeof(ExeThreadRecord), MEM_FLAG_ZERO);
    r->proc = proc;
    r->param = param;
    r->word = -1;
    if (name) {
        for (u32 i = 0; i < EXE_THREAD_NAME_CHARS && name[i]; ++i) r->name[i] = name[i];
    }

    // Created suspended, because a short procedure could otherwise reach ListUnlink and MemFree
    // before the record has been linked and its handle stored.
    OsThread* t = OsThreadCreate(ThreadStart, r, true);
    if (!t) {
        LogPrintA(2, "%s (%u)", "ExeThread.cpp", (u32)errno);
        FATAL("_beginthreadex");
    }
    r->handle = t;
    r->native = OsThreadGetNative(t);
    r->tid = OsThreadGetId(t);
    // The record keeps its own reference, so the handle stays valid while the thread is listed;
    // the creator's is the returned one.
    OsThreadDuplicate(t);

    OsCritSectEnter(&s_listLock);
    ListLink(r);
    OsCritSectLeave(&s_listLock);
    OsThreadResume(t);
    // Once resumed, the thread may already have freed the record, so only the local handle may be
    // used here.
    return t;
}

void ExeThreadDumpAll() {
    OsCritSectHold hold(&s_listLock);
    EdErrorCheckDeadlock(s_list.first, nullptr);
}

ExeThreadList* ExeThreadGetList() {
    return &s_list;
}
void ExeThreadListLock() {
    OsCritSectEnter(&s_listLock);
}
void ExeThreadListUnlock() {
    OsCritSectLeave(&s_listLock);
}

u32 ExeGetCounter(u32 index) {
    ASSERT(index < EXE_COUNTER_COUNT);
    return s_counters[index].load(std::memory_order_relaxed);
}

void ExeCounterAdd(u32 index, i32 delta) {
    ASSERT(index < EXE_COUNTER_COUNT);
    // A negative delta works through unsigned wrap: -1 becomes 0xFFFFFFFF, and adding that lowers
    // the counter by one.
    s_counters[index].fetch_add((u32)delta, std::memory_order_relaxed);
}

void ExeWatchdogStart(u32 setBits, u32 clearBits) {
    OsCritSectHold hold(&s_watchdogLock);
    u32 mode = s_watchdog.mode.load(std::memory_order_relaxed);
    // A bit given in both arguments ends up clear: mode 0 with set 3 and clear 1 gives 2.
    s_watchdog.mode.store((mode | setBits) & ~clearBits, std::memory_order_relaxed);
    if (setBits == 0 || s_watchdog.started) return;
    s_watchdog.started = true;
    s_watchdog.stop.store(false, std::memory_order_relaxed);
    s_watchdog.event = OsEventCreate(false, false);
    if (!s_watchdog.event) {
        char msg[32];
        std::snprintf(msg, sizeof msg, "CreateEvent %#x", (u32)errno);
        FATAL(msg);
    }
    // Started directly: the watchdog is neither registered nor counted.
    s_watchdog.thread = OsThreadCreate(WatchdogMain, nullptr, false);
    if (!s_watchdog.thread) {
        char msg[32];
        std::snprintf(msg, sizeof msg, "_beginthreadex %#x", (u32)errno);
        FATAL(msg);
    }
    OsThreadSetPriorityHighest(s_watchdog.thread);
}

void ExeWatchdogStop(u32 timeoutMs) {
    OsCritSectHold hold(&s_watchdogLock);
    if (!s_watchdog.thread) return;
    s_watchdog.stop.store(true, std::memory_order_release);
    OsEventSet(s_watchdog.event);
    // The wait happens with s_watchdogLock held, so WatchdogMain must never take that lock.
    bool ended = OsThreadWait(s_watchdog.thread, timeoutMs);
    OsThreadClose(s_watchdog.thread);
    s_watchdog.thread = nullptr;
    // A watchdog that has not ended still waits on its event: leave that to the process's end.
    if (ended) OsEventDestroy(s_watchdog.event);
    s_watchdog.event = nullptr;
}

void ExeWatchdogSetKeyChordProbe(bool (*probe)()) {
    s_watchdog.keyProbe.store(probe, std::memory_order_release);
}

void ExeWatchdogSetPeriodForTest(u32 periodMs) {
    s_watchdog.periodMs.store(periodMs, std::memory_order_relaxed);
}
