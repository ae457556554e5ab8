/*
 * Runs real threads to check thread registration, the counters, events and the watchdog. A thread
 * started on Observe copies what it finds into a Seen on the test's stack, sets running and blocks
 * on release, so the test can read those fields while the thread stands still. The thread must
 * have ended before its Seen goes out of scope. Counter checks compare with values read
 * beforehand, since the counters outlive a single test. Reports are read back from the log in the
 * shared data folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/tests/TestFileEnv.h"
#include "Os/ExeThread.h"
#include "Os/OsEvent.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/ExeTestWait.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

using exe_test::Clock;
using exe_test::MsSince;

// Compares addresses under the list lock and does not read through r, so it can also be asked
// about a record that has already been freed.
bool Listed(const ExeThreadRecord* r) {
    ExeThreadListLock();
    bool found = false;
    for (const ExeThreadRecord* i = ExeThreadGetList()->first; i; i = i->next) found |= i == r;
    ExeThreadListUnlock();
    return found;
}

// Both events are manual-reset and start unset, so a signal given before the other side waits is
// not lost. The name buffer has the 16 bytes Linux allows a thread name, terminator included.
struct Seen {
    OsEvent* release = OsEventCreate(true, false);
    OsEvent* running = OsEventCreate(true, false);
    ExeThreadRecord* record = nullptr;
    bool listedAtStart = false;
    u32 runningCount = 0;
    std::u16string name;
    char osName[16] = {};
    ~Seen() {
        OsEventDestroy(release);
        OsEventDestroy(running);
    }
};

u32 Observe(ExeThreadRecord* r) {
    Seen* s = (Seen*)r->param;
    s->record = r;
    s->listedAtStart = Listed(r);
    s->runningCount = ExeGetCounter(1);
    s->name = r->name;
    pthread_getname_np(pthread_self(), s->osName, sizeof s->osName);
    // Set last, so that every field above is filled in by the time the test wakes.
    OsEventSet(s->running);
    OsEventWait(s->release, OS_WAIT_INFINITE);
    return 42;
}

}  // namespace

TEST(ExeThreadCreate, RegistersCountsAndNamesTheThread) {
    u32 running = ExeGetCounter(1);
    u32 started = ExeGetCounter(2);
    Seen seen;
    OsThread* t = ExeThreadCreate(Observe, &seen, u"ExeThreadTestThreadName");
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(OsEventWait(seen.running, 5000));

    EXPECT_TRUE(seen.listedAtStart);  // registered before its procedure ran
    EXPECT_EQ(seen.runningCount, running + 1);
    EXPECT_EQ(ExeGetCounter(2), started + 1);
    EXPECT_EQ(seen.name, u"ExeThreadTestThr");  // 16 characters kept
    EXPECT_STREQ(seen.osName, "ExeThreadTestTh");
    EXPECT_EQ(seen.record->word, -1);
    EXPECT_EQ(seen.record->tid, OsThreadGetId(t));
    EXPECT_TRUE(pthread_equal(seen.record->native, OsThreadGetNative(t)));
    // A zero timeout only polls. The thread is still blocked on release, so the wait has to fail.
    EXPECT_FALSE(OsThreadWait(t, 0));

    OsEventSet(seen.release);
    ASSERT_TRUE(OsThreadWait(t, 5000));
    EXPECT_EQ(OsThreadGetExitCode(t), 42u);
    EXPECT_FALSE(Listed(seen.record));  // unlinked (and freed) before the thread ended
    EXPECT_EQ(ExeGetCounter(1), running);
    EXPECT_EQ(ExeGetCounter(2), started + 1);
    OsThreadClose(t);
}

TEST(ExeThreadCreate, AHandleClosedEarlyLeavesTheThreadRunning) {
    Seen seen;
    OsThread* t = ExeThreadCreate(Observe, &seen, nullptr);
    ASSERT_TRUE(OsEventWait(seen.running, 5000));
    // The second handle is what the test later waits on. Without it nothing would tell when the
    // thread is done with seen.
    OsThread* second = OsThreadDuplicate(t);
    OsThreadClose(t);
    EXPECT_TRUE(seen.name.empty());
    EXPECT_TRUE(Listed(seen.record));
    OsEventSet(seen.release);
    EXPECT_TRUE(OsThreadWait(second, 5000));
    OsThreadClose(second);
}

TEST(ExeCounter, AddsAndChecksItsIndex) {
    u32 before = ExeGetCounter(14);
    ExeCounterAdd(14, 3);
    ExeCounterAdd(14, -1);
    EXPECT_EQ(ExeGetCounter(14), before + 2);
    // 16 is still a valid index, and 17 is the first that fails the check and ends the process.
    EXPECT_EQ(ExeGetCounter(16), 0u);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExeGetCounter(17), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("Assertion: "), std::string::npos);
}

// ---- Events --------------------------------------------------------------------------------------

TEST(OsEvent, ManualResetReleasesEveryWaiterAndStaysSet) {
    OsEvent* e = OsEventCreate(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    // A successful wait adds 1 and a timed-out one adds 0, so released counts the waiters that got
    // through.
    for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { released += OsEventWait(e, 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    OsEventSet(e);
    for (auto& w : waiters) w.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(OsEventWait(e, 0));
    OsEventReset(e);
    EXPECT_FALSE(OsEventWait(e, 0));
    OsEventDestroy(e);
}

TEST(OsEvent, AutoResetReleasesOneWaiterPerSet) {
    OsEvent* e = OsEventCreate(false, true);
    EXPECT_TRUE(OsEventWait(e, 0));
    EXPECT_FALSE(OsEventWait(e, 0));  // cleared by the first wait

    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    // One set lets one waiter through. The other must run out its 300 ms and add 0, which leaves
    // the total at 1.
    for (int i = 0; i < 2; ++i) waiters.emplace_back([&] { released += OsEventWait(e, 300); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    OsEventSet(e);
    for (auto& w : waiters) w.join();
    EXPECT_EQ(released.load(), 1);
    OsEventDestroy(e);
}

TEST(OsEvent, WaitAnyPrefersTheLowestIndexAndTimesOut) {
    OsEvent* a = OsEventCreate(true, false);
    OsEvent* b = OsEventCreate(false, false);
    OsEvent* both[2] = {a, b};
    auto start = Clock::now();
    EXPECT_EQ(OsEventWaitAny(both, 2, 50), OS_WAIT_TIMEOUT);
    EXPECT_GE(MsSince(start), 45);

    // b is set before a, so the answer 0 shows that the position in the array decides and not the
    // order of setting. The 1 that follows shows that the first wait did not use up b.
    OsEventSet(b);
    OsEventSet(a);
    EXPECT_EQ(OsEventWaitAny(both, 2, 0), 0u);
    OsEventReset(a);
    EXPECT_EQ(OsEventWaitAny(both, 2, 0), 1u);
    EXPECT_EQ(OsEventWaitAny(both, 2, 0), OS_WAIT_TIMEOUT);  // b was auto-reset

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        OsEventSet(b);
    });
    EXPECT_EQ(OsEventWaitAny(both, 2, OS_WAIT_INFINITE), 1u);
    setter.join();
    OsEventDestroy(a);
    OsEventDestroy(b);
}

// ---- Watchdog ------------------------------------------------------------------------------------

namespace {
std::atomic<int> g_probeCalls{0};
std::atomic<bool> g_chordHeld{false};
bool Chord() {
    ++g_probeCalls;
    return g_chordHeld.load();
}
using exe_test::WaitFor;
}  // namespace

TEST(ExeWatchdog, TheKeyChordWritesACheckDeadlockDumpAndTheProcessGoesOn) {
    Seen seen;  // one registered thread for the dump to show
    OsThread* t = ExeThreadCreate(Observe, &seen, u"Sleeper");
    ASSERT_TRUE(OsEventWait(seen.running, 5000));

    ExeWatchdogSetPeriodForTest(10);
    ExeWatchdogSetKeyChordProbe(Chord);
    ExeWatchdogStart(0, 0);  // no bits set: not started
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_probeCalls.load(), 0);

    ExeWatchdogStart(1, 0);
    ASSERT_TRUE(WaitFor([] { return g_probeCalls.load() >= 2; }, 5000));
    EXPECT_EQ(ExeTestReadLog().find("Check Deadlock"), std::string::npos);  // chord not held

    ExeWatchdogStart(0, 1);  // mode bit 0 cleared: the chord is not even looked at
    // Lets a check already under way finish before the count is taken. The 60 ms after it span
    // several 10 ms periods, so a probe still in use would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    int calls = g_probeCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(g_probeCalls.load(), calls);

    g_chordHeld = true;
    ExeWatchdogStart(1, 0);  // already running: only the mode changes
    ASSERT_TRUE(WaitFor([] { return ExeTestReadLog().find("Sleeper") != std::string::npos; }, 5000));
    g_chordHeld = false;
    // Stopped before the report is read, so that no dump is still being written, and before the
    // probe is removed.
    ExeWatchdogStop(5000);
    std::string report = ExeTestLastReport();
    EXPECT_NE(report.find("Check Deadlock"), std::string::npos);

    OsEventSet(seen.release);  // the dumped thread goes on
    EXPECT_TRUE(OsThreadWait(t, 5000));
    OsThreadClose(t);
    ExeWatchdogSetKeyChordProbe(nullptr);
}
