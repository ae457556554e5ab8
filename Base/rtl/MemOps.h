// Memory primitives, word copy, interlocked add and a bounded byte cursor.
#pragma once
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Types.h"

// 0 when equal, else -1 or 1 by the first differing byte compared unsigned.
int MemCompare(const void* a, const void* b, u32 n);

// Forward copy of non-overlapping runs; returns n.
inline u32 MemCopy(void* dst, const void* src, u32 n) {
    if (n) {
        const uptr d = reinterpret_cast<uptr>(dst), s = reinterpret_cast<uptr>(src);
        ASSERT(d + n <= s || s + n <= d);
        std::memcpy(dst, src, n);
    }
    return n;
}
// Overlap-safe copy.
inline void MemMove(void* dst, const void* src, u32 n) {
    if (n) std::memmove(dst, src, n);
}
inline void MemSet(void* dst, u8 value, u32 n) {
    if (n) std::memset(dst, value, n);
}
inline void MemZero(void* dst, u32 n) {
    if (n) std::memset(dst, 0, n);
}
// Forward copy of n 32-bit words, non-overlapping runs only; n = 0 copies nothing.
void MemCopyWords(u32* dst, const u32* src, u32 n);

// Interlocked add; returns the value before the addition. Whoever adds -1 and gets 1 brought the
// word to 0.
i32 AtomicAdd(i32* target, i32 addend);
u32 AtomicAdd(u32* target, i32 addend);

// Returns the cursor's position and advances it by n when n bytes remain before end; else null and
// the cursor unchanged.
const u8* CursorTake(const u8** cursor, const u8* end, u32 n);
u8* CursorTake(u8** cursor, const u8* end, u32 n);
