/*
 * Reads the processor's identity, its cycle counter and a monotonic clock. The first two need an
 * x86 build and give zeros elsewhere. The functions share no state.
 */
#include "Os/Platform/Cpu/OsPlatCpu.h"

#include <cstring>
#include <ctime>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

void OsPlatCpuId(OsCpuIdRegs* regs) {
    std::memset(regs, 0, sizeof(*regs));
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
#if defined(__i386__)
    // Tests the flag-register bit 21 where the instruction may be missing.
    if (__get_cpuid_max(0, nullptr) == 0) return;
#endif
    __cpuid(0, a, b, c, d);
    regs->present = true;
    regs->maxLeaf = a;
    // Leaf 0 spreads the vendor text over EBX, EDX and ECX in that order, hence b, d, c. The
    // twelve bytes bring no terminator.
    std::memcpy(regs->vendor, &b, 4);
    std::memcpy(regs->vendor + 4, &d, 4);
    std::memcpy(regs->vendor + 8, &c, 4);
    if (a >= 1) {
        __cpuid(1, a, b, c, d);
        regs->leaf1Eax = a;
        regs->leaf1Ecx = c;
        regs->leaf1Edx = d;
    }
    __cpuid(0x80000000u, a, b, c, d);
    regs->maxExtLeaf = a;
    // Below this maximum the leaf is not read, and ext1Edx keeps the zero from the memset.
    if (a >= 0x80000001u) {
        __cpuid(0x80000001u, a, b, c, d);
        regs->ext1Edx = d;
    }
#endif
}

u64 OsPlatReadTsc() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}

u64 OsPlatMonotonicUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000000u + static_cast<u64>(ts.tv_nsec) / 1000u;
}
