// Least form of the performance counters: a small table of stored values until the renderer's
// graphs exist.
#include <atomic>

#include "Engine/Gr/GrApi.h"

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
