// Failed checks and crash reports. A failed check is always fatal, in every build type: it appends
// a crash report to "Halberin.log" in the process data folder and ends the process with exit code 1
// without running exit handlers. Faults (signals) take the same road through the top filter.
#pragma once
#include "Base/rtl/Types.h"

struct OsExceptionPointers;  // Os/OsException.h
struct ExeThreadRecord;      // Os/ExeThread.h

// Ends the process with a crash report; message is "" for ordinary checks, file null reads
// "EdError.cpp".
[[noreturn]] void EdErrorAssert(const char* message, const char* file, i32 line);

// Appends "*--> title <--*" and the body to the crash report's extra sections (hardware and open
// file descriptions). Every later report ends with them.
void EdErrorAddSection(const char* title, const char* body);

// The crash report of an exception. A stray breakpoint is stepped over (OS_FILTER_CONTINUE_EXECUTION,
// nothing reported); anything else is reported and gives OS_FILTER_EXECUTE_HANDLER, after which
// the caller ends the process.
i32 EdErrorReportException(OsExceptionPointers* info);
// The process's top-level filter (the fault handlers call it): the report above; a fault inside
// the crash loop ends the process with exit code 1 at once.
i32 EdErrorTopFilter(OsExceptionPointers* info);

// The deadlock report over the registered threads (`first` and its `next` links; the caller holds
// the thread-list lock). With `deadlocked` null: a "Check Deadlock" dump of every thread appended
// to the log file, after which the program goes on. With a thread: the fatal "Deadlock" report;
// that thread is sent into the crash loop and the process ends with exit code 1.
void EdErrorCheckDeadlock(const ExeThreadRecord* first, const ExeThreadRecord* deadlocked);

// Texts of the crash dialog and the mailed report (10 slots; an index of 10 or more is ignored; a
// null text restores the default). Texts are copied (at most EDERROR_TEXT_CHARS - 1 bytes).
inline constexpr u32 EDERROR_TEXT_COUNT = 10;
inline constexpr u32 EDERROR_TEXT_CHARS = 1024;
void EdErrorSetText(u32 index, const char* text);
// The current text of a slot; null for an index of 10 or more.
const char* EdErrorGetText(u32 index);

// The user's reply address for the mailed report, kept as UTF-8 in 128 bytes (cut at a character
// boundary). It never appears in a report. Null clears it.
inline constexpr u32 EDERROR_ADDRESS_CHARS = 128;
void EdErrorSetReplyAddress(const char16_t* address);
const char* EdErrorGetReplyAddress();

// Tests: the folder that takes the report when the data folder cannot (null: the program's).
void EdErrorSetProgramDirForTest(const char16_t* dir);

// Bytes of report text: the 512 KB buffer; a longer report is cut.
inline constexpr u32 EDERROR_REPORT_BYTES = 0x80000;

#define ASSERT(expr)                                              \
    do {                                                          \
        if (!(expr)) [[unlikely]]                                 \
            EdErrorAssert("", __FILE_NAME__, __LINE__);           \
    } while (0)

#define ASSERT_MSG(expr, msg)                                     \
    do {                                                          \
        if (!(expr)) [[unlikely]]                                 \
            EdErrorAssert((msg), __FILE_NAME__, __LINE__);        \
    } while (0)

#define FATAL(msg) EdErrorAssert((msg), __FILE_NAME__, __LINE__)
