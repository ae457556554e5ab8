// Block pool: slabs of fixed-size blocks with a free list threaded through the blocks' first word.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

namespace {

// Blocks are spaced so that each one can hold the free-list link, aligned.
inline u64 PoolStride(u32 elemSize) {
    return (u64(elemSize) + sizeof(void*) - 1) & ~u64(sizeof(void*) - 1);
}

inline void*& NextOf(void* block) {
    return *static_cast<void**>(block);
}

}  // namespace

void PoolGrow(BlockPool* pool, u32 elemSize, const char* file) {
    ASSERT(elemSize != 0);
    const u32 low = 256 / elemSize > 1 ? 256 / elemSize : 1;
    const u32 high = 32768 / elemSize > 512 ? 32768 / elemSize : 512;
    u64 count = u64(pool->blocksPerSlab) * 2;
    if (count < low) count = low;
    if (count > high) count = high;

    const u64 stride = PoolStride(elemSize);
    const u64 bytes = stride * count + sizeof(void*);
    ASSERT(bytes <= MEM_MAX_SIZE);
    u8* slab = static_cast<u8*>(MemAlloc(static_cast<u32>(bytes), 0, file, 0));
    NextOf(slab) = pool->slabHead;
    pool->slabHead = slab;
    pool->blocksPerSlab = static_cast<u32>(count);

    u8* block = slab + sizeof(void*);
    void* prev = pool->freeHead;
    for (u64 i = 0; i < count; ++i, block += stride) {
        NextOf(block) = prev;
        prev = block;
    }
    pool->freeHead = prev;
}

void* PoolAlloc(BlockPool* pool, u32 elemSize, const char* file) {
    if (!pool->freeHead) PoolGrow(pool, elemSize, file);
    void* block = pool->freeHead;
    pool->freeHead = NextOf(block);
    // Freed blocks go cold: the next one's link is read on the next call, so fetch it now.
    if (pool->freeHead) __builtin_prefetch(pool->freeHead, 1);
    return block;
}

void PoolFree(BlockPool* pool, void* block) {
    ASSERT(block != nullptr);
    NextOf(block) = pool->freeHead;
    pool->freeHead = block;
}

void PoolDestroy(BlockPool* pool) {
    void* slab = pool->slabHead;
    while (slab) {
        void* next = NextOf(slab);
        MemFree(slab);
        slab = next;
    }
    pool->freeHead = nullptr;
    pool->slabHead = nullptr;
    pool->blocksPerSlab = 0;
}
