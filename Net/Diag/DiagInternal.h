// What the diagnostic's source files share.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct OsEvent;

// Report text: a terminated 8-bit string in a growable array.
void DiagAppend(Array<char>* report, const char* format, ...);
void DiagAppendBytes(Array<char>* report, const char* bytes, u32 count);
// Ends the text's last line unless it is empty or already ended.
void DiagEndLine(Array<char>* report);
// "\n", 78 "=", "\n= <label>\n", 78 "=", "\n".
void DiagAppendSection(Array<char>* report, const char* label);
// Writes the text with every "\r" and zero byte dropped and every "\n" as "\r\n"; false when the
// file cannot be written, with the system's error number in *sysError (0 when it gave none).
bool DiagWriteReport(const char16_t* path, const char* text, u32 count, int* sysError);

// A setting's ";"-separated items, blanks around them dropped, empty ones skipped.
std::vector<std::string> DiagSettingList(const char* name);

// The probes' wait limit (setting "diag.timeout", 10,000 ms by default).
u32 DiagProbeLimitMs();

// What the running row found: a failure (a command that could not run or ended with a non-zero
// code, a failed lookup, connection or read) and result bytes (command output, replies, connect
// results). Reset by the worker before each row.
void DiagNoteFailure();
void DiagNoteResult(u32 bytes);
void DiagRowBegin();
u32 DiagRowResult();  // DIAG_ROW_COMPLETE, DIAG_ROW_FAILED or DIAG_ROW_NOTHING

// One row's test over one target; the worker calls them.
void DiagTestHttp(const char* host, Array<char>* report, OsEvent* cancel);
void DiagTestConnect(const char* host, Array<char>* report, OsEvent* cancel, OsEvent* done);
void DiagTestTrace(const char* command, const char* host, Array<char>* report, OsEvent* cancel);
void DiagTestGraphics(const char* command, Array<char>* report, OsEvent* cancel);

// Looks `host` up with `port` (a ":port" in the host wins), waiting up to the probe limit or the
// cancel event; returns the addresses found (network-order IPv4 and port kept in ExeAddr form).
struct ExeAddr;
std::vector<ExeAddr> DiagLookup(const char* host, u32 port, OsEvent* cancel);

// The body of an HTTP reply: the text between the first "<body>" and the next "</body>", both
// without regard to case, searched only within `count` bytes. False when either is missing.
bool DiagHttpBody(const char* reply, u32 count, u32* start, u32* length);
