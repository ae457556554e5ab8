/*
 * Checks the workers that run queued file work and timer polls, the main wait, the table of
 * back-end functions and the shutdown. An item goes from W9xWorkQueue to a worker, which calls
 * WorkRun and WorkComplete on its file; a fake file records both while the test waits on item ids
 * or counts. The workers serve the whole process, so a test has to unregister its poll and wait
 * until its file is released. Steps that end the process or stop the workers run in death-test
 * children, judged by exit code and often by their report.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Os/ExeIo.h"
#include "Os/ExeThread.h"
#include "Os/ExeTime.h"
#include "Os/OsEvent.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/ExeTestWait.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

using exe_test::Clock;
using exe_test::MsSince;
using exe_test::WaitFor;

// A back-end file that records what the workers do with it. Requests are sequence numbers.
class CFakeFile : public CExeIoFile {
public:
    // Starts at 1 for the test itself, and the workers' references come on top. The object lives
    // on the test's stack, so a test waits to see 1 again before it returns; otherwise a worker
    // could still touch it.
    std::atomic<int> refs{1};
    std::mutex fileLock;
    std::vector<u32> runOrder;  // under fileLock
    std::mutex completedLock;
    std::vector<std::pair<u32, u32>> completed;  // {item id, request}
    OsEvent* gate = nullptr;                     // when set, each run waits for it
    OsEvent* entered = OsEventCreate(false, false);

    ~CFakeFile() { OsEventDestroy(entered); }
    void WorkAddRef() override { ++refs; }
    void WorkRelease() override { --refs; }
    void WorkRun(void* request, OsCritSect* queueLock) override {
        // The queue lock is held on entry, and the file's own lock must be taken before that one
        // is left. Otherwise a second worker could take this file's next item and get ahead, and
        // runOrder would no longer match the queue.
        fileLock.lock();
        OsCritSectLeave(queueLock);
        runOrder.push_back((u32)(uptr)request);
        // Set before the run blocks on the gate, so a test can tell that a worker is inside.
        OsEventSet(entered);
        if (gate) OsEventWait(gate, OS_WAIT_INFINITE);
        fileLock.unlock();
    }
    void WorkComplete(u32 itemId, void* request) override {
        // WorkRun has let go of fileLock when it returns, so two workers may report completions in
        // either order. The test therefore compares them by id and not by position.
        std::lock_guard<std::mutex> hold(completedLock);
        completed.emplace_back(itemId, (u32)(uptr)request);
    }
    size_t CompletedCount() {
        std::lock_guard<std::mutex> hold(completedLock);
        return completed.size();
    }
};

}  // namespace

TEST(W9xWorker, StartsEachWorkerOnce) {
    ExeIoEnsureStarted();
    u32 starts = W9xGetWorkerStartCountForTest();
    EXPECT_EQ(starts, 2u);
    W9xWorkerStart();
    ExeIoEnsureStarted();
    EXPECT_EQ(W9xGetWorkerStartCountForTest(), starts);
}

TEST(W9xWork, ItemsOfOneFileRunInQueueOrderAndReleaseTheirReference) {
    ExeIoEnsureStarted();
    CFakeFile file;
    std::vector<u32> ids;
    constexpr u32 COUNT = 200;
    for (u32 i = 0; i < COUNT; ++i) ids.push_back(W9xWorkQueue(&file, (void*)(uptr)i));
    for (u32 id : ids) EXPECT_TRUE(W9xWorkWait(&file, id, 5000));
    // The count is waited for on its own, so the test does not depend on WorkComplete having run
    // by the time W9xWorkWait returns.
    ASSERT_TRUE(WaitFor([&] { return file.CompletedCount() == COUNT; }, 5000));

    std::vector<u32> expected;
    for (u32 i = 0; i < COUNT; ++i) expected.push_back(i);
    {
        std::lock_guard<std::mutex> hold(file.fileLock);
        EXPECT_EQ(file.runOrder, expected);
    }
    {
        std::lock_guard<std::mutex> hold(file.completedLock);
        for (const auto& [id, request] : file.completed) EXPECT_EQ(id, ids[request]);
    }
    EXPECT_TRUE(WaitFor([&] { return file.refs.load() == 1; }, 5000));
    std::set<u32> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), COUNT);
    EXPECT_EQ(unique.count(0), 0u);
}

TEST(W9xWork, TheIdAfterAllOnesIsOne) {
    ExeIoEnsureStarted();
    CFakeFile file;
    // The counter is raised before use: 0xFFFFFFFE gives 0xFFFFFFFF, the next step would wrap to
    // 0, and 0 is skipped, which leaves 1.
    W9xSetWorkIdCounterForTest(0xFFFFFFFEu);
    EXPECT_EQ(W9xWorkQueue(&file, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(W9xWorkQueue(&file, nullptr), 1u);
    EXPECT_TRUE(W9xWorkWait(&file, 1, 5000));
    EXPECT_TRUE(W9xWorkWait(&file, 0xFFFFFFFFu, 5000));
    EXPECT_TRUE(WaitFor([&] { return file.refs.load() == 1; }, 5000));
}

TEST(W9xWork, WaitWithTimeoutZeroNeverBlocks) {
    ExeIoEnsureStarted();
    // Both workers busy with a file each; a third file's item stays queued.
    OsEvent* gate = OsEventCreate(true, false);
    CFakeFile busy1, busy2, queued;
    busy1.gate = busy2.gate = gate;
    u32 running = W9xWorkQueue(&busy1, (void*)1);
    W9xWorkQueue(&busy2, (void*)2);
    // These two waits prove that both workers are held inside a run, so none is left to start the
    // third item.
    ASSERT_TRUE(OsEventWait(busy1.entered, 5000));
    ASSERT_TRUE(OsEventWait(busy2.entered, 5000));
    u32 pending = W9xWorkQueue(&queued, (void*)3);

    auto start = Clock::now();
    EXPECT_FALSE(W9xWorkWait(&busy1, running, 0));    // in progress
    EXPECT_FALSE(W9xWorkWait(&queued, pending, 0));   // queued
    // An id that is neither queued nor running counts as finished. That is also why waiting for an
    // item that is already done returns true.
    EXPECT_TRUE(W9xWorkWait(&queued, 0x7654321, 0));  // unknown
    EXPECT_LT(MsSince(start), 50);

    start = Clock::now();
    EXPECT_FALSE(W9xWorkWait(&queued, pending, 40));  // times out, waiter detached
    EXPECT_GE(MsSince(start), 35);

    // The gate is opened from another thread because this one is about to block, without a time
    // limit, on work that needs it open.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        OsEventSet(gate);
    });
    EXPECT_TRUE(W9xWorkWait(&queued, pending, EXE_IO_INFINITE));
    EXPECT_TRUE(W9xWorkWait(&busy1, running, EXE_IO_INFINITE));
    opener.join();
    // The files and the gate are destroyed after this, so the workers have to let go of them
    // first.
    for (CFakeFile* f : {&busy1, &busy2, &queued}) {
        EXPECT_TRUE(WaitFor([&] { return f->refs.load() == 1; }, 5000));
    }
    OsEventDestroy(gate);
}

// ---- Poll gate -----------------------------------------------------------------------------------

namespace {
std::atomic<int> g_inside{0};
std::atomic<int> g_maxInside{0};
std::atomic<int> g_calls{0};
std::atomic<u32> g_badMarker{0};
std::atomic<u32> g_workerIds{0};  // bit n: worker id n seen
std::atomic<u32> g_answer{20};

// Runs on the workers and records how they call it. The result is the time in milliseconds until
// the next poll is due: 20 at first, or 0xFFFFFFFF for not before a wake.
u32 GatePoll(u32, u32 workerId) {
    int now = ++g_inside;
    int seen = g_maxInside.load();
    // Raises the maximum without a lock. If another thread changed it first, the failed exchange
    // reloads the seen value and the loop decides again.
    while (now > seen && !g_maxInside.compare_exchange_weak(seen, now)) {
    }
    if (ExeTimeGetMayWaitMarker() != 0) ++g_badMarker;
    // The mask keeps the shift within 32 bits. Ids 1 and 2 set the values 2 and 4, together the 6
    // that the test masks out.
    g_workerIds |= 1u << (workerId & 31);
    ++g_calls;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    --g_inside;
    return g_answer.load();
}
}  // namespace

TEST(W9xWorker, OneWorkerAtATimePollsAndSleepsUntilTheNextDueTime) {
    g_answer = 20;
    ExeTimerRegisterPoll(GatePoll);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // 300 ms at one poll per 20 ms makes about 15 calls. The bounds allow for a slow machine, but
    // not for a worker that polls without pause.
    int calls = g_calls.load();
    // About one call every 20 ms: no spinning.
    EXPECT_GE(calls, 5);
    EXPECT_LE(calls, 40);
    EXPECT_EQ(g_maxInside.load(), 1);
    EXPECT_EQ(g_badMarker.load(), 0u);
    EXPECT_EQ(g_workerIds.load() & ~6u, 0u);  // ids 1 and 2 only

    // "Not before something wakes the workers": idle until woken.
    g_answer = 0xFFFFFFFFu;
    // A wait of 20 ms from the old answer may still be running. After 50 ms it should have ended
    // and the next poll picked up the new answer, so counting can start.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    calls = g_calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(g_calls.load() - calls, 1);
    calls = g_calls.load();
    ExeIoWake();
    EXPECT_TRUE(WaitFor([&] { return g_calls.load() > calls; }, 5000));
    ExeTimerUnregisterPoll(GatePoll);
}

namespace {
std::atomic<bool> g_spin{false};
// While the flag is set the answer is 0, due at once, which keeps the worker that holds the gate
// polling in a loop.
u32 DuePoll(u32, u32) {
    return g_spin.load() ? 0 : 0xFFFFFFFFu;
}
}  // namespace

TEST(W9xWorker, WorkRunsWhileTheGateHolderPollsAgainAtOnce) {
    // The gate holder with work due keeps polling; queued file work goes to the other worker.
    g_spin = true;
    ExeTimerRegisterPoll(DuePoll);
    CFakeFile file;
    u32 id = W9xWorkQueue(&file, (void*)7);
    // This would time out if the constant polling kept queued file work from running.
    EXPECT_TRUE(W9xWorkWait(&file, id, 5000));
    g_spin = false;
    ExeTimerUnregisterPoll(DuePoll);
    ExeIoWake();
    EXPECT_TRUE(WaitFor([&] { return file.refs.load() == 1; }, 5000));
}

// ---- Main wait -----------------------------------------------------------------------------------

TEST(ExeIoRun, QuitIsALatchThatStartingTheWorkersDoesNotClear) {
    ExeIoResetQuitForTest();
    ExeIoQuit();
    W9xWorkerStart();  // every file call does this; the quit must survive it
    auto start = Clock::now();
    // Returns at once although the quit came before the wait; a signal that reached only threads
    // already waiting would be lost here.
    ExeIoRun();
    EXPECT_LT(MsSince(start), 1000);

    ExeIoResetQuitForTest();
    std::thread quitter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        ExeIoQuit();
    });
    start = Clock::now();
    ExeIoRun();
    EXPECT_GE(MsSince(start), 35);
    quitter.join();
}

TEST(ExeIoSleep, SleepsAtLeastTheTime) {
    auto start = Clock::now();
    ExeIoSleep(25);
    EXPECT_GE(MsSince(start), 24);
}

// ---- Table ---------------------------------------------------------------------------------------

TEST(ExeIoTable, FixedSlotsAndNotImplementedPlaceholders) {
    const ExeIoTable* t = ExeIoGetTable();
    EXPECT_TRUE(t->fileAlwaysTrue());
    EXPECT_EQ(t->zero27(1, 2, 3), 0u);
    t->noOp25();
    t->noOp28();
    t->noOp29();
    EXPECT_EQ(t->fileWait, &W9xWorkWait);
    EXPECT_EQ(t->start, &W9xWorkerStart);
    EXPECT_EQ(t->stop, &W9xWorkerStop);

    // Each child is a fresh run of the binary for this one test, so slots that another test fills
    // in the parent are still empty there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExeIoGetTable()->reserved(), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("Assertion: Not implemented"), std::string::npos);
    EXPECT_EXIT(ExeIoGetTable()->fileRead(nullptr, nullptr, 0, 0, 0, nullptr), testing::ExitedWithCode(1),
                "");
    EXPECT_NE(ExeTestLastReport().find("Assertion: Not implemented"), std::string::npos);
    EXPECT_EXIT(ExeIoSocketSend(nullptr, nullptr, 0), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("Assertion: Not implemented"), std::string::npos);
}

namespace {
u32 g_sent;
u32 FakeSend(ExeIoSocket*, const void*, u32 length) {
    g_sent = length;
    return 1;
}
void* FakeAlloc(u32 size) {
    return ::operator new(size);
}
}  // namespace

TEST(ExeIoTable, BackEndsRegisterTheirSlotsOnce) {
    ExeIoSocketOps sockets = {};
    sockets.send = FakeSend;
    ExeIoRegisterSocketOps(sockets);
    EXPECT_EQ(ExeIoSocketSend(nullptr, "abc", 3), 1u);
    EXPECT_EQ(g_sent, 3u);

    ExeIoFileOps files = {};
    files.bufferAlloc = FakeAlloc;
    ExeIoRegisterFileOps(files);
    EXPECT_EQ(ExeIoGetTable()->fileBufferAlloc, &FakeAlloc);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child repeats the test body from the top, so the file slots are already filled there
    // when this block registers them again, and the check fails.
    EXPECT_EXIT(
        {
            ExeIoRegisterFileOps(files);
            ExeIoRegisterFileOps(files);
        },
        testing::ExitedWithCode(1), "");
}

TEST(ExeIoOpenFile, ChecksItsArguments) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    u32 error;
    auto proc = [](CExeIoFile*, u32, void*, uptr*) {};
    EXPECT_EXIT(ExeIoOpenFile(nullptr, proc, &error, 0, 0, nullptr, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ExeIoOpenFile(u"\\tmp\\x", nullptr, &error, 0, 0, nullptr, nullptr),
                testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ExeIoOpenFile(u"\\tmp\\x", proc, nullptr, 0, 0, nullptr, nullptr), testing::ExitedWithCode(1),
                "");
    // Not a full path: relative, or one that resolving changes.
    for (const char16_t* path : {u"x.dat", u"\\tmp\\..\\tmp\\x.dat"}) {
        EXPECT_EXIT(ExeIoOpenFile(path, proc, &error, 0, 0, nullptr, nullptr), testing::ExitedWithCode(1),
                    "");
        // A call into an empty slot also exits with 1, so the exit code cannot tell the two apart.
        // The report must show that the call did not get as far as the slot.
        EXPECT_EQ(ExeTestLastReport().find("Not implemented"), std::string::npos);
    }
    // A full path passes the checks and reaches the file slot (not filled here).
    EXPECT_EXIT(ExeIoOpenFile(u"\\tmp\\x.dat", proc, &error, 0, 0, nullptr, nullptr),
                testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("Assertion: Not implemented"), std::string::npos);
}

// ---- Errors and utilities ------------------------------------------------------------------------

TEST(ExeIoErrorFromWin32, MapsSystemErrorsToSmallCodes) {
    struct Case {
        int error;
        u32 code;
    };
    // Several system errors share one code, so the mapping cannot be reversed: 3 covers path and
    // network errors as well as EIO and ENOMEM, and 4 covers denied access as well as an existing
    // file.
    const Case cases[] = {
        {0, 0},           {ENOENT, 2},      {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EHOSTUNREACH, 3},
        {ENETUNREACH, 3}, {EACCES, 4},      {EPERM, 4},   {EEXIST, 4},       {EROFS, 4},
        {EBUSY, 5},       {EWOULDBLOCK, 5}, {EIO, 3},     {ENOMEM, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(ExeIoErrorFromErrno(c.error), c.code) << c.error;
    errno = EEXIST;
    EXPECT_EQ(ExeIoErrorFromWin32(), 4u);
}

TEST(OsFpuPrecision, SetsAndRestoresThePrecisionBits) {
    u32 original = OsFpuGetPrecision();
    // Only the two bits of 0x300 are reported. The setter takes the same form and returns the
    // value that was in force before.
    EXPECT_EQ(original & ~0x300u, 0u);
    EXPECT_EQ(OsFpuSetPrecision(0x000), original);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(OsFpuGetPrecision(), 0x000u);
    EXPECT_EQ(OsFpuSetPrecision(0x200), 0x000u);
    EXPECT_EQ(OsFpuGetPrecision(), 0x200u);
#endif
    OsFpuSetPrecision(original);
    EXPECT_EQ(OsFpuGetPrecision(), original);
}

// ---- Process exit --------------------------------------------------------------------------------

namespace {
struct Stuck {
    OsEvent* started = OsEventCreate(true, false);
    OsEvent* release = OsEventCreate(true, false);
};
// Waits for the release event alone and does not react to a shutdown, so NotifyProc has to give up
// on it.
u32 NeverEnds(ExeThreadRecord* r) {
    Stuck* s = (Stuck*)r->param;
    OsEventSet(s->started);
    OsEventWait(s->release, OS_WAIT_INFINITE);
    return 0;
}
std::atomic<bool> g_sawShutdownLine{false};
void ShutdownListener(int level, const char16_t* text) {
    if (level == 2 && std::u16string(text) == u"Deadlock on shutdown") g_sawShutdownLine = true;
}
}  // namespace

// The stuck thread makes NotifyProc use up the 300 ms limit set for the test, hence at least 290
// ms; less than 4000 shows that the 5000 passed in did not decide it. Counter 1 must be 1, the log
// line seen and the thread named in the report. The process then goes on, releases the thread and
// leaves with 0.
TEST(NotifyProc, StopsEveryThreadAndReportsOneThatNeverEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child, since it stops the workers, the timer and the watchdog for good.
    EXPECT_EXIT(
        {
            ExeTestDataDir();
            LogAddListener(ShutdownListener);
            ExeIoEnsureStarted();
            ExeWatchdogStart(1, 0);
            ExeTimer* timer;
            ExeTimerCreate(
                &timer, [](void*) { return EXE_TIMER_NONE; }, EXE_TIMER_NONE, nullptr, nullptr);
            AssertCanWait(timer, 0);
            Stuck never;
            OsThread* stuck = ExeThreadCreate(NeverEnds, &never, u"Stuck");
            OsEventWait(never.started, 5000);

            ExeIoSetShutdownLimitForTest(300);
            auto start = Clock::now();
            NotifyProc(5000);
            i64 took = MsSince(start);
            // Only the stuck thread is left; the report was appended and the process goes on.
            bool ok = took >= 290 && took < 4000 && ExeGetCounter(1) == 1 && g_sawShutdownLine.load() &&
                      ExeTestLastReport().find("Stuck") != std::string::npos &&
                      ExeTestLastReport().find("Check Deadlock") != std::string::npos;
            if (!ok) {
                // The exit code does not say which condition failed, so the measured values are
                // printed. The child then leaves with 2, distinct from the 1 of a failed check.
                fprintf(stderr, "took %lld running %u line %d report %s\n", (long long)took, ExeGetCounter(1),
                        (int)g_sawShutdownLine.load(), ExeTestLastReport().substr(0, 300).c_str());
            }
            OsEventSet(never.release);
            OsThreadWait(stuck, 5000);
            _exit(ok ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

// With no stuck thread NotifyProc returns within 2 seconds even when given no time limit, counter
// 1 stays 0 and the deadlock line is not logged. This needs a child as well, since the workers are
// stopped afterwards.
TEST(NotifyProc, AllThreadsEndWithoutAReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ExeTestDataDir();
            LogAddListener(ShutdownListener);
            ExeIoEnsureStarted();
            ExeTimer* timer;
            ExeTimerCreate(
                &timer, [](void*) { return EXE_TIMER_NONE; }, EXE_TIMER_NONE, nullptr, nullptr);
            AssertCanWait(timer, 0);
            auto start = Clock::now();
            NotifyProc(EXE_IO_INFINITE);
            bool ok = MsSince(start) < 2000 && ExeGetCounter(1) == 0 && !g_sawShutdownLine.load();
            _exit(ok ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}
