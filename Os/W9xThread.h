// The worker back-end's entries that the I/O table holds (internal to the I/O layer).
#pragma once
#include "Base/rtl/Types.h"

void W9xQuit();         // slot 0
void W9xRun();          // slot 1
void W9xSleep(u32 ms);  // slot 4
void W9xWake();
// Test-only: clear the quit latch.
void W9xResetQuitForTest();
