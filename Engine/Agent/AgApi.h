// The agent engine: what the process frame and the sessions call today.
#pragma once
#include "Base/rtl/Types.h"

// Closing pass over the current task's agents; with 1 the tracking state is reset around it.
void AgShutdown(u32 flag);
