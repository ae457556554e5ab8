// CI's smoke run (QZ_BENCH_SMOKE set) runs every benchmark once under the sanitizers and reads no
// figure: it only has to walk each path, so the benchmarks take small inputs and few rounds there.
#pragma once
#include <cstdlib>

namespace bench {

inline bool Smoke() {
    static const bool on = std::getenv("QZ_BENCH_SMOKE") != nullptr;
    return on;
}

// The smoke run's size, else the measured one.
template <class T>
T SmokeOr(T smoke, T full) {
    return Smoke() ? smoke : full;
}

}  // namespace bench
