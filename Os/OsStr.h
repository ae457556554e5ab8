// Code-page conversion between the program's 16-bit text and 8-bit platform strings.
// The system's default 8-bit code page is UTF-8 (65001) on this platform.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 OS_CP_DEFAULT = 0;  // the system's default 8-bit code page
inline constexpr u32 OS_CP_UTF8 = 65001;
inline constexpr u32 OS_CP_WINDOWS_LATIN1 = 1252;
inline constexpr u32 OS_CP_LATIN1 = 28591;

// The system's default 8-bit code page (always 65001 here).
u32 OsGetAnsiCodePage();

// Convert a terminated string into dst of `size` characters (bytes for 8-bit). Returns the characters
// written without the terminator. A result that does not fit is cut to at most size - 1 characters
// (never inside a multi-byte sequence or a surrogate pair) and terminated; size 0 writes nothing and
// returns 0. A size of -1 or a null destination is a failed check. An unknown code page gives an empty
// result. Unpaired surrogates are encoded unit by unit; malformed UTF-8 decodes to U+FFFD per byte.
int OsStrToNarrow(char* dst, const char16_t* src, int size, u32 codePage);
int OsStrToWideCp(char16_t* dst, const char* src, int size, u32 codePage);

// The same in the system's default code page.
int OsStrToAnsi(char* dst, const char16_t* src, int size);
int OsStrToWide(char16_t* dst, const char* src, int size);

// Characters (bytes for 8-bit) that a full conversion needs, without the terminator.
u32 OsStrNarrowLength(const char16_t* src, u32 codePage);
u32 OsStrWideLength(const char* src, u32 codePage);
