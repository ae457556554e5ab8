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
// The array and no-throw forms too: a library (the OpenGL driver) that pairs them with the plain
// delete must find one allocator behind both.
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    g_benchAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
