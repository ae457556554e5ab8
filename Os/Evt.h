// The event system: tasks with their own property set, run by the scheduler on the worker threads,
// handlers subscribed per event group, application events, signals and task timers.
#pragma once
#include "Base/rtl/Types.h"

struct EvtTask;
struct EvtQueue;
struct EvtHandler;
struct EvtDispatchState;

// Event groups. 0..34 are dispatched; handlers subscribe to 0..33 only (34 is timer expiry); 35 and
// 36 are never dispatched.
enum : u32 {
    EVT_GROUP_ACTIVATE = 0,   // 4: application (de)activated, 1/0
    EVT_GROUP_CLOCK = 1,      // 4: elapsed ms of this run
    EVT_GROUP_FRAME = 2,      // 4: elapsed ms; state extra = EvtTaskTiming*
    EVT_GROUP_CHAR = 3,       // 12
    EVT_GROUP_START = 4,      // EvtStartHead + start data
    EVT_GROUP_CAPTURE = 5,    // 4: 0 captured, 1 released
    EVT_GROUP_SHUTDOWN = 6,   // 0
    EVT_GROUP_IME_FIRST = 8,  // 8..18: input-method records
    EVT_GROUP_IME_LAST = 18,
    EVT_GROUP_KEY_DOWN = 20,        // 12
    EVT_GROUP_KEY_UP = 21,          // 12
    EVT_GROUP_FOCUS_LOST = 22,      // 0
    EVT_GROUP_MOUSE_RELATIVE = 23,  // 24
    EVT_GROUP_BUTTON_DOWN = 24,     // 24
    EVT_GROUP_MOUSE_LEFT = 25,      // 0
    EVT_GROUP_MOUSE_MOVE = 26,      // 24
    EVT_GROUP_BUTTON_UP = 27,       // 24
    EVT_GROUP_WHEEL = 28,           // 24
    EVT_GROUP_WINDOW_MOVED = 29,    // 8
    EVT_GROUP_APP = 30,             // EvtAppHead + data
    EVT_GROUP_FOCUS_GAINED = 31,    // 0
    EVT_GROUP_WINDOW_SIZED = 32,    // 8
    EVT_GROUP_TIMER = 34,           // EvtTimerPayload
    EVT_GROUP_SIGNAL = 35,          // 4: completion number
    EVT_GROUP_TIMING = 36,          // 8: the timing record's two leading words
};
inline constexpr u32 EVT_GROUP_SUBSCRIBE_LIMIT = 34;  // handlers: groups below this
inline constexpr u32 EVT_GROUP_DISPATCH_LAST = 34;
inline constexpr u32 EVT_GROUP_LAST = 36;

inline constexpr u32 EVT_DISPATCH_LIVE = 2;          // EvtDispatchState::flags
inline constexpr u32 EVT_FRAME_DELAY_IDLE = 600000;  // ms; also the largest elapsed time of a run
inline constexpr u32 EVT_WAIT_INFINITE = 0xFFFFFFFF;
inline constexpr u32 EVT_START_HEAD_BYTES = 16;

// Handlers and timer procedures: (dispatch state, payload). Set *state->handled non-zero to stop the
// handlers of lower priority.
using EvtHandlerProc = void (*)(EvtDispatchState* state, const void* payload);

struct EvtHandler {
    EvtHandler* prev;
    EvtHandler* next;
    u32 kind;  // 0 handler, 1 dispatch cursor, 2 list head
    EvtHandlerProc proc;
    i32 priority;
};

struct EvtDispatchState {
    u32 flags;  // EVT_DISPATCH_LIVE
    u32 group;
    u32 size;  // payload bytes
    u32* handled;
    void* extra;  // EvtTaskTiming* for EVT_GROUP_FRAME, else null
    EvtHandler cursor;
};

// Handed to frame handlers; the two leading words travel on in the never-dispatched timing event.
struct EvtTaskTiming {
    u32 frameWords[2];  // cleared before every frame event
    u32 frameDelay;     // ms until an idle unbound task runs again; reset before every frame event
    u32 reserved;
    u32 lastRunMs;
};

// Head of the start event's payload (payloads are 4-byte aligned: read it with EvtReadStartHead).
struct EvtStartHead {
    u64 fileTime;  // system file time at creation
    u32 ms;        // real millisecond clock at creation
    u32 size;      // bytes of start data that follow the head
};
void EvtReadStartHead(const void* payload, EvtStartHead* head);

// Head of an application event's payload; `size` bytes of data follow.
struct EvtAppHead {
    u32 type;
    u32 key;
    u32 size;
};

struct EvtTimerPayload {
    u32 param;
    float seconds;  // since the timer was started
};

// ---- Tasks and scheduling ----------------------------------------------------------------------
inline constexpr u32 EVT_TASK_BOUND = 1;  // runs only on the worker that first runs it

// Creates a task (flags EVT_TASK_BOUND or 0) whose start event carries the data; the calling
// thread's current set is kept. Schedule refuses (false) once quit was requested.
EvtTask* EvtTaskCreate(u32 flags, EvtHandlerProc proc, u32 size, const void* data);
bool EvtTaskSchedule(EvtTask* task);
// Main thread, no current property set: creates the bound start task with `proc` as its group-4
// handler and the start data copied behind the start head, and schedules it.
void EvtStartTask(EvtHandlerProc proc, u32 size, const void* data);
// Any thread: every task delivers the shut-down event on its next run; with no task, releases the
// main wait at once.
void EvtQuit();
bool EvtIsQuitRequested();
// Frame period = (fps + 999) / fps ms; 0 = none.
void EvtSetFrameRate(u32 fps);
u32 EvtGetFramePeriod();
// The period of the bound task when no frame period is set (a presenting device that paces the task
// itself sets 0, so that the task runs back to back). Starts at 17 ms (60 frames a second).
void EvtSetDefaultFramePeriod(u32 ms);
u32 EvtGetDefaultFramePeriod();

// Subscriptions in the current task (groups 0..33): higher priority first, equal ones in order of
// registration. Remove takes the first registration of the procedure.
EvtHandler* EvtRegisterHandler(u32 group, EvtHandlerProc proc, i32 priority);
void EvtUnregisterHandler(u32 group, EvtHandlerProc proc);

// Queues a shut-down event on the current task and makes it due at once.
void EvtTaskRequestExit();
// The task of the current property set (a current set is required; null when it is no task's).
EvtTask* EvtGetCurrentTask();
// No recorded event stream exists: false unless a test forces it (a current task is required).
bool EvtIsPlayback();

// Make the task due no later than `timeMs` (real millisecond clock) / now.
void EvtTaskWake(EvtTask* task, u32 timeMs);
void EvtTaskWakeNow(EvtTask* task);
// When the task wants to run next, on the real millisecond clock.
u32 EvtTaskNextTime(EvtTask* task);
EvtQueue* EvtTaskGetQueue(EvtTask* task);
bool EvtTaskIsBound(const EvtTask* task);
u32 EvtTaskGetWorker(const EvtTask* task);  // 0 until the first run

// Application events (group 30): note the argument order key, type; the record holds type, key.
// False when the task's queue takes nothing any more. More than 65,523 data bytes is a failed check.
bool EvtPostEvent(EvtTask* task, u32 key, u32 type, const void* data, u32 size);
bool EvtPostEventParts(EvtTask* task, u32 key, u32 type, u32 count, const void* const* parts,
                       const u32* sizes);
// Queues a group-35 record with the completion number (never dispatched).
void EvtSignal(EvtTask* task, u32 number);

// One-shot procedure run when a bound task is destroyed (the graphics layer's device release).
using EvtTaskEndHook = void (*)(EvtTask* task);
void EvtSetBoundTaskEndHook(EvtTaskEndHook hook);

// One-shot timers of the current task on its clock: due = start + trunc(1000 x seconds) ms.
void EvtTimerStart(EvtHandlerProc proc, u32 param, float seconds);
// Removes the first timer with this procedure and parameter, if any.
void EvtTimerStop(EvtHandlerProc proc, u32 param);

// The scheduler's poll procedure (registered with the worker poll list while a task exists):
// (now ms, worker id) -> ms until it wants to be polled again.
u32 EvtWorkerRun(u32 nowMs, u32 workerId);

// The input bridge: `pump` fills the bound task's queue with the window's input once per run;
// `update` sees every delivered event first (group, payload size, payload). Null: nothing.
using EvtInputPumpProc = void (*)(EvtQueue* queue);
using EvtInputUpdateProc = void (*)(u32 group, u32 size, const void* payload);
void EvtSetInputBridge(EvtInputPumpProc pump, EvtInputUpdateProc update);

// SIGINT and SIGTERM call EvtQuit through a watcher thread (the signal handler only writes a byte).
// Idempotent; the watcher is stopped at process exit.
void EvtQuitOnSignals();

// ---- Test hooks ----------------------------------------------------------------------------------
// Without the poll registration the test drives EvtWorkerRun itself.
void EvtSetPollRegistrationForTest(bool enabled);
// Replaces the real millisecond clock (null restores it).
void EvtSetClockForTest(u32 (*clock)());
// Clears the quit flag and the hook; no task may exist.
void EvtResetForTest();
u32 EvtGetLiveTaskCountForTest();
u32 EvtTaskGetTimerCountForTest(EvtTask* task);
u32 EvtTaskGetClockForTest(EvtTask* task);  // the task clock's current value
// EvtIsPlayback answers `on` (the playback capture of the frame system).
void EvtSetPlaybackForTest(bool on);
