/*
 * Holds the state of the crash-report dialog apart from its drawing, and writes the closing
 * notice. CrashDialogFinish fills a dialog, hands it to the installed front end and then reports
 * the outcome on a descriptor. In between, a button press starts a mail thread, and ticks carrying
 * the caller's millisecond clock watch it until delivery, failure or deadline. Delivery closes the
 * dialog, while failure puts the controls back for another try. The front end and the descriptor
 * are the only state kept outside the dialog, both atomic.
 */
#include "Os/Platform/Crash/CrashDialog.h"

#include <cerrno>
#include <atomic>
#include <unistd.h>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Os/AppIdentity.h"
#include "Os/Platform/Crash/CrashText.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Settings.h"

namespace {

// Slots for EdErrorGetText. The delivered and failed slots also serve as values of d->message,
// where -1 means no message.
enum : u32 {
    TEXT_SEND = 0,
    TEXT_CANCEL_SEND = 8,
    TEXT_DELIVERED = 6,
    TEXT_FAILED = 7,
};
constexpr u32 SERVER_ENTRIES = 1;  // one attempt per dialog
constexpr u32 PATH_BYTES = 1024;
constexpr u32 NOTES_CHARS = 512;  // what the notes box takes

std::atomic<CrashDialogFrontEnd> s_frontEnd{nullptr};
// Negative means standard error.
std::atomic<int> s_noticeFd{-1};

// CrashDialogOpen stores this in d->start, and StartSend reaches the mailer only through that
// pointer.
EdErrorMailThread* StartMail(const char* programName, const char* serverText, const char* kind, const char* sourceFile,
                             i32 line, const char* notesUtf8, u32 bufferSize, char* reportText,
                             bool includeReplyAddress) {
    return EdErrorMailReport(programName, serverText, kind, sourceFile, line, notesUtf8, bufferSize, reportText, false,
                             includeReplyAddress);
}

// The countdown text: the slot's "%u" becomes the seconds. The text is not used as a format, so a
// translation with other "%" sequences shows them as they are.
void FormatCountdown(char* out, u32 size, u32 seconds) {
    const char* text = EdErrorGetText(TEXT_CANCEL_SEND);
    char number[16];
    StrPrintfA(number, sizeof number, "%u", seconds);
    u32 n = 0;
    bool replaced = false;
    // Stopping at n + 1 < size keeps one byte for the terminator, so a long text is cut; size must
    // be at least 1. With 12 seconds, "Stop (%u) %u" becomes "Stop (12) %u", as only the first
    // mark is replaced.
    for (const char* p = text; *p && n + 1 < size; ++p) {
        if (!replaced && p[0] == '%' && p[1] == 'u') {
            for (const char* d = number; *d && n + 1 < size; ++d) out[n++] = *d;
            replaced = true;
            ++p;
            continue;
        }
        out[n++] = *p;
    }
    out[n] = 0;
}

void ShowCountdown(CrashDialog* d, u32 nowMs) {
    // The unsigned difference read as signed survives a wrap of the millisecond clock: deadline
    // 0x10 and now 0xFFFFFFF0 give 32 ms left. Spans must stay below 2^31 ms.
    i32 left = static_cast<i32>(d->deadline - nowMs);
    // Rounds down, so 2999 ms shows 2; a passed deadline shows 0.
    u32 seconds = left > 0 ? static_cast<u32>(left) / 1000 : 0;
    if (seconds == d->shownSeconds) return;
    d->shownSeconds = seconds;
    FormatCountdown(d->button1Text, sizeof d->button1Text, seconds);
}

bool ThreadRunning(const CrashDialog* d) { return d->thread && !EdErrorMailThreadDone(d->thread, nullptr); }

// Returns false with nothing changed once the attempts are used up; CrashDialogTick takes that as
// the final failure. Any earlier thread is ended before a new one is given the same report buffer.
bool StartSend(CrashDialog* d, u32 nowMs) {
    if (d->attempts >= SERVER_ENTRIES) return false;
    if (d->thread) EdErrorMailThreadTerminate(d->thread);
    d->thread = nullptr;
    ++d->attempts;
    if (d->attempts == 1) d->timerOn = true;
    d->checkVisible = false;
    d->button2Visible = false;
    bool include = d->checked;
    d->checkEnabled = false;
    // The notes as the box holds them: at most 512 characters, well-formed UTF-8.
    char16_t notes16[NOTES_CHARS + 1];
    CrashUtf8ToUtf16(notes16, NOTES_CHARS + 1, d->notes);
    CrashUtf16ToUtf8(d->notes, sizeof d->notes, notes16);
    d->notesEnabled = false;
    d->thread = d->start(d->programName, d->serverText, d->kind, d->sourceFile, d->line, d->notes, d->bufferSize,
                         d->report, include);
    d->deadline = nowMs + d->timeoutMs;
    // Turns the send label into the cancel label at once: with a timeout of 20000 ms it starts at
    // 20.
    ShowCountdown(d, nowMs);
    return true;
}

void Notice(int fd, const char* text) {
    for (u32 n = StrLenA(text); n;) {
        ssize_t w = write(fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<u32>(w);
    }
}

}  // namespace

void CrashDialogOpen(CrashDialog* d, const char* programName, const char* kind, const char* sourceFile, i32 line,
                     char* report, u32 bufferSize) {
    *d = CrashDialog{};
    // No countdown reaches this value, so the first ShowCountdown writes the label.
    d->shownSeconds = ~0u;
    // These pointers are kept, not copied: kind, source file, report and program name must outlive
    // the dialog and its mail thread.
    d->kind = kind;
    d->sourceFile = sourceFile;
    d->line = line;
    d->bufferSize = bufferSize;
    d->report = report;
    d->programName = programName;
    StrCopyA(d->serverText, SettingGet("report.host"), sizeof d->serverText);
    d->timeoutMs = SettingGetUnsigned("report.timeout", EDERROR_MAIL_TIMEOUT_MS);
    d->start = StartMail;
    d->detailsButtonVisible = true;
    d->button1Visible = true;
    // Without a mail host, the report's mailbox and its sender nothing can be sent: the button says
    // so by being disabled, and "Don't send" takes the default.
    d->button1Enabled = d->serverText[0] && SettingGet("report.to")[0] && SettingGet("report.from")[0];
    d->button1Default = d->button1Enabled;
    d->button2Visible = true;
    d->checkVisible = true;
    d->checkEnabled = true;
    d->checked = EdErrorGetReplyAddress()[0] != 0;  // no address known: nothing to include
    d->notesEnabled = true;
    d->message = -1;
    StrCopyA(d->button1Text, EdErrorGetText(TEXT_SEND), sizeof d->button1Text);
}

void CrashDialogShowDetails(CrashDialog* d) {
    d->detailsButtonVisible = false;
    d->reportVisible = true;
}

// One button with two roles: it cancels while the mail thread runs and sends otherwise. If the
// thread has ended but no tick has seen it yet, attempts is still 1, so StartSend refuses and the
// press has no effect.
void CrashDialogButton1(CrashDialog* d, u32 nowMs) {
    if (d->closed || !d->button1Visible || !d->button1Enabled) return;
    if (ThreadRunning(d)) {
        d->closed = true;
        d->result = 0;
        return;
    }
    StartSend(d, nowMs);
}

// Leaves a running mail thread alone; CrashDialogDestroy ends it.
void CrashDialogCancel(CrashDialog* d) {
    d->closed = true;
    d->result = 0;
}

void CrashDialogTick(CrashDialog* d, u32 nowMs) {
    if (!d->timerOn || d->closed) return;
    ShowCountdown(d, nowMs);
    // Starting from "not delivered" keeps a missing thread from being read as a delivery.
    u32 code = EDERROR_MAIL_NOT_DELIVERED;
    // No thread at all (it could not start) counts as an exchange that ended without delivery.
    bool ended = !d->thread || EdErrorMailThreadDone(d->thread, &code);
    // Checked before the deadline, so a delivery first noticed after the deadline still counts.
    if (ended && code == EDERROR_MAIL_DELIVERED) {
        d->timerOn = false;
        d->button1Visible = false;
        d->message = TEXT_DELIVERED;
        d->closed = true;
        d->result = 1;
        return;
    }
    if (ended || static_cast<i32>(nowMs - d->deadline) >= 0) {
        // With SERVER_ENTRIES at 1 the attempt is already spent here, so this returns false and
        // the failure steps follow.
        if (StartSend(d, nowMs)) return;
        d->timerOn = false;
        d->message = TEXT_FAILED;
        // Not a dead end: the user may close the dialog or send again (a new attempt of their own).
        // An exchange past its deadline is ended first, so the send button starts, not cancels.
        if (d->thread) EdErrorMailThreadTerminate(d->thread);
        d->thread = nullptr;
        // Lets the next press pass the limit in StartSend, whose count of 1 then turns the timer
        // on again.
        d->attempts = 0;
        d->shownSeconds = ~0u;
        StrCopyA(d->button1Text, EdErrorGetText(TEXT_SEND), sizeof d->button1Text);
        d->button2Visible = true;
        d->checkVisible = true;
        d->checkEnabled = true;
        d->notesEnabled = true;
    }
}

void CrashDialogMessageShown(CrashDialog* d) { d->message = -1; }

// Ends a mail thread still at work before the dialog and the report buffer it was given go away.
// Closing in the middle of a send relies on this.
void CrashDialogDestroy(CrashDialog* d) {
    if (d->thread && !EdErrorMailThreadDone(d->thread, nullptr)) EdErrorMailThreadTerminate(d->thread);
    d->thread = nullptr;
}

void CrashDialogFinish(const char16_t* logPath, const char* kind, const char* sourceFile, i32 line, char* report,
                       u32 bufferSize) {
    char program[64];
    // Converting into 60 of the 64 bytes leaves room for the suffix: a name of 59 bytes plus
    // ".exe" and its terminator fills the array exactly.
    u32 n = CrashUtf16ToUtf8(program, sizeof program - 4, AppGetShortName());
    StrCopyA(program + n, ".exe", 5);
    CrashDialogFrontEnd frontEnd = s_frontEnd.load();
    // Whatever the dialog did, stderr names the report, as it does headless.
    const char* outcome = "nothing was sent";
    // Without both the dialog setting and an installed front end, only the notice is written.
    if (PlatConfigGet()->crash == PLAT_CRASH_DIALOG && frontEnd) {
        CrashDialog dialog;
        CrashDialogOpen(&dialog, program, kind, sourceFile, line, report, bufferSize);
        // Must follow CrashDialogOpen, which resets the whole structure and would wipe the path.
        if (logPath && logPath[0]) CrashPathToSystem(dialog.reportPath, sizeof dialog.reportPath, logPath);
        const u32 result = frontEnd(&dialog);
        const bool tried = dialog.attempts > 0;
        CrashDialogDestroy(&dialog);
        if (result == 1)
            outcome = "it was sent";
        else if (tried)
            outcome = "it was not delivered";
    }
    int fd = s_noticeFd.load();
    if (fd < 0) fd = STDERR_FILENO;
    Notice(fd, program);
    Notice(fd, ": ");
    Notice(fd, kind ? kind : "");
    char path[PATH_BYTES];
    // A missing, empty or unconvertible path takes the same branch, so path is printed only when
    // it was filled.
    if (!logPath || !logPath[0] || !CrashPathToSystem(path, sizeof path, logPath)) {
        Notice(fd, ": no file could take the crash report; it was written above (");
    } else {
        Notice(fd, ": the crash report was appended to ");
        Notice(fd, path);
        Notice(fd, " (");
    }
    Notice(fd, outcome);
    Notice(fd, ")\n");
}

// Writes exactly size bytes, so the text needs no terminator. Partial writes continue where they
// stopped, and an interrupted call is repeated; other failures drop the rest.
void CrashNoticeWrite(const char* text, u32 size) {
    int fd = s_noticeFd.load();
    if (fd < 0) fd = STDERR_FILENO;
    while (size) {
        const ssize_t w = write(fd, text, size);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        size -= static_cast<u32>(w);
    }
}

// Null removes the front end, and CrashDialogFinish then skips the dialog.
void CrashDialogSetFrontEnd(CrashDialogFrontEnd frontEnd) { s_frontEnd.store(frontEnd); }

void CrashDialogSetNoticeFdForTest(int fd) { s_noticeFd.store(fd); }
