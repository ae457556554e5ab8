// Process-wide cache of heap blocks for buffers that are taken and given back often (vertex, index,
// expanded model and terrain data). Freed blocks of up to SPACE_CACHE_LIMIT bytes stay allocated and
// are handed out again, largest first; larger ones go back to the heap at once. Any thread may call.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 SPACE_CACHE_LIMIT = 65536;

// A block of at least `size` bytes (size 0 is a failed check). A cached block larger than asked is
// handed out whole, so MemSize may exceed the request. With `zero` the first `size` bytes are zeroed.
void* SpaceAlloc(u32 size, bool zero);
// Gives back a block from SpaceAlloc. An address not handed out (or freed twice) is a failed check.
void SpaceFree(void* block);

// Diagnostics: blocks known to the allocator (handed out and cached) and those cached.
struct SpaceCounts {
    u32 live;
    u32 cached;
};
SpaceCounts SpaceGetCounts();

// Tests only: returns every cached block to the heap (handed-out blocks are untouched).
void SpaceTestFreeCached();
