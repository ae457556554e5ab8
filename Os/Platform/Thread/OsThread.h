// Kernel threads on POSIX: creation behind a start gate, waits with time-outs, names, sleeping.
#pragma once
#include <pthread.h>

#include "Base/rtl/Types.h"

inline constexpr u32 OS_WAIT_INFINITE = 0xFFFFFFFF;

// A thread handle. The thread holds its own reference until it ends, so the handle stays valid
// after OsThreadClose for as long as the thread runs.
struct OsThread;

using OsThreadProc = u32 (*)(void* arg);

// Starts a thread. With `suspended` it waits at a start gate until OsThreadResume. Returns null
// when the system refuses (errno kept). The kernel id is known when this returns.
OsThread* OsThreadCreate(OsThreadProc proc, void* arg, bool suspended);
void OsThreadResume(OsThread* thread);
// True once the thread's procedure has returned.
bool OsThreadWait(OsThread* thread, u32 timeoutMs);
// Drops the caller's reference; the thread runs on when it has not ended.
void OsThreadClose(OsThread* thread);
// A second reference to the same thread (closed separately).
OsThread* OsThreadDuplicate(OsThread* thread);

u32 OsThreadGetId(const OsThread* thread);  // kernel thread id
pthread_t OsThreadGetNative(const OsThread* thread);
u32 OsThreadGetExitCode(const OsThread* thread);
u32 OsThreadCurrentId();

// Names the calling thread for debuggers (cut to 15 bytes).
void OsThreadSetName(const char* name);

// Priorities cannot be raised without privilege here: these do nothing.
void OsThreadSetPriorityHighest(OsThread* thread);
void OsThreadSetPriorityAboveNormal(OsThread* thread);

void OsSleep(u32 ms);
