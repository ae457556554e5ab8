// The crash dialog's behaviour, apart from any window: texts, show details, send with its
// countdown, one attempt, the delivered and failed messages. A front end (a plain window when a
// display exists) feeds it the user's actions and a 50 ms timer and draws what it holds. Nothing
// is ever sent except through CrashDialogButton1, the user's explicit action.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/EdErrorMail.h"

inline constexpr u32 CRASH_DIALOG_TIMER_MS = 50;
inline constexpr u32 CRASH_DIALOG_BUTTON_CHARS = 128;

// Starts the exchange of one attempt (EdErrorMailReport's asynchronous form unless a test
// replaces it).
using CrashDialogMailStart = EdErrorMailThread* (*)(const char* programName, const char* serverText,
                                                     const char* kind, const char* sourceFile, i32 line,
                                                     const char* notesUtf8, u32 bufferSize, char* reportText,
                                                     bool includeReplyAddress);

struct CrashDialog {
    // The dialog record.
    u32 attempts;
    EdErrorMailThread* thread;
    u32 deadline;      // ms clock
    u32 shownSeconds;  // last countdown shown, ~0 before the first
    const char* kind;
    const char* sourceFile;
    i32 line;
    u32 bufferSize;
    char* report;
    const char* programName;  // the caption
    // The mail server entry (the one attempt): "report.host" and "report.timeout" when opened.
    char serverText[EDERROR_MAIL_HOST_CHARS];
    u32 timeoutMs;
    CrashDialogMailStart start;
    // What the front end shows.
    bool reportVisible;        // item 1003, after show details
    bool detailsButtonVisible; // item 1006
    bool button1Visible;
    bool button1Enabled;  // false without a mail host: nothing could be sent
    bool button2Visible;
    bool button1Default;  // else "Don't send" is the default
    bool checkVisible;
    bool checkEnabled;
    bool checked;              // include the reply address
    bool notesEnabled;
    bool timerOn;
    char button1Text[CRASH_DIALOG_BUTTON_CHARS];
    char notes[EDERROR_MAIL_NOTES_BYTES + 1];  // the notes box (UTF-8), edited by the front end
    i32 message;               // text index of the message box to show now (6 or 7), -1 none
    char reportPath[1024];     // where the report was written, shown when it cannot be sent (may be empty)
    bool closed;
    u32 result;
};

// Opens the dialog over a finished report (the buffer holds `bufferSize` bytes and is cut when a
// send lays out its parameter block). Without a configured mail host the send button is disabled and
// "Don't send" is the default; the reply-address box is ticked only when an address is known.
void CrashDialogOpen(CrashDialog* dialog, const char* programName, const char* kind, const char* sourceFile,
                     i32 line, char* report, u32 bufferSize);
void CrashDialogShowDetails(CrashDialog* dialog);
// Send; while a send is running, "Cancel send" (closes the dialog).
void CrashDialogButton1(CrashDialog* dialog, u32 nowMs);
// "Don't send" and the close box.
void CrashDialogCancel(CrashDialog* dialog);
// The 50 ms timer: countdown, then the delivered or failed message. After a failed send the buttons,
// the box and the notes come back, so the user can close the dialog or try again.
void CrashDialogTick(CrashDialog* dialog, u32 nowMs);
// The front end took the message box away.
void CrashDialogMessageShown(CrashDialog* dialog);
// Ends a running exchange.
void CrashDialogDestroy(CrashDialog* dialog);

// The finish step of every fatal report, after it was appended to the log file: the dialog when
// QZ_CRASH=dialog and a front end exists (headless nothing is sent); then, either way, stderr names
// the log file and whether the report was sent. No minidump is written.
void CrashDialogFinish(const char16_t* logPath, const char* kind, const char* sourceFile, i32 line, char* report,
                       u32 bufferSize);
// A front end for the finish step (a window layer registers it when a display exists); it runs
// the dialog modally and returns its result, or CRASH_DIALOG_NO_WINDOW when it could not show one
// (the headless answer follows). Null: headless.
inline constexpr u32 CRASH_DIALOG_NO_WINDOW = 0xFFFFFFFFu;
using CrashDialogFrontEnd = u32 (*)(CrashDialog* dialog);
void CrashDialogSetFrontEnd(CrashDialogFrontEnd frontEnd);
// Test-only: where the headless finish step writes (-1 restores stderr).
void CrashDialogSetNoticeFdForTest(int fd);
// Writes bytes where the headless notice goes (stderr, or the test's descriptor); safe in a fault.
void CrashNoticeWrite(const char* text, u32 size);
