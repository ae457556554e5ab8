// File-backed hives of the registry: "machine.reg" and "user.reg" in one folder, each rewritten
// whole through a temporary file and a rename. Key paths are "\"-separated, without leading or
// trailing separators ("" is the hive's root); key and value names compare without case (ASCII,
// Latin-1, Greek and Cyrillic capitals). Every call reads the hive file afresh; a damaged file
// reads as absent keys and values.
#pragma once
#include <string>

#include "Base/rtl/Types.h"

enum : u32 {
    OS_PLAT_REG_STRING = 1,
    OS_PLAT_REG_U32 = 4,
};

// Longest key path and value name kept, in characters.
inline constexpr u32 OS_PLAT_REG_PATH_MAX = 1024;
inline constexpr u32 OS_PLAT_REG_NAME_MAX = 256;
// Larger hive files count as damaged, and so do those whose keys (with the parents they imply) and
// values would write out larger.
inline constexpr u32 OS_PLAT_REG_FILE_MAX = 4u << 20;

// The folder of both hive files: by default $QZ_HOME/registry/, else $XDG_CONFIG_HOME/Halberin/
// (~/.config/Halberin/). Tests point it elsewhere; null restores the default.
void OsPlatRegSetFolder(const char* folder);
// Copies the current folder (with a trailing "/") into buf; false when there is none or it does
// not fit.
bool OsPlatRegGetFolder(char* buf, u32 size);

// Marks a hive read-only, as without administrator rights (test hook). A hive whose file the
// file system refuses to write behaves the same for that write.
void OsPlatRegSetReadOnly(u32 hive, bool readOnly);
bool OsPlatRegIsReadOnly(u32 hive);

// Results are the registry's codes (OsReg.h): 0, 2 not found, 5 access denied, 29 write fault.
bool OsPlatRegKeyExists(u32 hive, const char16_t* path);
// Creates the key and every missing parent.
i32 OsPlatRegCreateKey(u32 hive, const char16_t* path);
// A key with subkeys is not deleted (5).
i32 OsPlatRegDeleteKey(u32 hive, const char16_t* path);
i32 OsPlatRegSetString(u32 hive, const char16_t* path, const char16_t* name, const char16_t* text);
i32 OsPlatRegSetU32(u32 hive, const char16_t* path, const char16_t* name, u32 value);
i32 OsPlatRegDeleteValue(u32 hive, const char16_t* path, const char16_t* name);
// Reads a value: its type, and a string cut to size - 1 characters and terminated into buf (when
// buf is given and the type is a string) or the number. 2 when the key or value is missing.
i32 OsPlatRegGetValue(u32 hive, const char16_t* path, const char16_t* name, u32* type, char16_t* buf,
                      u32 size, u32* number);

// Reads hive text as a hive file is read and gives back the text that a write of what was kept
// would produce; returns the number of keys kept (tests and fuzzing).
u32 OsPlatRegNormalize(const char* data, u32 size, std::string* out);
