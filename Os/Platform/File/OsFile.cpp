#include "Os/Platform/File/OsFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Os/ExeIo.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/Time/OsTime.h"

namespace {

std::atomic<OsFileWriteHook> s_writeHook{nullptr};

constexpr u64 TICKS_PER_SECOND = 10000000;

int OpenOnce(const char* sysPath, int oflags) {
    for (;;) {
        int fd = ::open(sysPath, oflags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// Sharing is emulated with two one-byte advisory locks held by the open file description. A writer
// holds the writer byte exclusively and, while opening, checks the reader byte for readers; a
// reader that shares reading holds the reader byte shared. So writers exclude writers, readers
// keep writers out, and a read-only open still succeeds beside a writer (the back-end's read-only
// fall-back). An open that shares both reading and writing takes no lock.
constexpr off_t WRITER_BYTE = 0;
constexpr off_t READER_BYTE = 1;

// 0: locked; 5: held by another; other: the lock is not available here (not a conflict).
int RangeLock(int fd, short type, off_t at, bool wait) {
    struct flock fl;
    std::memset(&fl, 0, sizeof(fl));
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EACCES) ? 5 : -1;
    }
}

// 0 or the sharing violation 5.
u32 TakeShareLocks(int fd, u32 access, u32 share) {
    if ((share & (OS_FILE_SHARE_READ | OS_FILE_SHARE_WRITE)) == (OS_FILE_SHARE_READ | OS_FILE_SHARE_WRITE))
        return 0;
    if (access & OS_FILE_ACCESS_WRITE) {
        if (RangeLock(fd, F_WRLCK, WRITER_BYTE, false) == 5) return 5;
        const int readers = RangeLock(fd, F_WRLCK, READER_BYTE, false);
        if (readers == 5) return 5;  // closing the descriptor drops the writer byte
        if (readers == 0) RangeLock(fd, F_UNLCK, READER_BYTE, false);
        return 0;
    }
    // A writer holds the reader byte only for the moment of its check: waiting is short.
    return RangeLock(fd, F_RDLCK, READER_BYTE, true) == 5 ? 5 : 0;
}

bool Fail(u32* error, int sysError) {
    *error = ExeIoErrorFromErrno(sysError);
    return false;
}

}  // namespace

int OsFileOpen(const char16_t* path, u32 access, u32 share, u32 creation, u32* error, bool* existed) {
    char sysPath[PATHCONV_SYS_SIZE];
    if (existed) *existed = true;
    if (!PathConvToSys(sysPath, sizeof(sysPath), path)) {
        *error = 3;
        return -1;
    }
    int oflags =
        (access & OS_FILE_ACCESS_WRITE) ? ((access & OS_FILE_ACCESS_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    int fd = -1;
    bool was = true;
    switch (creation) {
        case OS_FILE_CREATE_NEW:
            fd = OpenOnce(sysPath, oflags | O_CREAT | O_EXCL);
            was = false;
            break;
        case OS_FILE_CREATE_ALWAYS:
        case OS_FILE_OPEN_ALWAYS:
            // Open first, create only when missing, so the caller learns whether the file was there.
            for (int tries = 0; tries < 8 && fd < 0; ++tries) {
                fd = OpenOnce(sysPath, oflags);
                if (fd >= 0 || errno != ENOENT) break;
                fd = OpenOnce(sysPath, oflags | O_CREAT | O_EXCL);
                was = false;
                if (fd >= 0 || errno != EEXIST) break;
                was = true;
            }
            break;
        case OS_FILE_OPEN_EXISTING:
        case OS_FILE_TRUNCATE_EXISTING:
            fd = OpenOnce(sysPath, oflags);
            break;
        default:
            *error = 3;
            return -1;
    }
    if (fd < 0) {
        int reason = errno;
        // A symbolic link to nothing is never created through (O_EXCL): its missing target is the
        // reason, not "exists".
        struct stat st;
        if (reason == EEXIST && creation != OS_FILE_CREATE_NEW && ::lstat(sysPath, &st) == 0 &&
            S_ISLNK(st.st_mode) && ::stat(sysPath, &st) != 0)
            reason = errno;
        errno = reason;
        *error = ExeIoErrorFromErrno(reason);
        return -1;
    }
    if (TakeShareLocks(fd, access, share) != 0) {
        ::close(fd);
        *error = 5;
        return -1;
    }
    // Only after the lock: truncating a file that another holder keeps would destroy its data.
    if (was && (creation == OS_FILE_CREATE_ALWAYS || creation == OS_FILE_TRUNCATE_EXISTING)) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
            int e = errno;
            ::close(fd);
            *error = ExeIoErrorFromErrno(e);
            return -1;
        }
    }
    // Non-blocking only guarded the open against FIFOs; disk files ignore it anyway.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    if (existed) *existed = was;
    *error = 0;
    return fd;
}

void OsFileClose(int fd) {
    if (fd >= 0) ::close(fd);
}

void OsFileReleaseShare(int fd) {
    if (fd < 0) return;
    RangeLock(fd, F_UNLCK, WRITER_BYTE, false);
    RangeLock(fd, F_UNLCK, READER_BYTE, false);
}

bool OsFileIsDisk(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool OsFileGetSize(int fd, u64* size, u32* error) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return Fail(error, errno);
    *size = static_cast<u64>(st.st_size);
    return true;
}

u64 OsFileGetTime(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return 0;
    const i64 ticks = i64(st.st_mtim.tv_sec) * i64(TICKS_PER_SECOND) + st.st_mtim.tv_nsec / 100;
    return u64(ticks) + OS_FILETIME_UNIX_EPOCH;
}

bool OsFileSetTime(int fd, u64 fileTime) {
    const i64 ticks = i64(fileTime - OS_FILETIME_UNIX_EPOCH);
    i64 sec = ticks / i64(TICKS_PER_SECOND);
    i64 rem = ticks % i64(TICKS_PER_SECOND);
    if (rem < 0) {
        rem += TICKS_PER_SECOND;
        --sec;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(sec);
    times[1].tv_nsec = static_cast<long>(rem * 100);
    return ::futimens(fd, times) == 0;
}

u32 OsFileReadAt(int fd, void* buffer, u64 offset, u32 size, int* sysError) {
    u8* p = static_cast<u8*>(buffer);
    u32 done = 0;
    *sysError = 0;
    while (done < size) {
        const u64 at = offset + done;
        if (at > u64(INT64_MAX)) break;
        ssize_t got = ::pread(fd, p + done, size - done, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) *sysError = errno;
        if (got <= 0) break;
        done += static_cast<u32>(got);
    }
    return done;
}

bool OsFileWriteAt(int fd, const void* buffer, u64 offset, u32 size, int* sysError) {
    const u8* p = static_cast<const u8*>(buffer);
    u32 done = 0;
    OsFileWriteHook hook = s_writeHook.load(std::memory_order_acquire);
    while (done < size) {
        const u64 at = offset + done;
        if (at > u64(INT64_MAX) || at < offset) {
            *sysError = EFBIG;
            return false;
        }
        long put = hook ? hook(fd, p + done, size - done, at)
                        : static_cast<long>(::pwrite(fd, p + done, size - done, static_cast<off_t>(at)));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            *sysError = errno;
            return false;
        }
        if (put == 0) {
            // No progress and no error: stop rather than spin.
            *sysError = EIO;
            return false;
        }
        done += static_cast<u32>(put);
    }
    return true;
}

bool OsFileSetEnd(int fd, u64 end, u32* error) {
    if (end > u64(INT64_MAX)) {
        *error = 3;
        return false;
    }
    int rc;
    do {
        rc = ::ftruncate(fd, static_cast<off_t>(end));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return Fail(error, errno);
    return true;
}

u32 OsFileFlush(int fd) {
    if (::fsync(fd) == 0) return 0;
    return ExeIoErrorFromErrno(errno);
}

void OsFileDiskFullStop() {
    // No dialog layer: the box's caption and text go to standard error.
    static const char text[] = "Error: Disk full!\n";
    ssize_t rc = ::write(STDERR_FILENO, text, sizeof(text) - 1);
    (void)rc;
    MemDisableLeakReports();
    ::_exit(1);
}

void OsFileSetWriteHookForTest(OsFileWriteHook hook) {
    s_writeHook.store(hook, std::memory_order_release);
}
