// Waiting in tests on what worker threads do, without fixed sleeps.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

#include "Base/rtl/Types.h"

namespace exe_test {

using Clock = std::chrono::steady_clock;

inline i64 MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// True once `done` holds, false when `ms` pass first.
inline bool WaitFor(const std::function<bool()>& done, int ms) {
    auto start = Clock::now();
    while (!done()) {
        if (MsSince(start) > ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace exe_test
