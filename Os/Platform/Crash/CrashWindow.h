// The crash dialog on a screen: the 420 x 122 dialog-unit template with its nine items drawn in
// software on a window of the message layer, the show-details growth, the message boxes for the
// delivered and failed texts, and a one-line notes editor. It runs while the process is failing,
// so it takes nothing from the program heap: the window layer, FreeType and its own buffers only.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/Platform/Crash/CrashDialog.h"

// Dialog units of the template's font (8 points "MS Shell Dlg") in pixels: 4 x-units per average
// character width of 6 pixels, 8 y-units per 13-pixel line.
inline constexpr i32 CrashDlgX(i32 units) { return units * 6 / 4; }
inline constexpr i32 CrashDlgY(i32 units) { return units * 13 / 8; }

// The front end for CrashDialogSetFrontEnd: runs the dialog modally on the calling thread and
// returns its result, or CRASH_DIALOG_NO_WINDOW when no window reached the screen (the finish step
// then gives the headless answer).
u32 CrashWindowRun(CrashDialog* dialog);

// Registers CrashWindowRun when windows reach a screen.
void CrashWindowInstall();
