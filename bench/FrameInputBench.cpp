// Frame input costs: one mouse movement picked over 5,000 frames in the draw list, against the 1 ms
// report interval of a 1,000 Hz mouse (it must stay well under 0.1 ms); a key press and release
// routed among 500 registrations, against std::unordered_map lookups of the same keys; and the hover
// re-check, which runs once per render step however often it was asked for.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Frame/FrInternal.h"
#include "bench/FrameBenchScope.h"

namespace {

// A 100 x 50 grid of 8 x 8 frames.
void MakeGrid(u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const u32 f = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
        const float pos[2] = {float(i % 100) * 10, float(i / 100) * 10};
        const float size[2] = {8, 8};
        FrameSetRect(f, pos, size);
    }
    FrLayoutPass();
}

void MouseRecord(u8 out[24], float x, float y) {
    LeWrite32(out, 5);
    LeWrite32(out + 4, 0);
    LeWriteF32(out + 8, x);
    LeWriteF32(out + 12, y);
    LeWrite32(out + 16, 0);
    LeWrite32(out + 20, 0);
}

void BM_FrameMouseMoveOver5000(benchmark::State& state) {
    FrameBenchScope scope;
    MakeGrid(5000);
    u8 a[24], b[24];
    // Near the bottom of the grid: most of the draw list lies above the point.
    MouseRecord(a, 0.004f, 0.004f);
    MouseRecord(b, 0.006f, 0.004f);
    bool flip = false;
    for (auto _ : state) {
        FrMouseOnEvent(26, 24, flip ? a : b);
        flip = !flip;
    }
}
BENCHMARK(BM_FrameMouseMoveOver5000)->Unit(benchmark::kMicrosecond);

constexpr u32 REGISTRATIONS = 500;
constexpr u32 KEYS[] = {65, 66, 87, 36, 10, 100};

void BM_FrameKeyRoutedAmong500Registrations(benchmark::State& state) {
    FrameBenchScope scope;
    std::vector<u32> frames;
    for (u32 i = 0; i < 100; ++i) frames.push_back(FrameCreate(0, 0, 0, nullptr, 0, nullptr));
    for (u32 i = 0; i < REGISTRATIONS; ++i) FrameRegisterKey(frames[i % 100], (i * 7) % 117, i % 2);
    FrameSetFocus(frames[0]);
    u32 n = 0;
    for (auto _ : state) {
        const u32 key = KEYS[n++ % std::size(KEYS)];
        FrameKeyDown(key, 0, 0);
        FrameKeyUp(key, 0, 0);
    }
}
BENCHMARK(BM_FrameKeyRoutedAmong500Registrations);

void BM_UnorderedMapKeyLookupAmong500(benchmark::State& state) {
    std::unordered_map<u32, std::vector<u32>> registry;
    for (u32 i = 0; i < REGISTRATIONS; ++i) registry[(i * 7) % 117].push_back(i);
    u32 n = 0;
    for (auto _ : state) {
        const u32 key = KEYS[n++ % std::size(KEYS)];
        auto it = registry.find(key);
        benchmark::DoNotOptimize(it);
        // The press and the release each look the key up.
        auto again = registry.find(key);
        benchmark::DoNotOptimize(again);
    }
}
BENCHMARK(BM_UnorderedMapKeyLookupAmong500);

void BM_FrameHoverRecheckOncePerStep(benchmark::State& state) {
    FrameBenchScope scope;
    MakeGrid(5000);
    u8 a[24];
    MouseRecord(a, 0.004f, 0.004f);
    FrMouseOnEvent(26, 24, a);
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) FrMouseInvalidate();
        FrMouseRecheck();
        FrMouseRecheck();  // nothing left to do
    }
}
BENCHMARK(BM_FrameHoverRecheckOncePerStep)->Unit(benchmark::kMicrosecond);

}  // namespace
