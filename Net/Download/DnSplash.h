// The splash window and the start-up download: while the file client looks for a file server the
// splash shows that it is connecting; a server announcing another program file than this build's
// gets that file downloaded and installed (the program then ends); otherwise the start-up file set
// is downloaded with a progress display. A copy that is not installed asks for its install folder
// in the same window. The installed-location dialog is offered by start-up when the program runs
// from somewhere other than its installed location.
//
// Everything here runs on the interactive thread of the start task (the location dialog on the main
// thread before any task exists). Without a screen every window takes its default command as soon as
// the input waiting for it is served, and logs its page texts.
#pragma once
#include "Base/rtl/Types.h"
#include "Net/FileClient/FcApi.h"

class DnDialog;

// Phases of the splash run.
enum : u32 {
    DN_SPLASH_PHASE_SERVER = 0,         // waiting for a file server
    DN_SPLASH_PHASE_PROGRAM = 1,        // fetching the program file
    DN_SPLASH_PHASE_INSTALL = 2,        // program file received: install it
    DN_SPLASH_PHASE_STARTUP_SET = 3,    // request the start-up file set
    DN_SPLASH_PHASE_WAIT_SET = 4,       // waiting for the start-up set
    DN_SPLASH_PHASE_SET_DONE = 5,       // start-up set complete
    DN_SPLASH_PHASE_FAILED = 6,         // failure page up
};

// Answers of DnRunLocationDialog.
enum : u32 {
    DN_LOCATION_RUN = 0,        // command 1: run the copy at its registered location
    DN_LOCATION_REINSTALL = 1,  // command 2: reinstall at the registered location
    DN_LOCATION_UNINSTALL = 2,  // command 3: uninstall
    DN_LOCATION_CLOSED = 3,     // the window was closed
};

// Pages (for the page hook and the log).
enum : u32 {
    DN_PAGE_CONNECTING = 0,       // simple splash: caption, bar, second caption
    DN_PAGE_FAILURE = 1,          // text 8 and "OK"
    DN_PAGE_INSTALL_CONNECTING = 2,
    DN_PAGE_FOLDER = 3,           // install folder, "Change...", "OK"
    DN_PAGE_DOWNLOADING = 4,      // text 16 and a bar
    DN_PAGE_UNABLE_TO_INSTALL = 5,  // text 9 and "OK"
    DN_PAGE_LOCATION = 6,         // the installed-location dialog
};

// Command ids of the splash pages and the location dialog.
enum : u32 {
    DN_SPLASH_CMD_CHANGE = 2,     // install splash: "Change..."
    DN_SPLASH_CMD_FOLDER_OK = 3,  // install splash: "OK" on the folder page
    DN_SPLASH_CMD_CLOSE = 4,      // install splash: "OK" on a failure page
    DN_SPLASH_CMD_FAILURE_OK = 6, // simple splash: "OK" on the failure page
};

inline constexpr u32 DN_SPLASH_PATH_CHARS = 260;
inline constexpr u32 DN_SPLASH_TICK_MS = 10;
inline constexpr u32 DN_SPLASH_REDRAW_MS = 200;
// Without an answering file server (names resolving, or connections open that never said hello)
// the splash shows its failure page after the file client's own silence limit.
inline constexpr u32 DN_SPLASH_SERVER_WAIT_MS = FC_SILENT_BUSY_MS;

// Returns true to go on with start-up, false to end the program. Called by DnStart.
bool DnSplashRun(bool notInstalled, bool image, bool updateOrRepair, uptr updateContext);
// Destroys the splash window if one exists (any thread that owns it; DnStop after the tasks ended).
void DnCloseSplash();
bool DnSplashIsOpen();
// The user's choice: DN_LOCATION_*. `withoutRun` hides the "run" command (the "uninstall" switch).
u32 DnRunLocationDialog(const char16_t* installedPath, bool withoutRun);

// ---- Captions and the creeping bar (pure) -------------------------------------------------------------
// The simple splash's first caption for a stage code of DnGetProgress (bytes and bytes per second).
void DnSplashFormatCaption(char* out, u32 size, u32 stage, u32 bytes, u32 rate);
// The second caption: empty for 0xFFFFFFFF, text 22 for one file, text 23 for any other count.
void DnSplashFormatFilesLine(char* out, u32 size, u32 filesRemaining);
// The creeping bar's value (0..4,095) after `elapsedMs` since the first tick.
u32 DnSplashCreepValue(u32 elapsedMs);

// ---- Install folder ----------------------------------------------------------------------------------
// The folder a copy that is not installed installs into (filled by the splash run with the default
// install folder when empty).
void DnSplashGetInstallFolder(char16_t* buffer, u32 size);
void DnSplashSetInstallFolder(const char16_t* folder);
// The default install folder: the registered program's folder, else the program's own folder.
void DnSplashDefaultInstallFolder(char16_t* buffer, u32 size);

// Services of the install-folder and disc steps, wired in by the module that builds them. Without a
// chooser "Change..." leaves the folder as it is; without a validator every non-empty folder passes;
// without a disc installation "update" and "repair" install nothing from discs.
using DnFolderChooseProc = bool (*)(u32 size, char16_t* path);  // true: the user confirmed a folder
using DnFolderValidateProc = bool (*)(u32 size, char16_t* path);  // true: usable (else it told the user)
using DnDiscInstallProc = bool (*)();                             // false: the user cancelled
void DnSplashSetFolderOps(DnFolderChooseProc choose, DnFolderValidateProc validate);
void DnSplashSetDiscInstall(DnDiscInstallProc install);

// ---- Tests ----------------------------------------------------------------------------------------------
// Called whenever a page is built, after its controls exist (the dialog may be driven from here).
using DnSplashPageHook = void (*)(DnDialog* dialog, u32 page, const char* caption);
void DnSplashSetPageHookForTest(DnSplashPageHook hook);
// The clock of the splash and its sleep between passes (null: the real ones).
void DnSplashSetClockForTest(u32 (*now)());
void DnSplashSetSleepForTest(void (*sleep)(u32 ms));
// The phase the last run ended in.
u32 DnSplashGetLastPhase();
// Restores every setting above.
void DnSplashResetForTest();
