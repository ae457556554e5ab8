// Shared between the installation's source files.
#pragma once
#include "Base/rtl/Types.h"

// The running program's path (ASCII case folded compare).
bool InIsRunningProgram(const char16_t* path);
void InGetRunningProgram(char16_t* buffer, u32 size);
