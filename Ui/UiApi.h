// The application shell: what the process frame calls today.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 UI_START_RECORD_BYTES = 1132;

// Keeps a copy of the start record and brings up the interface; false (after asking the current
// task to exit) when the graphics device cannot be created.
bool UiStartup(u32 flags, const u8* startRecord);
// The copy kept by UiStartup (zeroes before it).
const u8* UiGetStartRecord();
void UiRootCreate();
void UiShutdown();
bool UiIsStarted();
