// Least form of the performance counters: a small table of stored values until the renderer's
// graphs exist.
#include <atomic>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrInternal.h"

namespace {

constexpr u32 COUNTERS = 16;
constexpr u32 WAYS = 4;
std::atomic<u32> s_values[COUNTERS][WAYS];

}  // namespace

u32 GrPerfGetCounter(u32 counter, u32 way) {
    if (counter >= COUNTERS || way >= WAYS) return 0;
    return s_values[counter][way].load(std::memory_order_relaxed);
}

void GrPerfSetCounter(u32 counter, u32 way, u32 value) {
    if (counter >= COUNTERS || way >= WAYS) return;
    s_values[counter][way].store(value, std::memory_order_relaxed);
}

namespace {

u32 s_totals[GR_PERF_COUNTERS];

}  // namespace

void GrPerfAdd(u32 counter, u32 amount) {
    ASSERT(counter < GR_PERF_COUNTERS);
    s_totals[counter] += amount;
}

u32 GrPerfGetTotal(u32 counter) {
    ASSERT(counter < GR_PERF_COUNTERS);
    return s_totals[counter];
}

void GrPerfResetTotalsForTest() {
    for (u32& t : s_totals) t = 0;
}

void GrPerfEndFrame() {
    GrLeastTrace("GrPerfEndFrame", 0);
}

float GrPerfSmoothFrameTime(float seconds) {
    return seconds;
}

// No graphs yet: the device's frame-time graph is never made, so its samples are never sent.
HandleObject* GrPerfGraphCreateObject(const char16_t*, u32, const char16_t* const*, const u32*, const float*, u32,
                                      const char16_t* const*) {
    return nullptr;
}

void GrPerfGraphSetSamples(HandleObject*, const float*) {}
