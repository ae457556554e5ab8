// Dependencies lists: the source files a component was built from, kept beside its chunk as
// terminated 16-bit names after a 5-byte head.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

inline constexpr u32 MAP_PATH_SIGNATURE = 0x29939830;
inline constexpr u32 MAP_PATH_SIGNATURE_OLD = 0x76981124;  // still read, never written
inline constexpr u32 MAP_PATH_VERSION = 1;
inline constexpr u32 MAP_PATH_HEAD_BYTES = 5;
// A name holds 1..259 characters (the file system's path limit less the terminator).
inline constexpr u32 MAP_PATH_NAME_CHARS_MAX = 259;

// Appends each name with its terminator to names; 1 on success. A name without a terminator ends
// the list. A rejected name cuts names back to its count on entry and yields 0.
u32 MapPathRead(u32 size, const void* data, Array<char16_t>* names);
// 1 when the name has 1..259 characters (length in *lengthOut when given); else logs it and 0.
u32 MapPathCheckName(const char16_t* name, u32* lengthOut);
// Appends the head and every name of a list that ends with an empty name (the empty one excluded).
void MapPathWrite(const char16_t* names, Array<u8>* out);
