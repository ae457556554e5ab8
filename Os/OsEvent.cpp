// Events on one process-wide mutex: a waiter on several events parks on its own condition variable,
// linked into each event's waiter list, and every set wakes the waiters of that event.
#include "Os/OsEvent.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "Base/rtl/EdError.h"

namespace {

struct Waiter;

// One per event in a wait, so that a single thread can stand in several events' lists at once.
struct WaiterLink {
    WaiterLink* next;
    WaiterLink* prev;
    Waiter* waiter;
};

// One per waiting thread, on its stack while it waits. No other thread waits on this condition
// variable, so one signal is enough to wake its owner.
struct Waiter {
    pthread_cond_t cond;
};

pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

struct OsEvent {
    bool manual;
    bool signalled;
    WaiterLink waiters;  // circular list head
};

OsEvent* OsEventCreate(bool manualReset, bool initialState) {
    OsEvent* e = new OsEvent;
    e->manual = manualReset;
    e->signalled = initialState;
    // An empty circle points to itself, so linking and unlinking need no null tests.
    e->waiters.next = e->waiters.prev = &e->waiters;
    e->waiters.waiter = nullptr;
    return e;
}

void OsEventDestroy(OsEvent* e) {
    if (!e) return;
    pthread_mutex_lock(&s_lock);
    ASSERT_MSG(e->waiters.next == &e->waiters, "event destroyed while waited on");
    pthread_mutex_unlock(&s_lock);
    delete e;
}

void OsEventSet(OsEvent* e) {
    ASSERT(e);
    pthread_mutex_lock(&s_lock);
    e->signalled = true;
    // Even an auto-reset event wakes them all: the first to get the lock takes the signal, the
    // others find it cleared and wait on. With no waiters the flag stays up for the next wait.
    for (WaiterLink* l = e->waiters.next; l != &e->waiters; l = l->next) {
        pthread_cond_signal(&l->waiter->cond);
    }
    pthread_mutex_unlock(&s_lock);
}

void OsEventReset(OsEvent* e) {
    ASSERT(e);
    pthread_mutex_lock(&s_lock);
    e->signalled = false;
    pthread_mutex_unlock(&s_lock);
}

bool OsEventWait(OsEvent* e, u32 timeoutMs) {
    return OsEventWaitAny(&e, 1, timeoutMs) == 0;
}

// Called under s_lock: takes the first signalled event, clearing an auto-reset one.
static u32 TakeSignalled(OsEvent* const* events, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        if (events[i]->signalled) {
            if (!events[i]->manual) events[i]->signalled = false;
            return i;
        }
    }
    return OS_WAIT_TIMEOUT;
}

u32 OsEventWaitAny(OsEvent* const* events, u32 count, u32 timeoutMs) {
    constexpr u32 MAX_EVENTS = 8;
    ASSERT(events && count >= 1 && count <= MAX_EVENTS);
    for (u32 i = 0; i < count; ++i) ASSERT(events[i]);

    pthread_mutex_lock(&s_lock);
    u32 got = TakeSignalled(events, count);
    if (got != OS_WAIT_TIMEOUT || timeoutMs == 0) {
        pthread_mutex_unlock(&s_lock);
        return got;
    }

    Waiter w;
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    // The deadline below is read from this same clock, so changes to the wall time do not stretch
    // or cut a wait.
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_cond_init(&w.cond, &ca);
    pthread_condattr_destroy(&ca);
    WaiterLink links[MAX_EVENTS];
    for (u32 i = 0; i < count; ++i) {
        WaiterLink* head = &events[i]->waiters;
        links[i].waiter = &w;
        links[i].next = head;
        links[i].prev = head->prev;
        head->prev->next = &links[i];
        head->prev = &links[i];
    }

    timespec deadline{};
    if (timeoutMs != OS_WAIT_INFINITE) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        // The nanoseconds must stay below one second: 2500 ms added to 10 s and 700000000 ns gives
        // 12 s and 1200000000 ns, carried to 13 s and 200000000 ns.
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += (long)(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    for (;;) {
        int rc = timeoutMs == OS_WAIT_INFINITE ? pthread_cond_wait(&w.cond, &s_lock)
                                               : pthread_cond_timedwait(&w.cond, &s_lock, &deadline);
        // Tested after a time-out too, since a set may arrive just as the time runs out; a wake-up
        // without a signal loops again.
        got = TakeSignalled(events, count);
        if (got != OS_WAIT_TIMEOUT || rc == ETIMEDOUT) break;
    }

    // Unlinked before the lock is released: the links and the condition variable are on this
    // stack, and a later set must not reach them.
    for (u32 i = 0; i < count; ++i) {
        links[i].prev->next = links[i].next;
        links[i].next->prev = links[i].prev;
    }
    pthread_mutex_unlock(&s_lock);
    pthread_cond_destroy(&w.cond);
    return got;
}
