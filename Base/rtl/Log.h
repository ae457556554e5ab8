// The log: a level and a printf-style text, formatted into 1,024 characters, turned into 16-bit text
// and handed to up to four listeners. The one listener the program installs is the queue, which
// keeps every message while a reader stands in front of it. Nothing is written to a file.
// Levels: 0 information, 1 warning, 2 error, 3; any other level is a failed check. Any thread may
// log. A text from outside is never a format: log it through "%s".
#pragma once
#include <cstdarg>

#include "Base/rtl/Types.h"

inline constexpr u32 LOG_TEXT_CHARS = 1024;  // formatting buffer, terminator included
inline constexpr int LOG_LEVEL_NONE = 4;     // what a queue read reports when nothing is left

// 8-bit formats are formatted into 1,024 characters, then converted (UTF-8) to 16-bit text.
void LogPrintA(int level, const char* format, ...);
void LogVPrintA(int level, const char* format, va_list args);
void LogPrint(int level, const char16_t* format, ...);
void LogVPrint(int level, const char16_t* format, va_list args);

// As LogPrint, but a message with the same keys and text as one logged less than 10,000 ms ago
// is dropped. Callers pass their source file name and line as keys (the macros below do).
void LogPrintOnceA(int level, const void* key1, u32 key2, const char* format, ...);
void LogPrintOnce(int level, const void* key1, u32 key2, const char16_t* format, ...);
#define LOG_PRINT_ONCE_A(level, ...) LogPrintOnceA((level), __FILE_NAME__, __LINE__, __VA_ARGS__)
#define LOG_PRINT_ONCE(level, ...) LogPrintOnce((level), __FILE_NAME__, __LINE__, __VA_ARGS__)

// The millisecond clock of the repeat filter (TimeGetMs; tests inject one); null restores it.
using LogClockFn = u32 (*)();
void LogSetClock(LogClockFn clock);

// Listeners run on the logging thread, without the log lock, in slot order. Four slots; a fifth
// listener is silently not added. A null listener is a failed check.
using LogListener = void (*)(int level, const char16_t* text);
void LogAddListener(LogListener listener);
void LogRemoveListener(LogListener listener);
// Hands a formatted text to every listener; the level is checked as for LogPrint.
void LogDispatch(int level, const char16_t* text);

// Queue readers. A reader made from the start sees every queued message, else only later ones.
// While at least one reader is open every message is queued; a message is freed once every reader
// has passed it. A read returns the next message's text (valid until the reader's next read or its
// destruction) and its level, or null with level LOG_LEVEL_NONE when nothing is left.
struct LogReader;
LogReader* LogQueueCreate(bool fromStart);
const char16_t* LogQueueRead(LogReader* reader, int* level);
void LogQueueDestroy(LogReader* reader);

// For the crash report, which must show the newest messages that fit its buffer (the queue holds
// the whole run) and must not touch the heap. Both walks hold the log lock and allocate nothing;
// the visitor returns false to stop and must not log. They return the number of messages visited.
// LogQueueWalkNewest visits every queued message newest first (to count what fits);
// LogQueueWalkTail visits the newest `count` messages oldest first (to print them in order).
using LogQueueVisitor = bool (*)(void* context, int level, const char16_t* text);
u32 LogQueueWalkNewest(LogQueueVisitor visit, void* context);
u32 LogQueueWalkTail(u32 count, LogQueueVisitor visit, void* context);
