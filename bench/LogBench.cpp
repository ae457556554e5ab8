// Logging from many threads into the queue: messages per second under lock contention.
#include <benchmark/benchmark.h>

#include "Base/rtl/Log.h"

namespace {

LogReader* s_reader;

void BM_LogPrintA(benchmark::State& state) {
    if (state.thread_index() == 0) s_reader = LogQueueCreate(false);
    int i = 0;
    for (auto _ : state) {
        LogPrintA(0, "thread %d message %d: %s", state.thread_index(), ++i, "some text");
        // Reading keeps the queue short, as a reader that follows the log would.
        if (state.thread_index() == 0 && (i & 255) == 0)
            while (LogQueueRead(s_reader, nullptr)) {
            }
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        LogQueueDestroy(s_reader);
        s_reader = nullptr;
    }
}
BENCHMARK(BM_LogPrintA)->Threads(1)->Threads(8)->UseRealTime();

void BM_LogPrintNoListener(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) LogPrint(1, u"message %d", ++i);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogPrintNoListener)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
