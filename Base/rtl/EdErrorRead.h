// Reading back what the crash report will carry, for the code that adds to it (and its tests).
#pragma once
#include "Base/rtl/Types.h"

// The extra sections as a report would print them, cut to `bytes` - 1 and ended by 0; their full
// length.
u32 EdErrorCopySections(char* out, u32 bytes);
