// The system-call boundary of paths: the program's 16-bit "\" paths against UTF-8 "/" paths.
//
// A Linux file name is any byte string, so bytes that are not valid UTF-8 come in as the lone
// units U+DC80..U+DCFF and go out as the same byte again: every name that a search finds can be
// opened. A file name that contains "\" cannot be reached (it reads as a separator).
#pragma once
#include "Base/rtl/Types.h"

// Room for any system path (PATH_MAX).
inline constexpr u32 PATHCONV_SYS_SIZE = 4096;

// 16-bit path -> system path ("\" -> "/", UTF-8). A path that does not fit, including its
// terminator, is refused: false and an empty result (a cut path would name another file).
bool PathConvToSys(char* out, u32 size, const char16_t* path);

// System path -> 16-bit path ("/" -> "\"). False and an empty result when it does not fit.
bool PathConvFromSys(char16_t* out, u32 size, const char* sysPath);

// A 16-bit path as a person reads it on this system, for messages, logs and reports: "\" -> "/".
// Every path shown to a person goes through here. Cut to `size` (a shown path names nothing);
// `out` may be `path`. Returns `out`, so that it can stand as a format argument.
const char16_t* PathConvToShown(char16_t* out, u32 size, const char16_t* path);

// The same for one count of units or bytes (no terminator needed in the input).
bool PathConvToSysN(char* out, u32 size, const char16_t* path, u32 count);
bool PathConvFromSysN(char16_t* out, u32 size, const char* sysPath, u32 count);
