// Installation from discs: the content archives of the installation discs are merged into the
// program's data archive before anything is downloaded, so that only what changed since the discs
// were made comes from the file servers. Each disc carries "..\CDROM.ini" (section "CDROM": "Bytes",
// "Disc", "Chapter") beside its archive "<short name>[n].dat"; a missing or wrong disc is asked for
// again until the user gives up.
//
// Runs on the interactive thread during start-up (splash phase 3 with "update" or "repair"). Without
// a screen a prompt that no waiting input answers counts as closed: nobody can insert a disc.
#pragma once
#include "Base/rtl/Types.h"

class DnDialog;

inline constexpr u32 DN_DISC_WIDTH = 512;
inline constexpr u32 DN_DISC_HEIGHT = 360;
// The bar is redrawn at most this often.
inline constexpr u32 DN_DISC_REDRAW_MS = 500;
inline constexpr u32 DN_DISC_PROMPT_POLL_MS = 10;

// Command of the prompt's "OK" button.
inline constexpr u32 DN_DISC_CMD_OK = 1;

// Pages (for the page hook).
enum : u32 {
    DN_DISC_PAGE_INSTALL = 0,  // caption, note, bar
    DN_DISC_PAGE_PROMPT = 1,   // "Please insert disc %u." and "OK"
};

// False when the user cancelled (closed a prompt or the window): start-up ends. True otherwise, also
// when no disc source is recorded (nothing to install). The program's archive must be open.
bool DnDiscInstall();

// Wires the disc installation and the install-folder operations into the splash, the folder check
// into the folder dialog and its message box into the download dialogs; the splash's install folder
// starts as InFolderGetDefault. Start-up calls it once the installer's texts are set.
void DnDiscRegister();

// The disc archive's name for disc n: the source folder joined with the short name, the number when
// n > 1, and ".dat" when the name has no extension.
void DnDiscArchivePath(char16_t* out, u32 size, const char16_t* source, u32 disc);

// The bar's percent (0..100) after `done` of `total` bytes of this disc's merge: this disc's share of
// all discs' bytes on top of the previous discs'. A set whose sizes cannot give that (all bytes 0, or
// the previous discs' bytes reaching the total) counts as one disc of unknown size: the percent of
// this disc alone.
u32 DnDiscPercent(u64 done, u64 total, u64 discBytes, u64 previousBytes, u64 allBytes);

// ---- Tests ---------------------------------------------------------------------------------------------
// Called when a page is built (prompts with their disc number; 0 for the installation page), after its
// controls exist: the test may change the discs, inject input or close the window.
using DnDiscPageHook = void (*)(DnDialog* dialog, u32 page, u32 disc);
void DnDiscSetPageHookForTest(DnDiscPageHook hook);
// Every percent shown on the bar.
void DnDiscSetProgressHookForTest(void (*shown)(u32 percent));
// The clock of the 500 ms redraw rule and the prompt's sleep (null: the real ones).
void DnDiscSetClockForTest(u32 (*now)());
void DnDiscSetSleepForTest(void (*sleep)(u32 ms));
void DnDiscResetForTest();
