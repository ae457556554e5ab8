/*
 * Builds a lock file path from a name, opens the file and uses flock on it as the mutex, with the
 * file's contents telling the next holder how the last one ended. A handle is opened, acquired,
 * perhaps given a note, released and closed; its held flag decides whether notes and release are
 * allowed.
 */
#include "Os/Platform/Win/PlatMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Os/Platform/PlatConfig.h"

namespace {

// The file holds these four bytes at offset 0 and the note from offset 4 on; the terminator is not
// written, hence sizeof(MARK) - 1 throughout.
constexpr char MARK[] = "held";

std::mutex s_lock;
char s_folder[1024];

// The lock file's path: in QZ_HOME when set (a copy with its own home meets only the copies that
// share it), else in the user's runtime folder, else in /tmp with the user id.
bool LockPath(char* out, size_t size, const char* name) {
    std::lock_guard<std::mutex> guard(s_lock);
    int n;
    const char* home = PlatConfigGet()->home;
    // The folder set for tests wins over the configured home, and both win over the runtime
    // folder.
    if (s_folder[0]) {
        n = snprintf(out, size, "%s/%s.lock", s_folder, name);
    } else if (home[0]) {
        n = snprintf(out, size, "%s/%s.lock", home, name);
    } else {
        const char* run = getenv("XDG_RUNTIME_DIR");
        struct stat st;
        // The runtime folder counts only when it is an absolute path to an existing directory
        // owned by the effective user; otherwise the path falls back to /tmp.
        if (run && run[0] == '/' && stat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
            n = snprintf(out, size, "%s/%s.lock", run, name);
        else
            n = snprintf(out, size, "/tmp/%s-%u.lock", name, static_cast<unsigned>(geteuid()));
    }
    return n > 0 && static_cast<size_t>(n) < size;
}

}  // namespace

struct PlatMutex {
    int fd;
    bool held;
};

PlatMutex* PlatMutexOpen(const char* name) {
    // A slash would move the file out of the chosen folder, so such names are refused along with
    // empty ones.
    if (!name || !*name || strchr(name, '/')) {
        errno = EINVAL;
        return nullptr;
    }
    char path[1200];
    if (!LockPath(path, sizeof(path), name)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // O_CLOEXEC matters for the lock: flock belongs to the open file description, so a descriptor
    // inherited by a started program would keep the mutex held after this process ended.
    // O_NOFOLLOW makes the open fail on a symbolic link.
    const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        // Set after close, which may itself change errno.
        errno = EACCES;
        return nullptr;
    }
    return new PlatMutex{fd, false};
}

u32 PlatMutexAcquire(PlatMutex* mutex, bool wait) {
    if (!mutex) return PLAT_MUTEX_FAILED;
    // Acquiring again through the same handle succeeds without counting, so a single release frees
    // the mutex.
    if (mutex->held) return PLAT_MUTEX_TAKEN;
    for (;;) {
        if (flock(mutex->fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) break;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? PLAT_MUTEX_BUSY : PLAT_MUTEX_FAILED;
    }
    char buf[sizeof(MARK)] = {};
    const ssize_t n = pread(mutex->fd, buf, sizeof(MARK) - 1, 0);
    // Read before the mark is rewritten below. An empty file gives n = 0 and a normal take;
    // "heldabc" means the last holder never cleared it.
    const bool abandoned = n == static_cast<ssize_t>(sizeof(MARK) - 1) && memcmp(buf, MARK, sizeof(MARK) - 1) == 0;
    // The mark alone: a note the last holder left behind is not this holder's.
    if (pwrite(mutex->fd, MARK, sizeof(MARK) - 1, 0) != static_cast<ssize_t>(sizeof(MARK) - 1) ||
        ftruncate(mutex->fd, sizeof(MARK) - 1) != 0) {
        flock(mutex->fd, LOCK_UN);
        return PLAT_MUTEX_FAILED;
    }
    mutex->held = true;
    return abandoned ? PLAT_MUTEX_ABANDONED : PLAT_MUTEX_TAKEN;
}

bool PlatMutexSetNote(PlatMutex* mutex, const char* note) {
    if (!mutex || !mutex->held || !note) return false;
    const ssize_t n = static_cast<ssize_t>(strlen(note));
    // The truncation removes the tail of a longer earlier note: writing "xy" over "heldabcd" gives
    // "heldxycd", cut to "heldxy".
    return pwrite(mutex->fd, note, static_cast<size_t>(n), sizeof(MARK) - 1) == n &&
           ftruncate(mutex->fd, static_cast<off_t>(sizeof(MARK) - 1 + static_cast<size_t>(n))) == 0;
}

u32 PlatMutexGetNote(PlatMutex* mutex, char* out, u32 size) {
    if (!mutex || !out || !size) return 0;
    const ssize_t n = pread(mutex->fd, out, size - 1, sizeof(MARK) - 1);
    const u32 got = n > 0 ? static_cast<u32>(n) : 0;
    out[got] = 0;
    return got;
}

bool PlatMutexRelease(PlatMutex* mutex) {
    if (!mutex || !mutex->held) return false;
    // The mark goes while the lock is still held, so the next holder cannot mistake this release
    // for an abandoned mutex. The unlock is tried even when clearing failed.
    const bool cleared = ftruncate(mutex->fd, 0) == 0;
    mutex->held = false;
    return flock(mutex->fd, LOCK_UN) == 0 && cleared;
}

void PlatMutexClose(PlatMutex* mutex) {
    if (!mutex) return;
    close(mutex->fd);
    delete mutex;
}

bool PlatMutexGetPath(const char* name, char* out, u32 size) {
    return name && LockPath(out, size, name);
}

void PlatMutexSetFolderForTest(const char* folder) {
    std::lock_guard<std::mutex> guard(s_lock);
    snprintf(s_folder, sizeof(s_folder), "%s", folder ? folder : "");
}
