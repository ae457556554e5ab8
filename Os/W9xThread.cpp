// The worker back-end: two "W9xWorker" threads share the poll gate (one at a time runs the poll
// procedures) and run queued file work items.
#include "Os/W9xThread.h"

#include <atomic>
#include <mutex>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Os/ExeIo.h"
#include "Os/ExeThread.h"
#include "Os/ExeTime.h"
#include "Os/OsEvent.h"
#include "Os/OsLock.h"

namespace {

constexpr u32 WORKER_COUNT = 2;

struct WorkWaiter {
    WorkWaiter* next;
    WorkWaiter* prev;
    OsEvent* event;
    bool done;  // set under the back-end lock when the item completes
};

struct WorkItem {
    WorkItem* next;
    WorkItem* prev;
    CExeIoFile* file;
    void* request;
    u32 id;
    WorkWaiter* waiters;
};

struct WorkList {
    WorkItem* first;
    WorkItem* last;

    bool Empty() const { return first == nullptr; }
    void Append(WorkItem* i) {
        i->next = nullptr;
        i->prev = last;
        if (last)
            last->next = i;
        else
            first = i;
        last = i;
    }
    void Unlink(WorkItem* i) {
        if (i->prev)
            i->prev->next = i->next;
        else
            first = i->next;
        if (i->next)
            i->next->prev = i->prev;
        else
            last = i->prev;
        i->next = i->prev = nullptr;
    }
    WorkItem* Find(u32 id) const {
        for (WorkItem* i = first; i; i = i->next)
            if (i->id == id) return i;
        return nullptr;
    }
};

OsCritSect s_lock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};  // the back-end lock
WorkList s_pending;
WorkList s_inProgress;
u32 s_workId;
bool s_shuttingDown;
OsThread* s_workers[WORKER_COUNT];
std::atomic<i32> s_gate{-1};
std::atomic<u32> s_workerStarts{0};

OsEvent* s_stop;  // manual reset
OsEvent* s_wake;  // auto reset
OsEvent* s_quit;  // manual reset; a latch cleared only at process start
std::once_flag s_eventsOnce;

void EnsureEvents() {
    std::call_once(s_eventsOnce, [] {
        s_stop = OsEventCreate(true, false);
        s_wake = OsEventCreate(false, false);
        s_quit = OsEventCreate(true, false);
    });
}

// Completion: tell the file, drop the item's reference, then release the waiters. The reference
// goes first so that a waiter which closes the file and opens it again finds it really closed.
void CompleteItem(WorkItem* item) {
    item->file->WorkComplete(item->id, item->request);
    OsCritSectEnter(&s_lock);
    s_inProgress.Unlink(item);  // new waiters no longer find it; present ones stay linked
    OsCritSectLeave(&s_lock);
    item->file->WorkRelease();
    OsCritSectEnter(&s_lock);
    for (WorkWaiter* w = item->waiters; w; w = w->next) {
        w->done = true;
        OsEventSet(w->event);
    }
    item->waiters = nullptr;
    OsCritSectLeave(&s_lock);
    MemFree(item);
}

u32 WorkerMain(ExeThreadRecord* record) {
    u32 workerId = (u32)(uptr)record->param + 1;
    ExeTime watch;
    ExeTimeStart(&watch);
    bool holdsGate = false;
    for (;;) {
        u32 timeout = EXE_IO_INFINITE;
        bool polled = false;
        if (!holdsGate) {
            if (s_gate.fetch_add(1, std::memory_order_acq_rel) + 1 == 0) {
                holdsGate = true;
            } else {
                s_gate.fetch_sub(1, std::memory_order_acq_rel);
            }
        }
        if (holdsGate) {
            timeout = ExeTimerPoll(ExeTimeNow(&watch), workerId);
            polled = true;
            if (timeout != 0) {
                s_gate.fetch_sub(1, std::memory_order_acq_rel);
                holdsGate = false;
            }
        }
        // The gate holder with work due polls again at once and runs no work item; queued work
        // goes to the other worker.
        if (polled && holdsGate) {
            OsCritSectEnter(&s_lock);
            bool pending = !s_pending.Empty();
            OsCritSectLeave(&s_lock);
            if (pending) OsEventSet(s_wake);
        } else {
            OsCritSectEnter(&s_lock);
            if (WorkItem* item = s_pending.first) {
                s_pending.Unlink(item);
                s_inProgress.Append(item);
                // Wakes coalesce: pass one on, so that the other worker takes the next item while
                // this one runs.
                if (!s_pending.Empty()) OsEventSet(s_wake);
                item->file->WorkRun(item->request, &s_lock);  // leaves the lock
                CompleteItem(item);
                timeout = 0;
            } else {
                OsCritSectLeave(&s_lock);
            }
        }
        OsEvent* events[2] = {s_stop, s_wake};
        u32 got = OsEventWaitAny(events, timeout == 0 ? 1 : 2, timeout);
        if (got == 0) break;
    }
    if (holdsGate) s_gate.fetch_sub(1, std::memory_order_acq_rel);
    return 0;
}

}  // namespace

void W9xWorkerStart() {
    EnsureEvents();
    OsCritSectHold hold(&s_lock);
    s_shuttingDown = false;
    OsEventReset(s_stop);
    // The quit event is not reset here: a quit signalled before the main wait must not be lost to
    // a file call in between.
    for (u32 i = 0; i < WORKER_COUNT; ++i) {
        if (s_workers[i]) continue;
        s_workers[i] = ExeThreadCreate(WorkerMain, (void*)(uptr)i, u"W9xWorker");
        s_workerStarts.fetch_add(1, std::memory_order_relaxed);
    }
}

void W9xWorkerStop(u32 timeoutMs) {
    EnsureEvents();
    OsCritSectEnter(&s_lock);
    while (!s_pending.Empty() || !s_inProgress.Empty()) {
        OsCritSectLeave(&s_lock);
        W9xSleep(10);
        OsCritSectEnter(&s_lock);
    }
    s_shuttingDown = true;
    OsCritSectLeave(&s_lock);
    OsEventSet(s_stop);
    for (u32 i = 0; i < WORKER_COUNT; ++i) {
        OsThread* t;
        {
            OsCritSectHold hold(&s_lock);
            t = s_workers[i];
            s_workers[i] = nullptr;
        }
        if (!t) continue;
        OsThreadWait(t, timeoutMs);
        OsThreadClose(t);
    }
}

u32 W9xWorkQueue(CExeIoFile* file, void* request) {
    ASSERT(file);
    EnsureEvents();
    WorkItem* item = (WorkItem*)MEM_ALLOC(sizeof(WorkItem), MEM_FLAG_ZERO);
    item->file = file;
    item->request = request;
    file->WorkAddRef();
    OsCritSectEnter(&s_lock);
    ASSERT(!s_shuttingDown);
    if (++s_workId == 0) s_workId = 1;
    u32 id = item->id = s_workId;
    s_pending.Append(item);
    OsCritSectLeave(&s_lock);  // a worker may finish and free the item from here on
    OsEventSet(s_wake);
    return id;
}

bool W9xWorkWait(CExeIoFile*, u32 itemId, u32 timeoutMs) {
    OsCritSectEnter(&s_lock);
    WorkItem* item = s_pending.Find(itemId);
    if (!item) item = s_inProgress.Find(itemId);
    if (!item) {
        OsCritSectLeave(&s_lock);
        return true;
    }
    if (timeoutMs == 0) {
        OsCritSectLeave(&s_lock);
        return false;
    }
    WorkWaiter w{};
    w.event = OsEventCreate(false, false);
    w.next = item->waiters;
    if (item->waiters) item->waiters->prev = &w;
    item->waiters = &w;
    OsCritSectLeave(&s_lock);

    bool signalled = OsEventWait(w.event, timeoutMs);
    OsCritSectEnter(&s_lock);
    bool done = w.done;
    if (!done) {
        // Timed out: the item still lives, since completion marks every waiter before freeing it.
        if (w.prev)
            w.prev->next = w.next;
        else
            item->waiters = w.next;
        if (w.next) w.next->prev = w.prev;
    }
    OsCritSectLeave(&s_lock);
    OsEventDestroy(w.event);
    return signalled || done;
}

void W9xSetWorkIdCounterForTest(u32 value) {
    OsCritSectHold hold(&s_lock);
    s_workId = value;
}

u32 W9xGetWorkerStartCountForTest() {
    return s_workerStarts.load(std::memory_order_relaxed);
}

void W9xQuit() {
    EnsureEvents();
    OsEventSet(s_quit);
}

void W9xRun() {
    EnsureEvents();
    OsEventSet(s_wake);
    OsEventWait(s_quit, EXE_IO_INFINITE);
}

void W9xSleep(u32 ms) {
    OsSleep(ms);
}

void W9xWake() {
    EnsureEvents();
    OsEventSet(s_wake);
}

void W9xResetQuitForTest() {
    EnsureEvents();
    OsEventReset(s_quit);
}
