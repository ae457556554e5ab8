// Interim program heap: replaced by the full module.
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

void* MemAlloc(u32 size, u32 flags, const char* file, i32 line) {
    if (size > MEM_MAX_SIZE) EdErrorAssert("", "ExeHeapCliRelease", 93);
    void* p = std::malloc(size ? size : 1);
    if (!p) EdErrorAssert("Out of memory", file, line);
    if (flags & MEM_FLAG_ZERO) std::memset(p, 0, size);
    return p;
}
void* MemRealloc(void* ptr, u32 size, u32 flags, const char* file, i32 line) {
    if (size > MEM_MAX_SIZE) EdErrorAssert("", "ExeHeapCliRelease", 121);
    if (!ptr) return MemAlloc(size, flags, file, line);
    if (flags & MEM_FLAG_IN_PLACE) return malloc_usable_size(ptr) >= size ? ptr : nullptr;
    void* p = std::realloc(ptr, size);
    if (!p) EdErrorAssert("Out of memory", file, line);
    return p;
}
void MemFree(void* ptr) { std::free(ptr); }
u32 MemSize(const void* ptr) { return static_cast<u32>(malloc_usable_size(const_cast<void*>(ptr))); }
void* MemDup(const void* data, u32 size, u32 flags, const char* file, i32 line) {
    void* p = MemAlloc(size, flags, file, line);
    std::memcpy(p, data, size);
    return p;
}
