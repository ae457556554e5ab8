// Path algebra on 16-bit paths. Inside the program a path uses "\" (either separator is accepted
// on input); only the platform layer turns it into a system path. Buffers are counted in
// characters; every result is terminated and cut to its buffer.
//
// The directory services (module and current folders, full names, directory creation, file
// search, PathGetModuleDir) are in Os/OsPath.h.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 PATH_MAX_CHARS = 260;   // a path buffer
inline constexpr u32 PATH_PART_CHARS = 256;  // one part of a split path (cut at 255 characters)

// PathMakeRelative: the path given is already a directory (else its directory part is used).
inline constexpr u32 PATH_REL_DIRECTORY = 4;

inline bool PathIsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Directory and name joined with one "\"; either input may be the buffer itself.
void PathJoin(char16_t* buffer, const char16_t* dir, const char16_t* name, u32 size);

// Root and directory of the path, with the trailing separator ("C:\a\b.txt" -> "C:\a\").
void PathGetDir(char16_t* buffer, const char16_t* path, u32 size);

void PathStripExtension(char16_t* buffer, const char16_t* path, u32 size);

// The path with its extension replaced; the extension may lack its ".". The buffer may be the
// path but not the extension.
void PathSetExtension(char16_t* buffer, const char16_t* path, const char16_t* ext, u32 size);

// The path with its own extension if it has one, else with ext.
void PathSetDefaultExtension(char16_t* buffer, const char16_t* path, const char16_t* ext, u32 size);

// Empty paths and paths that neither start with a separator nor have ":" second.
bool PathIsRelative(const char16_t* path);

// Start of the file name (after a "\\server\share" root, the last "\", "/" or ":"); *end, when
// asked, receives the end of the path.
const char16_t* PathGetFileName(const char16_t* path, const char16_t** end = nullptr);

// The last "." within the file name, or the terminator when there is none.
const char16_t* PathGetExtension(const char16_t* path);

// Splits into root ("\\server\share" or "C:"; empty for "\home\..." paths), directory (through
// the last separator), name and extension (from the last "." of the name). Each output may be
// null and otherwise holds PATH_PART_CHARS characters; no output may be the input. A root never
// ends with a separator.
void PathSplit(const char16_t* path, char16_t* root, char16_t* dir, char16_t* name, char16_t* ext);

// The inverse of PathSplit; any part may be null. "/" becomes "\"; the root must not end with a
// separator; a separator follows a non-empty directory; the name's leading separator is dropped
// after that separator; "." is put before an extension that lacks it.
void PathMakeFromParts(char16_t* out, u32 size, const char16_t* root, const char16_t* dir,
                       const char16_t* name, const char16_t* ext);

// Length of the leading components that a and b share (ASCII case folding, either separator),
// up to the end of the last shared component; a shared "C:" counts 3 and a shared leading "\"
// alone counts 1, so that the root stays in the prefix. 0 when the first components differ.
u32 PathCommonPrefix(const char16_t* a, const char16_t* b);

// The path that leads from the directory of `from` to `to` ("..\c\y.txt", ".\c.txt"). False and
// an empty result when the two share no leading component (other drives).
bool PathMakeRelative(char16_t* out, u32 fromFlags, const char16_t* from, u32 toFlags, const char16_t* to,
                      u32 size);
