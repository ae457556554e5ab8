// The list control: 10,000 rows appended one by one (goal: under 50 ms), and a repaint of that list,
// which places only the rows that fit its height.
#include <benchmark/benchmark.h>

#include "Engine/Controls/CtlApi.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 ROW_COUNT = 10000;

u32 MakeList() {
    const u32 list = FrameCreate(0, 0, 0, CtlListProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {300, 400};
    FrameSetRect(list, pos, size);
    return list;
}

void Append(u32 list) {
    for (u32 i = 0; i < ROW_COUNT; ++i) {
        CtlListCell cell = {};
        cell.flags = CTL_LIST_CELL_USER;
        cell.user = i;
        FrameSendMsg(list, CTL_LIST_ADD_ROW, reinterpret_cast<uptr>(&cell), 0);
    }
}

void BM_CtlListAppend10000(benchmark::State& state) {
    FrameBenchScope scope;
    for (auto _ : state) {
        state.PauseTiming();
        const u32 list = MakeList();
        FrameBenchScope::Run(1);
        state.ResumeTiming();
        Append(list);
        state.PauseTiming();
        FrameDestroy(list);
        FrameBenchScope::Run(1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ROW_COUNT);
}
BENCHMARK(BM_CtlListAppend10000)->Unit(benchmark::kMillisecond);

// One repaint of the full list: its cost follows the rows shown, not the 10,000 held.
void BM_CtlListRepaint10000(benchmark::State& state) {
    FrameBenchScope scope;
    const u32 list = MakeList();
    Append(list);
    FrameBenchScope::Run(1);
    for (auto _ : state) {
        FrameClearContent(list);
        FrameBenchScope::Run(1);
    }
    FrameDestroy(list);
    FrameBenchScope::Run(1);
}
BENCHMARK(BM_CtlListRepaint10000)->Unit(benchmark::kMicrosecond);

}  // namespace
