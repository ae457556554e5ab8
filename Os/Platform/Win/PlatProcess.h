// Starting a program: an argument vector handed to posix_spawn, never a shell.
#pragma once
#include "Base/rtl/Types.h"

// Starts the program at `path` (a system path, UTF-8) with the null-terminated argument vector and
// the current environment; does not wait for it. False with the system error in *error.
bool PlatProcessSpawn(const char* path, const char* const* argv, u32* error);
