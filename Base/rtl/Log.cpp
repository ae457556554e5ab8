// Interim log: replaced by the full module.
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"

void LogVPrintA(int, const char*, va_list) {}
void LogPrintA(int level, const char* format, ...) {
    va_list a;
    va_start(a, format);
    LogVPrintA(level, format, a);
    va_end(a);
}
void LogVPrint(int, const char16_t*, va_list) {}
void LogPrint(int level, const char16_t* format, ...) {
    va_list a;
    va_start(a, format);
    LogVPrint(level, format, a);
    va_end(a);
}
