// Event system: posting and delivering small events from 1 and 4 threads against a mutex + deque,
// dispatch through 10 handlers, the cost of one idle run of the start task, and the processor time
// an idle client takes at 60 frames a second on the real workers.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Os/Evt.h"
#include "Os/EvtQueue.h"
#include "Os/ExeIo.h"
#include "Os/OsEvent.h"

namespace {

// This count is per thread, so with 4 posters one iteration moves 800,000 events. Both
// post-and-deliver benchmarks use it, which keeps their item rates comparable.
constexpr u32 EVENTS_PER_POSTER = 200'000;
constexpr u32 PAYLOAD_BYTES = 16;

// ---- Post and deliver ------------------------------------------------------------------------------
void BM_PostDeliver_Evt(benchmark::State& state) {
    const u32 posters = static_cast<u32>(state.range(0));
    u64 checksum = 0;
    for (auto _ : state) {
        EvtQueue queue;
        EvtQueueInit(&queue);
        EvtQueueSetLive(&queue, true);
        std::vector<std::thread> threads;
        for (u32 t = 0; t < posters; ++t) {
            // t is captured by value because the loop goes on changing it while the thread runs.
            // The queue can be captured by reference because the threads are joined before it is
            // destroyed.
            threads.emplace_back([&queue, t] {
                u8 data[PAYLOAD_BYTES] = {};
                const void* parts[] = {data};
                const u32 sizes[] = {PAYLOAD_BYTES};
                for (u32 i = 0; i < EVENTS_PER_POSTER; ++i) {
                    data[0] = static_cast<u8>(i);
                    EvtQueuePut(&queue, t, 1, 1, parts, sizes);
                }
            });
        }
        const u64 total = u64(posters) * EVENTS_PER_POSTER;
        u64 received = 0;
        // The reader polls without waiting: a pass that finds nothing simply goes round again.
        // Only the count ends the loop, so one lost event would keep it spinning for good.
        while (received < total) {
            EvtQueueReader reader;
            EvtQueueReadBegin(&queue, &reader);
            u32 group, size;
            bool live;
            while (const void* p = EvtQueueNext(&reader, &group, &size, &live)) {
                checksum += static_cast<const u8*>(p)[12];
                ++received;
            }
            EvtQueueReadEnd(&reader);
        }
        // Receiving the last event does not prove that its poster has returned from EvtQueuePut,
        // so the threads are joined before the queue goes away.
        for (std::thread& t : threads) t.join();
        EvtQueueDestroy(&queue);
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(static_cast<i64>(state.iterations()) * posters * EVENTS_PER_POSTER);
}
// Real time is used because the posting happens on other threads, whose processor time the
// benchmark thread's own clock would miss.
BENCHMARK(BM_PostDeliver_Evt)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

struct BaselineEvent {
    u32 type;
    u32 key;
    std::vector<u8> data;
};

void BM_PostDeliver_MutexDeque(benchmark::State& state) {
    const u32 posters = static_cast<u32>(state.range(0));
    u64 checksum = 0;
    for (auto _ : state) {
        std::mutex lock;
        std::deque<BaselineEvent> queue;
        std::vector<std::thread> threads;
        for (u32 t = 0; t < posters; ++t) {
            threads.emplace_back([&, t] {
                u8 data[PAYLOAD_BYTES] = {};
                for (u32 i = 0; i < EVENTS_PER_POSTER; ++i) {
                    data[0] = static_cast<u8>(i);
                    // The event and its heap copy of the payload are built before the lock is
                    // taken, so the lock covers only the move into the deque.
                    BaselineEvent e{1, t, std::vector<u8>(data, data + PAYLOAD_BYTES)};
                    std::lock_guard<std::mutex> hold(lock);
                    queue.push_back(std::move(e));
                }
            });
        }
        const u64 total = u64(posters) * EVENTS_PER_POSTER;
        u64 received = 0;
        std::deque<BaselineEvent> batch;
        while (received < total) {
            {
                std::lock_guard<std::mutex> hold(lock);
                // The swap takes everything queued in one short step, and the events are then read
                // without the lock. The batch was cleared at the end of the last round, so the
                // posters get an empty deque back.
                batch.swap(queue);
            }
            for (const BaselineEvent& e : batch) {
                checksum += e.data[0];
                ++received;
            }
            batch.clear();
        }
        for (std::thread& t : threads) t.join();
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(static_cast<i64>(state.iterations()) * posters * EVENTS_PER_POSTER);
}
BENCHMARK(BM_PostDeliver_MutexDeque)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- Tasks driven by the benchmark itself ------------------------------------------------------------
u64 g_handled;
// Set by StartProc from inside the task and used as the target of the posts, so the task must have
// run once before the first EvtPostEvent.
EvtTask* g_task;
// StartProc ignores its arguments and reads the number of handlers here, so it has to be set
// before the task starts.
u32 g_handlerCount;

void Count(EvtDispatchState*, const void*) {
    ++g_handled;
}

void StartProc(EvtDispatchState*, const void*) {
    g_task = EvtGetCurrentTask();
    // With ten handlers the last argument runs 0, 1, 2, 0 and so on, giving four handlers 0, three
    // 1 and three 2.
    for (u32 i = 0; i < g_handlerCount; ++i) EvtRegisterHandler(30, Count, static_cast<i32>(i % 3));
}

// A hand-driven clock: each pass increments it first, so time moves by exactly one per pass
// however long the pass takes.
u32 g_passClock;
u32 PassClock() {
    return g_passClock;
}

// A start task of our own, run by explicit passes with no frame period.
void StartDrivenTask(u32 handlers) {
    // These settings are global and go in before the task starts. Each call needs a matching
    // EndDrivenTask, which puts them back for the benchmarks that follow.
    EvtSetPollRegistrationForTest(false);
    EvtSetClockForTest(PassClock);
    EvtSetFrameRate(0);
    EvtSetDefaultFramePeriod(0);
    g_handlerCount = handlers;
    EvtStartTask(StartProc, 0, nullptr);
    EvtWorkerRun(++g_passClock, 1);
}

void EndDrivenTask() {
    // No worker drives the task here, so after the quit request the passes must go on until no
    // task is live. Only then is the state reset and the real clock put back.
    EvtQuit();
    while (EvtGetLiveTaskCountForTest()) EvtWorkerRun(++g_passClock, 1);
    EvtResetForTest();
    ExeIoResetQuitForTest();
    EvtSetClockForTest(nullptr);
    EvtSetPollRegistrationForTest(true);
    EvtSetDefaultFramePeriod(17);
}

void BM_DispatchTenHandlers(benchmark::State& state) {
    constexpr u32 BATCH = 64;
    StartDrivenTask(10);
    // Cleared after the start-up pass, so that only calls made for the measured events are
    // counted.
    g_handled = 0;
    u8 data[PAYLOAD_BYTES] = {};
    for (auto _ : state) {
        for (u32 i = 0; i < BATCH; ++i) EvtPostEvent(g_task, i, 1, data, sizeof(data));
        EvtWorkerRun(++g_passClock, 1);
    }
    state.SetItemsProcessed(static_cast<i64>(state.iterations()) * BATCH);
    // Handler calls divided by posted events: 640 calls for a batch of 64 give 10, one call from
    // each handler. A lower figure means that some events did not reach all ten.
    state.counters["handler_calls_per_event"] =
        static_cast<double>(g_handled) / static_cast<double>(state.iterations() * BATCH);
    EndDrivenTask();
}
BENCHMARK(BM_DispatchTenHandlers);

// Goal: well below 10 us per run.
void BM_IdleStartTaskRun(benchmark::State& state) {
    StartDrivenTask(0);
    for (auto _ : state) EvtWorkerRun(++g_passClock, 1);
    EndDrivenTask();
}
BENCHMARK(BM_IdleStartTaskRun);

// ---- The idle client on the real workers -----------------------------------------------------------
std::atomic<u32> g_frames;

// User plus system time of the whole process, so the work of the worker threads is included and
// not just that of the calling thread.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Goal: near 0 % of one core; the frame count shows that the task kept its 60 frames a second.
void BM_IdleClientCpuAt60Fps(benchmark::State& state) {
    for (auto _ : state) {
        EvtResetForTest();
        ExeIoResetQuitForTest();
        EvtSetFrameRate(60);
        g_frames = 0;
        // The handler runs on the workers while this thread reads the count, which is why g_frames
        // is atomic.
        EvtStartTask(
            [](EvtDispatchState*, const void*) {
                EvtRegisterHandler(
                    2, [](EvtDispatchState*, const void*) { ++g_frames; }, 0);
            },
            0, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // workers started, first frames run
        // The count and the processor time are sampled after the warm-up, so starting the workers
        // does not show in the results.
        const u32 framesBefore = g_frames;
        const auto start = std::chrono::steady_clock::now();
        const double cpu = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double used = CpuSeconds() - cpu;
        // The elapsed time is measured because a sleep may run over its second. For example, 0.02
        // s of processor time over 1.0 s gives 2 percent.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_percent"] = 100.0 * used / wall;
        state.counters["frames_per_second"] = (g_frames - framesBefore) / wall;
        EvtQuit();
        ExeIoRun();  // the end of the start task releases the wait
        EvtSetFrameRate(0);
    }
}
// The counters are assigned and not summed, so a further iteration would only overwrite the first
// one's figures.
BENCHMARK(BM_IdleClientCpuAt60Fps)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
