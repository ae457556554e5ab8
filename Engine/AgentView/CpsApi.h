// Composite character and monster models: what the process frame calls today.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 CPS_DATA_FILE_ID = 13290;

// Loads the composite data (archive file 13290) once the archive exists.
void CpsStartup();
// Releases the composite layer; the value goes to ModelShutdown.
uptr CpsShutdown();
bool CpsIsStarted();
