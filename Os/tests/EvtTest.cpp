/*
 * Tests the event tasks: when frames and timers fall due, in which order handlers run, how posted
 * events arrive, and how tasks end. The fixture replaces real time with g_now, and Pass moves that
 * clock and runs one worker pass on the test thread, so a task acts just when a test calls Pass.
 * Start procedures and handlers leave what they saw in the globals below, which SetUp or the test
 * itself clears and the test reads between passes. Handlers are registered from inside the start
 * event, since registration needs a current task. The process tests at the end use the real clock
 * and worker threads in child processes, and report through the exit code.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Os/Evt.h"
#include "Os/EvtQueue.h"
#include "Os/ExeIo.h"
#include "Os/tests/ExeTestReport.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// The wrap comes 0x100 = 256 ms after this value, so a test that advances further also checks that
// due times are compared across it.
constexpr u32 CLOCK_START = 0xFFFFFF00u;  // the first runs cross the wrap of the millisecond clock
std::atomic<u32> g_now{CLOCK_START};
u32 FakeNow() {
    return g_now.load();
}

struct Seen {
    u32 group;
    std::vector<u8> bytes;
};

EvtTask* g_task;
std::vector<Seen> g_seen;          // what Record saw
std::vector<std::string> g_trace;  // names in call order
std::vector<u32> g_startData;      // head words and size of the start event
void (*g_onStart)();               // run inside the start procedure

// Sets g_task before g_onStart runs, so the hook can already use it. When several tasks share this
// procedure, g_task names the last one started.
void StartProc(EvtDispatchState* state, const void* payload) {
    g_task = EvtGetCurrentTask();
    EvtStartHead head;
    EvtReadStartHead(payload, &head);
    g_startData = {static_cast<u32>(head.fileTime != 0), head.ms, head.size, state->size};
    if (g_onStart) g_onStart();
}

void Record(EvtDispatchState* state, const void* payload) {
    const u8* p = static_cast<const u8*>(payload);
    // Copies the payload, because the tests look at it after the dispatch is over and the pointer
    // is good just for the call.
    g_seen.push_back({state->group, std::vector<u8>(p, p + state->size)});
}

u32 Word(const Seen& s, u32 index) {
    // Uses memcpy because a byte vector gives no promise about u32 alignment. The index counts
    // words, so index 2 reads bytes 8 to 11; the caller must know that the payload is that long.
    u32 w;
    std::memcpy(&w, s.bytes.data() + 4 * index, 4);
    return w;
}

u32 CountGroup(u32 group) {
    u32 n = 0;
    for (const Seen& s : g_seen) n += s.group == group;
    return n;
}

// The result is the wait in ms before the worker wants its next pass: 1 when a task is due in 1
// ms, 0 when another pass should follow at once. Worker 1 is the default because the start task is
// bound to it.
u32 Pass(u32 advance, u32 worker = 1) {
    g_now += advance;
    return EvtWorkerRun(g_now, worker);
}

class EvtTest : public testing::Test {
protected:
    void SetUp() override {
        EvtSetPollRegistrationForTest(false);
        EvtSetClockForTest(FakeNow);
        // Rate 0 gives no frame period of its own, so the default period set on the next line
        // decides when a frame is due.
        EvtSetFrameRate(0);
        EvtSetDefaultFramePeriod(17);
        EvtSetInputBridge(nullptr, nullptr);
        g_now = CLOCK_START;
        g_task = nullptr;
        g_seen.clear();
        g_trace.clear();
        g_startData.clear();
        g_onStart = nullptr;
    }
    void TearDown() override {
        // Ends whatever a test left running, also after an early failed assertion. The passes go
        // to workers 1, 2, 1, 2, because a task bound to worker 1 is not run by worker 2. A test
        // that has already ended its tasks skips the quit.
        if (EvtGetLiveTaskCountForTest()) {
            EvtQuit();
            for (int i = 0; i < 4 && EvtGetLiveTaskCountForTest(); ++i) Pass(1000, 1 + i % 2);
        }
        EXPECT_EQ(EvtGetLiveTaskCountForTest(), 0u);
        EvtResetForTest();
        ExeIoResetQuitForTest();
        EvtSetClockForTest(nullptr);
    }

    // The start task after its first run (start event delivered).
    void Start(void (*onStart)() = nullptr, u32 fps = 0) {
        // The rate and the hook must be in place before the task exists, because the run made by
        // Pass(0) below already depends on both.
        EvtSetFrameRate(fps);
        g_onStart = onStart;
        EvtStartTask(StartProc, 0, nullptr);
        EXPECT_EQ(EvtGetLiveTaskCountForTest(), 1u);
        Pass(0);
        // A failed ASSERT leaves just this function; the calling test carries on with its next
        // statement.
        ASSERT_NE(g_task, nullptr);
    }
};

void RegisterRecorders() {
    // As the tests show, group 1 carries the elapsed time of a run, 2 is the frame, 6 the
    // shutdown, 20 a key press and 30 a posted event.
    for (u32 g : {1u, 2u, 6u, 20u, 30u}) EvtRegisterHandler(g, Record, 0);
}

TEST_F(EvtTest, FramePeriodFromFramesPerSecond) {
    // The period is 1000 / fps rounded up: 30 gives 33.3, so 34, and 5000 gives 0.2, so 1 and not
    // 0. The last row guards the rounding against overflow: in 32 bits, 1000 + 0xFFFFFFFF - 1
    // wraps to 998, and 998 / fps would give 0. Rate 0 reads back as 0, not as the default period.
    const u32 table[][2] = {{0, 0}, {1, 1000}, {30, 34}, {60, 17}, {1000, 1}, {5000, 1}, {0xFFFFFFFFu, 1}};
    for (const auto& row : table) {
        EvtSetFrameRate(row[0]);
        EXPECT_EQ(EvtGetFramePeriod(), row[1]) << row[0];
    }
}

TEST_F(EvtTest, StartEventCarriesItsHeadAndStartsTheTaskClock) {
    std::vector<u8> record(1132, 0);
    record[0] = 0x5A;
    // StartProc calls this hook first, so the clock value lands in g_trace ahead of the "data"
    // entry.
    g_onStart = [] { g_trace.push_back(std::to_string(TimeGetMs())); };
    EvtStartTask(
        [](EvtDispatchState* state, const void* payload) {
            StartProc(state, payload);
            const u8* data = static_cast<const u8*>(payload) + EVT_START_HEAD_BYTES;
            // Checks the first and the last byte of the 1132, so a record that is shifted or cut
            // short shows up.
            g_trace.push_back(data[0] == 0x5A && data[1131] == 0 ? "data" : "bad data");
            EvtRegisterHandler(
                2, [](EvtDispatchState*, const void*) { g_trace.push_back(std::to_string(TimeGetMs())); }, 0);
        },
        static_cast<u32>(record.size()), record.data());
    Pass(0);
    ASSERT_EQ(g_startData.size(), 4u);
    EXPECT_EQ(g_startData[0], 1u);           // a file time was taken
    EXPECT_EQ(g_startData[1], CLOCK_START);  // creation ms
    EXPECT_EQ(g_startData[2], 1132u);
    EXPECT_EQ(g_startData[3], 16u + 1132u);
    // 20 ms is more than the default period of 17, so this pass delivers the frame that adds the
    // third entry.
    Pass(20);
    ASSERT_EQ(g_trace.size(), 3u);
    EXPECT_EQ(g_trace[0], std::to_string(CLOCK_START));  // the task clock starts at the head's ms
    EXPECT_EQ(g_trace[1], "data");
    EXPECT_EQ(g_trace[2], std::to_string(CLOCK_START + 20));  // and advances by each run
    EXPECT_EQ(EvtTaskGetClockForTest(g_task), CLOCK_START + 20);
}

TEST_F(EvtTest, DueTimeAfterARunFollowsTheFramePeriod) {
    struct Case {
        u32 fps;
        u32 headless;
        u32 period;
    };
    // A rate above 0 wins over the default period: 1000 fps gives 1 ms although the default is 17.
    // With rate 0 the default applies, as 17 and 40 show.
    const Case cases[] = {{60, 17, 17}, {1000, 17, 1}, {0, 17, 17}, {0, 40, 40}};
    for (const Case& c : cases) {
        // Every case needs a fresh task and clock, so the loop calls SetUp and TearDown itself.
        // The fixture's own TearDown then finds no live task and sends no second quit.
        SetUp();
        EvtSetDefaultFramePeriod(c.headless);
        Start(RegisterRecorders, c.fps);
        const u32 last = g_now;
        EXPECT_EQ(EvtTaskNextTime(g_task), last + c.period) << c.fps;
        if (c.period > 1) {
            EXPECT_EQ(Pass(c.period - 1), 1u);  // not due: the pass waits for the rest
            EXPECT_EQ(CountGroup(2), 0u);
        }
        // A period of 1 ms has no earlier pass to make, so its whole period passes here; the
        // longer ones need just their last millisecond.
        EXPECT_LE(Pass(c.period > 1 ? 1 : c.period), 16u);
        EXPECT_EQ(CountGroup(2), 1u) << c.fps;
        ASSERT_EQ(CountGroup(1), 1u);
        EXPECT_EQ(Word(g_seen[0], 0), c.period);  // elapsed ms of the run
        TearDown();
    }
}

TEST_F(EvtTest, WithoutAnyPeriodEachPassRunsTheTaskOnce) {
    // With rate 0 and default 0 there is no time to wait for: a pass returns 0 and runs a frame
    // even though the clock stands still.
    EvtSetDefaultFramePeriod(0);
    Start(RegisterRecorders, 0);
    for (u32 i = 1; i <= 5; ++i) {
        EXPECT_EQ(Pass(0), 0u);
        EXPECT_EQ(CountGroup(2), i);
    }
}

TEST_F(EvtTest, ElapsedTimeOfARunIsClampedToTenMinutes) {
    Start(RegisterRecorders, 0);
    // The limit is 600000 ms, and 600001 is the first value cut. 0x7FFFFFFF is the largest step
    // that a signed 32-bit difference still reads as forward. The task clock grows by the clamped
    // value, so it falls behind the real clock for good.
    const u32 table[][2] = {{17, 17}, {600000, 600000}, {600001, 600000}, {0x7FFFFFFF, 600000}};
    u32 clock = EvtTaskGetClockForTest(g_task);
    for (const auto& row : table) {
        g_seen.clear();
        Pass(row[0]);
        ASSERT_EQ(CountGroup(1), 1u);
        EXPECT_EQ(Word(g_seen[0], 0), row[1]) << row[0];
        clock += row[1];
        EXPECT_EQ(EvtTaskGetClockForTest(g_task), clock);
    }
}

// Handlers that leave their name in the trace.
#define NAMED_HANDLER(name, body)                     \
    void name(EvtDispatchState* state, const void*) { \
        (void)state;                                  \
        g_trace.push_back(#name);                     \
        body;                                         \
    }
// A body may hold commas only inside parentheses, as the calls in HSwap do; the preprocessor would
// take a bare comma as the start of another macro argument.
NAMED_HANDLER(HA, {})
NAMED_HANDLER(HB, {})
NAMED_HANDLER(HC, {})
NAMED_HANDLER(HD, {})
NAMED_HANDLER(HF, {})
NAMED_HANDLER(HStop, *state->handled = 1)
NAMED_HANDLER(HSwap, {
    EvtUnregisterHandler(30, HSwap);
    EvtRegisterHandler(30, HF, 0);   // after the running one: still reached in this dispatch
    EvtRegisterHandler(30, HA, 10);  // in front of it: first from the next dispatch on
})

std::string Dispatched() {
    // Posts one event for group 30 and runs one default frame period. The trace is cleared before
    // the pass, so the result names just the handlers reached by this dispatch, each followed by a
    // space.
    EvtPostEvent(g_task, 0, 0, nullptr, 0);
    g_trace.clear();
    Pass(17);
    std::string s;
    for (const std::string& t : g_trace) s += t + " ";
    return s;
}

TEST_F(EvtTest, HandlersRunByPriorityThenRegistrationOrder) {
    Start([] {
        EvtRegisterHandler(30, HA, 0);
        EvtRegisterHandler(30, HB, 5);
        EvtRegisterHandler(30, HC, 0);
        EvtRegisterHandler(30, HD, -1);
        EvtRegisterHandler(30, HF, 5);
    });
    // A higher number runs earlier: 5 (HB, then HF), 0 (HA, then HC), -1 (HD). Equal numbers keep
    // the order of registration.
    EXPECT_EQ(Dispatched(), "HB HF HA HC HD ");
}

TEST_F(EvtTest, HandledWordStopsLowerHandlers) {
    Start([] {
        EvtRegisterHandler(30, HA, 9);
        EvtRegisterHandler(30, HStop, 0);
        EvtRegisterHandler(30, HB, 0);
        EvtRegisterHandler(30, HC, -5);
    });
    // HB has the same priority as HStop but was registered after it, so the handled word stops it
    // as well as HC.
    EXPECT_EQ(Dispatched(), "HA HStop ");
}

TEST_F(EvtTest, RegistrationChangesDuringADispatchDoNotDisturbIt) {
    Start([] {
        EvtRegisterHandler(30, HB, 1);
        EvtRegisterHandler(30, HSwap, 0);
        EvtRegisterHandler(30, HC, 0);
        EvtRegisterHandler(30, HD, -1);
    });
    // HSwap removes itself while it runs, yet HC and HD still follow. HF joins priority 0 behind
    // HC and is reached; HA with priority 10 belongs before the current position, so it appears
    // first in the second dispatch.
    EXPECT_EQ(Dispatched(), "HB HSwap HC HF HD ");
    EXPECT_EQ(Dispatched(), "HA HB HC HF HD ");
}

// The event type picks the action: 1 posts an event of type 2 to the same task, 3 asks the task to
// exit and then tries to post once more. Other types are just recorded, so the posted type 2 ends
// the exchange.
void OnAppEvent(EvtDispatchState* state, const void* payload) {
    Record(state, payload);
    EvtAppHead head;
    std::memcpy(&head, payload, sizeof(head));
    if (head.type == 1) {
        EXPECT_TRUE(EvtPostEvent(EvtGetCurrentTask(), 7, 2, "later", 5));  // to itself
    } else if (head.type == 3) {
        EvtTaskRequestExit();
        g_trace.push_back(EvtPostEvent(EvtGetCurrentTask(), 7, 4, nullptr, 0) ? "accepted" : "refused");
    }
}

TEST_F(EvtTest, ApplicationEventsStoreTypeBeforeKeyAndSelfPostsArriveNextRun) {
    Start([] { EvtRegisterHandler(30, OnAppEvent, 0); });
    EXPECT_TRUE(EvtPostEvent(g_task, 0xBEEF, 1, "abc", 3));
    Pass(17);
    // The handler has posted "later" by now, but a run does not pick up what was posted during it;
    // the second event needs the next pass.
    ASSERT_EQ(g_seen.size(), 1u);
    // The call takes the key before the type, while the payload holds type, key and size in this
    // order, with the data from byte 12 on.
    EXPECT_EQ(Word(g_seen[0], 0), 1u);
    EXPECT_EQ(Word(g_seen[0], 1), 0xBEEFu);
    EXPECT_EQ(Word(g_seen[0], 2), 3u);
    EXPECT_EQ(std::string(g_seen[0].bytes.begin() + 12, g_seen[0].bytes.end()), "abc");
    Pass(17);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(Word(g_seen[1], 0), 2u);
    EXPECT_EQ(std::string(g_seen[1].bytes.begin() + 12, g_seen[1].bytes.end()), "later");
}

TEST_F(EvtTest, ExitRequestClosesTheQueueAndEndsTheTaskOnItsNextRun) {
    Start([] {
        EvtRegisterHandler(30, OnAppEvent, 0);
        EvtRegisterHandler(
            6, [](EvtDispatchState*, const void*) { g_trace.push_back("shutdown"); }, 0);
    });
    EXPECT_TRUE(EvtPostEvent(g_task, 0, 3, nullptr, 0));
    Pass(17);
    ASSERT_EQ(g_trace.size(), 1u);
    EXPECT_EQ(g_trace[0], "refused");
    // The run that asked for the exit finishes normally. The shutdown event, the end of the task
    // and the quit of the process all belong to the following run.
    EXPECT_FALSE(EvtIsQuitRequested());
    Pass(17);
    EXPECT_EQ(g_trace.back(), "shutdown");
    EXPECT_EQ(EvtGetLiveTaskCountForTest(), 0u);
    EXPECT_TRUE(EvtIsQuitRequested());  // the end of the bound task ends the process
}

TEST_F(EvtTest, QuitWithoutTaskReleasesTheMainWaitAtOnce) {
    // Clears an earlier quit, so that the return of ExeIoRun below is owed to this EvtQuit. If the
    // quit did not release it, the test would hang here.
    ExeIoResetQuitForTest();
    EvtQuit();
    ExeIoRun();  // returns at once
    EXPECT_TRUE(EvtIsQuitRequested());
    EvtStartTask(StartProc, 0, nullptr);  // refused after the quit, and gone again
    EXPECT_EQ(EvtGetLiveTaskCountForTest(), 0u);
    EXPECT_EQ(g_task, nullptr);
}

std::vector<u32> g_destroyed;
// The returned address is just a non-null object for the slot; the destroy procedures ignore it
// and add their slot number to g_destroyed.
void* MarkCreate() {
    return &g_destroyed;
}
void MarkDestroy23(void*) {
    g_destroyed.push_back(23);
}
void MarkDestroy13(void*) {
    g_destroyed.push_back(13);
}
void MarkDestroy4(void*) {
    g_destroyed.push_back(4);
}

TEST_F(EvtTest, QuitDeliversShutdownThenTearsTheSetDownFromTheTop) {
    const u32 slots[] = {23, 13, 4};
    PropDestroyProc procs[] = {MarkDestroy23, MarkDestroy13, MarkDestroy4};
    for (u32 i = 0; i < 3; ++i) {
        PropRegisterCreate(slots[i], MarkCreate);
        PropRegisterDestroy(slots[i], procs[i]);
    }
    g_destroyed.clear();
    // The hook adds 3 to the same list as the destroy procedures and the shutdown handler, so one
    // comparison proves the whole order: 6, then slots 23, 13 and 4, then 3.
    EvtSetBoundTaskEndHook([](EvtTask* task) {
        EXPECT_EQ(task, g_task);
        g_destroyed.push_back(3);
    });
    Start([] {
        RegisterRecorders();
        EvtRegisterHandler(
            6, [](EvtDispatchState*, const void*) { g_destroyed.push_back(6); }, 0);
    });
    EXPECT_EQ(TimeGetClockMode(), u32(TIME_MODE_RECORDED));
    Pass(17);
    ExeIoResetQuitForTest();
    EvtQuit();
    g_seen.clear();
    // 1 ms is far short of the 17 ms period, so this run comes from the quit and not from a due
    // frame. That is also why no frame event is among those seen.
    Pass(1);
    ASSERT_EQ(g_seen.size(), 1u);  // only the shut-down event in the last run
    EXPECT_EQ(g_seen[0].group, 6u);
    EXPECT_EQ(g_destroyed, (std::vector<u32>{6, 23, 13, 4, 3}));
    EXPECT_EQ(EvtGetLiveTaskCountForTest(), 0u);
    EXPECT_EQ(TimeGetClockMode(), u32(TIME_MODE_SYSTEM));
    ExeIoRun();  // released by the end of the last task
    // The slot registrations are not part of what the fixture resets, so they are taken back here
    // before the procedures could act on another test's task.
    for (u32 slot : slots) {
        PropRegisterCreate(slot, nullptr);
        PropRegisterDestroy(slot, nullptr);
    }
}

TEST_F(EvtTest, TaskBoundToWorkerOneIsNeverRunByWorkerTwo) {
    EvtSetFrameRate(60);
    EvtStartTask(StartProc, 0, nullptr);
    Pass(0, 1);
    ASSERT_NE(g_task, nullptr);
    EXPECT_EQ(EvtTaskGetWorker(g_task), 1u);
    EvtTaskWakeNow(g_task);  // due now
    // The due task is not for worker 2, which therefore gets 1 ms back and looks again soon.
    EXPECT_EQ(Pass(0, 2), 1u);
    EXPECT_EQ(EvtTaskGetClockForTest(g_task), CLOCK_START);  // did not run
    EXPECT_EQ(Pass(10, 2), 1u);
    EXPECT_EQ(EvtTaskGetClockForTest(g_task), CLOCK_START);
    Pass(0, 1);
    EXPECT_EQ(EvtTaskGetClockForTest(g_task), CLOCK_START + 10);
    // The run at +10 with a period of 17 makes the task due at +27. The clock now stands at +15,
    // so 12 ms remain.
    EXPECT_EQ(Pass(5, 2), 12u);  // not due for 12 ms: nothing for worker 2 to do until then
}

u32 g_pumps;
std::vector<u32> g_updates;

TEST_F(EvtTest, InputBridgePumpsBoundRunsAndSeesEveryDeliveredEvent) {
    g_pumps = 0;
    g_updates.clear();
    // The first callback runs once per run of the bound task and adds a key press to its queue.
    // The second is told the group of every delivered event, whether or not a handler exists for
    // it.
    EvtSetInputBridge(
        [](EvtQueue* queue) {
            ++g_pumps;
            u32 payload[3] = {65, 0, 0};
            EvtQueueWrite(queue, EVT_GROUP_KEY_DOWN, payload, sizeof(payload));
        },
        [](u32 group, u32, const void*) { g_updates.push_back(group); });
    Start(RegisterRecorders);
    EXPECT_EQ(g_pumps, 1u);
    // The start event, group 4, is delivered ahead of the key press that the pump queued in the
    // same run.
    EXPECT_EQ(g_updates, (std::vector<u32>{4, 20}));
    g_updates.clear();
    Pass(17);
    EXPECT_EQ(g_pumps, 2u);
    EXPECT_EQ(g_updates, (std::vector<u32>{1, 20, 2, 36}));
    EXPECT_EQ(CountGroup(20), 2u);  // the start run's one reached the handler registered at start
    g_updates.clear();
    EvtSignal(g_task, 9);  // queued, seen by the bridge, dispatched to nobody
    Pass(17);
    EXPECT_EQ(g_updates, (std::vector<u32>{1, 35, 20, 2, 36}));  // queued before the pump ran
}

// SetUp does not clear this list, so the test does so after the start runs.
std::vector<EvtTask*> g_ranOrder;

TEST_F(EvtTest, TasksRunInDueOrderAcrossTheClockWrapAndOlderFirstOnTies) {
    g_onStart = [] {
        EvtRegisterHandler(
            1, [](EvtDispatchState*, const void*) { g_ranOrder.push_back(EvtGetCurrentTask()); }, 0);
    };
    EvtTask* tasks[4];
    for (EvtTask*& t : tasks) {
        t = EvtTaskCreate(0, StartProc, 0, nullptr);
        ASSERT_TRUE(EvtTaskSchedule(t));
    }
    Pass(0);  // all four start; idle now for ten minutes
    g_ranOrder.clear();
    // The due times are 0x100, 0xFFFFFF50, 0 and 0 for tasks 0, 1, 3 and 2. A plain unsigned
    // comparison would put task 1 last; measured from the current time it is first.
    EvtTaskWake(tasks[0], CLOCK_START + 0x200);  // beyond the wrap
    EvtTaskWake(tasks[1], CLOCK_START + 0x50);
    EvtTaskWake(tasks[3], CLOCK_START + 0x100);  // woken before tasks[2] to the same time: older
    EvtTaskWake(tasks[2], CLOCK_START + 0x100);
    EvtTaskWake(tasks[2], CLOCK_START + 0x180);  // later than its due time: no effect
    // One jump makes all four tasks due together, so the order of the runs can come only from
    // their due times and, for tasks 3 and 2, from the order of waking.
    Pass(0x300);
    EXPECT_EQ(g_ranOrder, (std::vector<EvtTask*>{tasks[1], tasks[3], tasks[2], tasks[0]}));
    g_ranOrder.clear();
    EvtQuit();
    Pass(1);
    EXPECT_EQ(EvtGetLiveTaskCountForTest(), 0u);
    EXPECT_TRUE(g_ranOrder.empty());  // the quit run delivers only the shut-down event
}

// ---- Timers --------------------------------------------------------------------------------------
std::vector<std::pair<u32, float>> g_fired;

void TimerProc(EvtDispatchState* state, const void* payload) {
    EXPECT_EQ(state->group, 34u);
    EXPECT_EQ(state->size, 8u);
    EvtTimerPayload p;
    std::memcpy(&p, payload, sizeof(p));
    g_fired.emplace_back(p.param, p.seconds);
    // Parameter 100 asks for this follow-up timer; 101 starts nothing more, so the loop ends.
    if (p.param == 100) EvtTimerStart(TimerProc, 101, 0.0f);  // already due: runs in the same loop
}

TEST_F(EvtTest, ShortTimerFiresOnTheNextFrameWithWholeMilliseconds) {
    g_fired.clear();
    Start(
        [] {
            // 0.5 ms is cut to 0, so the timer is due at once but still has to wait for a frame
            // event.
            EvtTimerStart(TimerProc, 7, 0.0005f);
            EvtTimerStop(TimerProc, 8);  // never started: nothing changes
            EXPECT_EQ(EvtTaskGetTimerCountForTest(EvtGetCurrentTask()), 1u);
        },
        1000);
    EXPECT_TRUE(g_fired.empty());  // the start run has no frame event
    Pass(16);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].first, 7u);
    // The handler gets the time that really passed, 16 ms, and not the 0.5 ms asked for. The
    // expected value is computed in double and then narrowed, so the floats can be compared
    // exactly.
    EXPECT_EQ(g_fired[0].second, static_cast<float>(16 * 0.001));
    EXPECT_EQ(EvtTaskGetTimerCountForTest(g_task), 0u);
}

TEST_F(EvtTest, TimerStartedByATimerThatIsDueRunsInTheSameLoop) {
    g_fired.clear();
    // The 9 ms depend on multiplying in double: 1000 x 0.01f is 9.9999998 there and is cut to 9,
    // while a float product would round to 10.
    Start([] { EvtTimerStart(TimerProc, 100, 0.01f); }, 1000);
    Pass(8);  // 0.01f lies just below 0.01: truncated, the timer is due after 9 ms
    EXPECT_TRUE(g_fired.empty());
    Pass(1);
    ASSERT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(g_fired[0].first, 100u);
    EXPECT_EQ(g_fired[1].first, 101u);
    EXPECT_EQ(g_fired[1].second, 0.0f);
}

TEST_F(EvtTest, StoppedAndLeftoverTimersAreNeverCalled) {
    g_fired.clear();
    Start([] {
        EvtTimerStart(TimerProc, 1, 0.005f);
        EvtTimerStart(TimerProc, 2, 0.005f);
        EvtTimerStart(TimerProc, 1, 60.0f);
        // Two timers have parameter 1. The stop takes the 5 ms one, started first, so the frame at
        // 17 ms fires just timer 2 and the 60-second one stays.
        EvtTimerStop(TimerProc, 1);  // the first one with that parameter
    });
    EXPECT_EQ(EvtTaskGetTimerCountForTest(g_task), 2u);
    Pass(17);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].first, 2u);
    EvtQuit();
    Pass(17);  // the 60-second timer is freed with the task, uncalled
    EXPECT_EQ(EvtGetLiveTaskCountForTest(), 0u);
    EXPECT_EQ(g_fired.size(), 1u);
}

void StartTimerFromEvent(EvtDispatchState*, const void* payload) {
    float seconds;
    std::memcpy(&seconds, static_cast<const u8*>(payload) + 12, 4);
    // Stopping timer 1 first leaves one timer at most, so the due time checked by the test comes
    // from the newest event. If none is pending, the stop changes nothing.
    EvtTimerStop(TimerProc, 1);
    EvtTimerStart(TimerProc, 1, seconds);
}

TEST_F(EvtTest, UnboundTaskWakesForItsTimersPostsAndFrameDelay) {
    EvtTask* task = EvtTaskCreate(
        0,
        [](EvtDispatchState* s, const void* p) {
            StartProc(s, p);
            EvtRegisterHandler(30, StartTimerFromEvent, 0);
            EvtRegisterHandler(
                2,
                [](EvtDispatchState* state, const void*) {
                    static_cast<EvtTaskTiming*>(state->extra)->frameDelay = 5000;
                },
                0);
        },
        0, nullptr);
    ASSERT_TRUE(EvtTaskSchedule(task));
    EXPECT_FALSE(EvtTaskIsBound(task));
    Pass(0);
    EXPECT_EQ(g_task, task);
    // The frame handler that sets the delay to 5000 has not run yet, so the idle delay still
    // applies.
    EXPECT_EQ(EvtTaskNextTime(task), g_now + EVT_FRAME_DELAY_IDLE);  // idle: no frame yet
    // Due = start + trunc(1000 x seconds), converted from the task clock to the real clock; the
    // frame delay that a frame handler set bounds it.
    const std::pair<float, u32> delays[] = {{0.001f, 1}, {0.0159f, 15}, {1.5f, 1500}, {6.0f, 5000}};
    for (const auto& d : delays) {
        EXPECT_TRUE(EvtPostEvent(task, 0, 0, &d.first, 4));
        EXPECT_EQ(EvtTaskNextTime(task), g_now);  // queued input: due at once
        Pass(3);
        // The unsigned difference stays right across the wrap: the 1500 ms timer starts at
        // 0xFFFFFF09 and is due beyond 0. The 6-second timer gives 5000 because the frame delay
        // ends sooner.
        EXPECT_EQ(EvtTaskNextTime(task) - g_now, d.second) << d.first;
    }
    g_fired.clear();
    EXPECT_TRUE(EvtPostEvent(task, 0, 0, &delays[1].first, 4));
    // This pass delivers the event and starts the 15 ms timer, so the 3 ms do not count towards
    // it: after 14 more it is silent, after 15 it fires.
    Pass(3);
    Pass(14);
    EXPECT_TRUE(g_fired.empty());
    EXPECT_EQ(Pass(1), 16u);  // fired; after a run the pass comes back within 16 ms
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].second, static_cast<float>(15 * 0.001));
}

// ---- Failed checks -------------------------------------------------------------------------------
using EvtDeathTest = EvtTest;

void CheckInTask(void (*body)()) {
    EvtSetPollRegistrationForTest(false);
    g_onStart = body;
    EvtStartTask(StartProc, 0, nullptr);
    // Time 0 is 256 ms after CLOCK_START across the wrap, so the new task is due and runs its body
    // here.
    EvtWorkerRun(0, 1);
}

TEST_F(EvtDeathTest, MisuseIsAFailedCheck) {
    // In this style the child starts the test binary anew and runs SetUp itself, so a case does
    // not depend on state left by the one before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using Fn = void (*)();
    // The cases wrapped in CheckInTask have a current task and fail for their arguments, such as
    // the timer group 34 or the signal group 35. The others run with no task, or pass a null task,
    // worker 0 or a null procedure.
    const Fn cases[] = {
        [] { CheckInTask([] { EvtRegisterHandler(34, Record, 0); }); },
        [] { CheckInTask([] { EvtRegisterHandler(35, Record, 0); }); },
        [] { CheckInTask([] { EvtRegisterHandler(40, Record, 0); }); },
        [] { CheckInTask([] { EvtRegisterHandler(3, nullptr, 0); }); },
        [] { CheckInTask([] { EvtUnregisterHandler(34, Record); }); },
        [] { CheckInTask([] { EvtTimerStart(nullptr, 0, 1.0f); }); },
        [] { EvtRegisterHandler(3, Record, 0); },  // no current task
        [] { EvtTimerStart(TimerProc, 0, 1.0f); },
        [] { EvtTaskRequestExit(); },
        [] { EvtGetCurrentTask(); },  // no current set
        [] { EvtIsPlayback(); },
        [] { EvtPostEvent(nullptr, 0, 0, nullptr, 0); },
        [] { EvtSignal(nullptr, 1); },
        [] { EvtWorkerRun(0, 0); },
        [] { EvtStartTask(nullptr, 0, nullptr); },
        [] {
            CPropScope scope(PropSetCreate(0));
            EvtStartTask(StartProc, 0, nullptr);  // a current set: not the main thread's start
        },
    };
    // The child must end with exit code 1; a case that returned normally would fail the test too.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EXIT(cases[i](), testing::ExitedWithCode(1), "") << i;
}

TEST_F(EvtTest, PlaybackIsAlwaysOffInsideATask) {
    Start([] { g_trace.push_back(EvtIsPlayback() ? "playback" : "live"); });
    EXPECT_EQ(g_trace, (std::vector<std::string>{"live"}));
}

// ---- The whole road on the real worker threads ---------------------------------------------------
int g_endSignal;
// Atomic because worker threads write these while the main thread reads them after ExeIoRun.
std::atomic<u32> g_frames;
std::atomic<bool> g_shutdown;

int RunClientUntilQuit(int signal) {
    EvtSetPollRegistrationForTest(true);
    EvtSetClockForTest(nullptr);
    EvtResetForTest();
    ExeIoResetQuitForTest();
    // Must come before the first frame can send a signal; by default SIGTERM, SIGINT and SIGHUP
    // kill the process, and no exit code 0 could follow.
    EvtQuitOnSignals();
    EvtSetFrameRate(100);
    g_endSignal = signal;
    EvtStartTask(
        [](EvtDispatchState*, const void*) {
            EvtRegisterHandler(
                6, [](EvtDispatchState*, const void*) { g_shutdown = true; }, 0);
            EvtRegisterHandler(
                2,
                [](EvtDispatchState*, const void*) {
                    // Acts on the third frame alone, so the quit or signal is sent once even if
                    // more frames run before the task ends.
                    if (++g_frames != 3) return;
                    if (g_endSignal)
                        kill(getpid(), g_endSignal);
                    else
                        EvtQuit();
                },
                0);
        },
        0, nullptr);
    ExeIoRun();
    // 2 marks a missing shutdown event, too few frames or a task still alive, and stays distinct
    // from the exit code 1 of a failed check.
    return g_shutdown && g_frames >= 3 && EvtGetLiveTaskCountForTest() == 0 ? 0 : 2;
}

TEST(EvtProcessTest, QuitAndSignalsEndTheClientThroughTheShutdownEvent) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signal : {0, SIGTERM, SIGINT, SIGHUP})
        EXPECT_EXIT(std::exit(RunClientUntilQuit(signal)), testing::ExitedWithCode(0), "") << signal;
}

std::atomic<EvtTask*> g_unbound;
// -1 means that the post was never served, which keeps this case apart from 0, served before the
// first frame.
std::atomic<int> g_framesAtPost{-1};

// While the worker of the start task sleeps towards its next frame, a post from another thread to a
// second, unbound task is served at once.
int RunWithUnboundTask() {
    EvtSetPollRegistrationForTest(true);
    EvtSetClockForTest(nullptr);
    EvtResetForTest();
    ExeIoResetQuitForTest();
    // One frame per second leaves 1000 ms before the first frame. The post comes after about 50
    // ms, so a count of 0 in the handler shows that it did not wait for that frame.
    EvtSetFrameRate(1);
    EvtStartTask(
        [](EvtDispatchState*, const void*) {
            EvtRegisterHandler(
                2, [](EvtDispatchState*, const void*) { ++g_frames; }, 0);
            EvtTask* task = EvtTaskCreate(
                0,
                [](EvtDispatchState*, const void*) {
                    EvtRegisterHandler(
                        30,
                        [](EvtDispatchState*, const void*) {
                            g_framesAtPost = static_cast<int>(g_frames.load());
                            EvtQuit();
                        },
                        0);
                },
                0, nullptr);
            EvtTaskSchedule(task);
            // Set after the task is scheduled, because the poster thread uses the pointer as soon
            // as it is not null.
            g_unbound = task;
        },
        0, nullptr);
    std::thread poster([] {
        while (!g_unbound) usleep(1000);
        usleep(50000);
        EvtPostEvent(g_unbound, 0, 0, nullptr, 0);
    });
    ExeIoRun();
    // The thread must be joined before poster is destroyed, or std::thread ends the process.
    poster.join();
    return g_framesAtPost == 0 && EvtGetLiveTaskCountForTest() == 0 ? 0 : 2;
}

TEST(EvtProcessTest, UnboundTaskIsServedWhileTheStartTaskWaitsForItsFrame) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunWithUnboundTask()), testing::ExitedWithCode(0), "");
}

}  // namespace
