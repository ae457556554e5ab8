// The list control: 10,000 rows appended one by one (goal: under 50 ms), and a repaint of a list of 100
// or 10,000 rows, which places only the rows that fit its height: the two cost the same. The interface
// fonts are defined, so rows are one line high. QZ_BENCH_SMOKE=1 keeps every list at 100 rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "bench/FrameBenchFonts.h"
#include "bench/FrameBenchScope.h"

namespace {

u32 Rows(u32 wanted) {
    return std::getenv("QZ_BENCH_SMOKE") ? std::min<u32>(wanted, 100) : wanted;
}

u32 MakeList() {
    const u32 list = FrameCreate(0, 0, 0, CtlListProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {300, 400};
    FrameSetRect(list, pos, size);
    return list;
}

void Append(u32 list, u32 rows) {
    for (u32 i = 0; i < rows; ++i) {
        CtlListCell cell = {};
        cell.flags = CTL_LIST_CELL_USER;
        cell.user = i;
        FrameSendMsg(list, CTL_LIST_ADD_ROW, reinterpret_cast<uptr>(&cell), 0);
    }
}

void Step() {
    FrLayoutPass();
    FrContentUpdate(0.016f);
}

void BM_CtlListAppend10000(benchmark::State& state) {
    FrameBenchScope scope;
    DefineInterfaceFonts();
    const u32 rows = Rows(10000);
    for (auto _ : state) {
        state.PauseTiming();
        const u32 list = MakeList();
        Step();
        state.ResumeTiming();
        Append(list, rows);
        state.PauseTiming();
        FrameDestroy(list);
        FrameBenchScope::Run(1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<i64>(state.iterations()) * rows);
}
BENCHMARK(BM_CtlListAppend10000)->Unit(benchmark::kMillisecond);

u32 g_repaints = 0;
u32 CountRepaintsProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) ++g_repaints;
    return FrameDefaultProc(msg, value, out);
}

// One repaint of the whole list: its cost follows the rows shown, not the rows held.
void BM_CtlListRepaint(benchmark::State& state) {
    FrameBenchScope scope;
    DefineInterfaceFonts();
    const u32 list = MakeList();
    FramePushHandler(list, CountRepaintsProc, 0);
    Append(list, Rows(static_cast<u32>(state.range(0))));
    Step();
    g_repaints = 0;
    for (auto _ : state) {
        FrameClearContent(list);
        Step();
    }
    if (!g_repaints) state.SkipWithError("the list was never repainted");
    state.counters["repaints"] = benchmark::Counter(g_repaints, benchmark::Counter::kAvgIterations);
    FrameDestroy(list);
    FrameBenchScope::Run(1);
}
BENCHMARK(BM_CtlListRepaint)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
