// The connection layer's own cost on the session task: routing one received block (the registry's
// lookup by key) and the manager's status answer that every waiting request asks once a frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Net/Session/GcApi.h"
#include "Net/Session/GcConn.h"
#include "Net/Session/GcInternal.h"
#include "Os/Evt.h"

namespace {

void BM_RouteDataEventOfAnUnknownKey(benchmark::State& state) {
    std::vector<u8> payload(sizeof(EvtAppHead) + 1460, 0x5A);
    EvtAppHead head{GC_EVENT_DATA, 12345, 1460};
    std::memcpy(payload.data(), &head, sizeof head);
    u32 handled = 0;
    EvtDispatchState dispatch{};
    dispatch.group = EVT_GROUP_APP;
    dispatch.size = u32(payload.size());
    dispatch.handled = &handled;
    for (auto _ : state) {
        handled = 0;
        GcSessionEvent(&dispatch, payload.data());
        benchmark::DoNotOptimize(handled);
    }
}
BENCHMARK(BM_RouteDataEventOfAnUnknownKey);

void BM_ConnectionStatus(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(GcConnStatus());
}
BENCHMARK(BM_ConnectionStatus);

}  // namespace
