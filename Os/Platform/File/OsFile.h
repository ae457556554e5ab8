// Disk files at the system-call boundary: opening with the sharing rules the back-end relies on,
// positioned reads and writes that never stop short, size, end of file, flush and file times.
//
// Sharing is emulated with advisory locks held by the open file description: writers exclude
// writers, readers keep later writers out, a read-only open succeeds beside a writer, and an open
// that shares both reading and writing takes no lock. Read access without sharing is treated as a
// shared reader (a lock on a read-only descriptor cannot exclude readers). A conflict is the
// sharing-violation code 5, within one process as between processes.
#pragma once
#include "Base/rtl/Types.h"

// Access, sharing and creation values of an open.
enum : u32 {
    OS_FILE_ACCESS_READ = 0x80000000u,
    OS_FILE_ACCESS_WRITE = 0x40000000u,
    OS_FILE_SHARE_READ = 1,
    OS_FILE_SHARE_WRITE = 2,
    OS_FILE_CREATE_NEW = 1,     // fails with 4 when the file exists
    OS_FILE_CREATE_ALWAYS = 2,  // creates or truncates
    OS_FILE_OPEN_EXISTING = 3,
    OS_FILE_OPEN_ALWAYS = 4,  // creates when missing
    OS_FILE_TRUNCATE_EXISTING = 5,
};

inline constexpr u64 OS_FILE_NO_END = ~0ull;  // "keep the end of file"

// Opens a regular or other file; -1 and *error (2, 3, 4 or 5) on failure. With existed non-null,
// it tells whether the file was there before (for the creating modes). Never blocks on a FIFO.
int OsFileOpen(const char16_t* path, u32 access, u32 share, u32 creation, u32* error, bool* existed);
void OsFileClose(int fd);
// Gives up the open's sharing hold while the descriptor stays usable: the owner has closed the file,
// and only operations it queued before still run.
void OsFileReleaseShare(int fd);
// True for a regular (disk) file.
bool OsFileIsDisk(int fd);
bool OsFileGetSize(int fd, u64* size, u32* error);
// Last-write time as a file time (100-ns ticks since 1601, UTC); 0 when unreadable.
u64 OsFileGetTime(int fd);
bool OsFileSetTime(int fd, u64 fileTime);
// Reads up to size bytes at offset, retrying short reads; returns the count read (less only at the
// end of the file, *sysError 0, or on an error, *sysError set). The rest of the buffer is left alone.
u32 OsFileReadAt(int fd, void* buffer, u64 offset, u32 size, int* sysError);
// Writes all size bytes at offset, retrying short writes. False with the system error in *sysError
// (ENOSPC included) when that fails.
bool OsFileWriteAt(int fd, const void* buffer, u64 offset, u32 size, int* sysError);
// Cuts or extends the file to `end`; false with *error.
bool OsFileSetEnd(int fd, u64 end, u32* error);
// Flushes to the disk: 0 or the error code.
u32 OsFileFlush(int fd);

// The "Disk full!" stop: shows the box (standard error without a display), switches off the leak
// report and ends the process with exit code 1. Exit handlers do not run: the thread that calls it
// may be a worker that they would wait for.
[[noreturn]] void OsFileDiskFullStop();

// Test hook: replaces the positioned write of the stand-in (null restores it). The hook returns
// what pwrite would and sets errno.
using OsFileWriteHook = long (*)(int fd, const void* buffer, u64 size, u64 offset);
void OsFileSetWriteHookForTest(OsFileWriteHook hook);
