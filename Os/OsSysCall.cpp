/*
 * Provides file, folder, path and error-text calls for 16-bit paths on top of POSIX. Incoming
 * paths pass through ToSys into a UTF-8 stack buffer for the system call; paths going out are
 * converted back, and most leave through Deliver. Failures are reported through errno, which the
 * last-error calls read and write directly. A directory search lives in a heap record created by
 * OsFindFirstFile, advanced by FindNext and released by OsFindClose.
 */
#include "Os/OsSysCall.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Os/OsPath.h"
#include "Os/OsStr.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/Shell/OsPlatShell.h"
#include "Os/Platform/Time/OsTime.h"

namespace {

constexpr u32 WORK_CHARS = PATHCONV_SYS_SIZE;

u32 Len16(const char16_t* s) {
    u32 n = 0;
    while (s[n]) ++n;
    return n;
}

// Copies a finished result by the size rule of the header.
u32 Deliver(const char16_t* text, u32 size, char16_t* buf) {
    u32 n = Len16(text);
    if (n + 1 > size) {
        if (size) buf[0] = 0;
        return n + 1;
    }
    std::memcpy(buf, text, (n + 1) * sizeof(char16_t));
    return n;
}

// Sets errno itself on failure, so callers can return at once. A null path reports the same error
// as one that cannot be converted, and an empty result counts as not found.
bool ToSys(char* out, const char16_t* path) {
    if (!path || !PathConvToSys(out, PATHCONV_SYS_SIZE, path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (!out[0]) {
        errno = ENOENT;
        return false;
    }
    return true;
}

// Counts in steps of 100 ns from the earlier FILETIME epoch: 1 s and 500 ns after the Unix epoch
// adds 10000005 to the offset. Times before 1970 become 0.
u64 FileTime(const timespec& t) {
    if (t.tv_sec < 0) return 0;
    return OS_FILETIME_UNIX_EPOCH + static_cast<u64>(t.tv_sec) * 10000000u +
           static_cast<u64>(t.tv_nsec) / 100u;
}

// Expects lstat data, since a link can only be seen there; a link gets neither the directory,
// archive nor system bit. Read-only means that nobody has a write bit, and hidden comes from a
// leading dot in the name.
u32 Attributes(const struct stat& st, const char* name) {
    u32 a = 0;
    if (S_ISLNK(st.st_mode)) a |= OS_FILE_ATTR_REPARSE;
    if (S_ISDIR(st.st_mode))
        a |= OS_FILE_ATTR_DIRECTORY;
    else if (S_ISREG(st.st_mode))
        a |= OS_FILE_ATTR_ARCHIVE;
    else if (!S_ISLNK(st.st_mode))
        a |= OS_FILE_ATTR_SYSTEM;
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) a |= OS_FILE_ATTR_READONLY;
    if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        a |= OS_FILE_ATTR_HIDDEN;
    return a;
}

const char* BaseName(const char* sys) {
    const char* slash = std::strrchr(sys, '/');
    return slash ? slash + 1 : sys;
}

// Folds ASCII letters only; bytes of other characters must match exactly.
char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// "*" and "?" over bytes; "?" takes one whole UTF-8 character.
bool Match(const char* pat, const char* name) {
    const char* starPat = nullptr;
    const char* starName = nullptr;
    auto charLen = [](const char* s) {
        u32 n = 1;
        while ((static_cast<u8>(s[n]) & 0xC0) == 0x80) ++n;
        return n;
    };
    while (*name) {
        if (*pat == '*') {
            starPat = ++pat;
            starName = name;
        } else if (*pat == '?') {
            ++pat;
            name += charLen(name);
        } else if (*pat && Fold(*pat) == Fold(*name)) {
            ++pat;
            ++name;
        } else if (starPat) {
            pat = starPat;
            starName += charLen(starName);
            name = starName;
        } else {
            return false;
        }
    }
    while (*pat == '*') ++pat;
    return *pat == 0;
}

}  // namespace

// Owned by the caller of OsFindFirstFile until OsFindClose; dir holds the position of the search.
struct OsFindRec {
    DIR* dir;
    char folder[PATHCONV_SYS_SIZE];  // with a trailing "/"
    char pattern[PATHCONV_SYS_SIZE];
};

u32 OsGetLastError() {
    return static_cast<u32>(errno);
}
void OsSetLastError(u32 error) {
    errno = static_cast<int>(error);
}

u32 OsGetModuleFileName(char16_t* buf, u32 size) {
    char sys[PATHCONV_SYS_SIZE];
    // readlink writes no terminator, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", sys, sizeof(sys) - 1);
    if (n <= 0) return 0;
    sys[n] = 0;
    char16_t path[WORK_CHARS];
    if (!PathConvFromSys(path, WORK_CHARS, sys)) {
        errno = ENAMETOOLONG;
        return 0;
    }
    // The module name is cut to fit, as the system call does.
    u32 len = Len16(path);
    if (!size) return 0;
    // Unlike Deliver, this returns size for a cut name: 10 characters with size 8 leave 7 in buf
    // and return 8.
    if (len + 1 > size) {
        std::memcpy(buf, path, (size - 1) * sizeof(char16_t));
        buf[size - 1] = 0;
        errno = ENAMETOOLONG;
        return size;
    }
    std::memcpy(buf, path, (len + 1) * sizeof(char16_t));
    return len;
}

u32 OsGetFullPathName(const char16_t* name, u32 size, char16_t* buf, char16_t** filePart) {
    ASSERT(name != nullptr);
    if (filePart) *filePart = nullptr;
    char16_t full[WORK_CHARS];
    if (!PathGetFullName(full, name, WORK_CHARS)) {
        if (!errno) errno = ENOENT;
        return 0;
    }
    u32 n = Deliver(full, size, buf);
    // filePart points into buf, so it is set only when the path was really copied there.
    // "C:\a\b.txt" gives "b.txt"; a path ending in a backslash gives null.
    if (n < size && filePart) {
        char16_t* last = nullptr;
        for (char16_t* p = buf; *p; ++p)
            if (*p == u'\\') last = p;
        *filePart = last && last[1] ? last + 1 : nullptr;
    }
    return n;
}

u32 OsGetTempPath(u32 size, char16_t* buf) {
    char sys[PATHCONV_SYS_SIZE];
    // The size passed is one short to leave room for the "/" appended next.
    if (!OsPlatShellGetTempDir(sys, sizeof(sys) - 1)) return 0;
    std::strcat(sys, "/");
    char16_t path[WORK_CHARS];
    if (!PathConvFromSys(path, WORK_CHARS, sys)) {
        errno = ENAMETOOLONG;
        return 0;
    }
    return Deliver(path, size, buf);
}

u32 OsGetCurrentDirectory(u32 size, char16_t* buf) {
    char sys[PATHCONV_SYS_SIZE];
    if (!getcwd(sys, sizeof(sys))) return 0;
    char16_t path[WORK_CHARS];
    if (!PathConvFromSys(path, WORK_CHARS, sys)) {
        errno = ENAMETOOLONG;
        return 0;
    }
    return Deliver(path, size, buf);
}

bool OsSetCurrentDirectory(const char16_t* path) {
    char sys[PATHCONV_SYS_SIZE];
    return ToSys(sys, path) && chdir(sys) == 0;
}

u32 OsGetPersonalFolder(char16_t* buf, u32 size) {
    ASSERT(buf != nullptr && size >= 260);
    buf[0] = 0;
    char sys[PATHCONV_SYS_SIZE];
    if (!OsPlatShellGetDataHome(sys, sizeof(sys))) return 0;
    // Create it when missing, parents first.
    for (char* p = sys + 1;; ++p) {
        if (*p != '/' && *p != 0) continue;
        char c = *p;
        *p = 0;
        // The path is cut at each "/" in turn, so "/a/b" makes "/a" and then "/a/b". Levels that
        // already exist are accepted, and new ones are open to the owner only.
        if (mkdir(sys, 0700) != 0 && errno != EEXIST) return 0;
        *p = c;
        if (!c) break;
    }
    struct stat st;
    // EEXIST is also reported for a plain file, so the final path must be checked to be a folder.
    if (stat(sys, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    char16_t path[WORK_CHARS];
    if (!PathConvFromSys(path, WORK_CHARS, sys)) return 0;
    u32 n = Deliver(path, size, buf);
    // Here a short buffer is a plain failure: the needed size from Deliver is turned into 0.
    if (n >= size) {
        buf[0] = 0;
        errno = ENAMETOOLONG;
        return 0;
    }
    return n;
}

// Makes one level only: a missing parent or an existing path fails.
bool OsCreateDirectory(const char16_t* path) {
    char sys[PATHCONV_SYS_SIZE];
    return ToSys(sys, path) && mkdir(sys, 0755) == 0;
}

bool OsRemoveDirectory(const char16_t* path) {
    char sys[PATHCONV_SYS_SIZE];
    return ToSys(sys, path) && rmdir(sys) == 0;
}

u32 OsGetFileAttributes(const char16_t* path) {
    char sys[PATHCONV_SYS_SIZE];
    struct stat st;
    // lstat describes a link itself, so a link whose target is gone still has attributes.
    if (!ToSys(sys, path) || lstat(sys, &st) != 0) return OS_FILE_ATTR_INVALID;
    return Attributes(st, BaseName(sys));
}

// Only the read-only bit has an effect; other bits are ignored. Setting it turns 0644 into 0444,
// and clearing it gives write access back to the owner alone. Unlike the query, this follows
// links.
bool OsSetFileAttributes(const char16_t* path, u32 attributes) {
    char sys[PATHCONV_SYS_SIZE];
    struct stat st;
    if (!ToSys(sys, path) || stat(sys, &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    if (attributes & OS_FILE_ATTR_READONLY) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    // An unchanged mode skips chmod, so the call then succeeds even for a file the user does not
    // own.
    return mode == (st.st_mode & 07777) || chmod(sys, mode) == 0;
}

bool OsDeleteFile(const char16_t* path) {
    char sys[PATHCONV_SYS_SIZE];
    return ToSys(sys, path) && unlink(sys) == 0;
}

bool OsMoveFile(const char16_t* from, const char16_t* to) {
    char a[PATHCONV_SYS_SIZE], b[PATHCONV_SYS_SIZE];
    if (!ToSys(a, from) || !ToSys(b, to)) return false;
    // Refuses an existing target in one atomic step. Other errors, such as a target on another
    // file system, are returned as they are; only a missing RENAME_NOREPLACE leads to the
    // fallback.
    if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the exclusive form: check, then rename.
    struct stat st;
    if (lstat(b, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(a, b) == 0;
}

namespace {

bool FindNext(OsFindRec* f, OsFindData* data) {
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // The end is reported as ENOENT.
        errno = 0;
        dirent* e = readdir(f->dir);
        if (!e) {
            if (!errno) errno = ENOENT;
            return false;
        }
        if (!Match(f->pattern, e->d_name)) continue;
        char sys[PATHCONV_SYS_SIZE];
        if (std::strlen(f->folder) + std::strlen(e->d_name) >= sizeof(sys)) continue;
        std::strcpy(sys, f->folder);
        std::strcat(sys, e->d_name);
        struct stat st;
        if (lstat(sys, &st) != 0) continue;  // gone meanwhile
        std::memset(data, 0, sizeof(*data));
        // A name that does not fit the 260-character field is skipped, and the search goes on.
        if (!PathConvFromSys(data->name, 260, e->d_name)) continue;
        data->attributes = Attributes(st, e->d_name);
        // st_ctim is the time of the last status change, so a chmod moves this value too.
        data->creationTime = FileTime(st.st_ctim);
        data->accessTime = FileTime(st.st_atim);
        data->writeTime = FileTime(st.st_mtim);
        data->size = S_ISREG(st.st_mode) ? static_cast<u64>(st.st_size) : 0;
        return true;
    }
}

}  // namespace

OsFindHandle OsFindFirstFile(const char16_t* pattern, OsFindData* data) {
    ASSERT(data != nullptr);
    char sys[PATHCONV_SYS_SIZE];
    if (!ToSys(sys, pattern)) return nullptr;
    OsFindRec* f = new OsFindRec;
    const char* base = BaseName(sys);
    u32 folderLen = static_cast<u32>(base - sys);
    if (folderLen) {
        std::memcpy(f->folder, sys, folderLen);
        f->folder[folderLen] = 0;
    } else {
        std::strcpy(f->folder, "./");
    }
    std::strcpy(f->pattern, base);
    f->dir = f->pattern[0] ? opendir(f->folder) : nullptr;
    if (!f->pattern[0]) errno = ENOENT;
    if (!f->dir || !FindNext(f, data)) {
        // closedir may change errno, so the reason for the failure is saved across the clean-up.
        int e = errno;
        if (f->dir) closedir(f->dir);
        delete f;
        errno = e;
        return nullptr;
    }
    return f;
}

bool OsFindNextFile(OsFindHandle find, OsFindData* data) {
    ASSERT(find != nullptr && data != nullptr);
    return FindNext(find, data);
}

void OsFindClose(OsFindHandle find) {
    if (!find) return;
    closedir(find->dir);
    delete find;
}

u32 OsFormatSystemMessage(u32 error, char16_t* buf, u32 size) {
    ASSERT(buf != nullptr || size == 0);
    if (!size) return 0;
    char text[256];
    // The GNU form returns the text's address, which need not be the buffer passed in, so only msg
    // is read afterwards.
    const char* msg = strerror_r(static_cast<int>(error), text, sizeof(text));
    char clean[256];
    u32 n = 0;
    // Line breaks become blanks to keep the message on one line, and the text is cut at 255 bytes
    // before conversion.
    for (; msg[n] && n + 1 < sizeof(clean); ++n) clean[n] = (msg[n] == '\r' || msg[n] == '\n') ? ' ' : msg[n];
    clean[n] = 0;
    return static_cast<u32>(OsStrToWide(buf, clean, static_cast<int>(size)));
}
