// Timer latency on an idle machine (goal: a 10 ms timer fires within 2 ms of due), the poll wake-up
// of the worker threads, and the processor time the idle workers use (goal: near 0 %).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "Os/ExeIo.h"
#include "Os/ExeTime.h"
#include "Os/OsEvent.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Shot {
    OsEvent* fired = OsEventCreate(false, false);
    Clock::time_point at;
};

i32 Fire(void* p) {
    Shot* s = (Shot*)p;
    s->at = Clock::now();
    OsEventSet(s->fired);
    return EXE_TIMER_NONE;
}

void BM_TimerLatency10ms(benchmark::State& state) {
    Shot shot;
    ExeTimer* timer;
    ExeTimerCreate(&timer, Fire, EXE_TIMER_NONE, &shot, nullptr);
    double totalLate = 0, maxLate = 0;
    i64 n = 0;
    for (auto _ : state) {
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(10);
        ExeTimerReschedule(timer, 10, 0);
        OsEventWait(shot.fired, 5000);
        double late = std::chrono::duration<double, std::milli>(shot.at - due).count();
        totalLate += late;
        maxLate = std::max(maxLate, late);
        ++n;
    }
    AssertCanWait(timer, EXE_TIMER_WAIT);
    OsEventDestroy(shot.fired);
    state.counters["late_ms_mean"] = n ? totalLate / (double)n : 0;
    state.counters["late_ms_max"] = maxLate;
}
BENCHMARK(BM_TimerLatency10ms)->Iterations(50)->Unit(benchmark::kMillisecond);

// The poll procedure measures its own call intervals against the 10 ms it asks for. Negative means
// early: each worker sleeps on the wait it was last given, so a second worker may poll sooner.
i64 g_lastPollNs;
double g_pollLateTotal, g_pollLateMax;
i64 g_pollIntervals;
OsEvent* g_polled;
u32 TenMs(u32, u32) {
    i64 now = Clock::now().time_since_epoch().count();
    if (g_lastPollNs != 0) {
        double late = (double)(now - g_lastPollNs) / 1e6 - 10.0;
        g_pollLateTotal += late;
        g_pollLateMax = std::max(g_pollLateMax, late);
        ++g_pollIntervals;
    }
    g_lastPollNs = now;
    OsEventSet(g_polled);
    return 10;
}

void BM_PollWake10ms(benchmark::State& state) {
    g_polled = OsEventCreate(false, false);
    ExeTimerRegisterPoll(TenMs);
    for (auto _ : state) OsEventWait(g_polled, 5000);
    ExeTimerUnregisterPoll(TenMs);
    ExeIoSleep(50);  // a call under way ends
    state.counters["late_ms_mean"] = g_pollIntervals ? g_pollLateTotal / (double)g_pollIntervals : 0;
    state.counters["late_ms_max"] = g_pollLateMax;
}
BENCHMARK(BM_PollWake10ms)->Iterations(50)->Unit(benchmark::kMillisecond);

// The machine's own wake-up latency, for comparison: a plain 10 ms sleep.
void BM_SleepBaseline10ms(benchmark::State& state) {
    double totalLate = 0, maxLate = 0;
    i64 n = 0;
    for (auto _ : state) {
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(10);
        std::this_thread::sleep_until(due);
        double late = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
        totalLate += late;
        maxLate = std::max(maxLate, late);
        ++n;
    }
    state.counters["late_ms_mean"] = n ? totalLate / (double)n : 0;
    state.counters["late_ms_max"] = maxLate;
}
BENCHMARK(BM_SleepBaseline10ms)->Iterations(50)->Unit(benchmark::kMillisecond);

double ProcessCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

void BM_IdleWorkersCpu(benchmark::State& state) {
    ExeIoEnsureStarted();
    double percent = 0;
    for (auto _ : state) {
        double cpu = ProcessCpuMs();
        Clock::time_point start = Clock::now();
        ExeIoSleep(200);
        double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        percent = (ProcessCpuMs() - cpu) * 100.0 / wall;
    }
    state.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_IdleWorkersCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
