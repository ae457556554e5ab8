// Shared between the scheduler and the task timers; not for other modules.
#pragma once
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Os/Evt.h"
#include "Os/EvtQueue.h"

// A small binary heap of element pointers; T provides `heapIndex` and static Before(a, b).
template <class T>
struct EvtHeap {
    T** items;
    u32 count;
    u32 capacity;
};

template <class T>
inline void EvtHeapPlace(EvtHeap<T>* heap, u32 index, T* item) {
    heap->items[index] = item;
    item->heapIndex = index;
}

template <class T>
void EvtHeapUp(EvtHeap<T>* heap, u32 index) {
    T* moving = heap->items[index];
    while (index > 0) {
        u32 parent = (index - 1) / 2;
        if (!T::Before(moving, heap->items[parent])) break;
        EvtHeapPlace(heap, index, heap->items[parent]);
        index = parent;
    }
    EvtHeapPlace(heap, index, moving);
}

template <class T>
void EvtHeapDown(EvtHeap<T>* heap, u32 index) {
    T* moving = heap->items[index];
    for (;;) {
        u32 child = 2 * index + 1;
        if (child >= heap->count) break;
        if (child + 1 < heap->count && T::Before(heap->items[child + 1], heap->items[child])) ++child;
        if (!T::Before(heap->items[child], moving)) break;
        EvtHeapPlace(heap, index, heap->items[child]);
        index = child;
    }
    EvtHeapPlace(heap, index, moving);
}

template <class T>
void EvtHeapInsert(EvtHeap<T>* heap, T* item) {
    if (heap->count == heap->capacity) {
        u32 capacity = heap->capacity ? heap->capacity * 2 : 8;
        heap->items = static_cast<T**>(MEM_REALLOC(heap->items, capacity * sizeof(T*), 0));
        heap->capacity = capacity;
    }
    u32 index = heap->count++;
    EvtHeapPlace(heap, index, item);
    EvtHeapUp(heap, index);
}

template <class T>
void EvtHeapRemoveAt(EvtHeap<T>* heap, u32 index) {
    ASSERT(index < heap->count);
    u32 last = --heap->count;
    if (index == last) return;
    T* moved = heap->items[last];
    EvtHeapPlace(heap, index, moved);
    EvtHeapUp(heap, index);
    EvtHeapDown(heap, moved->heapIndex);
}

// Restores the order after the element's key changed.
template <class T>
void EvtHeapFix(EvtHeap<T>* heap, T* item) {
    u32 index = item->heapIndex;
    ASSERT(index < heap->count && heap->items[index] == item);
    EvtHeapUp(heap, index);
    EvtHeapDown(heap, item->heapIndex);
}

template <class T>
inline T* EvtHeapTop(const EvtHeap<T>* heap) {
    return heap->count ? heap->items[0] : nullptr;
}

template <class T>
void EvtHeapFree(EvtHeap<T>* heap) {
    MemFree(heap->items);
    heap->items = nullptr;
    heap->count = heap->capacity = 0;
}

struct EvtTimer {
    EvtHandlerProc proc;
    u32 param;
    u32 startMs;  // task clock
    u32 dueMs;    // task clock
    u32 order;    // equal due times fire in order of starting
    u32 heapIndex;

    static bool Before(const EvtTimer* a, const EvtTimer* b) {
        i32 d = static_cast<i32>(a->dueMs - b->dueMs);
        return d != 0 ? d < 0 : static_cast<i32>(a->order - b->order) < 0;
    }
};

enum : u32 {
    EVT_TASK_STARTED = 1u << 6,
    EVT_TASK_SHUTTING_DOWN = 1u << 7,
    EVT_TASK_DISPATCH_SHIFT = 8,  // bits 8, 9: the dispatch flags during a delivery
};

inline constexpr u32 EVT_HANDLER_LISTS = EVT_GROUP_DISPATCH_LAST + 1;

struct EvtTask {
    u32 flags;
    bool bound;  // EVT_TASK_BOUND, fixed at creation (other threads read it)
    PropSet* set;
    EvtHandler lists[EVT_HANDLER_LISTS];  // heads (kind 2) of rings in descending priority
    EvtQueue queue;
    EvtHeap<EvtTimer> timers;
    u32 timerOrder;
    // Scheduler node; guarded by the scheduler lock.
    bool inHeap;
    u32 heapIndex;
    u32 dueMs;  // real millisecond clock
    u32 sequence;
    EvtTaskTiming timing;
    u32 createdMs;
    u32 clockMs;  // the task clock's current value
    u32 clockStartMs;
    u32 worker;  // bound worker, 0 before the first run

    static bool Before(const EvtTask* a, const EvtTask* b) {
        i32 d = static_cast<i32>(a->dueMs - b->dueMs);
        return d != 0 ? d < 0 : static_cast<i32>(a->sequence - b->sequence) < 0;
    }
};

// The current set's task or null (no set, or a set that is no task's).
EvtTask* EvtCurrentTaskOrNull();

// Timers (EvtTimer.cpp).
void EvtTimersRun(EvtTask* task, u32 nowMs);
bool EvtTimersEarliest(EvtTask* task, u32* dueMs);
void EvtTimersFree(EvtTask* task);
