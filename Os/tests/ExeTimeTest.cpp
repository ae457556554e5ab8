/*
 * Checks the millisecond clock, the stopwatch, the poll list and the timer thread, mostly on
 * clocks that move when a test changes g_tick or g_perf. Timer procedures run on another thread
 * and report through events, atomics or a locked list. After moving the tick a test calls
 * SyncTimerThreadAt, which makes the timer thread read the clock again and finish what is due.
 * Timers are cancelled with a wait before the objects their procedures use go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Os/ExeIo.h"
#include "Os/ExeThread.h"
#include "Os/ExeTime.h"
#include "Os/OsEvent.h"
#include "Os/Platform/Time/OsTime.h"
#include "Os/tests/ExeTestReport.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Injected clocks: the tick in ms and the performance counter in ns.
std::atomic<u32> g_tick{0};
std::atomic<u64> g_perf{0};
u32 FakeTick() {
    return g_tick.load();
}
u64 FakePerf() {
    return g_perf.load();
}

// The clock's offset is chosen from the tick, so it is reset after the source changes, on the way
// in and on the way out. An offset kept from the other source would put the clock at the wrong
// distance from its wrap point.
class InjectedClock {
public:
    explicit InjectedClock(u32 tick) {
        g_tick = tick;
        OsTimeSetTickSource(FakeTick);
        ExeTimeResetOffsetForTest();
    }
    ~InjectedClock() {
        OsTimeSetTickSource(nullptr);
        // Put back here as well because the stopwatch tests install FakePerf after making this
        // object.
        OsTimeSetPerfSource(nullptr);
        ExeTimeResetOffsetForTest();
    }
};

// Log lines seen by a listener.
std::mutex g_logMutex;
std::vector<std::string> g_log;
void Listen(int, const char16_t* text) {
    std::string s;
    // The text must end in a zero. Characters outside ASCII become '?', which is enough for
    // searching in English messages.
    for (const char16_t* p = text; *p; ++p) s.push_back(*p < 0x80 ? (char)*p : '?');
    std::lock_guard<std::mutex> hold(g_logMutex);
    g_log.push_back(s);
}
int CountLog(const std::string& needle) {
    std::lock_guard<std::mutex> hold(g_logMutex);
    int n = 0;
    // Counts lines that contain the needle, so two hits in one line add 1.
    for (const std::string& s : g_log) n += s.find(needle) != std::string::npos;
    return n;
}

// A barrier with the timer thread: returns once a timer made now has run there, so that the thread
// has finished with everything before it and has read the (injected) clock again.
void SyncTimerThreadAt(int line) {
    SCOPED_TRACE(line);
    OsEvent* ran = OsEventCreate(false, false);
    ExeTimer* kick;
    // With a delay of 0 the timer is due at the present tick, and it returns EXE_TIMER_NONE so
    // that it runs once.
    ExeTimerCreate(
        &kick,
        [](void* e) {
            OsEventSet((OsEvent*)e);
            return EXE_TIMER_NONE;
        },
        0, ran, nullptr);
    EXPECT_TRUE(OsEventWait(ran, 5000));
    // The event is set from inside the procedure, which may still be returning. The waiting cancel
    // makes sure it is done before the event is destroyed.
    AssertCanWait(kick, EXE_TIMER_WAIT);
    OsEventDestroy(ran);
}

}  // namespace

TEST(ExeTimeGetMs, StartsJustBelowAWrapPointForEveryTick) {
    // The values sit on both sides of bit 7 (0x7F and 0x80) and at both ends of the low 16 bits,
    // the parts of the tick that decide the starting point.
    const u32 ticks[] = {0,          1,          0x7F,       0x80,       0xFF,       0xFFFF,    0x10000,
                         0x12345678, 0x7FFFFFFF, 0x80000000, 0xABCDEF80, 0xFFFFFF7F, 0xFFFFFFFF};
    for (u32 tick : ticks) {
        SCOPED_TRACE(tick);
        InjectedClock clock(tick);
        u32 v = ExeTimeGetMs();
        // Unsigned distance up to the wrap point. Tick 0x80 starts the clock at 0x7FFF0080, 65408
        // below the half. Tick 0 starts it at 0xFFFF0000, exactly 65536 below 2^32, which is the
        // largest distance allowed.
        bool belowHalf = (u32)(0x80000000u - v) <= 65536u;
        bool belowFull = (u32)(0u - v) <= 65536u;
        EXPECT_TRUE(belowHalf || belowFull) << std::hex << v;
        // Bit 31 the inverse of the tick's bit 7, bits 16-30 set, the low 16 bits the tick's; the
        // odd offset may add one.
        u32 x = (((tick >> 7) & 1) ? 0u : 0x80000000u) | 0x7FFF0000u | (tick & 0xFFFFu);
        // The subtraction is unsigned, so a v below x turns into a huge number and fails. Just x
        // and x + 1 pass.
        EXPECT_LE(v - x, 1u) << std::hex << v;
        // The offset must stay as chosen. For tick 0xFFFFFFFF the tick itself wraps here to 999,
        // and the clock still has to advance by 1000.
        g_tick = tick + 1000;
        EXPECT_EQ(ExeTimeGetMs() - v, 1000u);
    }
}

TEST(ExeTimeGetMs, OffsetIsChosenOnceAndTheClockCrossesTheWrap) {
    InjectedClock clock(0x0000FF00);  // bit 7 clear: the clock starts 256 ms below 2^32
    u32 start = ExeTimeGetMs();
    EXPECT_GE(start, 0xFFFF0000u);
    g_tick = 0x0000FF00 + 70000;  // a minute and more later
    // From 256 ms below 2^32, 70000 ms more bring the clock to about 69744.
    u32 later = ExeTimeGetMs();
    EXPECT_LT(later, start);                 // the raw value wrapped...
    EXPECT_EQ((i32)(later - start), 70000);  // ...yet the difference says 70 s later
}

TEST(ExeTimeGetMs, FollowsTheSystemClock) {
    u32 a = ExeTimeGetMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    i32 d = (i32)(ExeTimeGetMs() - a);
    // Both readings are whole milliseconds, so a sleep of 20 may show as 19. The wide upper bound
    // leaves room for a busy machine.
    EXPECT_GE(d, 19);
    EXPECT_LT(d, 2000);
}

TEST(ExeTimeGetFileTime, CountsHundredsOfNanosecondsSince1601) {
    // Whole seconds times ten million give 100-ns units. The fraction of a second lost here is
    // covered by the 2 s tolerance.
    u64 expected = OS_FILETIME_UNIX_EPOCH + (u64)std::time(nullptr) * 10000000ull;
    u64 ft = ExeTimeGetFileTime();
    EXPECT_LT(ft > expected ? ft - expected : expected - ft, 20000000ull);  // 2 s
}

TEST(ExeTimeStopwatch, FollowsTheCounterAndReBasesWithoutGoingBack) {
    InjectedClock clock(0x1000);
    g_perf = 5'000'000'000ull;
    OsTimeSetPerfSource(FakePerf);
    ExeTime w;
    ExeTimeStart(&w);
    const u32 base = w.baseMs;

    // Each step moves the clock and the counter (both in ms) and gives the expected reading,
    // relative to the start.
    struct Step {
        const char* what;
        u32 tickMs;
        u32 counterMs;
        u32 expect;
    };
    const Step steps[] = {
        {"both agree", 50, 50, 50},
        {"counter finer than the clock", 3, 0, 50},     // m = 53, follow = 50: within 100
        {"counter 80 ahead of the clock", 0, 83, 133},  // follow 133, m 53: within 100
        {"counter jumps 500 ahead", 0, 500, 133},       // re-base, last (133) is not behind m (53)
        {"clock jumps 2000 ahead", 2000, 0, 2053},      // re-base to the clock
        {"both move again", 10, 10, 2063},
    };
    // The steps add up. After the fourth the clock stands at 53 ms and the counter at 633, yet the
    // reading stays at 133 because it may not go back. The fifth brings the clock to 2053, and the
    // reading jumps there.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        g_tick = g_tick + s.tickMs;
        g_perf = g_perf + (u64)s.counterMs * 1'000'000ull;
        EXPECT_EQ(ExeTimeNow(&w) - base, s.expect);
    }
}

TEST(ExeTimeStopwatch, MovesItsBaseForwardEverySecond) {
    InjectedClock clock(0x2000);
    g_perf = 1'000'000ull;
    OsTimeSetPerfSource(FakePerf);
    ExeTime w;
    ExeTimeStart(&w);
    const u32 base = w.baseMs;
    for (u32 ms = 300; ms <= 3000; ms += 300) {
        g_tick = 0x2000 + ms;
        g_perf = 1'000'000ull + (u64)ms * 1'000'000ull;
        EXPECT_EQ(ExeTimeNow(&w) - base, ms);
    }
    // After 3 s of agreement the base has moved by whole seconds and stays within 2 s of now.
    EXPECT_EQ((w.baseMs - base) % 1000u, 0u);
    EXPECT_GE(w.baseMs - base, 1000u);
}

// ---- Poll list -----------------------------------------------------------------------------------

namespace {
std::atomic<int> g_pollCalls{0};
// Starts at 99 so that a procedure that did not run cannot pass for one that saw 0.
std::atomic<u32> g_markerInside{99};
std::atomic<bool> g_setClearedInside{false};
u32 PollSeven(u32, u32 worker) {
    // The test polls as worker 99. A call under another worker number leaves the recorded values
    // alone.
    if (worker == 99) {
        g_markerInside = ExeTimeGetMayWaitMarker();
        g_setClearedInside = PropGetCurrent() == nullptr;
    }
    ++g_pollCalls;
    return 7;
}
u32 PollFifty(u32, u32) {
    return 50;
}
u32 PollNever(u32, u32) {
    // All ones is the largest wait, so it loses to any other procedure's answer.
    return 0xFFFFFFFFu;
}
u32 PollUnregistersItself(u32, u32) {
    ExeTimerUnregisterPoll(PollUnregistersItself);
    return 0xFFFFFFFFu;
}
}  // namespace

TEST(ExeTimerPoll, WithoutProceduresReturnsAllOnes) {
    EXPECT_EQ(ExeTimerPoll(0, 99), 0xFFFFFFFFu);
}

TEST(ExeTimerPoll, ReturnsTheSmallestWaitAndSetsTheMarker) {
    ExeTimerRegisterPoll(PollNever);
    ExeTimerRegisterPoll(PollFifty);
    ExeTimerRegisterPoll(PollSeven);
    // Made current so that the test can see it cleared: the procedure finds no set, and none is
    // put back after the poll.
    PropSet set{};
    PropSetCurrent(&set);
    ExeTimeSetMayWaitMarker(0);
    EXPECT_EQ(ExeTimerPoll(1234, 99), 7u);
    EXPECT_EQ(g_markerInside.load(), 0u);
    EXPECT_TRUE(g_setClearedInside.load());
    EXPECT_EQ(ExeTimeGetMayWaitMarker(), 1u);
    EXPECT_EQ(PropGetCurrent(), nullptr);
    ExeTimerUnregisterPoll(PollSeven);
    ExeTimerUnregisterPoll(PollFifty);
    ExeTimerUnregisterPoll(PollNever);
    // Left at 1, the marker would make a later AssertCanWait with EXE_TIMER_WAIT on this thread a
    // failed check.
    ExeTimeSetMayWaitMarker(0);
    EXPECT_EQ(ExeTimeGetPollCount(), 0u);
}

TEST(ExeTimerPoll, AProcedureMayUnregisterItselfWhileRunning) {
    // Registered ahead of PollFifty, so the 50 below shows that the walk goes on to the next
    // procedure after this one removes itself.
    ExeTimerRegisterPoll(PollUnregistersItself);
    ExeTimerRegisterPoll(PollFifty);
    EXPECT_EQ(ExeTimerPoll(0, 99), 50u);
    ExeTimerUnregisterPoll(PollFifty);
    ExeTimeSetMayWaitMarker(0);
    EXPECT_EQ(ExeTimeGetPollCount(), 0u);
}

// ---- Timer thread --------------------------------------------------------------------------------

namespace {
// Shared between a test and the timer thread. The event is auto-reset, so a successful wait uses
// up one signal, while runs keeps the total. A test that wants another result sets it before
// creating the timer.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<PropSet*> setInside{nullptr};
    std::atomic<bool> onTimerThread{false};
    i32 result = EXE_TIMER_NONE;
    OsEvent* ran = OsEventCreate(false, false);
    ~Probe() { OsEventDestroy(ran); }
};
i32 ProbeProc(void* p) {
    Probe* probe = (Probe*)p;
    probe->setInside = PropGetCurrent();
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    probe->onTimerThread = std::string(name) == "ExeTimer";
    ++probe->runs;
    // Signalled after the fields are written, so a woken test sees the values of this run.
    OsEventSet(probe->ran);
    return probe->result;
}
}  // namespace

TEST(ExeTimer, RunsOnTheTimerThreadWithItsPropertySet) {
    Probe probe;
    PropSet set{};
    ExeTimer* t;
    ExeTimerCreate(&t, ProbeProc, 10, &probe, &set);
    ASSERT_TRUE(OsEventWait(probe.ran, 5000));
    EXPECT_EQ(probe.setInside.load(), &set);
    EXPECT_TRUE(probe.onTimerThread.load());
    // The procedure signals before it returns, so it may still be using probe. The cancel waits
    // for it before probe leaves the stack.
    AssertCanWait(t, EXE_TIMER_WAIT);
}

TEST(ExeTimer, MinusOneLeavesTheTimerAllocatedAndUnscheduled) {
    Probe probe;
    ExeTimer* t;
    ExeTimerCreate(&t, ProbeProc, 0, &probe, nullptr);
    ASSERT_TRUE(OsEventWait(probe.ran, 5000));
    EXPECT_FALSE(OsEventWait(probe.ran, 100));  // not scheduled again
    ExeTimerReschedule(t, 0, 0);                // still alive: it can be scheduled again
    ASSERT_TRUE(OsEventWait(probe.ran, 5000));
    EXPECT_EQ(probe.runs.load(), 2);
    AssertCanWait(t, EXE_TIMER_WAIT);
}

TEST(ExeTimer, UnscheduleAndKeepEarlier) {
    Probe probe;
    ExeTimer* t;
    ExeTimerCreate(&t, ProbeProc, 30, &probe, nullptr);
    ExeTimerReschedule(t, EXE_TIMER_NONE, 0);  // unscheduled before it was due
    EXPECT_FALSE(OsEventWait(probe.ran, 150));
    // A minute away, so a run within the 5 s wait below can come from the last call alone.
    ExeTimerReschedule(t, 60000, 0);
    ExeTimerReschedule(t, 120000, EXE_TIMER_KEEP_EARLIER);          // later: ignored
    ExeTimerReschedule(t, EXE_TIMER_NONE, EXE_TIMER_KEEP_EARLIER);  // keeps its time
    ExeTimerReschedule(t, 5, EXE_TIMER_KEEP_EARLIER);               // earlier: taken
    ASSERT_TRUE(OsEventWait(probe.ran, 5000));
    EXPECT_EQ(probe.runs.load(), 1);
    AssertCanWait(t, EXE_TIMER_WAIT);
}

TEST(ExeTimer, NegativeDelayMeansTwoMinutesAndIsLoggedOnce) {
    LogAddListener(Listen);
    InjectedClock clock(0x5000);
    Probe probe;
    probe.result = -5;
    ExeTimer* t;
    ExeTimerCreate(&t, ProbeProc, 0, &probe, nullptr);
    ASSERT_TRUE(OsEventWait(probe.ran, 5000));
    SyncTimerThreadAt(__LINE__);  // rescheduled by now

    // One millisecond short of two minutes, so nothing may run yet. The single millisecond added
    // next reaches 120000 exactly.
    g_tick = g_tick + 119999;
    SyncTimerThreadAt(__LINE__);
    EXPECT_EQ(probe.runs.load(), 1);
    g_tick = g_tick + 1;
    SyncTimerThreadAt(__LINE__);
    ASSERT_TRUE(OsEventWait(probe.ran, 5000));
    // The next due time must be worked out from the present tick before the tick moves on.
    // Otherwise the timer could be scheduled from the later tick, and the next 120000 would not
    // reach it.
    SyncTimerThreadAt(__LINE__);
    g_tick = g_tick + 120000;
    SyncTimerThreadAt(__LINE__);
    ASSERT_TRUE(OsEventWait(probe.ran, 5000));
    EXPECT_EQ(probe.runs.load(), 3);
    EXPECT_EQ(CountLog("ExeTimer: negative sleep from "), 1);
    AssertCanWait(t, EXE_TIMER_WAIT);
    LogRemoveListener(Listen);
}

namespace {
std::mutex g_orderMutex;
std::vector<int> g_order;
i32 RecordOrder(void* p) {
    std::lock_guard<std::mutex> hold(g_orderMutex);
    // The pointer carries the delay itself, so there is no object to keep alive.
    g_order.push_back((int)(uptr)p);
    return EXE_TIMER_NONE;
}
}  // namespace

TEST(ExeTimer, DueTimersRunInDueOrderAcrossTheWrap) {
    // Tick 0xFF00 puts the clock 256 ms below 2^32, so the due times straddle the wrap.
    InjectedClock clock(0xFF00);
    ASSERT_GE(ExeTimeGetMs(), 0xFFFF0000u);
    // With the clock 256 ms below 2^32, 250 falls due just before the wrap at about 0xFFFFFFFA and
    // 300 just after it at about 44. Compared as plain unsigned numbers, 300 would come before 0.
    const int delays[] = {300, 10, 250, 0, 127, 129, 1000, 128, 64, 500};
    std::vector<ExeTimer*> timers;
    for (int d : delays) {
        ExeTimer* t;
        ExeTimerCreate(&t, RecordOrder, d, (void*)(uptr)d, nullptr);
        timers.push_back(t);
    }
    // Past the longest delay, so the remaining timers become due together and their order has to
    // come from their due times.
    g_tick = g_tick + 2000;
    SyncTimerThreadAt(__LINE__);
    for (int i = 0; i < 500; ++i) {
        {
            // Held just for the size check. Sleeping with the lock would block RecordOrder on the
            // timer thread.
            std::lock_guard<std::mutex> hold(g_orderMutex);
            if (g_order.size() == std::size(delays)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<int> expected(std::begin(delays), std::end(delays));
    std::sort(expected.begin(), expected.end());
    {
        std::lock_guard<std::mutex> hold(g_orderMutex);
        EXPECT_EQ(g_order, expected);
    }
    for (ExeTimer* t : timers) AssertCanWait(t, EXE_TIMER_WAIT);
}

namespace {
struct Blocker {
    OsEvent* entered = OsEventCreate(true, false);
    OsEvent* release = OsEventCreate(true, false);
    std::atomic<bool> returned{false};
    ~Blocker() {
        OsEventDestroy(entered);
        OsEventDestroy(release);
    }
};
i32 BlockingProc(void* p) {
    Blocker* b = (Blocker*)p;
    OsEventSet(b->entered);
    OsEventWait(b->release, OS_WAIT_INFINITE);
    // Leaves a gap between the release and the return, so a cancel that did not wait for the
    // procedure would find returned still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b->returned = true;
    return 0;  // would run again at once, were it not cancelled
}
}  // namespace

TEST(ExeTimer, AssertCanWaitWaitsForARunningProcedure) {
    Blocker b;
    ExeTimer* t;
    ExeTimerCreate(&t, BlockingProc, 0, &b, nullptr);
    ASSERT_TRUE(OsEventWait(b.entered, 5000));
    // Another thread has to give the release, because this one is inside AssertCanWait by then.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        OsEventSet(b.release);
    });
    AssertCanWait(t, EXE_TIMER_WAIT);
    EXPECT_TRUE(b.returned.load());
    releaser.join();
}

TEST(ExeTimerDeathTest, MisuseIsAFailedCheck) {
    // The child starts the program afresh and can have a timer thread of its own. A plain fork
    // copies just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ExeTimer* t;
            ExeTimerCreate(
                &t, [](void*) { return EXE_TIMER_NONE; }, EXE_TIMER_NONE, nullptr, nullptr);
            ExeTimeSetMayWaitMarker(1);  // a worker outside its poll procedures
            AssertCanWait(t, EXE_TIMER_WAIT);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("Assertion: AssertCanWait"), std::string::npos);

    EXPECT_EXIT(
        {
            ExeTimer* t;
            ExeTimerCreate(
                &t, [](void*) { return EXE_TIMER_NONE; }, EXE_TIMER_NONE, nullptr, nullptr);
            AssertCanWait(t, 0);
            AssertCanWait(t, 0);  // cancelled twice
        },
        testing::ExitedWithCode(1), "");
    // Looks for the source file of the failed check and not for its wording.
    EXPECT_NE(ExeTestLastReport().find("ExeTimer.cpp("), std::string::npos);

    EXPECT_EXIT(
        {
            ExeTimer* t;
            ExeTimerCreate(
                &t, [](void*) { return EXE_TIMER_NONE; }, EXE_TIMER_NONE, nullptr, nullptr);
            ExeTimerReschedule(t, 1000000, 0);
            ExeTimerShutdown(1000);  // a scheduled timer left at exit
        },
        testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("ExeTimer.cpp("), std::string::npos);
}
