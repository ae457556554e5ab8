// The kit's output made once and shared by every test of a build, and the helpers that read it
// back or point a client's archive at another port.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "Base/rtl/Array.h"
#include "Os/ExeArchive.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/Platform/File/PathConv.h"
#include "Tools/ContentKit/ContentKit.h"
#include "Tools/ContentKit/KitParts.h"

namespace fs = std::filesystem;

namespace {

// Keeps one finished kit on disk for all the processes that ask for it, and opens archives to read
// their files into memory or to write a client's port. ContentKitShared names the entry after the
// seed and the program's stamp; ContentKitCached makes it under a file lock, at a scratch path
// that is renamed once complete. Failures come back as false, null or an empty string, with the
// reason in error when the caller passed one.
bool KsFail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The archive calls take UTF-16 names, so the path is converted first, and one that converts to
// nothing is refused. The caller has to close the archive it gets; on null the reason is already
// in error.
ExeArchiveFile* KsOpen(const char* path, u32 flags, std::string* error) {
    char16_t name[PATHCONV_SYS_SIZE];
    if (!PathConvFromSys(name, PATHCONV_SYS_SIZE, path) || !name[0])
        return KsFail(error, std::string("bad path ") + path), nullptr;
    u32 err = 0;
    ExeArchiveFile* archive = ExeFileOpenArchive(name, flags, &err, nullptr);
    if (!archive) KsFail(error, std::string("cannot open the archive ") + path + " (error " + std::to_string(err) + ")");
    return archive;
}

// For archives that were written to. The open count takes no archive, so it is not tied to this
// one: hold no other open when calling, or the loop waits for that one too.
void KsClose(ExeArchiveFile* archive) {
    ExeFileWaitCommitted(archive, 60000);
    ExeFileCloseArchive(archive);
    // Queued writes keep the file open a moment after its handle.
    while (ExeFileGetOpenCount() != 0) ExeIoSleep(1);
}

// Holds an exclusive lock on a file for the scope (nothing when it cannot be opened).
class KsLock {
public:
    // A flock belongs to the open file, which a child process would share, so O_CLOEXEC keeps
    // programs started by make from holding the lock on. A signal can interrupt the wait, hence
    // the retry on EINTR.
    explicit KsLock(const std::string& path) : m_fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~KsLock() {
        if (m_fd >= 0) close(m_fd);  // closing lets go of the lock
    }
    // A copy would close the same descriptor a second time and drop the lock early.
    KsLock(const KsLock&) = delete;
    KsLock& operator=(const KsLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd;
};

}  // namespace

// The map is cleared first. When a file cannot be read, those read before it stay in the map, so
// use it only on true.
bool ContentKitReadArchive(const char* path, KitFiles* files, std::string* error) {
    files->clear();
    ExeArchiveFile* archive = KsOpen(path, EXE_FILE_READ | EXE_FILE_READ_ONLY, error);
    if (!archive) return false;
    Array<ArchiveEnumRecord> records;
    ExeFileEnumerate(archive, &records);
    bool ok = true;
    for (const ArchiveEnumRecord& r : records) {
        // A file is its name id linked to its data id; the table is the peer's, not a file.
        if (r.stream != 0 || r.lowId == r.highId || r.lowId == KIT_DEP_TABLE_NAME) continue;
        u32 marker = 0, size = 0;
        // Bytes are read by data id but kept by name id: a record with lowId 10 and highId 500
        // puts stream 500 into files[10].
        if (!ExeFileStreamOpen(archive, r.highId, 0, EXE_STREAM_READ, &marker)) {
            ok = KsFail(error, std::string("file ") + std::to_string(r.lowId) + " of " + path + " cannot be read");
            break;
        }
        // The kit writes empty files too.
        if (const void* data = ExeFileStreamRead(archive, r.highId, 0, &size)) {
            const u8* bytes = static_cast<const u8*>(data);
            (*files)[r.lowId].assign(bytes, bytes + size);
            ExeFileStreamFree(data);
        } else {
            (*files)[r.lowId].clear();
        }
        ExeFileStreamClose(archive, r.highId, 0, &marker);
    }
    ExeFileCloseArchive(archive);
    // Testing ok first keeps the reason of a failed read from being overwritten.
    if (ok && files->empty()) ok = KsFail(error, std::string(path) + " holds no file");
    return ok;
}

bool ContentKitSetClientPort(const char* path, uint32_t port, std::string* error) {
    if (port < 1 || port > 65535) return KsFail(error, "port " + std::to_string(port) + " is not 1 to 65535");
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return KsFail(error, std::string("no archive at ") + path);
    ExeArchiveFile* archive = KsOpen(path, EXE_FILE_WRITE, error);
    if (!archive) return false;
    const std::vector<u8> bytes = KitClientPortProfile(port);
    u32 marker = 0;
    ExeFileStreamWrite(archive, KIT_CLIENT_PROFILE_ID, 0, bytes.data(), u32(bytes.size()), 0, &marker);
    ExeFileStreamClose(archive, KIT_CLIENT_PROFILE_ID, 0, &marker);
    KsClose(archive);
    return true;
}

// A size of 4096 changed at second 1700000000 and 5 ns gives "4096-1700000000.5". The nanoseconds
// are not padded, so compare stamps only for equality.
std::string ContentKitFileStamp(const char* path) {
    struct stat st {};
    if (!path || stat(path, &st) != 0) return "";
    return std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

std::string ContentKitCached(const std::string& root, const std::string& name, const std::string& stalePrefix,
                             const std::function<bool(const std::string& scratch, std::string* error)>& make,
                             std::string* error) {
    std::error_code ec;
    const std::string path = root + "/" + name;
    // No lock is needed for this test: the path appears only through the rename below, when the
    // entry is complete.
    if (fs::exists(path, ec)) return path;
    fs::create_directories(root, ec);
    KsLock lock(path + ".lock");
    if (!lock.Held()) return KsFail(error, "cannot lock " + path), "";
    // Another process may have made it while this one waited.
    if (fs::exists(path, ec)) return path;
    // The scratch path sits beside the final one, so the rename stays within one file system. The
    // process id can come round again, so leftovers under the same name are removed before make
    // runs.
    const std::string scratch = path + ".new-" + std::to_string(getpid());
    fs::remove_all(scratch, ec);
    if (!make(scratch, error)) {
        fs::remove_all(scratch, ec);
        return "";
    }
    fs::rename(scratch, path, ec);
    if (ec) {
        fs::remove_all(scratch, ec);
        return KsFail(error, "cannot rename " + scratch + ": " + ec.message()), "";
    }
    // Entries of an older build and their locks: nothing finds them any more.
    for (const auto& e : fs::directory_iterator(root, ec)) {
        // With the name "kit-7-B" and the prefix "kit-", "kit-7-A" and "kit-7-A.lock" go. Names
        // with ".new-" stay, as another process may still be filling them.
        const std::string other = e.path().filename().string();
        if (other != name && other != name + ".lock" && other.rfind(stalePrefix, 0) == 0 &&
            other.find(".new-") == std::string::npos)
            fs::remove_all(e.path(), ec);
    }
    return path;
}

std::string ContentKitShared(const char* root, const char* program, std::string* error) {
    const std::string stamp = ContentKitFileStamp(program);
    if (!root || !*root || stamp.empty())
        return KsFail(error, std::string("no kit program at ") + (program ? program : "(none)")), "";
    // A rebuilt program has another stamp, so it gets a new entry and the old one is cleared. The
    // seed in the name must be the one given to ContentKitWrite.
    return ContentKitCached(
        root, "kit-" + std::to_string(KIT_DEFAULT_SEED) + "-" + stamp, "kit-",
        [](const std::string& scratch, std::string* why) {
            return ContentKitWrite(scratch.c_str(), KIT_DEFAULT_SEED, {}, why);
        },
        error);
}
