// Self-update: a new program file is written next to the running one and started; at the next
// start it is moved into place. Ordered between processes by the patch lock "HB-Mutex-OsPatch" (an
// advisory lock file in the runtime folder, released by the system when its holder dies).
//
// Safety: self-update is off unless enabled with a trusted SHA-1 digest; only program data whose
// digest matches is written or copied into place. Written programs keep normal permissions (owner
// writes, others read and execute). Logged command lines never show a password.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

inline constexpr u32 OS_PATCH_CMD_CHARS = 520;
inline constexpr u32 OS_PATCH_PIECE = 65536;
// Larger program files are refused by OsPatchReadFile.
inline constexpr u32 OS_PATCH_MAX_PROGRAM = 256u << 20;

// Self-update on, with the SHA-1 digest (standard byte order) that a new program must have; null
// turns it off. Without this call the "update.sha1" setting (40 hex digits) decides; off when empty.
void OsPatchSetTrusted(const u8* sha1Digest);
bool OsPatchIsEnabled();
// True when self-update is on and the data's SHA-1 digest matches the trusted one.
bool OsPatchCheckProgram(const void* data, u32 size);

// Writes a new program and starts it, holding the patch lock (not released: the caller ends the
// process next). The target is `target` when it names an existing file, else the program's own
// file. With size 0 the target itself is started (a restart from another path); else the data
// goes to the target with ".tmp", or ".000" to ".999" while those are held. False (logged at level
// 2, nothing written or started) when the data is not trusted; a failed write or start is a failed
// check ("Unable to write patch file '%S'", "Unable to execute patch file '%S'").
bool OsPatchApply(const void* data, u32 size, const char16_t* target, bool image);
// Starts the program with the current arguments (and " -image"), within 520 characters. False on
// failure, logged "CreateProcess(%s) failed [%u]" with any password value redacted.
bool OsPatchLaunch(const char16_t* program, bool image);
// Writes the whole file (pieces of 64 KiB), sets its end (size 0 empties it), closes it and gives
// it normal program permissions. True when every write was complete.
bool OsPatch(const char16_t* path, const void* data, u32 size, u32 waitMs);
// Opens for writing (no sharing, open or create) or reading (shared, must exist). On the first
// failure the existing file is moved aside once (".000" to ".099"); later failures wait on a
// sharing violation in 50 ms steps up to waitMs. -1 on failure; else a descriptor for
// OsFileReadAt/OsFileWriteAt/OsFileClose (Os/Platform/File/OsFile.h).
int OsPatchOpen(const char16_t* path, bool write, u32 waitMs);
// Reads the whole file into `out` (sized to it); false when it cannot be opened or read whole, or
// is larger than OS_PATCH_MAX_PROGRAM.
bool OsPatchReadFile(const char16_t* path, Array<u8>* out);
// Run once early in start-up. 0: this process has started its successor and must end now.
// Under a name that does not end in ".exe" (a fresh copy) it copies itself over the ".exe" name and
// starts that; if anything of that fails (or the copy is not trusted) it goes on (1). Under ".exe"
// it empties the ".tmp" file, deletes ".000" to ".099" (stopping at the first that exists and cannot
// be deleted; a missing number is passed over) and goes on (1).
u32 OsPatchStartup();
// Takes the patch lock, waiting without limit (a held lock is named on stderr first); an abandoned
// lock is taken over.
void OsPatchLock();
// Releases it; releasing a lock not held is a failed check.
void OsPatchUnlock();

// A password value in a command line replaced by "*" characters: "-password x", "-password=x",
// "/password:x", "-password \"x y\"" (case folded). Writes into out of `size` characters.
void OsPatchRedactCommandLine(char16_t* out, u32 size, const char16_t* commandLine);

// Tests and embedding: the launcher (program path, command line; true when started, else the
// error in *error), the program's own path, and the folder of the lock file. Null restores each.
using OsPatchLauncher = bool (*)(const char16_t* program, const char16_t* commandLine, u32* error);
void OsPatchSetLauncherForTest(OsPatchLauncher launcher);
void OsPatchSetProgramPathForTest(const char16_t* path);
void OsPatchSetLockFolderForTest(const char* folder);
// Tests: what the end of the process does to a held patch lock (released by the system, its mark
// kept, so the next taker finds it abandoned).
void OsPatchAbandonForTest();
