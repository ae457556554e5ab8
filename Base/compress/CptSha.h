// Internal to the hash (and its tests and benchmarks): the choice of block function.
#pragma once
#include "Base/rtl/Types.h"

// True when the processor's SHA instructions are present and in use.
bool CptShaAccelerated();
// Forces the portable block function (true) or restores the detected choice (false).
void CptShaForcePortable(bool portable);
