// Strings: 8-bit (A) and 16-bit (char16_t) forms.
#pragma once
#include <cstdarg>
#include "Base/rtl/Types.h"

u32 StrLenA(const char* s);
u32 StrLen(const char16_t* s);
void StrCopyA(char* dst, const char* src, u32 size);
void StrCopy(char16_t* dst, const char16_t* src, u32 size);

// Bounded formatting: always terminated; returns the characters written (without terminator).
// In 16-bit formats "%s" is a 16-bit string and "%S" an 8-bit one; in 8-bit formats the reverse.
int StrPrintfA(char* dst, u32 size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int StrVPrintfA(char* dst, u32 size, const char* format, va_list args);
int StrPrintf(char16_t* dst, u32 size, const char16_t* format, ...);
int StrVPrintf(char16_t* dst, u32 size, const char16_t* format, va_list args);
