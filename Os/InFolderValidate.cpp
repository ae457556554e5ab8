// The install folder: its default, the folder dialog, and the check that a folder can be created,
// written and holds the program's data.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Os/InInstall.h"
#include "Os/OsPath.h"
#include "Os/OsSystem.h"
#include "Os/OsWindow.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/Proc/PlatExec.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/Settings.h"

namespace {

// Picks the install folder and proves that it can be used. The proof is practical: the folder is
// created, a test file is written and deleted, and InFolderValidate then measures the free space
// and removes the folders that the test added. InFolderChoose runs the dialog model through a
// runner and hands back the accepted path. The message box, the runner and the free-space query
// are process-wide hooks, for which null selects the built-in behaviour.
constexpr u64 MB = 1000000;

InFolderMessageProc s_messageBox = nullptr;
InFolderDialogRunner s_runner = nullptr;
// Never null, since the setter puts the real query back for null; so it is called without a check.
u64 (*s_freeBytes)(const char16_t*) = OsGetDiskFreeBytes;

// Stands in when no message box is set: the text goes to the log, and without a window system to
// stderr as well.
void DefaultMessageBox(PlatWindow*, const char16_t* caption, const char16_t* text) {
    LogPrint(1, u"%s: %s", caption, text);
    if (OsWindowIsHeadless()) {
        char line[1024];
        StrPrintfA(line, sizeof line, "[%S] %S\n", caption, text);
        std::fputs(line, stderr);
    }
}

bool Exists(const char16_t* path) {
    char sys[PATHCONV_SYS_SIZE];
    struct stat st;
    // stat follows links, so a link to nothing counts as missing. Files count as existing too, not
    // just folders.
    return PathConvToSys(sys, sizeof sys, path) && sys[0] && stat(sys, &st) == 0;
}

// Cuts the last component off ("\a\b" -> "\a"); false at the root.
bool ToParent(char16_t* path) {
    u32 len = StrLen(path);
    while (len > 1 && PathIsSeparator(path[len - 1])) path[--len] = 0;
    while (len > 0 && !PathIsSeparator(path[len - 1])) --len;
    if (len == 0) return false;
    while (len > 1 && PathIsSeparator(path[len - 1])) --len;
    path[len] = 0;
    return true;
}

// Errors that mean the path itself is unusable rather than that creating it failed.
bool IsBadPathError(u32 e) {
    return e == IN_FOLDER_ERR_BAD_PATH || e == ENOENT || e == ENOTDIR || e == EINVAL || e == EILSEQ ||
           e == ENAMETOOLONG;
}

// The test proper. `existing` receives the deepest part of the full path that existed before
// (empty when the path never became full), so the caller can tell the folders the test made.
u32 TestWritable(u32 size, const char16_t* path, char16_t* full, char16_t* existing) {
    // Both outputs are blanked before the first return, so that after an early failure the caller
    // finds nothing to clean up.
    existing[0] = 0;
    full[0] = 0;
    if (!path[0]) return IN_FOLDER_ERR_BAD_PATH;
    char16_t made[IN_PATH_CHARS];
    if (!PathGetFullName(made, path, IN_PATH_CHARS)) return ENAMETOOLONG;
    // Trailing separators go, but the first character stays, so the root remains a root. The
    // caller compares path lengths later and relies on this form.
    for (u32 len = StrLen(made); len > 1 && PathIsSeparator(made[len - 1]);) made[--len] = 0;
    char sys[PATHCONV_SYS_SIZE];
    if (!PathConvToSys(sys, sizeof sys, made) || !sys[0]) return IN_FOLDER_ERR_BAD_PATH;

    // Has to happen before the folder is created, since afterwards each part would exist. For
    // \a\b\c with only \a on disk, `existing` ends as \a.
    StrCopy(existing, made, IN_PATH_CHARS);
    while (!Exists(existing))
        if (!ToParent(existing)) {
            existing[0] = 0;
            break;
        }
    // Filled in before the creation, so that parents made by an attempt that failed halfway can
    // still be removed.
    StrCopy(full, made, size);

    const u32 created = PathCreateDirectory(made, PATH_CREATE_PARENTS | PATH_CREATE_SYSTEM_ERRORS);
    if (created != 0) return created;

    char16_t file[IN_PATH_CHARS];
    if (StrLen(made) + StrLen(IN_FOLDER_TEST_FILE) + 2 > IN_PATH_CHARS) return ENAMETOOLONG;
    PathJoin(file, made, IN_FOLDER_TEST_FILE, IN_PATH_CHARS);
    if (!PathConvToSys(sys, sizeof sys, file)) return ENAMETOOLONG;
    // Opening a real file also catches what permission bits do not show, such as a file system
    // mounted read-only.
    const int fd = open(sys, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return static_cast<u32>(errno);
    close(fd);
    unlink(sys);
    if (StrLen(made) + 1 > size) return ENAMETOOLONG;
    return 0;
}

}  // namespace

// Tries three sources in turn: the setting, the folder of an existing installation, then the
// program's own folder. A setting that cannot be made a full path is logged and passed over.
void InFolderGetDefault(u32 size, char16_t* buffer) {
    ASSERT(buffer && size);
    buffer[0] = 0;
    const char* chosen = SettingGet("install.folder");
    if (chosen[0]) {
        char16_t wide[IN_PATH_CHARS];
        StrPrintf(wide, IN_PATH_CHARS, u"%S", chosen);
        if (PathGetFullName(buffer, wide, size)) return;
        LogPrintA(2, "Install folder: setting \"%s\" is not a usable path", chosen);
    }
    if (InInstallIsInit()) {
        char16_t installed[IN_PATH_CHARS];
        InGetInstallPath(IN_PATH_CHARS, installed);
        if (installed[0]) {
            PathGetDir(buffer, installed, size);
            if (buffer[0]) return;
        }
    }
    PathGetModuleDir(buffer, size);
}

// `path` is both the starting folder and the result; it changes only when true is returned.
bool InFolderChoose(u32 size, char16_t* path) {
    ASSERT(path && size);
    // A runner that was set wins; otherwise the window version is used, but only with a screen.
    // With neither, the path is kept as it is.
    const InFolderDialogRunner runner = s_runner ? s_runner : PlatIsOnScreen() ? InFolderWindowRun : nullptr;
    if (!runner) {
        char16_t shown[IN_PATH_CHARS];
        LogPrint(1, u"Install folder: no folder dialog here; keeping %s", PathConvToShown(shown, IN_PATH_CHARS, path));
        return false;
    }
    InFolderDialog dialog;
    InFolderInit(&dialog, path);
    InFolderFillRoot(&dialog);
    // Both are needed: `accepted` is set only by InFolderOnOk, after the validator has agreed.
    const bool ok = runner(&dialog) && dialog.accepted;
    if (ok) StrCopy(path, dialog.result, size);
    InFolderDestroy(&dialog);
    return ok;
}

// Folders that the test creates stay in place, as the record of what existed before is dropped
// here; InFolderValidate is the variant that removes them.
u32 InFolderTestWritable(u32 size, const char16_t* path, char16_t* full) {
    ASSERT(path && full && size);
    char16_t existing[IN_PATH_CHARS];
    return TestWritable(size, path, full, existing);
}

bool InFolderValidate(PlatWindow* owner, u32 size, char16_t* path) {
    ASSERT(path && size);
    char16_t full[IN_PATH_CHARS];
    char16_t existing[IN_PATH_CHARS];
    const u32 e = TestWritable(IN_PATH_CHARS, path, full, existing);

    char16_t message[1024];
    message[0] = 0;
    if (e != 0) {
        char16_t text[256];
        InGetTextW(IsBadPathError(e) ? IN_TEXT_INVALID_FOLDER : IN_TEXT_CREATE_FOLDER_FAILED, 256, text);
        // Our own "bad path" number is no system error: its text is that of a path not found.
        const char* systemText = PlatErrorText(e == IN_FOLDER_ERR_BAD_PATH ? ENOENT : e);
        StrPrintf(message, 1024, u"%s %S (%u)", text, systemText, e);
    } else {
        // Measured before the cleanup, while the folder still exists. MB is decimal and the
        // division rounds down, so 1,999,999 bytes count as 1; exactly the minimum is enough.
        const u64 freeMb = s_freeBytes(full) / MB;
        if (freeMb < IN_FOLDER_MIN_FREE_MB) {
            char line[1024];
            // The message text serves as the format, so each translation must take the required
            // amount first and the free amount second.
            StrPrintfA(line, sizeof line, InGetText(IN_TEXT_DISK_SPACE), IN_FOLDER_MIN_FREE_MB,
                       static_cast<u32>(freeMb));
            StrPrintf(message, 1024, u"%S", line);
        }
    }

    // Only what the test made goes again; folders that were there before stay, empty or not.
    if (full[0] && existing[0]) {
        char16_t dir[IN_PATH_CHARS];
        StrCopy(dir, full, IN_PATH_CHARS);
        // Removes from the deepest folder up: with `existing` \a and `full` \a\b\c, first \a\b\c
        // and then \a\b go, and the loop ends as the lengths match. If the whole path was there
        // before, it does not run at all.
        while (StrLen(dir) > StrLen(existing)) {
            PathRemoveDirectory(dir, 0);
            if (!ToParent(dir)) break;
        }
    }

    // An empty message means success. The cleanup is already done by now, so a refused folder
    // leaves no new folders waiting behind the message.
    if (!message[0]) return true;
    char16_t caption[256];
    // The caption is the same for each kind of failure, low disk space included; only the message
    // differs.
    InGetTextW(IN_TEXT_INVALID_FOLDER, 256, caption);
    (s_messageBox ? s_messageBox : DefaultMessageBox)(owner ? owner : OsWindowGetLast(), caption, message);
    return false;
}

void InFolderSetMessageBox(InFolderMessageProc proc) {
    s_messageBox = proc;
}

void InFolderSetDialogRunner(InFolderDialogRunner runner) {
    s_runner = runner;
}

void InFolderSetFreeBytesForTest(u64 (*freeBytes)(const char16_t* folder)) {
    s_freeBytes = freeBytes ? freeBytes : OsGetDiskFreeBytes;
}
