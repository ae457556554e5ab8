// Directories, full path names, directory chains and file search on 16-bit "\" paths; the
// platform layer converts them to system paths only at the system call.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Types.h"

// ---- Folders of the program and of the user ----

// The program's file name (module null or any module: every module is part of the program). On
// failure logs "GetModuleName() failed %#x" at level 2 and leaves the buffer empty. Returns the
// characters written.
u32 GetModuleName(const void* module, char16_t* buffer, u32 size);

// The directory (with root and trailing "\") of the program file.
void PathGetModuleDir(char16_t* buffer, u32 size);

// The current directory; on failure or when it does not fit logs "GetDir() failed %#x" at level 2
// and leaves the buffer empty.
void GetDir(char16_t* buffer, u32 size);
bool SetDir(const char16_t* path);
// Makes the program's directory current (start-up).
bool SetDirToModuleDir();

// The temporary directory with a trailing "\" and its length; when it does not fit the buffer
// receives "C:\temp\" (cut) and the result is 0.
u32 GetTempDir(char16_t* buffer, u32 size);

// The documents folder (here the user's data home); on failure logs "GetPersonalDir() failed %#x"
// at level 2 and leaves the buffer empty.
void GetPersonalDir(char16_t* buffer, u32 size);

// ---- Full names ----

// The full path name, resolved lexically ("." and ".." folded, relative names against the current
// directory). The input may be the output buffer. False and an empty result when the result is
// empty or does not fit.
bool PathGetFullName(char16_t* out, const char16_t* in, u32 size);

// The same relative to `directory` (made full first; it must be an existing directory, else false
// and an empty result). The process's current directory is not changed.
bool PathGetFullNameIn(char16_t* out, const char16_t* in, u32 size, const char16_t* directory);

// ---- Directory chains and files ----

enum : u32 {
    PATH_CREATE_PARENTS = 1,        // create every missing ancestor first
    PATH_CREATE_FAIL_EXISTING = 2,  // an existing directory is a failure
    PATH_CREATE_SYSTEM_ERRORS = 4,  // results are system error numbers (errno)
    PATH_CREATE_DIR_OF = 8,         // take the directory part of the path first
};
enum : u32 {
    PATH_CREATE_OK = 0,       // created, or already a directory
    PATH_CREATE_FAILED = 1,   // any other failure
    PATH_CREATE_DENIED = 2,   // access denied
    PATH_CREATE_IS_FILE = 3,  // a file of that name exists
    PATH_CREATE_EXISTS = 4,   // already a directory, with PATH_CREATE_FAIL_EXISTING
};
// Only the last creation's result decides.
u32 PathCreateDirectory(const char16_t* path, u32 flags);

enum : u32 {
    PATH_REMOVE_PARENTS = 1,  // then remove the emptied ancestors too
    PATH_REMOVE_DIR_OF = 8,   // take the directory part of the path first
};
// Removes the directory (never through a symbolic link) and, with PATH_REMOVE_PARENTS, each
// ancestor as long as removing succeeds. Returns the number of directories removed.
u32 PathRemoveDirectory(const char16_t* path, u32 flags);

// The path exists and is not a directory.
bool PathFileExists(const char16_t* path);
bool PathDeleteFile(const char16_t* path);

// ---- File search ----

enum : u32 {
    PATH_FIND_FILES = 1,
    PATH_FIND_DIRS = 2,      // never "." or ".."
    PATH_FIND_HIDDEN = 4,    // also hidden entries (names starting with ".")
    PATH_FIND_SYSTEM = 8,    // also system entries (anything neither a file nor a directory)
    PATH_FIND_RECURSE = 16,  // search every subdirectory (as a pattern containing "**" does)
};
enum : u32 {
    PATH_KIND_FILE = 1,
    PATH_KIND_DIR = 2,
    PATH_KIND_HIDDEN = 4,
    PATH_KIND_SYSTEM = 8,
};

struct PathFoundFile {
    u32 kind;                       // PATH_KIND_* bits
    u64 size;                       // bytes
    u64 writeTime;                  // file time: 100-ns ticks since 1601
    char16_t path[PATH_MAX_CHARS];  // the pattern's directory joined with the found name
};

// Calls `found` for each match of the pattern's file-name part ("*" and "?", ASCII case folded)
// in its directory, then, when asked, in each subdirectory in turn (depth first, in the order the
// system lists them). Symbolic links to directories are listed but never entered; an entry whose
// path does not fit PATH_MAX_CHARS is skipped. A failed search start other than "not found" is
// logged at level 2 as "PathFindFiles(%s) failed %#x". Returns the number of matches.
using PathFoundProc = void (*)(const PathFoundFile& file, void* ctx);
u32 PathFindFilesEach(const char16_t* pattern, u32 flags, PathFoundProc found, void* ctx);

// Appends one entry per match to the array (as PathFindFilesEach), first raising its growth step
// to at least 64. Returns the number appended.
u32 PathFindFiles(Array<PathFoundFile>* array, const char16_t* pattern, u32 flags);
