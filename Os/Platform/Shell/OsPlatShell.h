// Desktop services: the user's folders (XDG) and opening addresses with the desktop's opener.
#pragma once
#include "Base/rtl/Types.h"

// The user's data home, the stand-in of the documents folder: $QZ_HOME when set, else
// $XDG_DATA_HOME, else $HOME/.local/share (UTF-8, no trailing "/"). False (errno set) when none
// is known or it does not fit.
bool OsPlatShellGetDataHome(char* out, u32 size);

// The temporary folder: $TMPDIR when it is an absolute path, else "/tmp" (no trailing "/").
bool OsPlatShellGetTempDir(char* out, u32 size);

// Opens an address ("scheme:...") or a system path with "xdg-open", spawned with an argument
// vector (never a shell), only when QZ_OPEN_LINKS=1 (PlatConfig) and a display exists; otherwise logs the
// target at level 0. Refuses (false) an empty target or one that starts with "-". True when the
// opener was started.
bool OsPlatShellOpen(const char* target);

// Tests: when set, receives every target OsPlatShellOpen would open or log, and nothing is
// spawned or logged; null restores the ordinary behaviour.
using OsPlatShellOpenHook = void (*)(const char* target, void* ctx);
void OsPlatShellSetOpenHook(OsPlatShellOpenHook hook, void* ctx);
