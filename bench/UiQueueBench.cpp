// The frame queue choosing its next shown child across 32 queues of 100 waiting children each: every
// round the shown child is done (which walks the registry to choose the next) and queues itself again,
// so the waiting set stays the same size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Ui/Controls/UiCtl.h"
#include "bench/FrameBenchScope.h"

namespace {

u32 PlainProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

void BM_UiFrameQueueChooseNext(benchmark::State& state) {
    const bool smoke = std::getenv("QZ_BENCH_SMOKE") != nullptr;
    const u32 queues = smoke ? 2 : 32;
    const u32 children = smoke ? 5 : 100;
    FrameBenchScope scope;
    std::vector<u32> frames;
    for (u32 q = 0; q < queues; ++q) {
        const i32 priority = 0;
        const u32 queue = FrameCreate(0, 0, 0, UiFrameQueueProc, reinterpret_cast<uptr>(&priority), nullptr);
        frames.push_back(queue);
        for (u32 c = 0; c < children; ++c) {
            const UiPlacementChild child = {0, c + 1, PlainProc, 0};
            FrameSendMsg(queue, CTL_FRAMEQUEUE_ADD, reinterpret_cast<uptr>(&child), 0);
        }
    }
    for (auto _ : state) {
        const u32 shown = UiFrameQueueGetCurrent();
        FrameNotifyParent(shown, UI_QUEUE_CHILD_DONE, 0, 0);
        FrameNotifyParent(shown, UI_QUEUE_CHILD_AGAIN, 0, 0);
    }
    for (u32 queue : frames) FrameDestroy(queue);
}
BENCHMARK(BM_UiFrameQueueChooseNext);

}  // namespace
