// Tasks, the scheduler on the worker poll list, delivery and handler dispatch.
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Time.h"
#include "Os/EvtInternal.h"
#include "Os/ExeIo.h"
#include "Os/ExeTime.h"
#include "Os/OsEvent.h"
#include "Os/OsLock.h"

namespace {

// 1000 / 60 is 16.67, rounded up to whole milliseconds as EvtSetFrameRate does.
constexpr u32 DEFAULT_FRAME_PERIOD_MS = 17;  // 60 frames a second
// The gate holder that owns the bound task sleeps in slices of at most this, so that a stopping
// worker pool is noticed soon.
constexpr u32 MAX_SLEEP_SLICE_MS = 100;

// Guards the heap and the scheduling fields of the tasks (dueMs, sequence, inHeap, worker).
// EvtWorkerRun calls EvtTaskNextTime with it held, and that takes the task's queue lock, so the
// order is this lock first, then a queue's. It is not held while handlers run.
OsCritSect s_lock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};  // the scheduler lock
EvtHeap<EvtTask> s_heap;                                    // under s_lock
// Counts tasks from EvtContextCreate until EvtTaskDestroy has freed them. The step from 0 to 1
// switches to the recorded clock and registers the poll; the step back to 0 undoes both.
u32 s_liveTasks;                                            // under s_lock
bool s_pollRegistered;                                      // under s_lock
u32 s_boundWorker;                                          // under s_lock; 0 when no bound task runs
// Set under s_lock so that it cannot slip between a check and a heap insert, but also read without
// the lock. Only EvtResetForTest clears it.
std::atomic<bool> s_quit{false};
// One counter for scheduler passes and task schedulings, so that a pass can tell which tasks were
// queued after it began.
std::atomic<u32> s_sequence{0};
// 0 means that s_defaultPeriod applies.
std::atomic<u32> s_framePeriod{0};
std::atomic<u32> s_defaultPeriod{DEFAULT_FRAME_PERIOD_MS};
std::atomic<EvtTaskEndHook> s_endHook{nullptr};
std::atomic<bool> s_pollEnabled{true};
std::atomic<u32 (*)()> s_clock{nullptr};
std::atomic<EvtInputPumpProc> s_pump{nullptr};
std::atomic<EvtInputUpdateProc> s_update{nullptr};
// Set only around PropSetCreate in EvtTaskCreate; tells EvtContextCreate on the same thread that
// the new set is to become a task.
thread_local bool t_creatingTask = false;

// Interrupts the gate holder's sleep (quit, a task scheduled or woken).
OsEvent* s_interrupt;
std::once_flag s_interruptOnce;

OsEvent* Interrupt() {
    std::call_once(s_interruptOnce, [] { s_interrupt = OsEventCreate(false, false); });
    return s_interrupt;
}

// Every scheduling time comes from here, so a test clock replaces real time in due times and
// elapsed times alike.
inline u32 Now() {
    u32 (*clock)() = s_clock.load(std::memory_order_relaxed);
    return clock ? clock() : ExeTimeGetMs();
}

inline u32 NextSequence() {
    return s_sequence.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Compares across the wrap of the 32-bit millisecond clock: a = 0xFFFFFFF0 and b = 0x10 give a
// difference of -32, so a is earlier. Holds while the two times are less than 2^31 ms, about 24
// days, apart.
inline bool IsEarlier(u32 a, u32 b) {
    return static_cast<i32>(a - b) < 0;
}

// Lets waiting workers look at the heap again. Outside the scheduler lock.
void NotifyWorkers() {
    if (!s_pollEnabled.load(std::memory_order_relaxed)) return;
    // The event ends the bound worker's sleep at the end of EvtWorkerRun; ExeIoWake is for workers
    // that wait in the I/O layer.
    OsEventSet(Interrupt());
    ExeIoWake();
}

// Needs s_lock and a task that is not in the heap yet; callers test inHeap first.
void HeapInsert(EvtTask* task) {
    EvtHeapInsert(&s_heap, task);
    task->inHeap = true;
}

void HeapRemove(EvtTask* task) {
    // heapIndex is meaningful only while inHeap is set.
    EvtHeapRemoveAt(&s_heap, task->heapIndex);
    task->inHeap = false;
}

// Under the lock: every queued task due at `time`.
void WakeAll(u32 time) {
    // A task that is running is not in the heap and is missed here. It notices a quit when it is
    // rescheduled: EvtTaskNextTime makes an unbound task due at once, and the bound one comes back
    // after its frame period.
    for (u32 i = 0; i < s_heap.count; ++i) s_heap.items[i]->dueMs = time;
    // Rebuilds the heap bottom-up, since all keys changed at once. With 5 entries it sifts index
    // 1, then 0; indexes 2 to 4 have no children.
    for (u32 i = s_heap.count / 2; i-- > 0;) EvtHeapDown(&s_heap, i);
}

// ---- Handler lists ---------------------------------------------------------------------------------
inline void LinkBefore(EvtHandler* reference, EvtHandler* record) {
    // The lists are circular with the head as sentinel, so passing the head as reference appends
    // at the end.
    record->next = reference;
    record->prev = reference->prev;
    reference->prev->next = record;
    reference->prev = record;
}

inline void Unlink(EvtHandler* record) {
    record->prev->next = record->next;
    record->next->prev = record->prev;
    // Linked to itself, the record can be unlinked again without touching any list.
    record->prev = record->next = record;
}

// Keeps the list in falling priority, equal priorities in order of registration: adding 5 to 10,
// 5, 0 puts it between 5 and 0. Dispatch cursors in the list are stepped over. A handler added
// during a dispatch still runs in it if it lands behind the cursor.
EvtHandler* HandlerAdd(EvtTask* task, u32 group, EvtHandlerProc proc, i32 priority) {
    ASSERT(group <= EVT_GROUP_DISPATCH_LAST);
    auto* record = static_cast<EvtHandler*>(MEM_ALLOC(sizeof(EvtHandler), 0));
    record->kind = 0;
    record->proc = proc;
    record->priority = priority;
    EvtHandler* head = &task->lists[group];
    EvtHandler* at = head->next;
    while (at != head && !(at->kind == 0 && at->priority < priority)) at = at->next;
    LinkBefore(at, record);
    return record;
}

// Removes the first registration of the handler only, so one registered twice needs two calls; an
// unknown one is ignored.
void HandlerRemove(EvtTask* task, u32 group, EvtHandlerProc proc) {
    ASSERT(group <= EVT_GROUP_DISPATCH_LAST);
    EvtHandler* head = &task->lists[group];
    for (EvtHandler* at = head->next; at != head; at = at->next) {
        if (at->kind == 0 && at->proc == proc) {
            Unlink(at);
            MemFree(at);
            return;
        }
    }
}

// The cursor walks behind each handler before it runs, so that handlers may add and remove
// registrations (their own included) without disturbing the walk.
void Dispatch(EvtHandler* head, u32 flags, u32 group, u32 size, const void* payload, void* extra) {
    ASSERT(group <= EVT_GROUP_DISPATCH_LAST);
    // A handler stops the walk by setting this through state.handled; handlers of lower priority
    // then do not see the event.
    u32 handled = 0;
    EvtDispatchState state;
    state.flags = flags;
    state.group = group;
    state.size = size;
    state.handled = &handled;
    state.extra = extra;
    EvtHandler* cursor = &state.cursor;
    // Marks the record as a walker's position, which HandlerAdd and HandlerRemove pass over.
    cursor->kind = 1;
    cursor->proc = nullptr;
    cursor->priority = 0;
    cursor->prev = head;
    cursor->next = head->next;
    head->next->prev = cursor;
    head->next = cursor;
    for (;;) {
        EvtHandler* record = cursor->next;
        if (record == head) break;
        Unlink(cursor);
        // Done before the call because the handler may unregister and free its own record; after
        // the call the record must not be touched, and the walk goes on from the cursor alone.
        LinkBefore(record->next, cursor);
        // Another cursor means that an outer dispatch of the same list is in progress. It stands
        // right behind the handler running there, so a nested walk ends after that handler.
        if (record->kind != 0) break;
        record->proc(&state, payload);
        if (handled) break;
    }
    // Needed on every way out of the loop, since the cursor lives in this stack frame and the list
    // would keep a dangling link.
    Unlink(cursor);
}

// ---- Delivery ----------------------------------------------------------------------------------------
void Deliver(EvtTask* task, u32 group, u32 size, const void* payload, u32 flags) {
    // The bridge sees each event before the task's own state changes, including groups that have
    // no handler list.
    if (EvtInputUpdateProc update = s_update.load(std::memory_order_relaxed)) update(group, size, payload);
    void* extra = nullptr;
    switch (group) {
        case EVT_GROUP_CLOCK:
            // The payload is the elapsed time of this run, so the task's clock follows its own
            // clamped time and not the wall clock.
            task->clockMs = TimeAdvanceRecorded(LeRead32(payload));
            break;
        case EVT_GROUP_FRAME:
            // Timers fire before the frame handlers, at the time set by the clock event earlier in
            // the same run.
            EvtTimersRun(task, task->clockMs);
            task->timing.frameWords[0] = task->timing.frameWords[1] = 0;
            // Reset before each frame; the frame handlers get the timing block as extra and what
            // they leave in frameDelay decides in EvtTaskNextTime when an unbound task runs next.
            task->timing.frameDelay = EVT_FRAME_DELAY_IDLE;
            extra = &task->timing;
            break;
        case EVT_GROUP_START: {
            ASSERT(size >= EVT_START_HEAD_BYTES);
            EvtStartHead head;
            EvtReadStartHead(payload, &head);
            TimeSetRecorded(head.ms, head.fileTime);
            task->clockMs = task->clockStartMs = head.ms;
            // TaskRun reads this flag before it delivers the queue, so clock and frame events
            // begin with the run after the one that delivers the start record.
            task->flags |= EVT_TASK_STARTED;
            break;
        }
        case EVT_GROUP_SHUTDOWN:
            // Only marks the task; the handlers still get this event, and TaskRun destroys the
            // task once delivery is over.
            task->flags |= EVT_TASK_SHUTTING_DOWN;
            break;
        default:
            break;
    }
    // Higher groups have no entry in the list array.
    if (group > EVT_GROUP_DISPATCH_LAST) return;
    // Shows the low two dispatch flags in the task's flags while its handlers run.
    task->flags |= (flags & 3) << EVT_TASK_DISPATCH_SHIFT;
    Dispatch(&task->lists[group], flags, group, size, payload, extra);
    task->flags &= ~(3u << EVT_TASK_DISPATCH_SHIFT);
}

// What handlers post meanwhile goes into the queue's new chain and waits for the next run, so a
// handler that posts to its own task cannot keep this loop going.
void DeliverQueued(EvtTask* task) {
    EvtQueueReader reader;
    EvtQueueReadBegin(&task->queue, &reader);
    u32 group, size;
    bool live;
    while (const void* payload = EvtQueueNext(&reader, &group, &size, &live))
        Deliver(task, group, size, payload, live ? EVT_DISPATCH_LIVE : 0);
    EvtQueueReadEnd(&reader);
}

// One run; false when the task was destroyed.
bool TaskRun(EvtTask* task, u32 now) {
    i32 elapsed = static_cast<i32>(now - task->timing.lastRunMs);
    // A clock that went back counts as no time: last run at 1000 and now 990 gives -10, hence 0. A
    // long pause is cut to the idle delay, so that timers and frames do not jump far ahead.
    if (elapsed < 0) elapsed = 0;
    if (elapsed > static_cast<i32>(EVT_FRAME_DELAY_IDLE)) elapsed = EVT_FRAME_DELAY_IDLE;
    task->timing.lastRunMs = now;
    // Makes the task the current one for its handlers; EvtCurrentTaskOrNull finds it through this
    // set.
    PropSetCurrent(task->set);
    if (task->bound) {
        // Pumped before the queue is read, so that fresh input is delivered in this same run.
        if (EvtInputPumpProc pump = s_pump.load(std::memory_order_relaxed)) pump(&task->queue);
    }
    if (s_quit.load(std::memory_order_acquire)) {
        // On a quit the records still queued are not delivered; the task gets the shut-down event
        // directly.
        EvtQueueClose(&task->queue);
        Deliver(task, EVT_GROUP_SHUTDOWN, 0, nullptr, EVT_DISPATCH_LIVE);
    } else {
        // Taken before the queue is delivered, because the start record sets the flag during
        // delivery.
        const bool started = (task->flags & EVT_TASK_STARTED) != 0;
        u8 word[4];
        LeWrite32(word, static_cast<u32>(elapsed));
        // Comes before the queued records so that their handlers already see the advanced clock.
        if (started) Deliver(task, EVT_GROUP_CLOCK, 4, word, EVT_DISPATCH_LIVE);
        DeliverQueued(task);
        // A shut-down record in the queue suppresses the frame of this run.
        if (started && !(task->flags & EVT_TASK_SHUTTING_DOWN)) {
            Deliver(task, EVT_GROUP_FRAME, 4, word, EVT_DISPATCH_LIVE);
            // Carries the two words that the frame handlers may have filled in through the timing
            // block.
            Deliver(task, EVT_GROUP_TIMING, 8, task->timing.frameWords, EVT_DISPATCH_LIVE);
        }
    }
    if (task->flags & EVT_TASK_SHUTTING_DOWN) {
        // Destroying the set runs EvtTaskDestroy, which frees the task, so the caller may not
        // touch it after a false result.
        PropSetDestroy(task->set);
        return false;
    }
    return true;
}

// An exception inside a task is never absorbed: leaving this frame with one ends the process through
// the crash reporter (faults reach it directly through the fault handlers).
bool TaskRunFiltered(EvtTask* task, u32 now) noexcept {
    return TaskRun(task, now);
}

// ---- Property slot 3 ---------------------------------------------------------------------------------
void* EvtContextCreate() {
    if (!t_creatingTask) return nullptr;  // sets made elsewhere are no tasks
    // Zeroing matters: worker 0 means that no worker owns the task yet, and inHeap starts false.
    auto* task = static_cast<EvtTask*>(MEM_ALLOC(sizeof(EvtTask), MEM_FLAG_ZERO));
    task->set = PropGetCurrent();
    for (EvtHandler& head : task->lists) {
        // Kind 2 marks a list head; a head linked to itself is an empty list.
        head.kind = 2;
        head.prev = head.next = &head;
    }
    EvtQueueInit(&task->queue);
    task->timing.frameDelay = EVT_FRAME_DELAY_IDLE;
    OsCritSectHold hold(&s_lock);
    if (s_liveTasks++ == 0) {
        TimeUseRecordedClock();
        if (s_pollEnabled.load(std::memory_order_relaxed)) {
            ExeTimerRegisterPoll(EvtWorkerRun);
            // Remembered separately because s_pollEnabled may change before the last task ends.
            s_pollRegistered = true;
        }
    }
    return task;
}

void EvtTaskDestroy(void* object) {
    auto* task = static_cast<EvtTask*>(object);
    bool notify = false;
    if (task->bound) {
        // The exchange makes the hook run at most once. It is called outside the lock, while the
        // task's queue, timers and handlers still exist.
        if (EvtTaskEndHook hook = s_endHook.exchange(nullptr)) hook(task);
        OsCritSectHold hold(&s_lock);
        if (!s_quit.load(std::memory_order_relaxed)) {
            // The end of the start task ends the process.
            s_quit.store(true, std::memory_order_release);
            // A time already past makes every queued task due, so each gets its shut-down event.
            WakeAll(task->timing.lastRunMs);
            notify = true;
        }
        if (s_boundWorker == task->worker) s_boundWorker = 0;
    }
    {
        OsCritSectHold hold(&s_lock);
        // A task whose run ended it has normally left the heap already; one destroyed without
        // running may still be queued.
        if (task->inHeap) HeapRemove(task);
    }
    EvtTimersFree(task);
    EvtQueueDestroy(&task->queue);
    for (EvtHandler& head : task->lists) {
        for (EvtHandler* at = head.next; at != &head;) {
            EvtHandler* next = at->next;
            // Only kind 0 records were allocated; cursors live on the stack of Dispatch.
            if (at->kind == 0) MemFree(at);
            at = next;
        }
    }
    MemFree(task);
    bool last = false;
    {
        OsCritSectHold hold(&s_lock);
        ASSERT(s_liveTasks != 0);
        if (--s_liveTasks == 0) {
            last = true;
            if (s_pollRegistered) {
                ExeTimerUnregisterPoll(EvtWorkerRun);
                s_pollRegistered = false;
            }
            TimeUseSystemClock();
            EvtHeapFree(&s_heap);
        }
    }
    if (notify) NotifyWorkers();
    // Once the last task is gone nothing else would end the main wait. Called after the lock is
    // released, like NotifyWorkers.
    if (last) ExeIoQuit();
}

std::once_flag s_slotOnce;

// Has to run before the first task's PropSetCreate, or the new set's slot would hold no task.
void RegisterSlot() {
    std::call_once(s_slotOnce, [] {
        PropRegisterCreate(PROP_SLOT_EVENT_TASK, EvtContextCreate);
        PropRegisterDestroy(PROP_SLOT_EVENT_TASK, EvtTaskDestroy);
    });
}

}  // namespace

// ---- Tasks -----------------------------------------------------------------------------------------
void EvtReadStartHead(const void* payload, EvtStartHead* head) {
    // Must match what EvtTaskCreate writes: file time at 0, milliseconds at 8, data size at 12,
    // with the data behind it.
    const u8* p = static_cast<const u8*>(payload);
    head->fileTime = LeRead64(p);
    head->ms = LeRead32(p + 8);
    head->size = LeRead32(p + 12);
}

EvtTask* EvtCurrentTaskOrNull() {
    // Null on a thread without a current set; a set that was not made by EvtTaskCreate has no task
    // in the slot either.
    if (!PropGetCurrent()) return nullptr;
    return static_cast<EvtTask*>(PropGetValue(PROP_SLOT_EVENT_TASK));
}

EvtTask* EvtTaskCreate(u32 flags, EvtHandlerProc proc, u32 size, const void* data) {
    ASSERT(proc);
    ASSERT(data || size == 0);
    // Added in 64 bits so that a size near 2^32 cannot wrap and pass the check.
    ASSERT(u64(size) + EVT_START_HEAD_BYTES <= EVT_RECORD_MAX_PAYLOAD);
    RegisterSlot();
    t_creatingTask = true;
    PropSet* set = PropSetCreate((flags & EVT_TASK_BOUND) ? u32(PROP_FLAG_INTERACTIVE) : 0u);
    t_creatingTask = false;
    auto* task = static_cast<EvtTask*>(set->slots[PROP_SLOT_EVENT_TASK]);
    ASSERT(task);
    CPropScope scope(set);
    task->flags = flags;
    task->bound = (flags & EVT_TASK_BOUND) != 0;
    const u32 now = Now();
    // Counting from creation keeps the first elapsed time small.
    task->timing.lastRunMs = task->createdMs = now;
    EvtQueueSetLive(&task->queue, true);
    task->sequence = NextSequence();
    task->dueMs = now;
    HandlerAdd(task, EVT_GROUP_START, proc, 0);
    u8 head[EVT_START_HEAD_BYTES];
    LeWrite64(head, TimeGetSystemFileTime());
    LeWrite32(head + 8, now);
    LeWrite32(head + 12, size);
    // The first record in the queue, so the start handler runs before any other record is
    // delivered. The task does not run until EvtTaskSchedule puts it into the heap.
    EvtQueueWrite(&task->queue, EVT_GROUP_START, head, sizeof(head), data, size);
    return task;
}

// True also when the task is queued already; false only after a quit, and then the caller still
// owns the task.
bool EvtTaskSchedule(EvtTask* task) {
    ASSERT(task);
    {
        OsCritSectHold hold(&s_lock);
        // Tested under the lock that EvtQuit holds, so a task is either refused here or already in
        // the heap when WakeAll runs.
        if (s_quit.load(std::memory_order_relaxed)) return false;
        if (!task->inHeap) HeapInsert(task);
    }
    NotifyWorkers();
    return true;
}

void EvtStartTask(EvtHandlerProc proc, u32 size, const void* data) {
    ASSERT_MSG(PropGetCurrent() == nullptr, "EvtStartTask with a current property set");
    ASSERT(proc);
    EvtTask* task = EvtTaskCreate(EVT_TASK_BOUND, proc, size, data);
    // Refused after a quit: a task that never runs must not keep the main wait from ending.
    if (!EvtTaskSchedule(task)) PropSetDestroy(task->set);
}

void EvtQuit() {
    bool release;
    {
        OsCritSectHold hold(&s_lock);
        s_quit.store(true, std::memory_order_release);
        // With no task alive there is no EvtTaskDestroy to call ExeIoQuit, so it is done here;
        // otherwise the last task to end does it.
        release = s_liveTasks == 0;
        if (!release) WakeAll(Now());
    }
    if (release)
        ExeIoQuit();
    else
        NotifyWorkers();
}

bool EvtIsQuitRequested() {
    return s_quit.load(std::memory_order_acquire);
}

// Rounds 1000 / fps up: 60 gives 1059 / 60 = 17 ms, 144 gives 1143 / 144 = 7 ms, and rates above
// 1000 give 1 ms. 0 returns to the default period.
void EvtSetFrameRate(u32 fps) {
    // 64-bit so that a huge "fps" cannot wrap to no period at all.
    s_framePeriod.store(fps ? static_cast<u32>((u64(fps) + 999) / fps) : 0, std::memory_order_relaxed);
}

u32 EvtGetFramePeriod() {
    return s_framePeriod.load(std::memory_order_relaxed);
}

void EvtSetDefaultFramePeriod(u32 ms) {
    s_defaultPeriod.store(ms, std::memory_order_relaxed);
}

u32 EvtGetDefaultFramePeriod() {
    return s_defaultPeriod.load(std::memory_order_relaxed);
}

// Registers on the task whose handler is running. The returned record belongs to that task and is
// freed when it is unregistered or the task ends.
EvtHandler* EvtRegisterHandler(u32 group, EvtHandlerProc proc, i32 priority) {
    EvtTask* task = EvtCurrentTaskOrNull();
    ASSERT_MSG(task, "no current task");
    ASSERT(group <= EVT_GROUP_DISPATCH_LAST);
    ASSERT_MSG(group != EVT_GROUP_TIMER, "group 34 belongs to timers");
    ASSERT(proc);
    return HandlerAdd(task, group, proc, priority);
}

void EvtUnregisterHandler(u32 group, EvtHandlerProc proc) {
    EvtTask* task = EvtCurrentTaskOrNull();
    ASSERT_MSG(task, "no current task");
    ASSERT(group <= EVT_GROUP_DISPATCH_LAST);
    ASSERT_MSG(group != EVT_GROUP_TIMER, "group 34 belongs to timers");
    ASSERT(proc);
    HandlerRemove(task, group, proc);
}

void EvtTaskRequestExit() {
    EvtTask* task = EvtCurrentTaskOrNull();
    ASSERT_MSG(task, "no current task");
    // Going through the queue lets the records posted earlier be delivered first; the queue takes
    // none behind it.
    EvtQueueWrite(&task->queue, EVT_GROUP_SHUTDOWN, nullptr, 0);
    EvtTaskWake(task, task->timing.lastRunMs);
}

EvtTask* EvtGetCurrentTask() {
    ASSERT_MSG(PropGetCurrent(), "no current property set");
    return static_cast<EvtTask*>(PropGetValue(PROP_SLOT_EVENT_TASK));
}

namespace {
bool s_playbackForTest;
}

bool EvtIsPlayback() {
    ASSERT_MSG(EvtCurrentTaskOrNull(), "no current task");
    return s_playbackForTest;
}

void EvtSetPlaybackForTest(bool on) {
    s_playbackForTest = on;
}

void EvtTaskWake(EvtTask* task, u32 timeMs) {
    ASSERT(task);
    bool moved = false;
    {
        OsCritSectHold hold(&s_lock);
        // A wake can only bring the due time forward: due at 500, a wake for 480 moves it and one
        // for 520 is dropped.
        if (static_cast<i32>(timeMs - task->dueMs) > 0) return;
        // The new number is later than that of a pass in progress, so the task is left for the
        // next pass.
        task->sequence = NextSequence();
        task->dueMs = timeMs;
        // A running task is out of the heap and its dueMs is set anew after the run; the record
        // that caused the wake is then found by the queue check in EvtTaskNextTime.
        if (task->inHeap) {
            EvtHeapFix(&s_heap, task);
            moved = true;
        }
    }
    if (moved) NotifyWorkers();
}

void EvtTaskWakeNow(EvtTask* task) {
    EvtTaskWake(task, Now());
}

// Called under s_lock after a run. The bound task keeps a fixed frame period; others run at once
// when records or a quit are pending, else at the earlier of the idle delay and the first timer.
u32 EvtTaskNextTime(EvtTask* task) {
    const u32 last = task->timing.lastRunMs;
    if (task->bound) {
        u32 period = s_framePeriod.load(std::memory_order_relaxed);
        if (period == 0) period = s_defaultPeriod.load(std::memory_order_relaxed);
        return last + period;
    }
    if (s_quit.load(std::memory_order_acquire) || !EvtQueueIsEmpty(&task->queue)) return last;
    const u32 idle = last + task->timing.frameDelay;
    u32 timerDue;
    if (EvtTimersEarliest(task, &timerDue)) {
        // Timers are kept in the task's own clock. With clockMs 5000, a timer due at 5040 and the
        // last run at 90000, the real due time is 90040.
        const u32 real = timerDue - task->clockMs + last;
        if (IsEarlier(real, idle)) return real;
    }
    return idle;
}

EvtQueue* EvtTaskGetQueue(EvtTask* task) {
    ASSERT(task);
    return &task->queue;
}

bool EvtTaskIsBound(const EvtTask* task) {
    ASSERT(task);
    return task->bound;
}

// Stays 0 for an unbound task, and for the bound one until a worker first takes it.
u32 EvtTaskGetWorker(const EvtTask* task) {
    ASSERT(task);
    OsCritSectHold hold(&s_lock);
    return task->worker;
}

bool EvtPostEvent(EvtTask* task, u32 key, u32 type, const void* data, u32 size) {
    return EvtPostEventParts(task, key, type, 1, &data, &size);
}

bool EvtPostEventParts(EvtTask* task, u32 key, u32 type, u32 count, const void* const* parts,
                       const u32* sizes) {
    ASSERT_MSG(task, "null task");
    // The record must be in the queue before the wake, or the task could run, find nothing and go
    // idle.
    if (!EvtQueuePut(&task->queue, key, type, count, parts, sizes)) return false;
    // The bound task runs every frame anyway.
    if (!task->bound) EvtTaskWake(task, Now());
    return true;
}

// Does not wake the task: the signal is delivered at its next run, and is dropped if the queue is
// closed.
void EvtSignal(EvtTask* task, u32 number) {
    ASSERT_MSG(task, "null task");
    u8 word[4];
    LeWrite32(word, number);
    EvtQueueWrite(&task->queue, EVT_GROUP_SIGNAL, word, sizeof(word));
}

void EvtSetBoundTaskEndHook(EvtTaskEndHook hook) {
    s_endHook.store(hook, std::memory_order_release);
}

void EvtSetInputBridge(EvtInputPumpProc pump, EvtInputUpdateProc update) {
    s_pump.store(pump, std::memory_order_relaxed);
    s_update.store(update, std::memory_order_relaxed);
}

// ---- The scheduler pass ----------------------------------------------------------------------------
u32 EvtWorkerRun(u32 now, u32 workerId) {
    ASSERT(workerId != 0);
    const u32 pass = NextSequence();
    u32 wait = EVT_WAIT_INFINITE;
    bool ran = false;
    bool haveNext = false;
    u32 nextDue = 0;
    bool ownsBound = false;
    OsCritSectEnter(&s_lock);
    for (;;) {
        EvtTask* task = EvtHeapTop(&s_heap);
        if (!task) break;
        if (task->bound) {
            if (task->worker != 0 && task->worker != workerId) {
                // Never ours. Come back shortly once it is due; until then there is nothing to do.
                const i32 until = static_cast<i32>(task->dueMs - now);
                wait = until > 1 ? static_cast<u32>(until) : 1;
                break;
            }
            // The first worker to meet the bound task keeps it for good; the others turn away
            // above.
            task->worker = workerId;
            s_boundWorker = workerId;
        } else {
            // Tasks run earlier in this pass may have taken a while, so the time is read again.
            now = Now();
        }
        const i32 until = static_cast<i32>(task->dueMs - now);
        // Pass 41 leaves a task numbered 42 or later alone: 41 - 42 is negative. Such a task was
        // queued or rescheduled after the pass began; if it is already due the wait is 0 and the
        // next pass takes it.
        if (static_cast<i32>(pass - task->sequence) <= 0 || until > 0) {
            wait = until > 0 ? static_cast<u32>(until) : 0;
            break;
        }
        // Out of the heap, the task cannot be picked by another worker while it runs without the
        // lock.
        HeapRemove(task);
        OsCritSectLeave(&s_lock);
        const bool alive = TaskRunFiltered(task, now);
        OsCritSectEnter(&s_lock);
        ran = true;
        if (alive) {
            task->sequence = NextSequence();
            task->dueMs = EvtTaskNextTime(task);
            // The task may have been scheduled again during its run, and it must not be in the
            // heap twice.
            if (task->inHeap) HeapRemove(task);
            HeapInsert(task);
        }
        EvtTask* top = EvtHeapTop(&s_heap);
        haveNext = top != nullptr;
        // Copied while the lock is held, since the top task may be gone once it is released.
        nextDue = top ? top->dueMs : 0;
    }
    ownsBound = s_boundWorker == workerId && s_pollRegistered;
    OsCritSectLeave(&s_lock);
    // The thread goes back to the pool, and the set it ran last may have been destroyed.
    PropSetCurrent(nullptr);
    u32 sleep = wait;
    if (ran && haveNext) {
        const i32 until = static_cast<i32>(nextDue - now);
        if (until > 0) {
            if (static_cast<u32>(until) < wait) wait = static_cast<u32>(until);
            sleep = wait;
            // Caps what a worker without the bound task waits: next task due in 40 ms returns 16,
            // while sleep keeps 40 for the bound worker.
            if (wait > 15) wait = 16;
        } else {
            wait = sleep = 0;
        }
    }
    // The worker of the bound task keeps the poll gate (it must be there when the frame is due) and
    // sleeps here, once per frame, instead of polling again at once; a quit or a wake cuts the sleep
    // short.
    if (ownsBound && wait != 0) {
        OsEventWait(Interrupt(), sleep < MAX_SLEEP_SLICE_MS ? sleep : MAX_SLEEP_SLICE_MS);
        wait = 0;
    }
    return wait;
}

// ---- Test hooks ------------------------------------------------------------------------------------
void EvtSetPollRegistrationForTest(bool enabled) {
    s_pollEnabled.store(enabled, std::memory_order_relaxed);
}

void EvtSetClockForTest(u32 (*clock)()) {
    s_clock.store(clock, std::memory_order_relaxed);
}

// Allowed only with no task alive. Frame periods, the test clock and the input bridge keep their
// values.
void EvtResetForTest() {
    OsCritSectHold hold(&s_lock);
    ASSERT(s_liveTasks == 0);
    s_quit.store(false, std::memory_order_release);
    s_endHook.store(nullptr);
    s_boundWorker = 0;
    s_playbackForTest = false;
}

u32 EvtGetLiveTaskCountForTest() {
    OsCritSectHold hold(&s_lock);
    return s_liveTasks;
}

u32 EvtTaskGetClockForTest(EvtTask* task) {
    return task->clockMs;
}
