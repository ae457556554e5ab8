// Named mutexes between processes as advisory lock files. The file lives in $QZ_HOME when it is set,
// else in $XDG_RUNTIME_DIR (or /tmp with the user id in its name), is private to the user, and is locked with
// flock, so the system releases it when its holder dies. The holder writes a "held" mark and clears it on
// release: a new holder that finds the mark knows the mutex was abandoned. A note may follow the mark.
#pragma once
#include "Base/rtl/Types.h"

struct PlatMutex;

enum : u32 {
    PLAT_MUTEX_TAKEN = 0,
    PLAT_MUTEX_ABANDONED = 1,  // taken; its last holder ended without releasing it
    PLAT_MUTEX_BUSY = 2,       // held elsewhere (only without waiting)
    PLAT_MUTEX_FAILED = 3,
};

// Opens (creating) the lock file of the name; null when it cannot (the reason in errno). A file of
// that name that is not a regular file of this user is refused.
PlatMutex* PlatMutexOpen(const char* name);
// Takes the mutex, waiting without limit when `wait` is set. Each open handle is a separate holder,
// also within one process.
u32 PlatMutexAcquire(PlatMutex* mutex, bool wait);
// A short note after the mark for the copies that meet the held mutex (what the holder offers them);
// only the holder writes it, and taking the mutex clears it. GetNote reads it through any handle
// (empty when there is none) and answers its length.
bool PlatMutexSetNote(PlatMutex* mutex, const char* note);
u32 PlatMutexGetNote(PlatMutex* mutex, char* out, u32 size);
// Clears the mark and releases; false when this handle does not hold it.
bool PlatMutexRelease(PlatMutex* mutex);
// Closes the handle; a mutex still held is released by the system with its mark kept (abandoned).
void PlatMutexClose(PlatMutex* mutex);
// The lock file's system path for the name; false when it does not fit.
bool PlatMutexGetPath(const char* name, char* out, u32 size);
// The folder of the lock files (null restores the default).
void PlatMutexSetFolderForTest(const char* folder);
