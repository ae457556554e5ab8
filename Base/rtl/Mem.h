// Program heap: every request names its source file and line.
#pragma once
#include "Base/rtl/Types.h"

enum : u32 {
    MEM_FLAG_IN_PLACE = 1,  // reallocation only: resize in place or fail
    MEM_FLAG_ZERO = 2,
};

inline constexpr u32 MEM_MAX_SIZE = 0x7FFFFFFE;

void* MemAlloc(u32 size, u32 flags, const char* file, i32 line);
void* MemRealloc(void* ptr, u32 size, u32 flags, const char* file, i32 line);
void MemFree(void* ptr);
u32 MemSize(const void* ptr);
void* MemDup(const void* data, u32 size, u32 flags, const char* file, i32 line);

#define MEM_ALLOC(size, flags) MemAlloc((size), (flags), __FILE_NAME__, __LINE__)
#define MEM_REALLOC(ptr, size, flags) MemRealloc((ptr), (size), (flags), __FILE_NAME__, __LINE__)
#define MEM_DUP(data, size, flags) MemDup((data), (size), (flags), __FILE_NAME__, __LINE__)
