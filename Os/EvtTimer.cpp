// One-shot task timers on the task clock.
#include <cmath>

#include "Os/EvtInternal.h"

namespace {

// trunc(1000 x seconds) in double, kept inside the 32-bit signed range of clock differences.
i32 DelayMs(float seconds) {
    // Widening first makes the product accurate: 0.1f becomes 100.0000015 and truncates to 100.
    const double ms = std::trunc(1000.0 * static_cast<double>(seconds));
    // NaN is the one value unequal to itself; it gives 0, so the timer is due at once.
    if (!(ms == ms)) return 0;
    if (ms > 2147483647.0) return 2147483647;
    if (ms < -2147483648.0) return static_cast<i32>(-2147483647 - 1);
    return static_cast<i32>(ms);
}

}  // namespace

void EvtTimerStart(EvtHandlerProc proc, u32 param, float seconds) {
    EvtTask* task = EvtCurrentTaskOrNull();
    ASSERT_MSG(task, "no current task");
    ASSERT(proc);
    auto* timer = static_cast<EvtTimer*>(MEM_ALLOC(sizeof(EvtTimer), 0));
    timer->proc = proc;
    timer->param = param;
    timer->startMs = task->clockMs;
    // A negative delay wraps here to a time before clockMs, which the signed comparison in
    // EvtTimersRun reads as already due.
    timer->dueMs = task->clockMs + static_cast<u32>(DelayMs(seconds));
    timer->order = task->timerOrder++;
    EvtHeapInsert(&task->timers, timer);
    // The bound task runs every frame and runs its due timers then.
    if (!task->bound) {
        u32 due = 0;
        const bool any = EvtTimersEarliest(task, &due);
        ASSERT(any);
        // Moves the remaining delay onto the base of lastRunMs: due 1500 at clock 1000 with
        // lastRunMs 70000 gives 70500. The earliest timer is used, which need not be the new one.
        EvtTaskWake(task, due - task->clockMs + task->timing.lastRunMs);
    }
}

void EvtTimerStop(EvtHandlerProc proc, u32 param) {
    EvtTask* task = EvtCurrentTaskOrNull();
    ASSERT_MSG(task, "no current task");
    EvtHeap<EvtTimer>* heap = &task->timers;
    // Stops at the first match in heap array order, which need not be the match due soonest.
    for (u32 i = 0; i < heap->count; ++i) {
        EvtTimer* timer = heap->items[i];
        if (timer->proc == proc && timer->param == param) {
            EvtHeapRemoveAt(heap, i);
            MemFree(timer);
            return;
        }
    }
}

void EvtTimersRun(EvtTask* task, u32 nowMs) {
    u32 handled = 0;
    EvtDispatchState state{};
    state.flags = EVT_DISPATCH_LIVE;
    state.group = EVT_GROUP_TIMER;
    state.size = sizeof(EvtTimerPayload);
    state.handled = &handled;
    EvtHeap<EvtTimer>* heap = &task->timers;
    while (EvtTimer* timer = EvtHeapTop(heap)) {
        // The signed difference survives clock wrap: due 5 at now 0xFFFFFFFB gives 10, so the
        // timer still waits.
        if (static_cast<i32>(timer->dueMs - nowMs) > 0) break;
        EvtTimerPayload payload;
        payload.param = timer->param;
        payload.seconds = static_cast<float>(static_cast<double>(nowMs - timer->startMs) * 0.001);
        EvtHandlerProc proc = timer->proc;
        // The timer leaves the heap and is freed before proc runs, so the handler may start or
        // stop timers itself. What it needs was copied out above.
        EvtHeapRemoveAt(heap, 0);
        MemFree(timer);
        ASSERT(proc);
        handled = 0;
        proc(&state, &payload);
    }
}

bool EvtTimersEarliest(EvtTask* task, u32* dueMs) {
    EvtTimer* timer = EvtHeapTop(&task->timers);
    if (!timer) return false;
    *dueMs = timer->dueMs;
    return true;
}

void EvtTimersFree(EvtTask* task) {
    for (u32 i = 0; i < task->timers.count; ++i) MemFree(task->timers.items[i]);
    EvtHeapFree(&task->timers);
}

u32 EvtTaskGetTimerCountForTest(EvtTask* task) {
    return task->timers.count;
}
