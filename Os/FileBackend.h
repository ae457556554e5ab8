// The file half of the I/O back-end: back-end files over disk files, opened with the write,
// must-exist and read-only rules, whose reads, writes, flushes and barriers are either done at once
// or queued as work items. Each file runs its queued operations one at a time, in queue order.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/ExeIo.h"

// Open flags.
enum : u32 {
    W9X_OPEN_WRITE = 1,
    W9X_OPEN_MUST_EXIST = 4,
    W9X_OPEN_READ_ONLY = 8,
};
// Read and write flags.
enum : u32 {
    W9X_IO_NOTIFY = 1,  // queued: call the completion procedure
    W9X_IO_NOW = 2,     // at once in the calling thread, without the file's lock
};
// Operation kinds, as the completion procedure receives them.
enum : u32 {
    W9X_OP_FLUSH = 0,  // with optional resize
    W9X_OP_READ = 1,
    W9X_OP_BARRIER = 2,
    W9X_OP_WRITE = 3,
};

inline constexpr u64 W9X_NO_END = ~0ull;  // "no new end of file"

// What the completion procedure's record points at.
struct W9xFileOpInfo {
    void* target;   // the caller's object, or null
    u32 requestId;  // the work item's id, set before the completion is called
    u32 result;     // flush: 0 or the error code
    u64 offset;     // read, write
    void* buffer;   // read, write
    u32 size;       // read, write
    u64 newEnd;     // flush: the new end of file, or W9X_NO_END
};

// A queued operation.
struct W9xFileOp {
    u32 kind;
    u32 notify;  // 1: call the completion procedure
    W9xFileOpInfo info;
};

// Fills the file slots of the I/O table with this back-end; later calls do nothing.
void W9xFileRegister();

// The back-end operations behind the slots (callers use the I/O table).
void* W9xFileBufferAlloc(u32 size);
void W9xFileBufferFree(void* buffer);
CExeIoFile* W9xFileOpen(const char16_t* path, ExeIoFileCompletion proc, u32* errorOut, u32 flags, uptr value,
                        u64* sizeOut, u64* timeOut);
CExeIoFile* W9xFileOpenEx(const char16_t* path, ExeIoFileCompletion proc, u32* errorOut, u32 access,
                          u32 share, u32 creation, u32 attributes, uptr value, u64* sizeOut, u64* timeOut);
void W9xFileClose(CExeIoFile* file, u64 newEnd);
u32 W9xFileRead(CExeIoFile* file, void* buffer, u64 offset, u32 size, u32 flags, void* target);
u32 W9xFileWrite(CExeIoFile* file, const void* buffer, u64 offset, u32 size, u32 flags, void* target);
u32 W9xFileFlush(CExeIoFile* file, u32 notify, u64 newEnd, void* target);
u32 W9xFileBarrier(CExeIoFile* file, u32 notify, void* target);
void W9xFileSetTime(CExeIoFile* file, u64 time);
