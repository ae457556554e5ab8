/*
 * Reads the system's memory figures and writes report text through raw descriptors.
 * OsHeapQueryMemory builds its answer in layers: sysinfo gives the base values, /proc/meminfo then
 * replaces the available memory where it can be read, and /proc/self/statm lowers the free address
 * space. The message box shares the write loop of the report files and sends its text to standard
 * error.
 */
#include "Os/Platform/Heap/OsHeapPlat.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Reads a small /proc file into buf without touching the heap; returns the bytes read.
u32 ReadProcFile(const char* path, char* buf, u32 size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    u32 used = 0;
    // One byte stays free for the terminator, so a 4096-byte buffer takes at most 4095 bytes of
    // the file and the rest is cut.
    while (used + 1 < size) {
        const ssize_t got = ::read(fd, buf + used, size - 1 - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        used += static_cast<u32>(got);
    }
    ::close(fd);
    buf[used] = 0;
    return used;
}

u64 ParseU64(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    u64 v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The limit leaves room for whatever digit follows, so the step below cannot wrap. All
        // ones means "too large", and the caller then keeps its earlier figure.
        if (v > (~u64(0) - 9) / 10) return ~u64(0);
        v = v * 10 + u64(*p - '0');
    }
    return v;
}

// The user address space of x86-64 and aarch64 with 4-level tables: 128 TiB.
constexpr u64 USER_ADDRESS_SPACE = u64(1) << 47;

}  // namespace

void OsHeapQueryMemory(OsMemFigures* f) {
    std::memset(f, 0, sizeof(*f));
    struct sysinfo si;
    if (::sysinfo(&si) == 0) {
        const u64 unit = si.mem_unit ? si.mem_unit : 1;
        f->totalPhys = u64(si.totalram) * unit;
        f->availPhys = (u64(si.freeram) + u64(si.bufferram)) * unit;
        f->totalPageFile = f->totalPhys + u64(si.totalswap) * unit;
        f->availPageFile = u64(si.freeswap) * unit;
    }
    char buf[4096];
    if (ReadProcFile("/proc/meminfo", buf, sizeof(buf))) {
        if (const char* p = std::strstr(buf, "MemAvailable:")) {
            const u64 kb = ParseU64(p + 13);
            if (kb != ~u64(0)) f->availPhys = kb * 1024;
        }
    }
    // Must follow the meminfo step, because it adds the final availPhys to the free swap.
    f->availPageFile += f->availPhys;
    f->totalVirtual = USER_ADDRESS_SPACE;
    f->availVirtual = USER_ADDRESS_SPACE;
    if (ReadProcFile("/proc/self/statm", buf, sizeof(buf))) {
        // The first field of statm is the program's total size in pages: 1000 pages of 4096 bytes
        // take 4096000 bytes off the address space.
        const u64 pages = ParseU64(buf);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        if (pages != ~u64(0) && pageSize > 0) {
            const u64 used = pages * u64(pageSize);
            f->availVirtual = used < USER_ADDRESS_SPACE ? USER_ADDRESS_SPACE - used : 0;
        }
    }
}

int OsHeapReportCreate(const char* name, u32* error) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && error) *error = static_cast<u32>(errno);
    return fd;
}

void OsHeapReportWrite(int fd, const char* text, u32 size) {
    while (size) {
        const ssize_t put = ::write(fd, text, size);
        if (put < 0 && errno == EINTR) continue;
        // A failed write drops the rest of the text without telling the caller.
        if (put <= 0) return;
        text += put;
        size -= static_cast<u32>(put);
    }
}

void OsHeapReportClose(int fd) {
    ::close(fd);
}

bool OsHeapMessageBox(const char* text, const char* caption) {
    // No dialog layer yet: every box is answered as a headless run answers it.
    OsHeapReportWrite(STDERR_FILENO, caption, static_cast<u32>(std::strlen(caption)));
    OsHeapReportWrite(STDERR_FILENO, ": ", 2);
    OsHeapReportWrite(STDERR_FILENO, text, static_cast<u32>(std::strlen(text)));
    return true;
}

void OsHeapHideTopmostPopup() {}
