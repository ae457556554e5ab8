/*
 * Scales the system clocks to milliseconds, nanoseconds or 100-ns units. The tick, the performance
 * counter and the file time each look first for a replacement function in an atomic pointer and
 * read the system clock when it is null, so a source can be swapped while other threads are
 * reading.
 */
#include "Os/Platform/Time/OsTime.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<u32 (*)()> s_tickSource{nullptr};
std::atomic<u64 (*)()> s_perfSource{nullptr};
std::atomic<u64 (*)()> s_fileTimeSource{nullptr};

u64 MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000000000ull + (u64)ts.tv_nsec;
}
}  // namespace

u32 OsTimeGetTickMs() {
    if (auto source = s_tickSource.load(std::memory_order_acquire)) return source();
    // The division is done in 64 bits and the cast keeps the low 32, so 4294967296 ms after the
    // clock's start the tick reads 0 again.
    return (u32)(MonotonicNs() / 1000000ull);
}

u64 OsTimeGetPerfCounter() {
    if (auto source = s_perfSource.load(std::memory_order_acquire)) return source();
    return MonotonicNs();
}

u64 OsTimeGetPerfFrequency() {
    return 1000000000ull;
}

u64 OsTimeGetFileTime() {
    if (auto source = s_fileTimeSource.load(std::memory_order_acquire)) return source();
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Before 1970 cannot happen on a sane clock; clamp rather than wrap.
    if (ts.tv_sec < 0) return OS_FILETIME_UNIX_EPOCH;
    // One second and 500 ns after 1970 gives the epoch constant + 10000000 + 5; a remainder below
    // 100 ns is dropped.
    return OS_FILETIME_UNIX_EPOCH + (u64)ts.tv_sec * 10000000ull + (u64)ts.tv_nsec / 100ull;
}

bool OsTimeGetResolutionCaps(u32* minPeriodMs, u32* maxPeriodMs) {
    if (minPeriodMs) *minPeriodMs = 1;
    if (maxPeriodMs) *maxPeriodMs = 1000000;
    return true;
}
bool OsTimeBeginPeriod(u32) {
    return true;
}
void OsTimeEndPeriod(u32) {}

void OsTimeSetTickSource(u32 (*source)()) {
    s_tickSource.store(source, std::memory_order_release);
}
void OsTimeSetPerfSource(u64 (*source)()) {
    s_perfSource.store(source, std::memory_order_release);
}
void OsTimeSetFileTimeSource(u64 (*source)()) {
    s_fileTimeSource.store(source, std::memory_order_release);
}
