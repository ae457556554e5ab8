// The crash dialog on a screen: the 420 x 122 dialog-unit template with its nine items drawn in
// software on a window of the message layer, the show-details growth, the message boxes for the
// delivered and failed texts, and a one-line notes editor. It runs while the process is failing,
// so it takes nothing from the program heap: the window layer, FreeType and its own buffers only.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/Platform/Crash/CrashDialog.h"
#include "Os/Platform/Font/PlatFont.h"

// Dialog units in pixels, measured on the font the dialog draws its text with (the template asks
// for 8-point "MS Shell Dlg"; DejaVu Sans stands in at another size): 4 x-units per average letter
// width, 8 y-units per line. Measured rather than assumed, so a block of n lines holds n lines.
struct CrashDlgUnits {
    i32 charWidth, lineHeight;
    i32 X(i32 units) const { return units * charWidth / 4; }
    i32 Y(i32 units) const { return units * lineHeight / 8; }
};

// The dialog's fonts (text and report) and the units measured on its text font.
struct CrashWindowFonts {
    PlatFont text, mono;
    CrashDlgUnits units;
};
CrashWindowFonts CrashWindowOpenFonts();

// The dialog's fixed text blocks as laid out: the item's rectangle in pixels and its text.
struct CrashWindowTextBlock {
    PlatRect rect;
    const char* text;
};
inline constexpr u32 CRASH_WINDOW_TEXT_BLOCKS = 3;
void CrashWindowTextBlocks(const CrashDlgUnits& units, CrashWindowTextBlock out[CRASH_WINDOW_TEXT_BLOCKS]);

// The front end for CrashDialogSetFrontEnd: runs the dialog modally on the calling thread and
// returns its result, or CRASH_DIALOG_NO_WINDOW when no window reached the screen (the finish step
// then gives the headless answer).
u32 CrashWindowRun(CrashDialog* dialog);

// Registers CrashWindowRun when windows reach a screen.
void CrashWindowInstall();
