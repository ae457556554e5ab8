// Text conversions that reports may use: no heap, no locale, no lock.
#pragma once
#include "Base/rtl/Types.h"

// UTF-16 to UTF-8 into size bytes: cut before a character that does not fit, always terminated
// (size 0 writes nothing). Unpaired surrogates are encoded unit by unit. Returns the bytes written.
u32 CrashUtf16ToUtf8(char* dst, u32 size, const char16_t* src);
// Bytes a full conversion needs, without the terminator.
u32 CrashUtf8Length(const char16_t* src);
// UTF-8 to UTF-16 into size characters, cut and terminated; a malformed byte becomes U+FFFD.
u32 CrashUtf8ToUtf16(char16_t* dst, u32 size, const char* src);

// A program path ("\" separated, 16-bit) as a system path ("/" separated, UTF-8). False when it
// does not fit.
bool CrashPathToSystem(char* dst, u32 size, const char16_t* path);
