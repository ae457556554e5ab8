// Counts every allocation of the program whose one source file includes this, so a benchmark can
// show that its steady loop makes none.
#pragma once
#include <atomic>
#include <cstdlib>
#include <new>

#include "Base/rtl/Types.h"

inline std::atomic<u64> g_benchAllocations{0};

inline u64 BenchAllocations() {
    return g_benchAllocations.load(std::memory_order_relaxed);
}

#if defined(__GNUC__) && !defined(__clang__)
// GCC pairs the replaced operators with malloc and free once inlined and warns, wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) {
    g_benchAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
