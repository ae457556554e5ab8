// The diagnostic's run: the dialog (in a window when windows reach a screen; else a headless
// stand-in that prints its rows' progress), the "Diag" worker that runs the six rows, and the
// run's cancel and done events.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Net/Diag/DiagApi.h"
#include "Net/Diag/DiagInternal.h"
#include "Os/AppIdentity.h"
#include "Os/ExeThread.h"
#include "Os/ExeTime.h"
#include "Os/OsEvent.h"
#include "Os/OsSystem.h"
#include "Os/OsUrl.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/Proc/PlatExec.h"
#include "Os/Platform/Win/PlatDraw.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/Settings.h"
#include "Base/rtl/Str.h"

namespace {

constexpr u32 REPORT_CAPACITY = 65536;
// The platform has no system build number of its own to report.
constexpr u32 DIAG_SYSTEM_BUILD = 0;

// The index is the row number that RunRow switches on, and the same text serves as the dialog's
// label and as the section heading in the report. Moving an entry means moving its case in RunRow
// too.
constexpr const char* ROW_LABELS[DIAG_ROW_COUNT] = {
    "Gathering adapter settings",   "Detecting network connections", "Discovering external address",
    "Checking server connectivity", "Tracing network paths",         "Running DirectX diagnostic",
};

// Indexed by dialog->button, so the order must follow the DIAG_BUTTON_ values: testing, canceling,
// finished.
constexpr const char* BUTTON_TEXTS[] = {"&Cancel", "Canceling", "&View results"};

// One queued message, held by value. The payloads are plain numbers such as a row and its status,
// so nothing in the queue has to be freed.
struct Posted {
    u32 message;
    uptr wparam;
    uptr lparam;
};

// The run's shared state: one diagnostic at a time.
struct RunState {
    // Guards the event and worker pointers. The cancelled flag is atomic instead, so the worker
    // can poll it between hosts and rows without taking the lock.
    std::mutex lock;
    std::atomic<bool> cancelled{false};
    OsEvent* cancelEvent = nullptr;  // manual reset
    OsEvent* doneEvent = nullptr;    // auto reset
    OsThread* worker = nullptr;
};

// A local static is built on the first call, and the language makes that first call thread-safe.
RunState& Run() {
    static RunState s;
    return s;
}

// The worker's arguments. The worker deletes the task at its end, or DiagStart does when no thread
// came up. The dialog and the events are only borrowed and must outlive the worker, which DiagStop
// ensures by waiting for it first.
struct Task {
    std::u16string path;
    DiagDialog* dialog;
    OsEvent* cancel;
    OsEvent* done;
};

}  // namespace

// The lock covers the queue alone. The button, status, ended and result fields belong to the
// thread that runs the message loop; the worker changes what is shown only by posting.
struct DiagDialog {
    std::mutex lock;
    std::condition_variable wakeUp;
    std::deque<Posted> queue;
    u32 button = DIAG_BUTTON_TESTING;
    // Points at string literals, so a status is replaced by pointing elsewhere and nothing is
    // freed.
    const char* status[DIAG_ROW_COUNT] = {"", "", "", "", "", ""};
    bool ended = false;
    // 1 when the button or close box ended a finished run, which makes DiagRunWith open the
    // report; otherwise 0.
    u32 result = 0;
    // Set by the worker before its last post, read after it has ended.
    bool reportWritten = false;
    int reportError = 0;  // the system's error number when the report was not written
    // The dialog's window on a screen: a post wakes its thread.
    std::atomic<PlatWindow*> wake{nullptr};
};

namespace {

// Wakes either kind of waiter: the condition variable serves Next when headless, the empty private
// message serves PumpScreen, which sleeps in the platform's wait. The message is queued before
// both wakes, so whoever wakes finds it.
void Post(DiagDialog* dialog, u32 message, uptr wparam, uptr lparam) {
    {
        std::lock_guard<std::mutex> hold(dialog->lock);
        dialog->queue.push_back(Posted{message, wparam, lparam});
    }
    dialog->wakeUp.notify_one();
    if (PlatWindow* window = dialog->wake.load()) PlatPostMessage(window, PLAT_WM_PRIVATE_FIRST, 0, 0);
}

// Blocks until a message is there. The predicate covers false wakeups as well as a message that
// was queued before the wait began.
Posted Next(DiagDialog* dialog) {
    std::unique_lock<std::mutex> hold(dialog->lock);
    dialog->wakeUp.wait(hold, [&] { return !dialog->queue.empty(); });
    Posted m = dialog->queue.front();
    dialog->queue.pop_front();
    return m;
}

// The form of Next for a thread that must also serve window input: it returns false at once on an
// empty queue and leaves `out` as it was.
bool TryNext(DiagDialog* dialog, Posted* out) {
    std::lock_guard<std::mutex> hold(dialog->lock);
    if (dialog->queue.empty()) return false;
    *out = dialog->queue.front();
    dialog->queue.pop_front();
    return true;
}

// The button, as a click would press it.
void PressButton(void* dialog) {
    // Takes an untyped pointer so that it can also be the interrupt watch's callback. It only
    // queues; the cancel itself happens when the message loop gets to it.
    Post(static_cast<DiagDialog*>(dialog), DIAG_WM_COMMAND, DIAG_ID_BUTTON, 0);
}

// Marks the end only. The loop in DiagRunWith finishes its current message and leaves on its next
// check.
void EndDialog(DiagDialog* dialog, u32 result) {
    dialog->ended = true;
    dialog->result = result;
}

bool IsCancelled() {
    return Run().cancelled.load();
}

// Cancelling works on two levels: the flag stops the walk over hosts, and the event is handed down
// for the test in progress. No result comes back from here; WorkerProc asks DiagRowResult for it
// afterwards.
void RunRow(u32 row, Array<char>* report, OsEvent* cancel, OsEvent* done) {
    switch (row) {
        case 0:
        case 1: {
            std::string command = SettingGet(row == 0 ? "diag.cmd.adapters" : "diag.cmd.connections");
            DiagExec(command.c_str(), "", report, cancel);
            break;
        }
        case 2:
            for (const std::string& host : DiagSettingList("diag.http.hosts")) {
                if (IsCancelled()) break;
                DiagTestHttp(host.c_str(), report, cancel);
            }
            break;
        case 3:
            for (const std::string& host : DiagSettingList("diag.servers")) {
                if (IsCancelled()) break;
                DiagTestConnect(host.c_str(), report, cancel, done);
            }
            break;
        case 4: {
            std::string command = SettingGet("diag.cmd.trace");
            for (const std::string& host : DiagSettingList("diag.trace.hosts")) {
                if (IsCancelled()) break;
                DiagTestTrace(command.c_str(), host.c_str(), report, cancel);
            }
            break;
        }
        default: {
            std::string command = SettingGet("diag.cmd.graphics");
            DiagTestGraphics(command.c_str(), report, cancel);
            break;
        }
    }
}

// Runs the rows in order into one report in memory and writes it in a single go at the end. A
// cancelled run takes the same way out, so it too leaves a report, with "Test canceled" in its
// last section.
u32 WorkerProc(ExeThreadRecord* record) {
    Task* task = static_cast<Task*>(record->param);
    Array<char> report;
    report.Reserve(REPORT_CAPACITY);
    DiagAppend(&report, "Halberin diagnostic utility [%u]\n\n", AppGetBuildId());
    // The version the rest of the program reports (crash reports too); the kernel's own release
    // goes in the free text.
    const OsSystemSnapshot* system = OsSystemSnapshotGet();
    DiagAppend(&report, "Windows version: %u.%u\nBuild %u\n%s\n\n", system->osMajor, system->osMinor,
               DIAG_SYSTEM_BUILD, system->osName);

    // The flag is checked before a row starts, never after one: a row cut short still gets its
    // time and its status, while the rows after it get no heading at all.
    for (u32 row = 0; row < DIAG_ROW_COUNT && !IsCancelled(); ++row) {
        DiagAppendSection(&report, ROW_LABELS[row]);
        DiagSetRowStatus(task->dialog, row, DIAG_ROW_TESTING);
        // Without this reset, one failure in row 1 would mark every later row as failed.
        DiagRowBegin();
        const u32 start = ExeTimeGetMs();
        RunRow(row, &report, task->cancel, task->done);
        // Unsigned subtraction stays right when the millisecond counter wraps: a start of
        // 4294967290 and an end of 10 give 16.
        const u32 elapsed = ExeTimeGetMs() - start;
        // Output that ended without a line break keeps its last line apart from the time.
        DiagEndLine(&report);
        DiagAppend(&report, "Completed in %3.2f seconds\n\n", elapsed * 0.001);
        DiagSetRowStatus(task->dialog, row, DiagRowResult());
    }
    // Read once, so that the report's last line and the message to the dialog agree even if a
    // cancel comes in while the file is being written.
    const bool cancelled = IsCancelled();
    DiagAppendSection(&report, "Result");
    DiagAppend(&report, "Test %s\n<EOF>\n", cancelled ? "canceled" : "complete");
    // Count() - 1 leaves out the array's last element, which closes the text and is not part of
    // it.
    task->dialog->reportWritten =
        DiagWriteReport(task->path.c_str(), report.Data(), report.Count() - 1, &task->dialog->reportError);
    // Must follow the write: this message closes the dialog or offers "&View results", and by then
    // the file and its error number have to be settled.
    DiagPostFinished(task->dialog, cancelled);
    delete task;
    return 0;
}

// The log gets the line in any case, standard output only when the hooks ask for it. The flush
// lets a reader on a pipe see each row as it happens.
void Print(const DiagRunHooks* hooks, const char* label, const char* text) {
    LogPrintA(0, "%s: %s", label, text);
    if (hooks && hooks->toStdout) {
        std::printf("%s: %s\n", label, text);
        std::fflush(stdout);
    }
}

}  // namespace

const char* DiagGetRowLabel(u32 row) {
    ASSERT(row < DIAG_ROW_COUNT);
    return ROW_LABELS[row];
}

// Touches no dialog field itself, so the worker may call it; DiagDlgProc stores the text later on
// the loop's thread.
const char* DiagSetRowStatus(DiagDialog* dialog, u32 row, u32 status) {
    ASSERT(row < DIAG_ROW_COUNT);
    ASSERT(status <= DIAG_ROW_NOTHING);
    Post(dialog, DIAG_MSG_ROW_STATUS, row, status);
    return ROW_LABELS[row];
}

// A status beyond the table reads as "Failed", so an unknown value can't pass for a success.
const char* DiagRowStatusText(u32 status) {
    static const char* const TEXTS[] = {"Testing...", "Complete", "Failed", "Nothing found"};
    return status <= DIAG_ROW_NOTHING ? TEXTS[status] : TEXTS[DIAG_ROW_FAILED];
}

namespace {
// Tallies for the row in progress, shared by the whole process. They are atomic, so a count may
// come from another thread than the one that reads the result.
std::atomic<u32> g_rowFailures{0};
std::atomic<u32> g_rowResultBytes{0};
}  // namespace

void DiagNoteFailure() {
    g_rowFailures.fetch_add(1);
}

void DiagNoteResult(u32 bytes) {
    g_rowResultBytes.fetch_add(bytes);
}

void DiagRowBegin() {
    g_rowFailures.store(0);
    g_rowResultBytes.store(0);
}

// A failure outranks any output: 1 failure with 500 bytes is failed, no failure with 500 bytes is
// complete, and none of either is "Nothing found".
u32 DiagRowResult() {
    if (g_rowFailures.load()) return DIAG_ROW_FAILED;
    return g_rowResultBytes.load() ? DIAG_ROW_COMPLETE : DIAG_ROW_NOTHING;
}

// A cancelled run closes the dialog at once. A complete one only changes the button and leaves the
// ending to the user, or to DiagRunWith when headless.
void DiagPostFinished(DiagDialog* dialog, bool cancelled) {
    if (cancelled)
        Post(dialog, DIAG_MSG_CLOSE, 0, 0);
    else
        Post(dialog, DIAG_MSG_BUTTON_STATE, DIAG_BUTTON_FINISHED, 0);
}

// The lock is held until the worker exists, so DiagCancel never meets a half-built run. The check
// on the worker means that DiagStop has to come between two runs.
void DiagStart(DiagDialog* dialog, const char16_t* reportPath) {
    ASSERT(dialog && reportPath);
    RunState& s = Run();
    std::lock_guard<std::mutex> hold(s.lock);
    ASSERT(!s.worker);
    s.cancelled.store(false);
    s.cancelEvent = OsEventCreate(true, false);
    s.doneEvent = OsEventCreate(false, false);
    ASSERT(s.cancelEvent && s.doneEvent);
    // The whole path: a cut one would name another file.
    Task* task = new Task{reportPath, dialog, s.cancelEvent, s.doneEvent};
    // From here a running worker owns the task, and this thread must not touch it again.
    s.worker = ExeThreadCreate(WorkerProc, task, u"Diag");
    // Without a worker nobody would ever post, and the message loop would wait for good. The
    // cancelled finish posted here closes the dialog with result 0.
    if (!s.worker) {
        LogPrintA(2, "ThreadCreate() failed %u", static_cast<u32>(errno));
        dialog->reportError = errno;
        delete task;
        DiagPostFinished(dialog, true);
    }
}

// Only asks, and doesn't wait. The flag is for the polls between steps, the event for waits inside
// a step. Repeating it does no harm, and DiagStart clears the flag for the next run.
void DiagCancel() {
    RunState& s = Run();
    std::lock_guard<std::mutex> hold(s.lock);
    s.cancelled.store(true);
    if (s.cancelEvent) OsEventSet(s.cancelEvent);
}

// Cancels first, since otherwise the wait could last as long as the remaining tests. After a
// finished run the cancel has no effect on the report, which is already written.
void DiagStop() {
    DiagCancel();
    RunState& s = Run();
    OsThread* worker;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        worker = s.worker;
    }
    if (worker) {
        // Waits without the lock, so that DiagCancel can still get in from another thread
        // meanwhile.
        OsThreadWait(worker, OS_WAIT_INFINITE);
        OsThreadClose(worker);
    }
    std::lock_guard<std::mutex> hold(s.lock);
    s.worker = nullptr;
    // The worker was handed these events, so they may go only after the wait above.
    if (s.cancelEvent) OsEventDestroy(s.cancelEvent);
    if (s.doneEvent) OsEventDestroy(s.doneEvent);
    s.cancelEvent = s.doneEvent = nullptr;
}

// Returns 1 for a message it handled, 0 otherwise. A run moves from testing to finished and ends
// with 1 on the next press, or from testing to canceling and ends with 0 when the worker posts its
// close.
uptr DiagDlgProc(DiagDialog* dialog, u32 message, uptr wparam, uptr lparam) {
    ASSERT(dialog);
    switch (message) {
        case DIAG_WM_INITDIALOG:
            dialog->button = DIAG_BUTTON_TESTING;
            DiagStart(dialog, reinterpret_cast<const char16_t*>(lparam));
            return 1;
        case DIAG_WM_COMMAND:
            if (wparam != DIAG_ID_BUTTON) return 0;
            [[fallthrough]];
        case DIAG_WM_CLOSE:
            // While canceling, neither branch applies: a second press is swallowed, and the dialog
            // waits for the worker's message.
            if (dialog->button == DIAG_BUTTON_TESTING) {
                DiagCancel();
                dialog->button = DIAG_BUTTON_CANCELING;
            } else if (dialog->button == DIAG_BUTTON_FINISHED) {
                EndDialog(dialog, 1);
            }
            return 1;
        case DIAG_MSG_ROW_STATUS:
            ASSERT(wparam < DIAG_ROW_COUNT);
            dialog->status[wparam] = DiagRowStatusText(static_cast<u32>(lparam));
            return 1;
        case DIAG_MSG_CLOSE:
            EndDialog(dialog, 0);
            return 1;
        // Can still arrive after a press of "&Cancel" if the worker had already read the flag as
        // clear. The button then goes from "Canceling" to "&View results".
        case DIAG_MSG_BUTTON_STATE:
            ASSERT(wparam <= DIAG_BUTTON_FINISHED);
            dialog->button = static_cast<u32>(wparam);
            return 1;
        case DIAG_WM_DESTROY:
            DiagStop();
            return 1;
        default:
            return 0;
    }
}

const char* DiagDialogGetRowStatus(const DiagDialog* dialog, u32 row) {
    ASSERT(dialog && row < DIAG_ROW_COUNT);
    return dialog->status[row];
}

u32 DiagDialogGetButtonState(const DiagDialog* dialog) {
    ASSERT(dialog);
    return dialog->button;
}

const char* DiagDialogGetButtonText(const DiagDialog* dialog) {
    ASSERT(dialog);
    return BUTTON_TEXTS[dialog->button];
}

// Off only while canceling, when a press would change nothing.
bool DiagDialogButtonEnabled(const DiagDialog* dialog) {
    ASSERT(dialog);
    return dialog->button != DIAG_BUTTON_CANCELING;
}

namespace {

// The dialog on a screen: the template's six label and status rows and its one button, drawn in
// software. Clicks, Enter, Space, Escape and the close box post to the dialog's own queue, so the
// run takes them in order with the worker's messages.
struct Screen {
    DiagDialog* dialog = nullptr;
    PlatWindow* window = nullptr;
    PlatFont font{};
    PlatCanvas canvas;
    bool pressed = false;
};

// The one source of the button's place, used both to draw it and to test clicks, so the two can't
// drift apart.
PlatRect ButtonRect() {
    return {DiagDlgX(70), DiagDlgY(80), DiagDlgX(70 + 50), DiagDlgY(80 + 12)};
}

// Draws everything anew and then shows it in one step. It runs on the message loop's thread, so it
// reads the dialog's fields without a lock.
void PaintScreen(Screen* s) {
    PlatCanvas& c = s->canvas;
    const DiagDialog* d = s->dialog;
    PlatDrawFill(c, {0, 0, static_cast<i32>(c.width), static_cast<i32>(c.height)}, PLAT_RGB_FACE);
    for (u32 row = 0; row < DIAG_ROW_COUNT; ++row) {
        // Rows are 10 units apart and 8 high: row 3 runs from 40 to 48, and the last, row 5, ends
        // at 68, above the button at 80.
        const i32 y = static_cast<i32>(10 + 10 * row);
        PlatDrawLines(c, s->font, {DiagDlgX(10), DiagDlgY(y), DiagDlgX(10 + 130), DiagDlgY(y + 8)}, ROW_LABELS[row],
                      PLAT_RGB_INK, false);
        PlatDrawLines(c, s->font, {DiagDlgX(140), DiagDlgY(y), DiagDlgX(140 + 170), DiagDlgY(y + 8)}, d->status[row],
                      PLAT_RGB_INK, false);
    }
    PlatDrawButton(c, s->font, ButtonRect(), BUTTON_TEXTS[d->button], true, s->pressed,
                   DiagDialogButtonEnabled(d));
    PlatPresent(s->window, c.pixels.data(), c.width, c.height);
}

u32 ScreenProc(PlatWindow* window, u32 message, u32 first, u32 second) {
    Screen* s = static_cast<Screen*>(PlatGetWindowUser(window));
    // The window field is still null while the window is being opened and is null again once
    // CloseScreen begins, so messages sent in those phases are left alone.
    if (!s || !s->window) return 0;
    const bool onButton = PlatDrawHit(ButtonRect(), PlatParamLowSigned(second), PlatParamHighSigned(second));
    switch (message) {
        case PLAT_WM_PAINT:
            break;
        case PLAT_WM_LBUTTONDOWN:
        case PLAT_WM_LBUTTONDBLCLK:
            s->pressed = onButton && DiagDialogButtonEnabled(s->dialog);
            break;
        case PLAT_WM_LBUTTONUP:
            // A click counts only if it went down and came up on the button; sliding off before
            // letting go drops it.
            if (s->pressed && onButton) PressButton(s->dialog);
            s->pressed = false;
            break;
        case PLAT_WM_KEYDOWN:
            // The one button is the default and the cancel command alike.
            if (first == PLAT_VK_RETURN || first == PLAT_VK_SPACE || first == PLAT_VK_ESCAPE) PressButton(s->dialog);
            return 0;
        // The window is not destroyed here. It stays up, showing "Canceling", until the worker has
        // ended.
        case PLAT_WM_CLOSE:
            Post(s->dialog, DIAG_WM_CLOSE, 0, 0);
            return 0;
        default:
            return PlatDefWindowProc(window, message, first, second);
    }
    PaintScreen(s);
    return 0;
}

// A window for the dialog when windows reach a screen; false headless (or when no window could be
// shown), and the run stays as the stand-in.
bool OpenScreen(Screen* s, DiagDialog* dialog) {
    if (!PlatIsOnScreen()) return false;
    s->dialog = dialog;
    const PlatFontFace* face = PlatFontOpenFace(PLAT_FONT_SANS, DIAG_FONT_HEIGHT, false);
    s->font = PlatFont{static_cast<u32>(-DIAG_FONT_HEIGHT), false, false, face};
    const i32 width = DiagDlgX(DIAG_DIALOG_WIDTH), height = DiagDlgY(DIAG_DIALOG_HEIGHT);
    s->canvas.Resize(static_cast<u32>(width), static_cast<u32>(height));
    const char16_t* name = AppGetName();
    std::string title(StrUtf8MaxBytes(name), '\0');
    title.resize(StrToUtf8(title.data(), name, static_cast<u32>(title.size())));
    s->window = PlatDrawOpenDialog(ScreenProc, s, title.c_str(), width, height);
    if (!s->window) return false;
    // The worker is already running by now. What it posted before this line sent no window message
    // but sits in the queue, which PumpScreen checks before it waits.
    dialog->wake.store(s->window);
    PaintScreen(s);
    return true;
}

// Also right for a screen that never opened, where both pointers are null. The wake pointer is
// cleared first so that no post aims at a window about to go.
void CloseScreen(Screen* s) {
    if (s->dialog) s->dialog->wake.store(nullptr);
    PlatWindow* window = s->window;
    s->window = nullptr;
    if (window && PlatIsWindow(window)) PlatDestroyWindow(window);
}

// Dispatches the window's input until the dialog's queue holds a message; false once the window is
// gone (a lost display): the dialog then ends as by its close box, without "&View results".
bool PumpScreen(Screen* s, Posted* out) {
    for (;;) {
        if (TryNext(s->dialog, out)) return true;
        PlatDispatchPending();
        if (!PlatIsWindow(s->window)) {
            s->dialog->wake.store(nullptr);
            s->window = nullptr;
            return false;
        }
        // Dispatching may itself have queued something, such as a click on the button; without
        // this second look it would sit there through the wait.
        if (TryNext(s->dialog, out)) return true;
        PlatWaitMessage(250);
    }
}

}  // namespace

u32 DiagRun(const char16_t* reportPath) {
    return DiagRunWith(reportPath, nullptr);
}

u32 DiagRunWith(const char16_t* reportPath, const DiagRunHooks* hooks, bool* reportWritten) {
    ASSERT(reportPath);
    DiagDialog dialog;
    PlatInterruptWatch* interrupts = nullptr;
    // Started before the worker, so an interrupt is turned into a button press from the run's
    // first moment.
    if (hooks && hooks->cancelOnInterrupt) interrupts = PlatInterruptWatchStart(PressButton, &dialog);
    // Called directly, not queued, so the worker exists before the loop starts. The path pointer
    // is needed only during this call, because the task copies the text.
    DiagDlgProc(&dialog, DIAG_WM_INITDIALOG, 0, reinterpret_cast<uptr>(reportPath));
    Screen screen;
    bool onScreen = OpenScreen(&screen, &dialog);
    while (!dialog.ended) {
        Posted m;
        if (onScreen && !PumpScreen(&screen, &m)) {
            onScreen = false;
            LogPrintA(1, "Diag: the dialog's window is gone");
            // Passing a close to a finished dialog would give result 1 and open the report, so the
            // end is set here with 0. In the other states the run goes on headless until the
            // worker reports back.
            if (dialog.button == DIAG_BUTTON_FINISHED) {
                EndDialog(&dialog, 0);
                break;
            }
            DiagDlgProc(&dialog, DIAG_WM_CLOSE, 0, 0);
            continue;
        }
        if (!onScreen) m = Next(&dialog);
        DiagDlgProc(&dialog, m.message, m.wparam, m.lparam);
        if (onScreen && PlatIsWindow(screen.window)) PaintScreen(&screen);
        // The hooks run after the dialog has taken the message, on this same thread, so a hook may
        // read the dialog's state or send it a message directly.
        if (m.message == DIAG_MSG_ROW_STATUS) {
            Print(hooks, ROW_LABELS[m.wparam], dialog.status[m.wparam]);
            if (hooks && hooks->rowStatus)
                hooks->rowStatus(hooks->user, &dialog, static_cast<u32>(m.wparam), dialog.status[m.wparam]);
        } else if (m.message == DIAG_MSG_BUTTON_STATE) {
            if (hooks && hooks->buttonState) hooks->buttonState(hooks->user, &dialog, dialog.button);
            // Headless nobody is there to press "&View results": the finished run ends the dialog.
            if (!onScreen && dialog.button == DIAG_BUTTON_FINISHED && !dialog.ended) EndDialog(&dialog, 0);
        }
    }
    // The watch holds a pointer to the dialog on this stack, so it has to stop before the function
    // returns.
    PlatInterruptWatchStop(interrupts);
    // The worker has ended before the window goes, so nothing posts to it afterwards.
    DiagDlgProc(&dialog, DIAG_WM_DESTROY, 0, 0);
    CloseScreen(&screen);
    char path[PATHCONV_SYS_SIZE];
    if (!PathConvToSys(path, sizeof path, reportPath)) StrCopyA(path, "(a path too long for the system)", sizeof path);
    // Read after the wait for the worker, which makes the worker's last writes visible here
    // without a lock.
    if (reportWritten) *reportWritten = dialog.reportWritten;
    if (!dialog.reportWritten) {
        // A failure, never a "Report:" line that names a file that is not there.
        const char* reason = dialog.reportError ? PlatErrorText(static_cast<u32>(dialog.reportError)) : "no reason given";
        LogPrintA(2, "Report not written: %s: %s", path, reason);
        std::fprintf(stderr, "Report not written: %s: %s\n", path, reason);
        std::fflush(stderr);
        // The return value says only how the dialog ended. A caller learns of the missing file
        // through reportWritten.
        return dialog.result;
    }
    Print(hooks, "Report", path);
    if (dialog.result == 1) OsShellOpenW(reportPath);
    return dialog.result;
}
