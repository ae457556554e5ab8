// In-memory log: levels 0 information, 1 warning, 2 error, 3.
#pragma once
#include <cstdarg>
#include "Base/rtl/Types.h"

void LogPrintA(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogVPrintA(int level, const char* format, va_list args);
void LogPrint(int level, const char16_t* format, ...);
void LogVPrint(int level, const char16_t* format, va_list args);
