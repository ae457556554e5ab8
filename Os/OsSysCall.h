// One wrapper per file-system and process call that takes or gives 16-bit text: program paths use
// "\" and are converted to system paths only here. Each returns what its system call returns; on
// failure the reason is left in the last error (the system's error number, errno).
#pragma once
#include "Base/rtl/Types.h"

// The 8-bit platform flag: this platform's calls all take UTF-8 text, so the wrappers never take the
// converting 8-bit path; the flag stays clear.
inline bool OsPlatformIs8Bit() { return false; }

u32 OsGetLastError();
void OsSetLastError(u32 error);

inline constexpr u32 OS_FILE_ATTR_READONLY = 0x01;
inline constexpr u32 OS_FILE_ATTR_HIDDEN = 0x02;  // name starts with "."
inline constexpr u32 OS_FILE_ATTR_SYSTEM = 0x04;  // neither a file nor a directory
inline constexpr u32 OS_FILE_ATTR_DIRECTORY = 0x10;
inline constexpr u32 OS_FILE_ATTR_ARCHIVE = 0x20;   // every plain file
inline constexpr u32 OS_FILE_ATTR_REPARSE = 0x400;  // a symbolic link
inline constexpr u32 OS_FILE_ATTR_INVALID = 0xFFFFFFFF;

// Functions that fill a buffer of `size` characters return the length written (without the
// terminator), or, when the result does not fit, the size it needs with its terminator (the buffer
// then holds an empty string), or 0 on failure.
u32 OsGetModuleFileName(char16_t* buf, u32 size);
// Resolved lexically against the current directory; *filePart (when given) points at the name
// after the last "\" inside buf, or is null when the result ends in "\".
u32 OsGetFullPathName(const char16_t* name, u32 size, char16_t* buf, char16_t** filePart);
// $TMPDIR (when absolute) or /tmp, with a trailing "\".
u32 OsGetTempPath(u32 size, char16_t* buf);
u32 OsGetCurrentDirectory(u32 size, char16_t* buf);
bool OsSetCurrentDirectory(const char16_t* path);
// The documents folder (the user's data home here), created when missing: its length, or 0 with an
// empty result. A buffer under 260 characters is a failed check.
u32 OsGetPersonalFolder(char16_t* buf, u32 size);

bool OsCreateDirectory(const char16_t* path);   // only the last component; fails when it exists
bool OsRemoveDirectory(const char16_t* path);   // only an empty directory
u32 OsGetFileAttributes(const char16_t* path);  // OS_FILE_ATTR_INVALID on failure
// Only OS_FILE_ATTR_READONLY has an effect (the write permissions); the other bits are ignored.
bool OsSetFileAttributes(const char16_t* path, u32 attributes);
bool OsDeleteFile(const char16_t* path);                    // not a directory
bool OsMoveFile(const char16_t* from, const char16_t* to);  // fails when `to` exists

// Directory search with "*" and "?" in the last component (ASCII case folded); "." and ".." are
// listed like any other entry. Names that do not fit 260 characters are skipped.
struct OsFindData {
    u32 attributes;
    u64 creationTime, accessTime, writeTime;  // 100-ns ticks since 1601
    u64 size;
    u32 reserved0, reserved1;
    char16_t name[260];
    char16_t shortName[14];  // always empty here
};
struct OsFindRec;
using OsFindHandle = OsFindRec*;
// Null (last error ENOENT when nothing matches) on failure.
OsFindHandle OsFindFirstFile(const char16_t* pattern, OsFindData* data);
bool OsFindNextFile(OsFindHandle find, OsFindData* data);  // false (ENOENT) after the last match
void OsFindClose(OsFindHandle find);

// The system's text for an error number, carriage returns and line feeds turned into spaces,
// cut and terminated; returns its length.
u32 OsFormatSystemMessage(u32 error, char16_t* buf, u32 size);
