/*
 * Holds independent primitives for comparing bytes, copying words, adding atomically and reading
 * through a bounded cursor; none of them keeps state of its own.
 */
#include "Base/rtl/MemOps.h"

int MemCompare(const void* a, const void* b, u32 n) {
    if (n == 0) return 0;
    const int r = std::memcmp(a, b, n);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void MemCopyWords(u32* dst, const u32* src, u32 n) {
    if (n == 0) return;
    // Widened before multiplying: n = 0x40000000 times 4 would wrap to 0 in 32 bits.
    const u64 bytes = u64(n) * 4;
    const uptr d = reinterpret_cast<uptr>(dst), s = reinterpret_cast<uptr>(src);
    ASSERT(d + bytes <= s || s + bytes <= d);
    std::memcpy(dst, src, bytes);
}

i32 AtomicAdd(i32* target, i32 addend) {
    return __atomic_fetch_add(target, addend, __ATOMIC_SEQ_CST);
}

u32 AtomicAdd(u32* target, i32 addend) {
    // The cast turns -1 into 0xFFFFFFFF, and adding that with wraparound takes 1 away.
    return __atomic_fetch_add(target, static_cast<u32>(addend), __ATOMIC_SEQ_CST);
}

const u8* CursorTake(const u8** cursor, const u8* end, u32 n) {
    const u8* at = *cursor;
    const uptr pos = reinterpret_cast<uptr>(at), stop = reinterpret_cast<uptr>(end);
    // The first test must come first: with the cursor past end, the unsigned difference would wrap
    // to a huge count.
    if (pos > stop || stop - pos < n) return nullptr;
    *cursor = at + n;
    return at;
}

u8* CursorTake(u8** cursor, const u8* end, u32 n) {
    u8* at = *cursor;
    const uptr pos = reinterpret_cast<uptr>(at), stop = reinterpret_cast<uptr>(end);
    if (pos > stop || stop - pos < n) return nullptr;
    *cursor = at + n;
    return at;
}
