#include "Os/ExeTime.h"

#include <atomic>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Prop.h"
#include "Os/ExeIo.h"
#include "Os/OsLock.h"
#include "Os/Platform/Time/OsTime.h"

namespace {

std::atomic<u32> s_offset{0};

// Bit 31 of the first value is the inverse of bit 7 of the tick and the low 16 bits are the
// tick's, so the clock starts within 65,536 ms below 2^31 or 2^32 and every run meets a wrap.
u32 OffsetFor(u32 t) {
    return ((((t << 24) ^ 0xFFFF0000u) | (t & 0xFFFFu) | 0x7FFF0000u) - t) | 1u;
}

OsCritSect s_pollLock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
std::vector<ExeTimerPollProc>* s_polls;  // built on first registration
constexpr size_t POLL_GROWTH = 64;

thread_local u32 t_mayWait = 0;

}  // namespace

u32 ExeTimeGetMs() {
    u32 offset = s_offset.load(std::memory_order_acquire);
    if (offset != 0) return OsTimeGetTickMs() + offset;
    u32 t = OsTimeGetTickMs();
    u32 chosen = OffsetFor(t);
    ASSERT(chosen != 0);
    // Two threads may race for the first reading: the first choice holds for both.
    if (!s_offset.compare_exchange_strong(offset, chosen, std::memory_order_acq_rel)) {
        return OsTimeGetTickMs() + offset;
    }
    return t + chosen;
}

void ExeTimeResetOffsetForTest() {
    s_offset.store(0, std::memory_order_release);
}

u64 ExeTimeGetFileTime() {
    return OsTimeGetFileTime();
}

void ExeTimeStart(ExeTime* w) {
    ASSERT(w);
    w->frequency = OsTimeGetPerfFrequency();
    ASSERT(w->frequency != 0);
    w->baseCounter = OsTimeGetPerfCounter();
    w->baseMs = w->last = ExeTimeGetMs();
}

u32 ExeTimeNow(ExeTime* w) {
    ASSERT(w && w->frequency != 0);
    u32 m = ExeTimeGetMs();
    u64 counter = OsTimeGetPerfCounter();
    // 128-bit product: a stopwatch left unread for months must not overflow.
    u64 f = (u64)((unsigned __int128)(counter - w->baseCounter) * 1000u / w->frequency);
    u32 follow = w->baseMs + (u32)f;
    if ((u32)(follow - m + 100u) <= 200u) {
        w->last = follow;
        if (f > 1000 && (i32)(m - w->baseMs) > 1000) {
            w->baseCounter += w->frequency;
            w->baseMs += 1000;
        }
        return w->last;
    }
    // The counter and the clock disagree: start again from the clock, never going backwards.
    u32 value = (u32)(w->last - m) < 0x7FFFFFFFu ? w->last : m;
    w->baseCounter = counter;
    w->baseMs = w->last = value;
    return value;
}

void ExeTimerRegisterPoll(ExeTimerPollProc proc) {
    ASSERT(proc);
    ExeIoEnsureStarted();
    OsCritSectHold hold(&s_pollLock);
    if (!s_polls) s_polls = new std::vector<ExeTimerPollProc>;
    if (s_polls->size() == s_polls->capacity()) s_polls->reserve(s_polls->size() + POLL_GROWTH);
    s_polls->push_back(proc);
    ExeIoWake();
}

void ExeTimerUnregisterPoll(ExeTimerPollProc proc) {
    OsCritSectHold hold(&s_pollLock);
    if (!s_polls) return;
    for (size_t i = 0; i < s_polls->size(); ++i) {
        if ((*s_polls)[i] == proc) {
            (*s_polls)[i] = s_polls->back();
            s_polls->pop_back();
            return;
        }
    }
}

u32 ExeTimeGetPollCount() {
    OsCritSectHold hold(&s_pollLock);
    return s_polls ? (u32)s_polls->size() : 0;
}

u32 ExeTimerPoll(u32 nowMs, u32 workerId) {
    PropSetCurrent(nullptr);
    // Copied so that a procedure may register or unregister polls; the copy's storage is kept.
    thread_local std::vector<ExeTimerPollProc> copy;
    {
        OsCritSectHold hold(&s_pollLock);
        if (s_polls)
            copy.assign(s_polls->begin(), s_polls->end());
        else
            copy.clear();
    }
    t_mayWait = 0;
    u32 smallest = 0xFFFFFFFFu;
    for (ExeTimerPollProc proc : copy) {
        u32 wait = proc(nowMs, workerId);
        if (wait < smallest) smallest = wait;
    }
    t_mayWait = 1;
    PropSetCurrent(nullptr);
    return smallest;
}

void ExeTimeSetMayWaitMarker(u32 value) {
    t_mayWait = value;
}
u32 ExeTimeGetMayWaitMarker() {
    return t_mayWait;
}
