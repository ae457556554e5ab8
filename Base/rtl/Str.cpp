// Interim strings: replaced by the full module.
#include "Base/rtl/Str.h"
#include <cstdio>

u32 StrLenA(const char* s) {
    u32 n = 0;
    while (s[n]) ++n;
    return n;
}
u32 StrLen(const char16_t* s) {
    u32 n = 0;
    while (s[n]) ++n;
    return n;
}
void StrCopyA(char* dst, const char* src, u32 size) {
    if (!size) return;
    u32 i = 0;
    for (; i + 1 < size && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
}
void StrCopy(char16_t* dst, const char16_t* src, u32 size) {
    if (!size) return;
    u32 i = 0;
    for (; i + 1 < size && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
}
int StrVPrintfA(char* dst, u32 size, const char* format, va_list args) {
    if (!size) return 0;
    int n = vsnprintf(dst, size, format, args);
    if (n < 0) {
        dst[0] = 0;
        return 0;
    }
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}
int StrPrintfA(char* dst, u32 size, const char* format, ...) {
    va_list a;
    va_start(a, format);
    int n = StrVPrintfA(dst, size, format, a);
    va_end(a);
    return n;
}
int StrVPrintf(char16_t* dst, u32 size, const char16_t* format, va_list) {
    StrCopy(dst, format, size);
    return static_cast<int>(StrLen(dst));
}
int StrPrintf(char16_t* dst, u32 size, const char16_t* format, ...) {
    va_list a;
    va_start(a, format);
    int n = StrVPrintf(dst, size, format, a);
    va_end(a);
    return n;
}
