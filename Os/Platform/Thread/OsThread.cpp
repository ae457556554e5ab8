/*
 * Runs a procedure on a detached POSIX thread behind a counted handle. Creator and thread share
 * one OsThread, whose mutex guards the flags and whose condition variable announces their changes:
 * OsThreadCreate waits for `started`, the new thread for `gateOpen`, and OsThreadWait for `ended`.
 * Whoever drops the last reference frees it, so a handle may be closed while its thread still
 * runs.
 */
#include "Os/Platform/Thread/OsThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "Base/rtl/EdError.h"

struct OsThread {
    pthread_t native;
    OsThreadProc proc;
    void* arg;
    std::atomic<i32> refs;  // the caller's and the thread's
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    u32 tid;
    u32 exitCode;
    bool started;  // the kernel id is known
    bool gateOpen;
    bool ended;
};

static void ThreadRelease(OsThread* t) {
    // Acquire and release order makes the other holders' last writes visible before the object is
    // destroyed.
    if (t->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    pthread_cond_destroy(&t->cond);
    pthread_mutex_destroy(&t->mutex);
    delete t;
}

static timespec DeadlineAfter(u32 ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += (long)(ms % 1000) * 1000000L;
    // Carries into the seconds, as tv_nsec must stay below one second: 1500 ms added to 0.7 s
    // gives 1 s and 1.2e9 ns, hence 2.2 s.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

static void* ThreadStart(void* p) {
    OsThread* t = (OsThread*)p;
    pthread_mutex_lock(&t->mutex);
    t->tid = (u32)syscall(SYS_gettid);
    t->started = true;
    pthread_cond_broadcast(&t->cond);
    while (!t->gateOpen) pthread_cond_wait(&t->cond, &t->mutex);
    pthread_mutex_unlock(&t->mutex);

    u32 code = t->proc(t->arg);

    pthread_mutex_lock(&t->mutex);
    t->exitCode = code;
    t->ended = true;
    pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
    // Only after unlocking, since this may destroy the mutex.
    ThreadRelease(t);
    return nullptr;
}

OsThread* OsThreadCreate(OsThreadProc proc, void* arg, bool suspended) {
    ASSERT(proc);
    OsThread* t = new OsThread{};
    t->proc = proc;
    t->arg = arg;
    // Both references exist before the thread does, because it may end before pthread_create
    // returns here.
    t->refs.store(2, std::memory_order_relaxed);
    t->gateOpen = !suspended;
    pthread_mutex_init(&t->mutex, nullptr);
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    // Must be the clock that DeadlineAfter reads, or timed waits would end at the wrong moment.
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_cond_init(&t->cond, &ca);
    pthread_condattr_destroy(&ca);

    int rc = pthread_create(&t->native, nullptr, ThreadStart, t);
    if (rc != 0) {
        // No thread took its reference, so the object is taken down directly.
        pthread_cond_destroy(&t->cond);
        pthread_mutex_destroy(&t->mutex);
        delete t;
        errno = rc;
        return nullptr;
    }
    // Detached: the handle's waits use the ended flag, so no join is needed and a thread that
    // outlives its handle leaves nothing behind.
    pthread_detach(t->native);
    // Once this wait is over `tid` no longer changes, so OsThreadGetId can read it without the
    // lock.
    pthread_mutex_lock(&t->mutex);
    while (!t->started) pthread_cond_wait(&t->cond, &t->mutex);
    pthread_mutex_unlock(&t->mutex);
    return t;
}

void OsThreadResume(OsThread* t) {
    ASSERT(t);
    pthread_mutex_lock(&t->mutex);
    t->gateOpen = true;
    pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
}

bool OsThreadWait(OsThread* t, u32 timeoutMs) {
    ASSERT(t);
    pthread_mutex_lock(&t->mutex);
    if (timeoutMs == OS_WAIT_INFINITE) {
        while (!t->ended) pthread_cond_wait(&t->cond, &t->mutex);
    } else if (timeoutMs != 0) {
        timespec deadline = DeadlineAfter(timeoutMs);
        // The loop absorbs spurious wake-ups; the deadline is absolute, so they do not lengthen
        // the wait.
        while (!t->ended) {
            if (pthread_cond_timedwait(&t->cond, &t->mutex, &deadline) == ETIMEDOUT) break;
        }
    }
    bool ended = t->ended;
    pthread_mutex_unlock(&t->mutex);
    return ended;
}

void OsThreadClose(OsThread* t) {
    if (t) ThreadRelease(t);
}

OsThread* OsThreadDuplicate(OsThread* t) {
    ASSERT(t);
    // Relaxed is enough: the caller's own reference keeps the object alive.
    t->refs.fetch_add(1, std::memory_order_relaxed);
    return t;
}

u32 OsThreadGetId(const OsThread* t) {
    return t->tid;
}
pthread_t OsThreadGetNative(const OsThread* t) {
    return t->native;
}
u32 OsThreadGetExitCode(const OsThread* t) {
    // Zero until the procedure has returned; meaningful after a successful OsThreadWait.
    return t->exitCode;
}
u32 OsThreadCurrentId() {
    return (u32)syscall(SYS_gettid);
}

void OsThreadSetName(const char* name) {
    // Linux allows 15 characters and the terminator; a longer name would be refused, so it is cut.
    char buf[16];
    std::strncpy(buf, name ? name : "", sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    pthread_setname_np(pthread_self(), buf);
}

void OsThreadSetPriorityHighest(OsThread*) {}
void OsThreadSetPriorityAboveNormal(OsThread*) {}

void OsSleep(u32 ms) {
    timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // nanosleep writes the remaining time back into `ts`, so a signal does not restart the full
    // wait.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
