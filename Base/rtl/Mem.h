// Program heap: every request names its source file and line.
#pragma once
#include "Base/rtl/Types.h"

enum : u32 {
    MEM_FLAG_IN_PLACE = 1,  // reallocation only: resize in place or fail
    MEM_FLAG_ZERO = 2,
};

inline constexpr u32 MEM_MAX_SIZE = 0x7FFFFFFE;

// Never returns null: an exhausted heap ends in the "Out of memory" report. A size above
// MEM_MAX_SIZE is a failed check. Size 0 gives a valid, freeable block.
void* MemAlloc(u32 size, u32 flags, const char* file, i32 line);
// Null in, MemAlloc with the same flags. Null out only with MEM_FLAG_IN_PLACE when the block cannot
// be resized where it is (it is then unchanged). Grown memory is never zero-filled here. Size 0 is
// treated as 1: storage is released with MemFree, never by reallocating to nothing.
void* MemRealloc(void* ptr, u32 size, u32 flags, const char* file, i32 line);
void MemFree(void* ptr);
u32 MemSize(const void* ptr);
void* MemDup(const void* data, u32 size, u32 flags, const char* file, i32 line);

// Separate entry points for function tables.
void* MemAllocForward(u32 size, u32 flags, const char* file, i32 line);
void MemFreeForward(void* ptr);
// Single-argument free for outside code that takes a C free callback.
extern "C" void MemFreeC(void* ptr);

// Machine memory figures in MB (byte counts shifted right by 20), load in percent.
struct MemStatus {
    u32 totalPhysMb;
    u32 availPhysMb;
    u32 totalPageFileMb;
    u32 availPageFileMb;
    u32 totalVirtualMb;
    u32 availVirtualMb;
    u32 memoryLoad;
};
void MemGetStatus(MemStatus* status);

// Skips the leak report at exit from now on (the crash reporter and the fatal stops call it).
void MemDisableLeakReports();

// The out-of-memory report with the failing caller's file and line; does not return. A second
// thread that gets here while the first is reporting ends itself with thread result 1.
[[noreturn]] void ExeHeapOutOfMemory(const char* file, i32 line);

#define MEM_ALLOC(size, flags) MemAlloc((size), (flags), __FILE_NAME__, __LINE__)
#define MEM_REALLOC(ptr, size, flags) MemRealloc((ptr), (size), (flags), __FILE_NAME__, __LINE__)
#define MEM_DUP(data, size, flags) MemDup((data), (size), (flags), __FILE_NAME__, __LINE__)

// ---- Block pool: fixed-size blocks threaded through their first word ----------------------------
// Zero-initialised is the start state. The pool keeps no element size: every call passes the same
// one. Blocks are spaced at the element size rounded up to a pointer, so they hold a free-list link.
struct BlockPool {
    void* freeHead;
    void* slabHead;
    u32 blocksPerSlab;
};

void* PoolAlloc(BlockPool* pool, u32 elemSize, const char* file);
void PoolFree(BlockPool* pool, void* block);
void PoolGrow(BlockPool* pool, u32 elemSize, const char* file);
// Frees every slab and returns to the start state; blocks still handed out become invalid.
void PoolDestroy(BlockPool* pool);

// ---- Leak and out-of-memory report internals (exposed for tests) --------------------------------
struct MemBlockWriter {
    int fd;                // -1: not opened yet; -2: creation failed (no second attempt)
    bool messageBoxes;     // also show each line; Cancel turns this off for the rest of the walk
    const char* fileName;  // "MemErr.log" or "MemLeak.log", relative to the current directory
};
// Writes one block line; returns whether message boxes are still wanted.
bool MemWriteBlock(MemBlockWriter* writer, const void* block, u32 size, const char* file, i32 line);
// Hands every live block to the writer. The heap keeps no block records, so it hands none.
void MemWalkHeap(MemBlockWriter* writer);
void MemBlockWriterClose(MemBlockWriter* writer);

// ---- Test hooks (tests only) --------------------------------------------------------------------
// fail(size) returning true makes the heap behave as exhausted for that request. onReport runs on
// the reporting thread once it owns the report, before anything else is written.
struct MemTestHooks {
    bool (*fail)(u32 size);
    void (*onReport)(const char* file, i32 line);
    // Answers the report's message boxes instead of the platform: true = OK, false = Cancel.
    bool (*messageBox)(const char* text);
};
void MemTestSetHooks(const MemTestHooks* hooks);  // null clears them
