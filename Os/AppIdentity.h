// The program's identity: short name, name, build number, and the display name and program id
// that the shell registers.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 APP_BUILD_ID = 36678;

// "Qz": forms the program file name ("Qz.exe") and data file names.
const char16_t* AppGetShortName();
// "Vantreth": the registry key and the windows.
const char16_t* AppGetName();
// The build number sent at login and written into reports.
u32 AppGetBuildId();

inline constexpr u32 EXE_APP_NAME_CHARS = 256;
// Keeps the display name (cut to 255 characters; null counts as empty) and the program id.
void ExeSetAppInfo(const char* name, u32 programId);
// The display name ("The application" until set).
const char* ExeGetAppName();
// The program id (0 until set); the crash report prints it as "ProgramId".
u32 ExeGetProgramId();
