// The Direct3D back-ends as the renderer core sees them: one command entry each, registered with
// the core at start-up (back-end 3: Direct3D 9, back-end 2: Direct3D 8).
#pragma once
#include "Base/rtl/Types.h"

// Runs `byteCount` bytes of command records for the device index; the last record's result, with
// results 2 and 3 reported as 0. One thread calls an entry while it has devices.
u32 Dx9DdiExecute(u32 deviceIndex, u32 byteCount, const void* firstRecord);
u32 DxDdiExecute(u32 deviceIndex, u32 byteCount, const void* firstRecord);

// Registers both entries with the renderer core (start-up, before the preferences start).
void DxDdiRegister();

// The exit check of both bindings (from the shutdown sequence, never a static destructor): device
// records still holding a binding are a failed check; then both are released.
void DxDdiShutdown();
