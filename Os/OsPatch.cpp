/*
 * Replaces the running program with a new one in two hops. OsPatchApply checks the new bytes
 * against the trusted SHA-1 digest, writes them beside the program as ".tmp" and launches that
 * copy with the present arguments. The copy's OsPatchStartup sees that its extension is not
 * ".exe", writes itself under that name and launches again; the installed program's OsPatchStartup
 * then clears up the leftovers. A named lock shared between processes keeps these steps apart,
 * while the digest, the lock count and the test overrides are file-wide state without a thread
 * guard.
 */
#include "Os/OsPatch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "Base/compress/CptApi.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Os/ExeIo.h"
#include "Os/OsIdentity.h"
#include "Os/OsPath.h"
#include "Os/OsStr.h"
#include "Os/OsSysCall.h"
#include "Os/Platform/File/OsFile.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/PlatTell.h"
#include "Os/Platform/Win/PlatMutex.h"
#include "Os/Platform/Win/PlatProcess.h"
#include "Os/Settings.h"

namespace {

constexpr u32 PATH_CHARS = 1024;
constexpr u32 SHARING_VIOLATION = 5;
constexpr u32 WAIT_STEP_MS = 50;
constexpr u32 STARTUP_WAIT_MS = 2000;
constexpr char LOCK_NAME[] = "HB-Mutex-OsPatch";
// Written programs: the owner writes, everyone reads and runs (never world-writable).
constexpr mode_t PROGRAM_MODE = 0755;

bool s_enabled = false;
bool s_explicit = false;  // set by OsPatchSetTrusted; the setting is not consulted then
u8 s_trusted[CPT_HASH_SIZE];

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The "update.sha1" setting: 40 hex digits turn self-update on; anything else leaves it off.
void LoadTrustedSetting() {
    if (s_explicit) return;
    const char* hex = SettingGet("update.sha1");
    u8 digest[CPT_HASH_SIZE];
    s_enabled = false;
    if (StrLenA(hex) != CPT_HASH_SIZE * 2) return;
    // Each pair of digits is one byte: "a9" gives 10 * 16 + 9 = 169. The bytes gather in a local
    // array, so a bad digit leaves s_trusted as it was and s_enabled false.
    for (u32 i = 0; i < CPT_HASH_SIZE; ++i) {
        const int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return;
        digest[i] = static_cast<u8>(hi * 16 + lo);
    }
    for (u32 i = 0; i < CPT_HASH_SIZE; ++i) s_trusted[i] = digest[i];
    s_enabled = true;
}
OsPatchLauncher s_launcher = nullptr;
char16_t s_programOverride[PATH_CHARS];

// Only the first OsPatchLock and the last OsPatchUnlock touch the mutex; nested calls just move
// the count.
struct PatchLock {
    PlatMutex* mutex = nullptr;
    u32 count = 0;  // this process holds it recursively, as a mutex owner would
};
PatchLock s_lock;

void ProgramPath(char16_t* out, u32 size) {
    if (s_programOverride[0]) {
        StrCopy(out, s_programOverride, size);
        return;
    }
    if (!OsGetModuleFileName(out, size)) out[0] = 0;
}

// The path with the extension ".%03u".
void NumberedName(char16_t* out, u32 size, const char16_t* path, u32 n) {
    char16_t ext[8];
    StrPrintf(ext, 8, u".%03u", n);
    PathSetExtension(out, path, ext, size);
}

// Moves an existing file aside to the first of ".000" to ".099" that it can be renamed to.
void MoveAside(const char16_t* path) {
    char16_t aside[PATH_CHARS];
    for (u32 i = 0; i < 100; ++i) {
        NumberedName(aside, PATH_CHARS, path, i);
        OsDeleteFile(aside);
        if (OsMoveFile(path, aside)) return;
    }
}

void Sha1Standard(u8 out[CPT_HASH_SIZE], const void* data, u32 size) {
    u32 words[5];
    CptHash(CPT_HASH_SHA1, words, size, data);
    // The hash words are written out most significant byte first: 0x12345678 becomes 12 34 56 78,
    // and byte 5 is words[1] >> 16.
    for (u32 i = 0; i < CPT_HASH_SIZE; ++i) out[i] = static_cast<u8>(words[i / 4] >> (24 - 8 * (i % 4)));
}

// Starts the program from its command line: split as the command-line tokenizer splits it.
bool SpawnLauncher(const char16_t* program, const char16_t* commandLine, u32* error) {
    *error = 0;
    char sysProgram[PATHCONV_SYS_SIZE];
    if (!PathConvToSys(sysProgram, sizeof(sysProgram), program)) {
        *error = 36;  // ENAMETOOLONG
        return false;
    }
    Array<Array<char>> args;
    const char16_t* cursor = commandLine;
    for (;;) {
        Array<char16_t> token;
        if (!StrTokenizeArray(&cursor, &token)) break;
        Array<char>& arg = args.Add();
        // The first token gives way to the converted program path, so argv[0] names the file
        // really started, whatever the line says.
        if (args.Count() == 1) {
            arg.Append(sysProgram, StrLenA(sysProgram) + 1);
            continue;
        }
        const u32 need = OsStrNarrowLength(token.Data(), OS_CP_UTF8);
        arg.SetCount(need + 1);
        OsStrToNarrow(arg.Data(), token.Data(), static_cast<int>(need + 1), OS_CP_UTF8);
    }
    if (args.IsEmpty()) args.Add().Append(sysProgram, StrLenA(sysProgram) + 1);
    Array<const char*> argv;
    // The pointers are taken only once `args` is complete, and `args` must outlive the spawn call,
    // since argv owns no text.
    for (Array<char>& a : args) argv.Push(a.Data());
    argv.Push(nullptr);
    return PlatProcessSpawn(sysProgram, argv.Data(), error);
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

[[noreturn]] void FailPatch(const char* format, const char16_t* path) {
    char message[PATH_CHARS * 3 + 64];
    StrPrintfA(message, sizeof(message), format, path);
    FATAL(message);
}

}  // namespace

// From this call on the "update.sha1" setting is ignored; null turns self-update off, and the
// setting cannot turn it on again.
void OsPatchSetTrusted(const u8* sha1Digest) {
    s_explicit = true;
    s_enabled = sha1Digest != nullptr;
    if (sha1Digest)
        for (u32 i = 0; i < CPT_HASH_SIZE; ++i) s_trusted[i] = sha1Digest[i];
}

bool OsPatchIsEnabled() {
    LoadTrustedSetting();
    return s_enabled;
}

bool OsPatchCheckProgram(const void* data, u32 size) {
    LoadTrustedSetting();
    if (!s_enabled || (!data && size)) return false;
    u8 digest[CPT_HASH_SIZE];
    Sha1Standard(digest, data, size);
    u8 diff = 0;
    for (u32 i = 0; i < CPT_HASH_SIZE; ++i) diff |= static_cast<u8>(digest[i] ^ s_trusted[i]);
    return diff == 0;
}

// Size 0 carries no new program: the digest check and the write are skipped and the existing file
// is started. False means the new bytes were refused, before the lock was taken; a failed write or
// launch ends in FailPatch, which does not return. On true the lock is still held.
bool OsPatchApply(const void* data, u32 size, const char16_t* target, bool image) {
    if (size && !OsPatchCheckProgram(data, size)) {
        LogPrintA(2, "OsPatch: new program refused (%s)",
                  s_enabled ? "its digest is not the trusted one" : "self-update is off");
        return false;
    }
    OsPatchLock();
    char16_t path[PATH_CHARS];
    if (target && PathFileExists(target))
        StrCopy(path, target, PATH_CHARS);
    else
        ProgramPath(path, PATH_CHARS);
    char16_t written[PATH_CHARS];
    if (size) {
        PathSetExtension(written, path, u".tmp", PATH_CHARS);
        bool ok = OsPatch(written, data, size, 0);
        // A held file of that name: the numbered names in turn.
        for (u32 i = 0; !ok && PathFileExists(written) && i < 1000; ++i) {
            // For "game.exe" the names run "game.tmp", "game.000", "game.001" and so on. The loop
            // tests the name that just failed: if no such file exists, a held file is not the
            // cause and no further number is tried.
            NumberedName(written, PATH_CHARS, path, i);
            ok = OsPatch(written, data, size, 0);
        }
        if (!ok) FailPatch("Unable to write patch file '%S'", written);
    } else {
        StrCopy(written, path, PATH_CHARS);
    }
    if (!OsPatchLaunch(written, image)) FailPatch("Unable to execute patch file '%S'", written);
    return true;
}

bool OsPatchLaunch(const char16_t* program, bool image) {
    ASSERT(program);
    char16_t line[OS_PATCH_CMD_CHARS];
    // The format puts nothing between the quoted program and the old arguments, so the blank there
    // must come from the skipped line itself. Arguments of " -windowed" with `image` set end up as
    // " -windowed -image".
    StrPrintf(line, OS_PATCH_CMD_CHARS, u"\"%s\"%s%s", program, OsCmdSkipProgram(OsCmdGetLine()),
              image ? u" -image" : u"");
    u32 error = 0;
    const bool started = s_launcher ? s_launcher(program, line, &error) : SpawnLauncher(program, line, &error);
    if (started) return true;
    // Twice the size, because masking can lengthen the line: "-password=a" grows by two
    // characters.
    char16_t shown[OS_PATCH_CMD_CHARS * 2];
    OsPatchRedactCommandLine(shown, OS_PATCH_CMD_CHARS * 2, line);
    LogPrint(2, u"CreateProcess(%s) failed [%u]", shown, error);
    return false;
}

bool OsPatch(const char16_t* path, const void* data, u32 size, u32 waitMs) {
    ASSERT(path && (data || !size));
    const u32 attributes = OsGetFileAttributes(path);
    if (attributes != OS_FILE_ATTR_INVALID && (attributes & OS_FILE_ATTR_READONLY))
        OsSetFileAttributes(path, attributes & ~OS_FILE_ATTR_READONLY);
    const int fd = OsPatchOpen(path, true, waitMs);
    if (fd < 0) return false;
    bool ok = true;
    const u8* bytes = static_cast<const u8*>(data);
    for (u32 done = 0; done < size;) {
        const u32 piece = size - done < OS_PATCH_PIECE ? size - done : OS_PATCH_PIECE;
        int sysError = 0;
        if (!OsFileWriteAt(fd, bytes + done, done, piece, &sysError)) {
            LogPrintA(2, "OsPatch: write failed [%u]", static_cast<u32>(sysError));
            ok = false;
            break;
        }
        done += piece;
    }
    // Opening keeps the old contents, so a shorter program would leave the old tail behind: 300
    // bytes written over 500 must end at 300. With size 0 this is the step that empties the file.
    if (ok) {
        u32 error = 0;
        if (!OsFileSetEnd(fd, size, &error)) {
            LogPrintA(2, "OsPatch: write failed [%u]", error);
            ok = false;
        }
    }
    // A program for everyone to run, but only its owner to change.
    if (fchmod(fd, PROGRAM_MODE) != 0) LogPrintA(1, "OsPatch: permissions not set [%u]", OsGetLastError());
    OsFileClose(fd);
    return ok;
}

// Any failure of the first try moves the present file aside before the next, so a writer can get a
// fresh file under `path` while the old one lives on under a numbered name. Only a sharing
// violation is waited out; other errors return -1 at once. The caller closes the descriptor.
int OsPatchOpen(const char16_t* path, bool write, u32 waitMs) {
    ASSERT(path);
    const u32 access = write ? OS_FILE_ACCESS_WRITE : OS_FILE_ACCESS_READ;
    const u32 share = write ? 0u : static_cast<u32>(OS_FILE_SHARE_READ);
    const u32 creation = write ? OS_FILE_OPEN_ALWAYS : OS_FILE_OPEN_EXISTING;
    u32 error = 0;
    int fd = OsFileOpen(path, access, share, creation, &error, nullptr);
    if (fd >= 0) return fd;
    MoveAside(path);
    for (;;) {
        fd = OsFileOpen(path, access, share, creation, &error, nullptr);
        if (fd >= 0) return fd;
        if (error != SHARING_VIOLATION || !waitMs) return -1;
        // A wait of 120 sleeps 50, 50 and 20 ms with a try after each; at 0 the next violation
        // gives up.
        const u32 step = waitMs < WAIT_STEP_MS ? waitMs : WAIT_STEP_MS;
        ExeIoSleep(step);
        waitMs -= step;
    }
}

bool OsPatchReadFile(const char16_t* path, Array<u8>* out) {
    ASSERT(path && out);
    out->Clear();
    const int fd = OsPatchOpen(path, false, 0);
    if (fd < 0) return false;
    u64 size = 0;
    u32 error = 0;
    bool ok = OsFileGetSize(fd, &size, &error);
    if (ok && size > OS_PATCH_MAX_PROGRAM) {
        char16_t shown[PATH_CHARS];
        LogPrint(2, u"OsPatch: program file too large [%llu] '%s'", static_cast<unsigned long long>(size),
                 PathConvToShown(shown, PATH_CHARS, path));
        ok = false;
    }
    if (ok) {
        out->SetCount(static_cast<u32>(size));
        int sysError = 0;
        // A short read fails too, so the caller gets the whole file or an empty array.
        ok = OsFileReadAt(fd, out->Data(), 0, static_cast<u32>(size), &sysError) == size && sysError == 0;
        char16_t shown[PATH_CHARS];
        if (!ok)
            LogPrint(2, u"OsPatch: cannot read '%s' [%u]", PathConvToShown(shown, PATH_CHARS, path),
                     static_cast<u32>(sysError));
    }
    OsFileClose(fd);
    if (!ok) out->Clear();
    return ok;
}

// Returns 0 when the installed program has been started and this process is to end, 1 when the
// caller carries on as the running program.
u32 OsPatchStartup() {
    OsPatchLock();
    char16_t own[PATH_CHARS];
    ProgramPath(own, PATH_CHARS);
    char16_t other[PATH_CHARS];
    if (StrCmpI(PathGetExtension(own), u".exe") != 0) {
        // A freshly written copy: put it in place under the ".exe" name and start that.
        PathSetExtension(other, own, u".exe", PATH_CHARS);
        Array<u8> program;
        // Each step runs only if the one before worked: read, check, write, launch. With
        // self-update off the check refuses, and the copy keeps running as it is. The write may
        // wait up to 2000 ms for a held ".exe" to be let go.
        if (OsPatchReadFile(own, &program) && OsPatchCheckProgram(program.Data(), program.Count()) &&
            OsPatch(other, program.Data(), program.Count(), STARTUP_WAIT_MS) && OsPatchLaunch(other, false))
            return 0;  // the lock stays held until this process ends
        LogPrint(1, u"OsPatch: '%s' stays under its own name", own);
        OsPatchUnlock();
        return 1;
    }
    // The installed program: empty the copy and remove the ones moved aside.
    PathSetExtension(other, own, u".tmp", PATH_CHARS);
    OsPatch(other, nullptr, 0, 0);
    for (u32 i = 0; i < 100; ++i) {
        NumberedName(other, PATH_CHARS, own, i);
        // A number not in use is nothing that cannot be deleted: the ones after a gap go too.
        if (!OsDeleteFile(other) && OsGetLastError() != ENOENT) break;
    }
    OsPatchUnlock();
    return 1;
}

// The count becomes 1 even when no lock file can be opened, so the update goes on without one and
// each call still needs its OsPatchUnlock.
void OsPatchLock() {
    if (s_lock.count) {
        ++s_lock.count;
        return;
    }
    s_lock.count = 1;
    s_lock.mutex = PlatMutexOpen(LOCK_NAME);
    if (!s_lock.mutex) {
        LogPrintA(2, "OsPatch: no lock file [%u]", OsGetLastError());
        return;
    }
    u32 result = PlatMutexAcquire(s_lock.mutex, false);
    if (result == PLAT_MUTEX_BUSY) {
        // Another copy is updating the program: the wait has no limit, so say what it waits for.
        char path[1200];
        if (!PlatMutexGetPath(LOCK_NAME, path, sizeof path))
            std::snprintf(path, sizeof path, "%s.lock", LOCK_NAME);
        PlatTell("waiting for the self-update lock file %s, held by another copy of the program", path);
        result = PlatMutexAcquire(s_lock.mutex, true);
    }
    if (result == PLAT_MUTEX_ABANDONED) LogPrintA(1, "OsPatch: lock abandoned by its last holder, taken over");
    if (result == PLAT_MUTEX_FAILED) LogPrintA(2, "OsPatch: lock not taken [%u]", OsGetLastError());
}

void OsPatchUnlock() {
    ASSERT_MSG(s_lock.count > 0, "patch lock released but not held");
    if (--s_lock.count) return;
    if (s_lock.mutex) {
        PlatMutexRelease(s_lock.mutex);
        PlatMutexClose(s_lock.mutex);
        s_lock.mutex = nullptr;
    }
}

// Copies the line with *** for the value of -password or /password, in any letter case. The value
// may be joined or be the next token: -password=abc gives -password=***, -password abc gives
// -password ***, and "-password" "a b" gives "-password" ***.
void OsPatchRedactCommandLine(char16_t* out, u32 size, const char16_t* line) {
    ASSERT(out && size && line);
    static constexpr char16_t NAME[] = u"password";
    constexpr u32 NAME_CHARS = 8;
    Array<char16_t> result;
    // `tokenStart` is true where a switch may begin: at the start of the line, after a blank
    // outside quotes, or right after an opening quote.
    bool tokenStart = true, quoted = false;
    for (u32 i = 0; line[i];) {
        const char16_t c = line[i];
        if (tokenStart && (c == u'-' || c == u'/') && StrCmpI(line + i + 1, NAME, NAME_CHARS) == 0) {
            result.Append(line + i, NAME_CHARS + 1);
            i += NAME_CHARS + 1;
            bool nextToken = false;
            if (line[i] == u'=' || line[i] == u':') {
                result.Push(line[i++]);
            } else if (IsBlank(line[i]) && !quoted) {
                while (IsBlank(line[i])) result.Push(line[i++]);
                nextToken = true;
            } else if (line[i] == u'"' && quoted) {
                // "-password" in quotes: its value is the next token.
                result.Push(line[i++]);
                quoted = false;
                while (IsBlank(line[i])) result.Push(line[i++]);
                nextToken = true;
            }
            // The value: a quoted run, or the characters up to the next blank.
            const u32 from = i;
            // A quote opens the value only outside a quoted token. In "-password=", quoted as a
            // whole, the quote met here closes the token: the value is empty, no *** is added, and
            // the main loop copies the quote.
            if (line[i] == u'"' && (nextToken || !quoted)) {
                ++i;
                while (line[i] && line[i] != u'"') ++i;
                if (line[i]) ++i;
            } else {
                while (line[i] && !IsBlank(line[i]) && line[i] != u'"') ++i;
                // Inside a quoted token blanks belong to the value, so "-password=a b" becomes
                // "-password=***".
                if (quoted)
                    while (line[i] && line[i] != u'"') ++i;
            }
            if (i > from) result.Append(u"***", 3);
            tokenStart = false;
            continue;
        }
        result.Push(c);
        ++i;
        if (c == u'"') {
            quoted = !quoted;
            tokenStart = quoted;
        } else {
            tokenStart = IsBlank(c) && !quoted;
        }
    }
    result.Push(0);
    StrCopy(out, result.Data(), size);
}

void OsPatchSetLauncherForTest(OsPatchLauncher launcher) {
    s_launcher = launcher;
}

void OsPatchSetProgramPathForTest(const char16_t* path) {
    StrCopy(s_programOverride, path ? path : u"", PATH_CHARS);
}

void OsPatchSetLockFolderForTest(const char* folder) {
    PlatMutexSetFolderForTest(folder);
}

// Closes the mutex without releasing it and zeroes the count, as if the holder had gone, so the
// next OsPatchLock opens it afresh.
void OsPatchAbandonForTest() {
    if (s_lock.mutex) PlatMutexClose(s_lock.mutex);
    s_lock.mutex = nullptr;
    s_lock.count = 0;
}
