// Keeps a second copy of the program from starting. The copies meet at a named mutex, here an
// advisory lock file in the user's runtime folder that the first copy holds for its whole life; the
// system lets go of it when that copy dies, so a crashed copy's lock is taken over (abandoned).
#pragma once
#include "Base/rtl/Types.h"

// The mutex name is this prefix and the window title, at most 256 characters in all.
inline constexpr char OS_SINGLE_INSTANCE_PREFIX[] = "HB-Mutex-Window-";
inline constexpr u32 OS_SINGLE_INSTANCE_NAME_CHARS = 256;
// The running copy's main window: class (first 8 characters compared) and title (first 255).
inline constexpr char OS_MAIN_WINDOW_CLASS[] = "Halberin";
inline constexpr u32 OS_MAIN_WINDOW_CLASS_CHARS = 8;
inline constexpr u32 OS_MAIN_WINDOW_TITLE_CHARS = 255;
// How long the running copy's window is searched for, and the step between searches.
inline constexpr u32 OS_SINGLE_INSTANCE_SEARCH_MS = 60000;
inline constexpr u32 OS_SINGLE_INSTANCE_STEP_MS = 250;

// True when this copy must not go on. With *anotherInstance clear the running copy's window was
// brought forward (this copy ends quietly); with it set the caller reports that another copy runs.
// False: this is the only copy and now holds the mutex until it exits. Once a call returned false,
// later calls in the same process return false at once.
bool OsCheckSingleInstance(const char* title, bool* anotherInstance);

// The system error that kept the last check from using its lock file (it could not be made,
// opened or taken); 0 when the check found it held by another copy or took it. The check has said
// so on stderr, with the lock file's path; a caller ends with a failure.
u32 OsSingleInstanceGetError();

// A display layer's search among the top-level windows of the desktop: finds the first window whose
// class (first 8 characters) and title (first 255) match, brings it forward (its last active pop-up
// when it has one; shown and made the foreground window when visible) and answers true. Without a
// finder (headless) there is no window to search for, and the 60 s search is skipped. On a screen
// the display layer's search serves when none was set. A copy with a finder (or on a screen) notes
// in its lock file that it has a window; a later copy searches only for such a holder, and says on
// stderr, before the search, which lock file is held and that it looks for the holder's window.
using OsInstanceWindowFinder = bool (*)(const char* className, const char* title);
void OsSetInstanceWindowFinder(OsInstanceWindowFinder finder);

// Tests: let go of the mutex this process holds (released, so the next holder does not see it
// abandoned); replace the sleep between search steps and the search limit (null / 0 restore).
void OsSingleInstanceResetForTest();
void OsSingleInstanceSetSleepForTest(void (*sleep)(u32 ms));
void OsSingleInstanceSetSearchLimitForTest(u32 ms);
