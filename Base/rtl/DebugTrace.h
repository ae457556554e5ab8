// The debug trace: takes a source file, line and printf-style text and writes nothing; its callers
// behave silently.
#pragma once
#include "Base/rtl/Types.h"

void DebugTrace(const char* file, u32 line, const char* format, ...);
