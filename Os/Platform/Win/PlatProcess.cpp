/*
 * Starts a program through posix_spawn, which returns its error number directly instead of setting
 * errno; zero means success.
 */
#include "Os/Platform/Win/PlatProcess.h"

#include <spawn.h>

extern char** environ;

bool PlatProcessSpawn(const char* path, const char* const* argv, u32* error) {
    pid_t pid;
    const int rc = posix_spawn(&pid, path, nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (error) *error = static_cast<u32>(rc);
    return rc == 0;
}
