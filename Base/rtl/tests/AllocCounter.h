// Counts what the program heap and operator new are asked while counting is on. Included by exactly
// one file of a test program of its own: it replaces the global operator new and delete.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Base/rtl/Mem.h"

inline std::atomic<bool> g_allocCounting{false};
inline std::atomic<u32> g_allocNews{0}, g_allocHeap{0};

inline bool AllocCounterCountHeap(u32) {
    if (g_allocCounting.load(std::memory_order_relaxed)) g_allocHeap.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// Installs the heap hook and checks that both counters see what they count; the counts start at 0.
inline void AllocCounterStart() {
    static const MemTestHooks hooks = {AllocCounterCountHeap, nullptr, nullptr};
    MemTestSetHooks(&hooks);
    g_allocCounting = true;
    // The probe's address escapes through a volatile: a new and delete of a block nobody sees may
    // be left out by the optimiser, and the check would then fail at -O2.
    static int* volatile s_probe;
    s_probe = new int(1);
    delete s_probe;
    MemFree(MEM_ALLOC(8, 0));
    g_allocCounting = false;
    ASSERT_EQ(g_allocNews.load(), 1u);
    ASSERT_EQ(g_allocHeap.load(), 1u);
    g_allocNews = 0, g_allocHeap = 0;
}

void* operator new(size_t size) {
    if (g_allocCounting.load(std::memory_order_relaxed)) g_allocNews.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
