// The frame list's stable merge sort over 1,000 children in reverse, shuffled and nearly sorted order,
// counting the sibling moves it makes (a move per "belongs after" answer), against std::stable_sort of the
// same keys with the same predicate in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "Engine/Controls/CtlApi.h"
#include "bench/FrameBenchScope.h"

namespace {

// QZ_BENCH_SMOKE=1 sorts 16.
const u32 CHILD_COUNT = std::getenv("QZ_BENCH_SMOKE") ? 16 : 1000;

// The merge moves one sibling for every answer "belongs after", so the answers count its moves.
u32 g_compares = 0;
u32 g_after = 0;
u32 ByKey(u32 a, u32 b) {
    ++g_compares;
    const u32 after = FrameGetUserData(a) > FrameGetUserData(b) ? 1 : 0;
    g_after += after;
    return after;
}

// Children that only hold their key in the user word.
u32 PlainProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

// Kinds: 0 reverse, 1 shuffled (keys 0..99, many equal), 2 sorted but for one child in ten.
std::vector<uptr> Keys(i64 kind) {
    std::vector<uptr> keys(CHILD_COUNT);
    std::mt19937 random(31);
    for (u32 i = 0; i < CHILD_COUNT; ++i) {
        if (kind == 0) keys[i] = CHILD_COUNT - i;
        if (kind == 1) keys[i] = random() % 100;
        if (kind == 2) keys[i] = i % 10 == 0 ? random() % CHILD_COUNT : i;
    }
    return keys;
}

void BM_CtlFrameListSort1000(benchmark::State& state) {
    FrameBenchScope scope;
    const std::vector<uptr> keys = Keys(state.range(0));
    const u32 list = FrameCreate(0, 0, 0, CtlFrameListProc, 0, nullptr);
    std::vector<u32> children;
    for (u32 i = 0; i < CHILD_COUNT; ++i) children.push_back(CtlFrameListAdd(list, 0, i + 1, PlainProc, 0));
    for (auto _ : state) {
        state.PauseTiming();
        for (u32 i = 0; i < CHILD_COUNT; ++i) {
            FrameSetUserData(children[i], keys[i]);
            CtlFrameListMove(list, i + 1, CTL_FRAMELIST_MOVE_BACK, 0);
        }
        CtlFrameListSetSortProc(list, nullptr);
        g_compares = 0;
        g_after = 0;
        state.ResumeTiming();
        CtlFrameListSetSortProc(list, ByKey);
    }
    state.counters["sibling_moves"] = g_after;
    state.counters["compares"] = g_compares;
    FrameDestroy(list);
}
BENCHMARK(BM_CtlFrameListSort1000)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_StdStableSort1000(benchmark::State& state) {
    FrameBenchScope scope;
    const std::vector<uptr> keys = Keys(state.range(0));
    const u32 holder = FrameCreate(0, 0, 0, PlainProc, 0, nullptr);
    std::vector<u32> frames;
    for (u32 i = 0; i < CHILD_COUNT; ++i) {
        frames.push_back(FrameCreate(holder, 0, i + 1, PlainProc, 0, nullptr));
        FrameSetUserData(frames.back(), keys[i]);
    }
    std::vector<u32> order;
    for (auto _ : state) {
        state.PauseTiming();
        order = frames;
        g_compares = 0;
        state.ResumeTiming();
        std::stable_sort(order.begin(), order.end(), [](u32 a, u32 b) { return ByKey(b, a) != 0; });
        benchmark::DoNotOptimize(order.data());
    }
    state.counters["compares"] = g_compares;
    FrameDestroy(holder);
}
BENCHMARK(BM_StdStableSort1000)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
