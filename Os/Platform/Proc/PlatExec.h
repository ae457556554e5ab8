// Child processes with captured standard handles: an argument vector handed to posix_spawnp (never
// a shell), its input closed at once and its output and error read from two pipes.
#pragma once
#include "Base/rtl/Types.h"

struct PlatChild {
    int pid;
    int outFd;  // read ends, owned by the caller (PlatChildCloseFd)
    int errFd;
};

// Starts argv[0] (searched on PATH) in a process group of its own. On failure returns false with
// the failing step ("CreatePipe" or "Exec") in *call and errno in *error; nothing is left open.
bool PlatChildSpawn(const char* const* argv, PlatChild* child, const char** call, u32* error);
// Waits until the child ends: true with its exit code (128 + the signal when a signal ended it);
// false when it cannot be waited for (not our child, already reaped).
bool PlatChildWait(int pid, i32* exitCode);
// Ends the child and everything it started in its group at once.
void PlatChildKill(int pid);

// Reads up to `size` bytes from `fd`, or until `stopFd` becomes readable: the count, 0 at the end
// of the stream, -1 when stopped or on an error.
i32 PlatReadOrStop(int fd, int stopFd, void* buffer, u32 size);
// A pipe for PlatReadOrStop's stop signal: [0] read end, [1] write end; false on failure.
bool PlatStopPipeCreate(int fds[2]);
void PlatStopPipeSignal(int writeFd);
void PlatChildCloseFd(int fd);

// Descriptors 0, 1 and 2 open: each closed one is opened on /dev/null, so that no file the program
// opens later takes its place (and receives the terminal's text). Called first at start.
void PlatStdStreamsEnsure();

// The system's text for an errno value.
const char* PlatErrorText(u32 error);

// Creates an empty file with a fresh name beginning with `prefix` in the temporary folder ($TMPDIR,
// else /tmp); writes its system path. False when no name can be had.
bool PlatTempFileCreate(const char* prefix, char* path, u32 size);
// Reads a whole file of at most `limit` bytes into *data (malloc'd, the caller frees). False with
// errno in *error (EFBIG above the limit).
bool PlatFileReadAll(const char* path, u32 limit, char** data, u32* length, u32* error);
void PlatFileDelete(const char* path);

// While it runs, an interrupt (SIGINT or SIGTERM) calls `proc(user)` on a thread of the watch's
// own instead of ending the process; stopping it puts the previous handlers back. One at a time.
struct PlatInterruptWatch;
PlatInterruptWatch* PlatInterruptWatchStart(void (*proc)(void* user), void* user);
void PlatInterruptWatchStop(PlatInterruptWatch* watch);
