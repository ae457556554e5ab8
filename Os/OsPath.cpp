/*
 * Resolves 16-bit paths by text alone, converts them to system paths and runs the directory, file
 * and search calls on them. Full names are built in a FullWork buffer, which takes the root first,
 * then adds components, with the base's components before those of a relative input. Directory
 * creation and removal go through FullSysPath, while PathFileExists, PathDeleteFile and SetDir
 * convert the path as given and leave "." and ".." to the system. Searches walk one directory at a
 * time and pass matches to a callback. The process's current directory is the shared state: SetDir
 * changes it, and relative names depend on it.
 */
#include "Os/OsPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/Shell/OsPlatShell.h"
#include "Os/Platform/Time/OsTime.h"

namespace {

// Room for a full name while it is folded; results are cut to the caller's size afterwards.
constexpr u32 FULL_WORK_CHARS = 2048;

u32 Len(const char16_t* s) {
    u32 n = 0;
    while (s[n]) ++n;
    return n;
}

// Cuts to size - 1 characters and terminates the result unless size is 0, when dst is not touched.
// With size 4, "C:\temp\" becomes "C:\".
void Copy(char16_t* dst, const char16_t* src, u32 size) {
    if (!size) return;
    u32 i = 0;
    for (; i + 1 < size && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
}

// stat follows symbolic links, so a link to a directory counts as a directory here.
bool IsDirectory(const char* sysPath) {
    struct stat st;
    return stat(sysPath, &st) == 0 && S_ISDIR(st.st_mode);
}

// The current directory as a 16-bit path; errno on failure.
bool CurrentDir(char16_t* out, u32 size) {
    char sys[PATHCONV_SYS_SIZE];
    if (!getcwd(sys, sizeof sys)) return false;
    // A failed conversion need not set errno, so it is set here; GetDir logs it and
    // PathCreateDirectory can return it.
    if (!PathConvFromSys(out, size, sys)) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// Holds an unfinished full name: buf[0..len) is the text so far, without a terminator, and the
// first rootLen characters are the root that ".." must not remove. Root must run before
// Components, because it resets both lengths.
struct FullWork {
    char16_t buf[FULL_WORK_CHARS];
    u32 len = 0;
    u32 rootLen = 0;
    // Set when Root runs out of room. Root's return value already tells a rooted path from a
    // relative one, so the overflow is kept here for FullName to check at the end.
    bool tooLong = false;

    bool Put(char16_t c) {
        // Keeps one character free, so len stays below FULL_WORK_CHARS.
        if (len + 1 >= FULL_WORK_CHARS) return false;
        buf[len++] = c;
        return true;
    }
    // Appends the components of p: "." is dropped, ".." removes the last one (never the root).
    bool Components(const char16_t* p) {
        while (*p) {
            while (PathIsSeparator(*p)) ++p;
            const char16_t* s = p;
            while (*p && !PathIsSeparator(*p)) ++p;
            const u32 n = static_cast<u32>(p - s);
            // An empty component comes from separators at the end of the path; repeated ones are
            // skipped above.
            if (!n || (n == 1 && s[0] == u'.')) continue;
            if (n == 2 && s[0] == u'.' && s[1] == u'.') {
                while (len > rootLen && buf[len - 1] != u'\\') --len;
                // The loop above stops at the separator in front of the removed name, and this
                // takes that separator too: "C:\a\b" becomes "C:\a". At the root nothing is
                // removed, so "C:\.." stays "C:".
                if (len > rootLen) --len;
                continue;
            }
            // Each component brings its own leading separator, so roots are stored without a
            // trailing one and "C:x" becomes "C:\x".
            if (!Put(u'\\')) return false;
            for (u32 i = 0; i < n; ++i)
                if (!Put(s[i])) return false;
        }
        return true;
    }
    // Takes the root of p ("\\server\share", "C:" or the leading "\"); returns the rest, or null
    // for a relative path.
    const char16_t* Root(const char16_t* p) {
        len = 0;
        rootLen = 0;
        if (PathIsSeparator(p[0]) && PathIsSeparator(p[1]) && p[2] && !PathIsSeparator(p[2])) {
            Put(u'\\');
            Put(u'\\');
            u32 i = 2;
            while (p[i] && !PathIsSeparator(p[i])) tooLong |= !Put(p[i++]);
            if (PathIsSeparator(p[i]) && p[i + 1] && !PathIsSeparator(p[i + 1])) {
                tooLong |= !Put(u'\\');
                ++i;
                while (p[i] && !PathIsSeparator(p[i])) tooLong |= !Put(p[i++]);
            }
            rootLen = len;
            return p + i;
        }
        // Whatever character stands before the colon is taken as the drive; it is not checked to
        // be a letter. The rest may lack a leading separator, and the drive's root is then used,
        // not a current directory of that drive.
        if (p[0] && !PathIsSeparator(p[0]) && p[1] == u':') {
            Put(p[0]);
            Put(u':');
            rootLen = len;
            return p + 2;
        }
        // A single leading separator leaves rootLen at 0, since Components writes that separator
        // itself.
        return PathIsSeparator(p[0]) ? p : nullptr;
    }
};

// The lexical full name of `in` against `base` (a full name) or the current directory.
bool FullName(char16_t* out, u32 size, const char16_t* in, const char16_t* base) {
    ASSERT(out || !size);
    ASSERT(in);
    FullWork w;
    bool ok = in[0] != 0;
    if (ok) {
        // A null rest means a relative input. The base is then laid down first and the input's
        // components follow, so "..\c" against "\a\b" gives "\a\c".
        const char16_t* rest = w.Root(in);
        if (!rest) {
            char16_t cwd[FULL_WORK_CHARS];
            if (!base) {
                ok = CurrentDir(cwd, FULL_WORK_CHARS);
                base = cwd;
            }
            const char16_t* baseRest = ok ? w.Root(base) : nullptr;
            ok = baseRest && w.Components(baseRest);
            rest = in;
        }
        ok = ok && w.Components(rest);
        const char16_t lastIn = in[Len(in) - 1];
        const bool rootOnly = w.len == w.rootLen;
        // A drive root is exactly 2 characters long and a server root at least 3, so the length
        // alone tells them apart.
        const bool unc = w.rootLen > 2;
        // Components drops trailing separators, so the wanted one is put back: "C:" and "C:\" both
        // give "C:\", and "C:\a\" keeps its last "\". A bare "\\server\share" never gets one.
        if (ok && ((rootOnly && !unc) || (!rootOnly && PathIsSeparator(lastIn)))) ok = w.Put(u'\\');
    }
    // The length must be below size to leave room for the terminator. The output is first written
    // after this point, when the input is no longer read, which is why both may be the same
    // buffer.
    ok = ok && !w.tooLong && w.len && w.len < size;
    if (!ok) {
        if (size) out[0] = 0;
        return false;
    }
    for (u32 i = 0; i < w.len; ++i) out[i] = w.buf[i];
    out[w.len] = 0;
    return true;
}

// The full name of path (directory part with dirOf) as a system path without trailing "/".
bool FullSysPath(char* sys, const char16_t* path, bool dirOf) {
    char16_t full[PATH_MAX_CHARS];
    if (!FullName(full, PATH_MAX_CHARS, path, nullptr)) {
        // Keeps the errno of a failed getcwd and fills one in only when it is still 0. A caller
        // that reports errno must therefore clear it first, as PathCreateDirectory does.
        if (!errno) errno = path[0] ? ENAMETOOLONG : ENOENT;
        return false;
    }
    if (dirOf) PathGetDir(full, full, PATH_MAX_CHARS);
    if (!PathConvToSys(sys, PATHCONV_SYS_SIZE, full)) {
        errno = ENAMETOOLONG;
        return false;
    }
    // Stops at one character, so the root "/" is kept.
    for (size_t n = strlen(sys); n > 1 && sys[n - 1] == '/';) sys[--n] = 0;
    return true;
}

// Maps an errno to the PATH_CREATE_ results, or passes it through with PATH_CREATE_SYSTEM_ERRORS.
// EEXIST does not tell what is there, so the path is looked at again: a directory is success
// unless PATH_CREATE_FAIL_EXISTING is set, and anything else gives PATH_CREATE_IS_FILE.
u32 CreateResult(int err, const char* sys, u32 flags) {
    const bool systemErrors = flags & PATH_CREATE_SYSTEM_ERRORS;
    if (!err) return PATH_CREATE_OK;
    if (err == EEXIST) {
        if (IsDirectory(sys)) {
            if (!(flags & PATH_CREATE_FAIL_EXISTING)) return PATH_CREATE_OK;
            return systemErrors ? u32{EEXIST} : u32{PATH_CREATE_EXISTS};
        }
        return systemErrors ? u32{EEXIST} : u32{PATH_CREATE_IS_FILE};
    }
    if (systemErrors) return static_cast<u32>(err);
    return err == EACCES || err == EPERM || err == EROFS ? PATH_CREATE_DENIED : PATH_CREATE_FAILED;
}

int MakeDir(const char* sys) {
    // The mode is an upper limit; the process's umask can take bits away.
    return mkdir(sys, 0755) == 0 ? 0 : errno;
}

// ---- File search ----

char16_t Fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// "*" any run, "?" one character, ASCII case folded; "*.*" matches every name.
bool WildMatch(const char16_t* pat, const char16_t* name) {
    // Without this case the "." would have to match, and a name such as "README" would be missed.
    if (pat[0] == u'*' && pat[1] == u'.' && pat[2] == u'*' && !pat[3]) return true;
    const char16_t *starPat = nullptr, *starName = nullptr;
    while (*name) {
        if (*pat == u'*') {
            while (*pat == u'*') ++pat;
            if (!*pat) return true;
            // Remembers the pattern after the star and the name position where its run may end. On
            // a later mismatch the run grows by one character and matching resumes from there.
            // Only the latest star is kept: for "a*b" on "aXbYb" the first "b" fails at "Y", and
            // the retry ends on the last "b".
            starPat = pat;
            starName = name;
        } else if (*pat == u'?' || (*pat && Fold(*pat) == Fold(*name))) {
            ++pat;
            ++name;
        } else if (starPat) {
            pat = starPat;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pat == u'*') ++pat;
    return !*pat;
}

// One instance serves the whole recursion, so count adds up over all directories; the two pattern
// pointers are borrowed from the caller's string.
struct FindState {
    const char16_t* pattern;  // for the log line
    const char16_t* namePattern;
    u32 flags;
    bool recurse;
    PathFoundProc found;
    void* ctx;
    u32 count;
};

void FindIn(FindState& st, const char16_t* dir) {
    char sysDir[PATHCONV_SYS_SIZE];
    if (!dir[0]) {
        // A pattern without a directory part searches the current directory, and found paths then
        // carry no "." prefix.
        strcpy(sysDir, ".");
    } else if (!PathConvToSys(sysDir, sizeof sysDir, dir)) {
        return;
    }
    DIR* d = opendir(sysDir);
    if (!d) {
        const int err = errno;
        if (err != ENOENT && err != ENOTDIR) {
            char16_t shown[PATH_MAX_CHARS];
            LogPrint(2, u"PathFindFiles(%s) failed %#x", PathConvToShown(shown, PATH_MAX_CHARS, st.pattern),
                     static_cast<unsigned>(err));
        }
        // Logging may change errno, so the value from opendir is put back.
        errno = err;
        return;
    }
    const u32 dirLen = Len(dir);
    // The top directory usually ends in a separator taken from the pattern, but subdirectories
    // come from f.path without one, so the length check below must count it.
    const bool needSep = dirLen && !PathIsSeparator(dir[dirLen - 1]);
    std::vector<std::u16string> subdirs;
    while (const dirent* e = readdir(d)) {
        const char* n8 = e->d_name;
        if (n8[0] == '.' && (!n8[1] || (n8[1] == '.' && !n8[2]))) continue;
        char16_t name[PATH_PART_CHARS];
        if (!PathConvFromSys(name, PATH_PART_CHARS, n8)) continue;

        PathFoundFile f;
        const u32 nameLen = Len(name);
        if (dirLen + needSep + nameLen >= PATH_MAX_CHARS) {
            char16_t shown[PATH_MAX_CHARS];
            LogPrint(1, u"PathFindFiles: %s%s too long, skipped", PathConvToShown(shown, PATH_MAX_CHARS, dir), name);
            continue;
        }
        PathJoin(f.path, dir, name, PATH_MAX_CHARS);

        struct stat lst, fst;
        // Looks the name up relative to the open directory. An entry that vanished since it was
        // listed is skipped.
        if (fstatat(dirfd(d), n8, &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool link = S_ISLNK(lst.st_mode);
        // A link is described by its target; if the target cannot be read, the link's own data is
        // used and the entry counts as a system one.
        const struct stat& s = (link && fstatat(dirfd(d), n8, &fst, 0) == 0) ? fst : lst;
        if (S_ISDIR(s.st_mode))
            f.kind = PATH_KIND_DIR;
        else if (S_ISREG(s.st_mode))
            f.kind = PATH_KIND_FILE;
        else
            f.kind = PATH_KIND_FILE | PATH_KIND_SYSTEM;  // devices, sockets, pipes, dangling links
        if (name[0] == u'.') f.kind |= PATH_KIND_HIDDEN;
        f.size = f.kind & PATH_KIND_DIR ? 0 : static_cast<u64>(s.st_size);
        // Seconds become 100-ns ticks before the epoch offset is added: 2 s and 500 ns give
        // 20000005 ticks.
        f.writeTime = static_cast<u64>(s.st_mtim.tv_sec) * 10000000u +
                      static_cast<u64>(s.st_mtim.tv_nsec) / 100 + OS_FILETIME_UNIX_EPOCH;

        const bool allowed = (!(f.kind & PATH_KIND_HIDDEN) || (st.flags & PATH_FIND_HIDDEN)) &&
                             (!(f.kind & PATH_KIND_SYSTEM) || (st.flags & PATH_FIND_SYSTEM));
        const bool wanted = f.kind & PATH_KIND_DIR ? st.flags & PATH_FIND_DIRS : st.flags & PATH_FIND_FILES;
        if (allowed && wanted && WildMatch(st.namePattern, name)) {
            ++st.count;
            // f lives only for this turn of the loop, so the callback must copy what it wants to
            // keep.
            st.found(f, st.ctx);
        }
        // A linked directory is never entered: a link to an ancestor would never end.
        if (st.recurse && allowed && !link && (f.kind & PATH_KIND_DIR)) subdirs.emplace_back(f.path);
    }
    closedir(d);
    // Runs after closedir, so only one directory stream is open at a time however deep the tree
    // is.
    for (const std::u16string& sub : subdirs) FindIn(st, sub.c_str());
}

}  // namespace

// ---- Folders ----

u32 GetModuleName(const void* module, char16_t* buffer, u32 size) {
    ASSERT(buffer || !size);
    char sys[PATHCONV_SYS_SIZE];
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", sys, sizeof sys - 1);
    int err = errno;
    if (n > 0) {
        sys[n] = 0;
        if (PathConvFromSys(buffer, size, sys)) return Len(buffer);
        err = ENAMETOOLONG;
    }
    LogPrintA(2, "GetModuleName() failed %#x", static_cast<unsigned>(err));
    if (size) buffer[0] = 0;
    return 0;
}

void PathGetModuleDir(char16_t* buffer, u32 size) {
    ASSERT(buffer);
    ASSERT(size);
    char16_t name[PATH_MAX_CHARS];
    GetModuleName(nullptr, name, PATH_MAX_CHARS);
    PathGetDir(buffer, name, size);
}

void GetDir(char16_t* buffer, u32 size) {
    ASSERT(buffer || !size);
    if (size && CurrentDir(buffer, size)) return;
    LogPrintA(2, "GetDir() failed %#x", static_cast<unsigned>(size ? errno : ENAMETOOLONG));
    if (size) buffer[0] = 0;
}

bool SetDir(const char16_t* path) {
    ASSERT(path);
    char sys[PATHCONV_SYS_SIZE];
    return PathConvToSys(sys, sizeof sys, path) && chdir(sys) == 0;
}

bool SetDirToModuleDir() {
    char16_t dir[PATH_MAX_CHARS];
    PathGetModuleDir(dir, PATH_MAX_CHARS);
    return dir[0] && SetDir(dir);
}

u32 GetTempDir(char16_t* buffer, u32 size) {
    ASSERT(buffer || !size);
    char sys[PATHCONV_SYS_SIZE];
    // One byte is held back so that the "/" added below still fits.
    if (OsPlatShellGetTempDir(sys, sizeof sys - 1)) {
        if (sys[strlen(sys) - 1] != '/') strcat(sys, "/");
        if (PathConvFromSys(buffer, size, sys)) return Len(buffer);
    }
    Copy(buffer, u"C:\\temp\\", size);
    return 0;
}

void GetPersonalDir(char16_t* buffer, u32 size) {
    ASSERT(buffer || !size);
    char sys[PATHCONV_SYS_SIZE];
    int err;
    if (!OsPlatShellGetDataHome(sys, sizeof sys)) {
        err = errno;
    } else if (PathConvFromSys(buffer, size, sys)) {
        return;
    } else {
        err = ENAMETOOLONG;
    }
    LogPrintA(2, "GetPersonalDir() failed %#x", static_cast<unsigned>(err));
    if (size) buffer[0] = 0;
}

// ---- Full names ----

bool PathGetFullName(char16_t* out, const char16_t* in, u32 size) {
    return FullName(out, size, in, nullptr);
}

bool PathGetFullNameIn(char16_t* out, const char16_t* in, u32 size, const char16_t* directory) {
    ASSERT(directory);
    char16_t dir[FULL_WORK_CHARS];
    char sys[PATHCONV_SYS_SIZE];
    // The directory is made full before use, so the second FullName call does not need the current
    // directory. It must exist even when the input is already a full name.
    if (!FullName(dir, FULL_WORK_CHARS, directory, nullptr) || !PathConvToSys(sys, sizeof sys, dir) ||
        !IsDirectory(sys)) {
        if (size) out[0] = 0;
        return false;
    }
    return FullName(out, size, in, dir);
}

// ---- Directory chains and files ----

u32 PathCreateDirectory(const char16_t* path, u32 flags) {
    ASSERT(path);
    char sys[PATHCONV_SYS_SIZE];
    errno = 0;
    if (!FullSysPath(sys, path, flags & PATH_CREATE_DIR_OF))
        return flags & PATH_CREATE_SYSTEM_ERRORS ? static_cast<u32>(errno) : PATH_CREATE_FAILED;

    if (flags & PATH_CREATE_PARENTS) {
        // Ancestors start after the first component (the drive or the first name).
        size_t i = 0;
        while (sys[i] == '/') ++i;
        while (sys[i] && sys[i] != '/') ++i;
        int ancestorError = 0;
        for (; sys[i]; ++i) {
            if (sys[i] != '/' || sys[i - 1] == '/') continue;
            sys[i] = 0;
            const int err = MakeDir(sys);
            // Goes on after a failure, since an ancestor that cannot be created may still exist;
            // the first error is kept for the check after the loop. For "/a/b/c" the steps are
            // "/a", "/a/b", then the folder itself.
            if (err && err != EEXIST && !ancestorError) ancestorError = err;
            sys[i] = '/';
        }
        // The folder is missing because an ancestor could not be made: that one's reason is the
        // cause, not the last step's "no such file".
        const int err = MakeDir(sys);
        if (err == ENOENT && ancestorError) return CreateResult(ancestorError, sys, flags);
        return CreateResult(err, sys, flags);
    }
    return CreateResult(MakeDir(sys), sys, flags);
}

u32 PathRemoveDirectory(const char16_t* path, u32 flags) {
    ASSERT(path);
    char sys[PATHCONV_SYS_SIZE];
    if (!FullSysPath(sys, path, flags & PATH_REMOVE_DIR_OF)) return 0;
    u32 removed = 0;
    for (size_t len = strlen(sys);;) {
        struct stat st;
        // lstat does not follow links, so a link to a directory ends the loop. rmdir refuses a
        // directory that is not empty, which is what stops the climb through the ancestors.
        if (lstat(sys, &st) != 0 || !S_ISDIR(st.st_mode) || rmdir(sys) != 0) break;
        ++removed;
        if (!(flags & PATH_REMOVE_PARENTS)) break;
        size_t n = len;
        while (n && sys[n - 1] != '/') --n;
        while (n > 1 && sys[n - 1] == '/') --n;
        // No shorter parent is left: the path is "/" or a single relative name.
        if (n >= len || n == 0) break;
        sys[n] = 0;
        len = n;
    }
    return removed;
}

bool PathFileExists(const char16_t* path) {
    ASSERT(path);
    char sys[PATHCONV_SYS_SIZE];
    struct stat st;
    // stat follows links, so a dangling link does not exist here, and a link to a directory is not
    // a file.
    return PathConvToSys(sys, sizeof sys, path) && stat(sys, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PathDeleteFile(const char16_t* path) {
    ASSERT(path);
    char sys[PATHCONV_SYS_SIZE];
    // unlink removes a symbolic link itself, not its target.
    return PathConvToSys(sys, sizeof sys, path) && unlink(sys) == 0;
}

// ---- File search ----

u32 PathFindFilesEach(const char16_t* pattern, u32 flags, PathFoundProc found, void* ctx) {
    ASSERT(pattern);
    ASSERT(found);
    // The directory is the pattern up to its file name, uncut.
    const char16_t* namePattern = PathGetFileName(pattern);
    const u32 dirLen = static_cast<u32>(namePattern - pattern);
    if (dirLen >= PATH_MAX_CHARS) return 0;
    char16_t dir[PATH_MAX_CHARS];
    for (u32 i = 0; i < dirLen; ++i) dir[i] = pattern[i];
    dir[dirLen] = 0;
    FindState st{pattern, namePattern, flags, false, found, ctx, 0};
    st.recurse = flags & PATH_FIND_RECURSE;
    // Looks for "**" in the whole pattern, the directory part included.
    for (const char16_t* p = pattern; !st.recurse && p[0] && p[1]; ++p)
        st.recurse = p[0] == u'*' && p[1] == u'*';
    // A pattern that ends in a separator has no name part; nothing is searched and the result is
    // 0.
    if (st.namePattern[0]) FindIn(st, dir);
    return st.count;
}

u32 PathFindFiles(Array<PathFoundFile>* array, const char16_t* pattern, u32 flags) {
    ASSERT(array);
    if (array->Step() < 64) array->SetStep(64);
    return PathFindFilesEach(
        pattern, flags,
        [](const PathFoundFile& file, void* ctx) { static_cast<Array<PathFoundFile>*>(ctx)->Push(file); },
        array);
}
