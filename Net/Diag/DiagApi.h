// The network diagnostic: six tests (adapter settings, connections, external address, server
// connectivity, route trace, graphics report) run on a worker thread into one text report. The
// dialog that lists them is a window when windows reach a screen, else a headless stand-in: its
// rows' progress goes to the log and, when asked, to standard output.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct OsEvent;
struct OsThread;

// The report's file name; callers join it to a folder.
inline constexpr char16_t DiagReportName[] = u"NetworkDiag.log";

inline constexpr u32 DIAG_ROW_COUNT = 6;

// Messages of the dialog procedure (the window messages the dialog stand-in understands).
enum : u32 {
    DIAG_WM_DESTROY = 0x0002,
    DIAG_WM_CLOSE = 0x0010,
    DIAG_WM_INITDIALOG = 0x0110,     // lparam: the report path (const char16_t*)
    DIAG_WM_COMMAND = 0x0111,        // wparam: the control id
    DIAG_MSG_CLOSE = 0x8000,         // the run was cancelled: the dialog ends with 0
    DIAG_MSG_ROW_STATUS = 0x8001,    // wparam row, lparam a DIAG_ROW_* status
    DIAG_MSG_BUTTON_STATE = 0x8002,  // wparam the state
};

// The one button (the cancel command) and its states.
inline constexpr u32 DIAG_ID_BUTTON = 2;
enum : u32 {
    DIAG_BUTTON_TESTING = 0,    // "&Cancel"
    DIAG_BUTTON_CANCELING = 1,  // "Canceling", disabled
    DIAG_BUTTON_FINISHED = 2,   // "&View results"
};

// The dialog's template: 190 x 100 dialog units of its 11-point font, whose average character is 8
// pixels wide and whose line is 18 pixels high (4 x-units a character, 8 y-units a line).
inline constexpr i32 DIAG_DIALOG_WIDTH = 190, DIAG_DIALOG_HEIGHT = 100;
inline constexpr i32 DIAG_FONT_HEIGHT = -15;
inline constexpr i32 DiagDlgX(i32 units) { return units * 8 / 4; }
inline constexpr i32 DiagDlgY(i32 units) { return units * 18 / 8; }

struct DiagDialog;

// Watches a run of the dialog stand-in; every callback runs on the dialog's thread (DiagRun's
// caller), where it may call DiagDlgProc as a click would.
struct DiagRunHooks {
    // A row's status text changed ("Testing...", then the row's result).
    void (*rowStatus)(void* user, DiagDialog* dialog, u32 row, const char* status);
    // The button changed state.
    void (*buttonState)(void* user, DiagDialog* dialog, u32 state);
    void* user;
    // Progress lines also go to standard output.
    bool toStdout;
    // An interrupt (SIGINT, SIGTERM) during the run presses the button instead of ending the
    // process.
    bool cancelOnInterrupt;
};

// Runs the diagnostic "modally" with its report at `reportPath` and returns the dialog's result:
// 1 when it ended with "&View results" (the report is then opened with the shell), else 0.
// Headless, without a person to press the button, a finished run ends the dialog with 0 unless a
// hook pressed it; on a screen the dialog waits for its button or close box. Another run at the same time is a failed check.
// A written report is named ("Report: <path>", to the log and, when asked, standard output); one
// that could not be written is said so with its path and the system's reason on standard error
// and is never opened; *reportWritten (when given) tells which.
u32 DiagRun(const char16_t* reportPath);
u32 DiagRunWith(const char16_t* reportPath, const DiagRunHooks* hooks, bool* reportWritten = nullptr);

// The dialog procedure (see the messages above); returns 1 for a handled message.
uptr DiagDlgProc(DiagDialog* dialog, u32 message, uptr wparam, uptr lparam);
// Posts the row-status message and returns the row's label; a row outside 0..5 is a failed check.
// A row's status: testing, then its result. A finished row reads "Complete" when its tests found
// something and nothing failed, "Failed" when a command, lookup or connection failed, and
// "Nothing found" when its commands ran but gave no output.
enum : u32 {
    DIAG_ROW_TESTING = 0,
    DIAG_ROW_COMPLETE = 1,
    DIAG_ROW_FAILED = 2,
    DIAG_ROW_NOTHING = 3,
};
const char* DiagSetRowStatus(DiagDialog* dialog, u32 row, u32 status);
// The status text of a DIAG_ROW_* value.
const char* DiagRowStatusText(u32 status);
// Posts the close message when cancelled, else the button-state message with state 2.
void DiagPostFinished(DiagDialog* dialog, bool cancelled);
// Creates the run's events and starts the "Diag" worker, which writes the report to `reportPath`.
void DiagStart(DiagDialog* dialog, const char16_t* reportPath);
// Sets the cancel flag and event of the running diagnostic (nothing when none runs).
void DiagCancel();
// Cancels, waits for the worker and frees the run's events.
void DiagStop();

// What the dialog shows (for tests and the stand-in's printing).
const char* DiagGetRowLabel(u32 row);
const char* DiagDialogGetRowStatus(const DiagDialog* dialog, u32 row);  // "" before the first
u32 DiagDialogGetButtonState(const DiagDialog* dialog);
const char* DiagDialogGetButtonText(const DiagDialog* dialog);
bool DiagDialogButtonEnabled(const DiagDialog* dialog);

// Runs `command` (a program and its arguments, blanks between, double quotes group) with `target`
// as one more argument unless it is empty; the command line as run, "<command> <target>", heads
// the output in `report`, a terminated 8-bit text that grows. Output and error are captured by two
// "Reader" threads; the cancel event ends the command. Never through a shell.
void DiagExec(const char* command, const char* target, Array<char>* report, OsEvent* cancel);
// The same on an "Exec" thread; returns its handle (the caller waits and closes it), or null after
// appending the failure to `report`. `command`, `target` are copied; `report` must outlive it.
OsThread* DiagExecAsync(const char* command, const char* target, Array<char>* report, OsEvent* cancel);
