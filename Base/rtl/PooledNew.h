// Class-level new and delete from a block pool, for objects made and dropped by the thousand.
#pragma once
#include <cstddef>
#include <new>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Types.h"

// `class X : public Base, public PooledNew<X>`: each thread takes blocks from its own list; the
// slabs stay for the process (a block freed on another thread joins that thread's list). Under the
// sanitizers the heap serves, so that a use after free stays visible.
template <class T>
struct PooledNew {
#ifndef QZ_SANITIZE
    static void* operator new(std::size_t size) {
        static_assert(alignof(T) <= alignof(void*), "pool blocks are pointer-aligned");
        // Only the class itself: a larger derived object would not fit the pool's blocks.
        if (size != sizeof(T)) return ::operator new(size);
        return PoolAlloc(&Pool(), u32(sizeof(T)), __FILE_NAME__);
    }
    static void operator delete(void* block, std::size_t size) {
        if (!block) return;
        if (size != sizeof(T)) return ::operator delete(block);
        PoolFree(&Pool(), block);
    }

private:
    static BlockPool& Pool() {
        thread_local BlockPool pool{};
        return pool;
    }
#endif
};
