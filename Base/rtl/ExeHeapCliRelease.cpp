// The program heap over the C library's malloc. It keeps no per-block records: the file and line of
// a request serve only the out-of-memory report.
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Os/Platform/Heap/OsHeapPlat.h"

namespace {

// All constant-initialised: the heap works from the first static initialiser on.
constinit std::atomic<const MemTestHooks*> s_hooks{nullptr};
// Own copy of the caller's hooks, so their structure need not outlive MemTestSetHooks; s_hooks
// points here while hooks are set.
constinit MemTestHooks s_hookStore{};
constinit std::atomic<u32> s_leakReportsOff{0};
constinit std::atomic<u32> s_outOfMemory{0};

// Lets a test make a request fail as if memory had run out, without calling malloc.
inline bool HeapRefuses(u32 size) {
    const MemTestHooks* hooks = s_hooks.load(std::memory_order_acquire);
    return hooks && hooks->fail && hooks->fail(size);
}

void RunWalk(bool messageBoxes, const char* fileName) {
    // The -1 means that no file is open yet. MemWriteBlock creates it with the first block, so a
    // walk that finds none leaves no file behind.
    MemBlockWriter writer{-1, messageBoxes, fileName};
    MemWalkHeap(&writer);
    MemBlockWriterClose(&writer);
}

// The heap's exit handler, after every other one.
__attribute__((destructor(101))) void MemLeakReportAtExit() {
    if (s_leakReportsOff.load()) return;
    RunWalk(true, "MemLeak.log");
}

}  // namespace

void* MemAlloc(u32 size, u32 flags, const char* file, i32 line) {
    ASSERT(size <= MEM_MAX_SIZE);
    // A request for 0 bytes takes one, so that a null from the C library can only mean failure.
    const size_t bytes = size ? size : 1;
    void* p = nullptr;
    if (!HeapRefuses(size)) [[likely]]
        p = (flags & MEM_FLAG_ZERO) ? std::calloc(1, bytes) : std::malloc(bytes);
    if (!p) [[unlikely]]
        ExeHeapOutOfMemory(file, line);
    return p;
}

void* MemRealloc(void* ptr, u32 size, u32 flags, const char* file, i32 line) {
    ASSERT(size <= MEM_MAX_SIZE);
    if (!ptr) return MemAlloc(size, flags, file, line);
    if (size == 0) size = 1;  // glibc would free the block behind the caller's back
    // Never moves the block: it succeeds only if the room malloc already gave is enough. Otherwise
    // it returns null, which here is an answer to the caller and not an out-of-memory case.
    if (flags & MEM_FLAG_IN_PLACE) return malloc_usable_size(ptr) >= size ? ptr : nullptr;
    void* p = HeapRefuses(size) ? nullptr : std::realloc(ptr, size);
    if (!p) [[unlikely]]
        ExeHeapOutOfMemory(file, line);
    return p;
}

void MemFree(void* ptr) {
    std::free(ptr);
}

u32 MemSize(const void* ptr) {
    const size_t n = malloc_usable_size(const_cast<void*>(ptr));
    // The usable size can be larger than the size asked for; it is capped to fit the 32-bit
    // result.
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(n);
}

void* MemDup(const void* data, u32 size, u32 flags, const char* file, i32 line) {
    void* p = MemAlloc(size, flags, file, line);
    // With size 0 the source is not touched and may be null.
    if (size) std::memcpy(p, data, size);
    return p;
}

void* MemAllocForward(u32 size, u32 flags, const char* file, i32 line) {
    return MemAlloc(size, flags, file, line);
}
void MemFreeForward(void* ptr) {
    MemFree(ptr);
}
extern "C" void MemFreeC(void* ptr) {
    MemFree(ptr);
}

void MemGetStatus(MemStatus* status) {
    OsMemFigures f;
    OsHeapQueryMemory(&f);
    auto mb = [](u64 bytes) {
        // Whole megabytes, rounded down: 3,000,000 bytes give 2. Values beyond 32 bits are capped.
        const u64 v = bytes >> 20;
        return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(v);
    };
    status->totalPhysMb = mb(f.totalPhys);
    status->availPhysMb = mb(f.availPhys);
    status->totalPageFileMb = mb(f.totalPageFile);
    status->availPageFileMb = mb(f.availPageFile);
    status->totalVirtualMb = mb(f.totalVirtual);
    status->availVirtualMb = mb(f.availVirtual);
    // Capped at the total so that the subtraction cannot wrap. With 8 GB in total and 2 GB
    // available the load is 75; a total of 0 gives 0.
    const u64 avail = f.availPhys < f.totalPhys ? f.availPhys : f.totalPhys;
    status->memoryLoad = f.totalPhys ? static_cast<u32>((f.totalPhys - avail) * 100 / f.totalPhys) : 0;
}

void MemDisableLeakReports() {
    s_leakReportsOff.store(1);
}

void ExeHeapOutOfMemory(const char* file, i32 line) {
    if (s_outOfMemory.exchange(1)) {
        // Another thread is reporting and will end the process.
        pthread_exit(reinterpret_cast<void*>(uptr(1)));
    }
    if (const MemTestHooks* hooks = s_hooks.load(std::memory_order_acquire); hooks && hooks->onReport)
        hooks->onReport(file, line);
    // Must come before EdErrorAssert, which does not return.
    RunWalk(false, "MemErr.log");
    EdErrorAssert("Out of memory", file, line);
}

bool MemWriteBlock(MemBlockWriter* writer, const void* block, u32 size, const char* file, i32 line) {
    // -1 means not yet tried and -2 means that creation failed. A failure is therefore logged
    // once, and later blocks do not try again.
    if (writer->fd == -1) {
        if (writer->messageBoxes) OsHeapHideTopmostPopup();
        u32 error = 0;
        const int fd = OsHeapReportCreate(writer->fileName, &error);
        if (fd < 0) {
            LogPrintA(2, "Unable to create file '%s' (%u)", writer->fileName, error);
            writer->fd = -2;
        } else {
            writer->fd = fd;
        }
    }
    char text[512];
    StrPrintfA(text, sizeof(text), "offset %p size %u %s:%d\r\n", block, size, file ? file : "", line);
    if (writer->fd >= 0) OsHeapReportWrite(writer->fd, text, StrLenA(text));
    // The answer to the box decides whether the next block shows one. After a no, lines still go
    // to the file, and the result tells the caller.
    if (writer->messageBoxes) {
        const MemTestHooks* hooks = s_hooks.load(std::memory_order_acquire);
        writer->messageBoxes =
            (hooks && hooks->messageBox) ? hooks->messageBox(text) : OsHeapMessageBox(text, "Memory error");
    }
    return writer->messageBoxes;
}

void MemWalkHeap(MemBlockWriter*) {
    // No block records are kept, so there is nothing to hand over.
}

void MemBlockWriterClose(MemBlockWriter* writer) {
    if (writer->fd >= 0) OsHeapReportClose(writer->fd);
    // Also clears a failed -2, so the writer can be used again.
    writer->fd = -1;
}

void MemTestSetHooks(const MemTestHooks* hooks) {
    if (hooks) {
        // The pointer is withdrawn before the copy is overwritten, so a thread that loads it
        // meanwhile gets null and not half-written hooks.
        s_hooks.store(nullptr, std::memory_order_release);
        s_hookStore = *hooks;
        s_hooks.store(&s_hookStore, std::memory_order_release);
    } else {
        s_hooks.store(nullptr, std::memory_order_release);
    }
}
