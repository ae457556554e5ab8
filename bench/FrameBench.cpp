// The frame system's costs: delivery through a procedure chain, broadcasts to many subscribers
// (against GLib's signal emission where GLib is present), creating and destroying frames (against
// malloc and free of as many records) and an idle render step over many frames (one 60 Hz frame is
// 16.6 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "bench/FrameBenchScope.h"

#ifdef QZ_BENCH_GLIB
#include <glib-object.h>
#endif

namespace {

// The frame system on the recording device, in a start task driven by hand, one frame in.
struct FrameSystemScope : FrameBenchScope {
    FrameSystemScope() { Run(16); }
};

template <int N>
u32 ChainProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CLASS_QUERY) {
        if constexpr (N > 0) reinterpret_cast<FrameClassQuery*>(value)->base = ChainProc<N - 1>;
        return 0;
    }
    return FrameDefaultProc(msg, value, out) + 1;
}

void BM_FrameSendThroughFourProcedures(benchmark::State& state) {
    FrameSystemScope scope;
    const u32 f = FrameCreate(0, 0, 0, ChainProc<3>, 0, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(FrameSendMsg(f, 64, 0, 0));
}
BENCHMARK(BM_FrameSendThroughFourProcedures);

u32 g_heard;
u32 CountProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code >= FRAME_MSG_USER) ++g_heard;
    return FrameDefaultProc(msg, value, out);
}

void BM_FrameBroadcastTo1000(benchmark::State& state) {
    FrameSystemScope scope;
    for (int i = 0; i < 1000; ++i) FrameSubscribe(FrameCreate(0, 0, 0, CountProc, 0, nullptr), 0x10000001);
    for (auto _ : state) FrameBroadcast(0x10000001, 0, 0);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FrameBroadcastTo1000);

#ifdef QZ_BENCH_GLIB
void Heard(GObject*, gpointer) {
    ++g_heard;
}

void BM_GlibSignalEmitTo1000(benchmark::State& state) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    static guint signal = g_signal_new("bench-heard", G_TYPE_OBJECT, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                                       nullptr, G_TYPE_NONE, 0);
    for (int i = 0; i < 1000; ++i) g_signal_connect(object, "bench-heard", G_CALLBACK(Heard), nullptr);
    for (auto _ : state) g_signal_emit(object, signal, 0);
    state.SetItemsProcessed(state.iterations() * 1000);
    g_object_unref(object);
}
BENCHMARK(BM_GlibSignalEmitTo1000);
#endif

void BM_FrameCreateDestroy10000(benchmark::State& state) {
    FrameSystemScope scope;
    std::vector<u32> ids(10000);
    for (auto _ : state) {
        for (u32& id : ids) id = FrameCreate(0, 0, 0, CountProc, 0, nullptr);
        for (u32 i = ids.size(); i-- > 0;) FrameDestroy(ids[i]);
        FrameSystemScope::Run(16);  // the ids come back
    }
}
BENCHMARK(BM_FrameCreateDestroy10000)->Unit(benchmark::kMillisecond);

struct Record {
    u8 bytes[512];
};

void BM_MallocFree10000Records(benchmark::State& state) {
    std::vector<Record*> records(10000);
    for (auto _ : state) {
        for (Record*& r : records) {
            r = static_cast<Record*>(std::malloc(sizeof(Record)));
            benchmark::DoNotOptimize(r);
        }
        for (Record* r : records) std::free(r);
    }
}
BENCHMARK(BM_MallocFree10000Records)->Unit(benchmark::kMillisecond);

void BM_FrameIdleRenderStepOver5000(benchmark::State& state) {
    FrameSystemScope scope;
    u32 parent = 0;
    for (int i = 0; i < 5000; ++i) {
        const u32 f = FrameCreate(parent, 0, 0, CountProc, 0, nullptr);
        if (i % 50 == 0) parent = f;
    }
    for (auto _ : state) FrameSystemScope::Run(16);
}
BENCHMARK(BM_FrameIdleRenderStepOver5000)->Unit(benchmark::kMicrosecond);

}  // namespace
