/*
 * Wraps pthread primitives in two kinds of lock. The critical section is a recursive mutex. The
 * waitable lock counts holders atomically, so an uncontended Enter and Leave touch no mutex; only
 * overlapping holders meet at a semaphore count. Its separate event shares the same mutex and
 * condition variable, and OsLockInit must come first, since Enter, Signal, Wait and Destroy check
 * `live`.
 */
#include "Os/OsLock.h"

#include <cerrno>
#include <ctime>

#include "Base/rtl/EdError.h"

void OsCritSectInit(OsCritSect* cs) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&cs->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    ASSERT(rc == 0);
}
void OsCritSectEnter(OsCritSect* cs) {
    pthread_mutex_lock(&cs->mutex);
}
void OsCritSectLeave(OsCritSect* cs) {
    pthread_mutex_unlock(&cs->mutex);
}
void OsCritSectDelete(OsCritSect* cs) {
    pthread_mutex_destroy(&cs->mutex);
}

void OsLockInit(OsLock* lock) {
    lock->holders.store(0, std::memory_order_relaxed);
    int rc = pthread_mutex_init(&lock->mutex, nullptr);
    ASSERT(rc == 0);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // OsLockWait takes its deadline from the same monotonic clock; under the default clock the two
    // would not match.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    rc = pthread_cond_init(&lock->cond, &attr);
    pthread_condattr_destroy(&attr);
    ASSERT(rc == 0);
    lock->semaphore = 0;
    lock->event = false;
    lock->live = true;
}

void OsLockDestroy(OsLock* lock) {
    ASSERT(lock->live);
    ASSERT(lock->holders.load() == 0);
    pthread_cond_destroy(&lock->cond);
    pthread_mutex_destroy(&lock->mutex);
    lock->live = false;
}

void OsLockEnter(OsLock* lock) {
    ASSERT(lock->live);
    // A second holder sees 1 here and sleeps until the first one's Leave sees 2 and adds a
    // semaphore unit.
    if (lock->holders.fetch_add(1, std::memory_order_acquire) == 0) return;
    pthread_mutex_lock(&lock->mutex);
    while (lock->semaphore == 0) pthread_cond_wait(&lock->cond, &lock->mutex);
    --lock->semaphore;
    pthread_mutex_unlock(&lock->mutex);
}

void OsLockLeave(OsLock* lock) {
    i32 before = lock->holders.fetch_sub(1, std::memory_order_release);
    ASSERT(before > 0);
    if (before == 1) return;
    pthread_mutex_lock(&lock->mutex);
    // More than the semaphore's maximum waiting is the caller's misuse.
    ASSERT(lock->semaphore < OS_LOCK_SEMAPHORE_MAX);
    ++lock->semaphore;
    // Semaphore and event waiters sleep on one condition, so waking a single thread could pick the
    // wrong kind and lose the wake-up.
    pthread_cond_broadcast(&lock->cond);
    pthread_mutex_unlock(&lock->mutex);
}

void OsLockSignal(OsLock* lock) {
    ASSERT(lock->live);
    pthread_mutex_lock(&lock->mutex);
    lock->event = true;
    pthread_cond_broadcast(&lock->cond);
    pthread_mutex_unlock(&lock->mutex);
}

bool OsLockWait(OsLock* lock, u32 timeoutMs) {
    ASSERT(lock->live);
    timespec due{};
    if (timeoutMs != OS_LOCK_WAIT_FOREVER) {
        clock_gettime(CLOCK_MONOTONIC, &due);
        due.tv_sec += timeoutMs / 1000;
        due.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        // With 0.7 s on the clock and a timeout of 1500, tv_nsec reaches 1,200,000,000 and is
        // carried, giving 2.2 s.
        if (due.tv_nsec >= 1000000000L) {
            due.tv_nsec -= 1000000000L;
            ++due.tv_sec;
        }
    }
    pthread_mutex_lock(&lock->mutex);
    while (!lock->event) {
        if (timeoutMs == OS_LOCK_WAIT_FOREVER) {
            pthread_cond_wait(&lock->cond, &lock->mutex);
        } else if (pthread_cond_timedwait(&lock->cond, &lock->mutex, &due) == ETIMEDOUT) {
            break;
        }
    }
    // Read again after a timeout, so a signal set just before the mutex was retaken still counts.
    bool got = lock->event;
    lock->event = false;  // auto-reset: one waiter takes the signal
    pthread_mutex_unlock(&lock->mutex);
    return got;
}
