// The mailed error report: a small SMTP client that sends a crash report to the configured report
// mailbox, on its own thread or in the caller's. It allocates nothing from the program heap: its
// parameter block and thread record sit at the end of the report buffer it is given.
//
// The report server, mailbox and sender are the settings "report.host" (host or host:port),
// "report.to" (addresses separated by ";") and "report.from"; any of them empty disables sending
// (the exchange then ends at once as not delivered). "report.timeout" bounds the whole exchange.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 EDERROR_MAIL_DEFAULT_PORT = 25;  // a server text without ":port"
inline constexpr u32 EDERROR_MAIL_TIMEOUT_MS = 60000;
inline constexpr u32 EDERROR_MAIL_REPLY_BYTES = 1461;  // the reply reader's buffer
inline constexpr u32 EDERROR_MAIL_HOST_CHARS = 128;
inline constexpr u32 EDERROR_MAIL_ADDRESS_CHARS = 128;
inline constexpr u32 EDERROR_MAIL_SUBJECT_CHARS = 512;
inline constexpr u32 EDERROR_MAIL_NOTES_BYTES = 1536;         // user notes, UTF-8
inline constexpr u32 EDERROR_MAIL_NOTES_BLOCK_CHARS = 1554;   // "User notes:\r\n%s\r\n"
inline constexpr u8 EDERROR_MAIL_LEADING_BYTE = 8;             // sent first when the port is not 25

// Exit codes of the exchange.
enum : u32 {
    EDERROR_MAIL_DELIVERED = 0,      // the message was sent, whatever the server answered to it
    EDERROR_MAIL_NOT_DELIVERED = 1,  // any other end
};

// The reply reader: the server's bytes as received, and whether the rest of a line that cannot
// match is still to come.
struct EdMailReplyReader {
    char text[EDERROR_MAIL_REPLY_BYTES];
    u32 used;
    bool skipLine;
};

// True when a buffered line starts with the pattern ("?" matches any character): the matched
// characters are consumed. Else false, with the lines that do not match consumed whole; the caller
// appends more bytes (at most EDERROR_MAIL_REPLY_BYTES - 1 - used) and asks again. A line that can
// no longer match is dropped at once (the rest of it when it arrives), so a line longer than the
// buffer never stalls the reader.
bool EdMailReplyMatch(EdMailReplyReader* reader, const char* pattern);

// A running (or finished) asynchronous exchange; lives inside the report buffer.
struct EdErrorMailThread;

// Bytes at the end of the report buffer that the parameter block takes (plus up to 7 for
// alignment and the terminating zero placed before it). The buffer must be larger.
u32 EdErrorMailBlockBytes();

// Sends the report. The file name part of `sourceFile` (after the last "\" or "/") goes into the
// subject "Error:<kind> <program> (<file>:<line>)" with " (notes)" when the notes are not empty.
// The parameter block is laid out in the last bytes of `reportText` (`bufferSize` bytes), so the
// report is cut where the block starts. `includeReplyAddress` names the user's reply address
// (EdErrorSetReplyAddress) in the message, else the no-reply sender. Synchronous: runs here,
// stores the exit code in `syncExitCode` (optional) and returns null; else starts the exchange on
// its own thread and returns it (null when no thread could start: not delivered).
EdErrorMailThread* EdErrorMailReport(const char* programName, const char* serverText, const char* kind,
                                     const char* sourceFile, i32 line, const char* notesUtf8, u32 bufferSize,
                                     char* reportText, bool synchronous, bool includeReplyAddress,
                                     u32* syncExitCode = nullptr);

// True once the thread has ended, with its exit code.
bool EdErrorMailThreadDone(const EdErrorMailThread* thread, u32* exitCode);
// Waits up to `timeoutMs` for the end; true when it ended.
bool EdErrorMailThreadWait(EdErrorMailThread* thread, u32 timeoutMs, u32* exitCode);
// Stops the exchange (closing its connection) and releases the thread. A thread stuck in a system
// name lookup is left to end on its own; the buffer must then outlive it (the process is ending).
void EdErrorMailThreadTerminate(EdErrorMailThread* thread);

// Test-only: connections to `fromPort` go to `toPort` on the same address (0, 0 clears), so the
// default port's rules can be shown without a privileged port.
void EdErrorMailSetPortMapForTest(u32 fromPort, u32 toPort);
