// Lines for the person at the terminal about what the program did instead of what was asked.
#pragma once
#include "Base/rtl/Types.h"

// "Qz: <text>" as one line on stderr (control characters become spaces), and the text in the log
// at level 1. The program's own formatter: %S takes 16-bit text.
void PlatTell(const char* format, ...);
