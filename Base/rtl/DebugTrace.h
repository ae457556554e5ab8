// The debug trace: takes a source file, line and printf-style text and shows it nowhere; its callers
// behave silently. A sink, when set, receives each formatted text (tests read traced lines so).
#pragma once
#include "Base/rtl/Types.h"

void DebugTrace(const char* file, u32 line, const char* format, ...);

// Receives each traced text without the file and line; it may be called on any thread.
using DebugTraceSink = void (*)(const char* text);
// Null restores the silent default.
void DebugTraceSetSink(DebugTraceSink sink);
