// The "ExeTimer" thread: timer objects in a heap ordered by due time (signed 32-bit differences).
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Os/ExeThread.h"
#include "Os/ExeTime.h"
#include "Os/OsEvent.h"
#include "Os/OsLock.h"

namespace {
constexpr u32 NOT_IN_HEAP = 0xFFFFFFFFu;
// Delay used when a procedure returns a negative value other than EXE_TIMER_NONE.
constexpr i32 NEGATIVE_DELAY_MS = 120000;
}  // namespace

// A timer is in the heap, running, or idle with heapIndex at NOT_IN_HEAP. Cancelling moves it to
// the s_cancelled chain, and RunCancelled is the one place that frees it.
struct ExeTimer {
    u32 heapIndex;
    u32 due;
    ExeTimerProc proc;
    void (*cancelProc)(void* param);
    void* param;
    PropSet* set;
    bool warned;
    bool cancelled;
    ExeTimer* nextCancelled;
};

namespace {

OsCritSect s_lock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
std::vector<ExeTimer*>* s_heap;  // built with the thread
ExeTimer* s_cancelled;
OsThread* s_thread;
OsEvent* s_wake;
std::atomic<bool> s_running{false};
// Set under s_lock but cleared without it; AssertCanWait polls it to learn when a procedure has
// returned.
std::atomic<ExeTimer*> s_runningTimer{nullptr};

// The signed difference keeps the order right across a clock wrap: 0xFFFFFFF0 against 0x10 gives
// -32, so the first is earlier. This holds only while due times lie less than 2^31 ms apart.
bool Earlier(const ExeTimer* a, const ExeTimer* b) {
    return (i32)(a->due - b->due) < 0;
}

void HeapPlace(u32 i, ExeTimer* t) {
    (*s_heap)[i] = t;
    t->heapIndex = i;
}

// Later parents move down into the gap and the timer is written once at the end. From index 5 the
// path is 2, then 0.
void HeapUp(u32 i) {
    ExeTimer* t = (*s_heap)[i];
    while (i > 0) {
        u32 parent = (i - 1) / 2;
        if (!Earlier(t, (*s_heap)[parent])) break;
        HeapPlace(i, (*s_heap)[parent]);
        i = parent;
    }
    HeapPlace(i, t);
}

void HeapDown(u32 i) {
    std::vector<ExeTimer*>& h = *s_heap;
    ExeTimer* t = h[i];
    u32 n = (u32)h.size();
    for (;;) {
        u32 child = 2 * i + 1;
        if (child >= n) break;
        // The earlier of the two children must move up, or it would end up below a later sibling.
        if (child + 1 < n && Earlier(h[child + 1], h[child])) ++child;
        if (!Earlier(h[child], t)) break;
        HeapPlace(i, h[child]);
        i = child;
    }
    HeapPlace(i, t);
}

void HeapRemove(ExeTimer* t) {
    u32 i = t->heapIndex;
    ASSERT(i < s_heap->size() && (*s_heap)[i] == t);
    ExeTimer* last = s_heap->back();
    s_heap->pop_back();
    t->heapIndex = NOT_IN_HEAP;
    if (last == t) return;
    HeapPlace(i, last);
    // The former last timer may come from another branch, so it can be earlier than its new parent
    // or later than its new children. Both directions are tried, the second from wherever the
    // first left it.
    HeapUp(i);
    HeapDown(last->heapIndex);
}

// Under s_lock. Wakes the thread when the timer became the first.
void Schedule(ExeTimer* t, u32 due, bool keepEarlier) {
    if (t->heapIndex != NOT_IN_HEAP) {
        // With a due time of 1000 and a request for 1500 the difference is -500, so the earlier
        // time stays.
        if (keepEarlier && (i32)(t->due - due) <= 0) return;
        t->due = due;
        HeapUp(t->heapIndex);
        HeapDown(t->heapIndex);
    } else {
        t->due = due;
        s_heap->push_back(t);
        t->heapIndex = (u32)s_heap->size() - 1;
        HeapUp(t->heapIndex);
    }
    // A timer already due wakes the thread too: its wait may have been measured on an earlier
    // reading of the clock.
    if ((*s_heap)[0] == t || (i32)(due - ExeTimeGetMs()) <= 0) OsEventSet(s_wake);
}

// Under s_lock; the lock is left while a procedure runs.
void RunCancelled() {
    // The head is read again on each round because the chain may have grown while the lock was
    // open.
    while (ExeTimer* t = s_cancelled) {
        s_cancelled = t->nextCancelled;
        if (t->heapIndex != NOT_IN_HEAP) HeapRemove(t);
        if (t->cancelProc) {
            OsCritSectLeave(&s_lock);
            CPropScope scope(t->set);
            t->cancelProc(t->param);
            OsCritSectEnter(&s_lock);
        }
        MemFree(t);
    }
}

u32 TimerMain(ExeThreadRecord*) {
    OsCritSectEnter(&s_lock);
    while (s_running.load(std::memory_order_acquire)) {
        u32 now = ExeTimeGetMs();
        RunCancelled();
        while (!s_heap->empty() && (i32)((*s_heap)[0]->due - now) <= 0) {
            ExeTimer* t = (*s_heap)[0];
            HeapRemove(t);
            // Published before the lock is left, so a cancelling thread finds the timer either
            // still in the heap or marked as running.
            s_runningTimer.store(t, std::memory_order_release);
            OsCritSectLeave(&s_lock);
            PropSetCurrent(t->set);
            i32 r = t->proc(t->param);
            PropSetCurrent(nullptr);
            s_runningTimer.store(nullptr, std::memory_order_release);
            OsCritSectEnter(&s_lock);
            // The next delay counts from the end of the procedure: one that returns 100 and ends
            // at 5030 is next due at 5130, with no catching up.
            now = ExeTimeGetMs();
            // A timer cancelled while it ran stays out of the heap until the next pass frees it.
            if (r == EXE_TIMER_NONE || t->cancelled) continue;
            if (r < 0) {
                if (!t->warned) {
                    t->warned = true;
                    LogPrintA(2, "ExeTimer: negative sleep from %p", (void*)t->proc);
                }
                r = NEGATIVE_DELAY_MS;
            }
            Schedule(t, now + (u32)r, false);
        }
        // Timers cancelled while procedures ran are freed before the thread goes to sleep.
        if (s_cancelled) continue;
        u32 wait = OS_WAIT_INFINITE;
        if (!s_heap->empty()) {
            i32 d = (i32)((*s_heap)[0]->due - now);
            wait = d > 0 ? (u32)d : 0;
        }
        OsCritSectLeave(&s_lock);
        OsEventWait(s_wake, wait);
        OsCritSectEnter(&s_lock);
    }
    OsCritSectLeave(&s_lock);
    return 0;
}

// Under s_lock.
void EnsureThread() {
    if (s_thread) return;
    if (!s_heap) s_heap = new std::vector<ExeTimer*>;
    s_wake = OsEventCreate(false, false);
    if (!s_wake) {
        char msg[32];
        std::snprintf(msg, sizeof msg, "CreateEvent %u", (u32)errno);
        FATAL(msg);
    }
    // Must be set before the thread exists, since TimerMain leaves its loop as soon as it reads
    // false.
    s_running.store(true, std::memory_order_release);
    s_thread = ExeThreadCreate(TimerMain, nullptr, u"ExeTimer");
}

}  // namespace

void ExeTimerCreate(ExeTimer** out, ExeTimerProc proc, i32 delayMs, void* param, PropSet* set) {
    ASSERT(out && proc);
    ExeTimer* t = (ExeTimer*)MEM_ALLOC(sizeof(ExeTimer), MEM_FLAG_ZERO);
    t->heapIndex = NOT_IN_HEAP;
    t->proc = proc;
    t->param = param;
    t->set = set;
    OsCritSectHold hold(&s_lock);
    EnsureThread();
    *out = t;
    // The new thread and any procedure need s_lock first, so the caller's pointer is already
    // stored when the procedure runs.
    if (delayMs != EXE_TIMER_NONE) Schedule(t, ExeTimeGetMs() + (u32)delayMs, false);
}

void ExeTimerReschedule(ExeTimer* t, i32 delayMs, u32 flags) {
    ASSERT(t);
    OsCritSectHold hold(&s_lock);
    ASSERT(!t->cancelled);
    if (delayMs == EXE_TIMER_NONE) {
        if (!(flags & EXE_TIMER_KEEP_EARLIER) && t->heapIndex != NOT_IN_HEAP) HeapRemove(t);
        return;
    }
    Schedule(t, ExeTimeGetMs() + (u32)delayMs, (flags & EXE_TIMER_KEEP_EARLIER) != 0);
}

// The caller must not use the timer after this call, as the timer thread may free it at any time.
// A procedure must not cancel its own timer with EXE_TIMER_WAIT: the running mark is cleared only
// after it returns.
void AssertCanWait(ExeTimer* t, u32 flags) {
    ASSERT(t);
    {
        OsCritSectHold hold(&s_lock);
        ASSERT(!t->cancelled);
        t->cancelled = true;
        t->cancelProc = nullptr;
        // Out of the heap at once, so that it cannot run again before the thread frees it.
        if (t->heapIndex != NOT_IN_HEAP) HeapRemove(t);
        t->nextCancelled = s_cancelled;
        s_cancelled = t;
        if (s_wake) OsEventSet(s_wake);
    }
    if (flags & EXE_TIMER_WAIT) {
        ASSERT_MSG(ExeTimeGetMayWaitMarker() == 0, "AssertCanWait");
        // The timer thread may free the timer meanwhile; only its address is compared.
        while (s_runningTimer.load(std::memory_order_acquire) == t) OsSleep(1);
    }
}

void ExeTimerShutdown(u32 timeoutMs) {
    OsThread* thread;
    {
        OsCritSectHold hold(&s_lock);
        thread = s_thread;
        if (thread) {
            s_running.store(false, std::memory_order_release);
            OsEventSet(s_wake);
        }
    }
    // The wait is made without s_lock, because TimerMain has to take the lock to see that
    // s_running is false and leave.
    if (thread) {
        bool ended = OsThreadWait(thread, timeoutMs);
        OsThreadClose(thread);
        OsCritSectHold hold(&s_lock);
        s_thread = nullptr;
        if (ended) OsEventDestroy(s_wake);
        s_wake = nullptr;
    }
    OsCritSectHold hold(&s_lock);
    // Frees timers cancelled after the thread's last pass. By now each timer must be cancelled or
    // unscheduled and each poll procedure unregistered, as the checks below demand.
    RunCancelled();
    ASSERT(!s_heap || s_heap->empty());
    ASSERT(ExeTimeGetPollCount() == 0);
}
