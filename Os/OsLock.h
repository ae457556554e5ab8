// The ordinary lock of every module (a recursive critical section) and the waitable lock.
#pragma once
#include <pthread.h>

#include <atomic>

#include "Base/rtl/Types.h"

struct OsCritSect {
    pthread_mutex_t mutex;
};

void OsCritSectInit(OsCritSect* cs);
void OsCritSectEnter(OsCritSect* cs);
void OsCritSectLeave(OsCritSect* cs);
void OsCritSectDelete(OsCritSect* cs);

// Scoped holder for C++ callers.
class OsCritSectHold {
public:
    explicit OsCritSectHold(OsCritSect* cs) : m_cs(cs) { OsCritSectEnter(m_cs); }
    ~OsCritSectHold() { OsCritSectLeave(m_cs); }
    OsCritSectHold(const OsCritSectHold&) = delete;
    OsCritSectHold& operator=(const OsCritSectHold&) = delete;

private:
    OsCritSect* m_cs;
};

// Waitable lock: a holder count (0 when free), a semaphore (initial count 0, maximum 1,024) and an
// auto-reset event (initially not signalled).
inline constexpr u32 OS_LOCK_SEMAPHORE_MAX = 1024;

struct OsLock {
    std::atomic<i32> holders;
    pthread_mutex_t mutex;  // guards the two counts below
    pthread_cond_t cond;
    u32 semaphore;
    bool event;
    bool live;
};

void OsLockInit(OsLock* lock);
// A non-zero holder count is a failed check.
void OsLockDestroy(OsLock* lock);
// Take and release: the first holder passes at once, later ones wait on the semaphore, which each
// release with waiters behind it signals once. Not recursive.
void OsLockEnter(OsLock* lock);
void OsLockLeave(OsLock* lock);
// The auto-reset event: Signal wakes one waiter (or the next one to wait); Wait returns false after
// timeoutMs without a signal (OS_LOCK_WAIT_FOREVER waits without end).
inline constexpr u32 OS_LOCK_WAIT_FOREVER = 0xFFFFFFFF;
void OsLockSignal(OsLock* lock);
bool OsLockWait(OsLock* lock, u32 timeoutMs);
