/*
 * Implements disk files whose reads, writes, flushes and barriers run either at once on the
 * caller's thread or as queued work. An open call wraps a descriptor in a reference-counted
 * W9xFile; a queued call fills a W9xFileOp and hands it to W9xWorkQueue. WorkRun then carries out
 * the operation under the file's own lock, and WorkComplete reports it to the owner's completion
 * procedure and frees it. Closing drops the owner's reference, and the descriptor is closed with
 * the last one. W9xFileRegister publishes these functions as a table.
 */
#include "Os/FileBackend.h"

#include <errno.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Os/OsLock.h"
#include "Os/Platform/File/OsFile.h"

namespace {

class W9xFile final : public CExeIoFile {
public:
    W9xFile(int fd, ExeIoFileCompletion proc, uptr value) : m_fd(fd), m_proc(proc), m_value(value) {
        OsCritSectInit(&m_lock);
    }

    void WorkAddRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }

    void WorkRelease() override {
        // The count before the subtraction decides: 1 means this was the last reference.
        // Acquire-release ordering makes the other threads' work on the file visible to the thread
        // that destroys it.
        const u32 before = m_refs.fetch_sub(1, std::memory_order_acq_rel);
        ASSERT(before != 0);
        if (before == 1) Destroy();
    }

    // Entered with queueLock held and returns with it released. Code that runs under m_lock must
    // not take the queue lock, or two workers could block each other.
    void WorkRun(void* request, OsCritSect* queueLock) override {
        // Take this file's lock before giving up the queue's: the next operation of this file
        // cannot start ahead of this one, even on the other worker.
        OsCritSectEnter(&m_lock);
        OsCritSectLeave(queueLock);
        auto* op = static_cast<W9xFileOp*>(request);
        switch (op->kind) {
            case W9X_OP_READ:
                ReadNow(op->info.buffer, op->info.offset, op->info.size);
                break;
            case W9X_OP_WRITE:
                WriteNow(op->info.buffer, op->info.offset, op->info.size);
                break;
            case W9X_OP_FLUSH: {
                u32 result = 0;
                // The new end is set before the flush, so that the flush comes after the change of
                // length.
                if (op->info.newEnd != W9X_NO_END) SetEnd(op->info.newEnd);
                result = OsFileFlush(m_fd);
                op->info.result = result;
                break;
            }
            // Does no work of its own; it only takes its turn under the file's lock.
            case W9X_OP_BARRIER:
                break;
            default:
                ASSERT(false);
        }
        OsCritSectLeave(&m_lock);
    }

    void WorkComplete(u32 itemId, void* request) override {
        auto* op = static_cast<W9xFileOp*>(request);
        // Without notify the operation ends silently. The completion gets the address of m_value,
        // so a change it makes there is seen by later completions of the same file.
        if (op->notify && m_proc) {
            op->info.requestId = itemId;
            m_proc(this, op->kind, &op->info, &m_value);
        }
        // Frees the operation together with its info, so a completion must not keep that pointer.
        // The data buffer is not freed here.
        MemFree(op);
    }

    void ReadNow(void* buffer, u64 offset, u32 size) {
        int sysError = 0;
        const u32 got = OsFileReadAt(m_fd, buffer, offset, size, &sysError);
        // The caller always gets a fully defined buffer: if 300 of 512 bytes arrive, the other 212
        // become zero. A short read without a system error is not logged, and the completion info
        // carries no sign of either case.
        if (got < size) std::memset(static_cast<u8*>(buffer) + got, 0, size - got);
        if (sysError)
            LogPrintA(2, "File read of %u bytes at %llu failed [%#x]", size, (unsigned long long)offset,
                      (u32)sysError);
    }

    void WriteNow(const void* buffer, u64 offset, u32 size) {
        int sysError = 0;
        if (OsFileWriteAt(m_fd, buffer, offset, size, &sysError)) return;
        // A full disk is handled before the log line, which is written only if that call returns.
        if (sysError == ENOSPC) OsFileDiskFullStop();
        // Reported nowhere else: the log keeps a trace of data that did not reach the file.
        LogPrintA(2, "File write of %u bytes at %llu failed [%#x]", size, (unsigned long long)offset,
                  (u32)sysError);
    }

    void SetEnd(u64 end) {
        ASSERT(end != W9X_NO_END);
        u32 error;
        if (!OsFileSetEnd(m_fd, end, &error))
            LogPrintA(2, "File end %llu not set [%u]", (unsigned long long)end, error);
    }

    void SetTime(u64 time) { OsFileSetTime(m_fd, time); }

    // The owner's close: the next opener must not meet a sharing violation because a completion of
    // this file still runs (the descriptor itself stays until the last operation has finished).
    void ReleaseShare() { OsFileReleaseShare(m_fd); }

private:
    // Private, so that a file can be neither deleted nor placed on the stack; Destroy is the only
    // way out.
    ~W9xFile() = default;

    void Destroy() {
        OsFileClose(m_fd);
        OsCritSectDelete(&m_lock);
        // The object was built by placement new in MEM_ALLOC memory, so the destructor is called
        // by hand and the memory goes back through MemFree.
        this->~W9xFile();
        MemFree(this);
    }

    // Starts at 1 for the owner, whose reference W9xFileClose gives up.
    std::atomic<u32> m_refs{1};
    OsCritSect m_lock;
    int m_fd;
    ExeIoFileCompletion m_proc;
    uptr m_value;
};

// The cast is unchecked: the file must be one that Make returned.
W9xFile* AsFile(CExeIoFile* file) {
    ASSERT(file);
    return static_cast<W9xFile*>(file);
}

// Takes over the descriptor: on each failure it is closed here, errorOut is set and null is
// returned, so callers have nothing to clean up.
CExeIoFile* Make(int fd, ExeIoFileCompletion proc, u32* errorOut, uptr value, u64* sizeOut, u64* timeOut) {
    if (!OsFileIsDisk(fd)) {
        OsFileClose(fd);
        *errorOut = 2;
        return nullptr;
    }
    if (sizeOut) {
        u32 error;
        if (!OsFileGetSize(fd, sizeOut, &error)) {
            OsFileClose(fd);
            *errorOut = error;
            return nullptr;
        }
    }
    if (timeOut) *timeOut = OsFileGetTime(fd);
    void* mem = MEM_ALLOC(sizeof(W9xFile), 0);
    return new (mem) W9xFile(fd, proc, value);
}

W9xFileOp* NewOp(u32 kind, u32 notify, void* target) {
    auto* op = static_cast<W9xFileOp*>(MEM_ALLOC(sizeof(W9xFileOp), MEM_FLAG_ZERO));
    op->kind = kind;
    op->notify = notify ? 1 : 0;
    op->info.target = target;
    // W9X_NO_END means that the length stays as it is. A zero left by the allocation would be a
    // length like any other.
    op->info.newEnd = W9X_NO_END;
    return op;
}

u32 Queue(W9xFile* file, W9xFileOp* op) {
    // The work system is started on demand, so a file may be opened before it runs.
    ExeIoEnsureStarted();
    return W9xWorkQueue(file, op);
}

}  // namespace

// The memory is not cleared, and it must be given back through W9xFileBufferFree.
void* W9xFileBufferAlloc(u32 size) {
    return MEM_ALLOC(size, 0);
}

void W9xFileBufferFree(void* buffer) {
    MemFree(buffer);
}

CExeIoFile* W9xFileOpen(const char16_t* path, ExeIoFileCompletion proc, u32* errorOut, u32 flags, uptr value,
                        u64* sizeOut, u64* timeOut) {
    ASSERT(path);
    ASSERT(errorOut);
    ASSERT(!((flags & W9X_OPEN_WRITE) && (flags & W9X_OPEN_READ_ONLY)));
    int fd = -1;
    if (!(flags & W9X_OPEN_READ_ONLY)) {
        // Only W9X_OPEN_WRITE without W9X_OPEN_MUST_EXIST may create the file. With neither write
        // nor read-only given, an existing file is tried for both kinds of access first.
        const u32 creation = ((flags & W9X_OPEN_MUST_EXIST) || !(flags & W9X_OPEN_WRITE))
                                 ? OS_FILE_OPEN_EXISTING
                                 : OS_FILE_OPEN_ALWAYS;
        fd = OsFileOpen(path, OS_FILE_ACCESS_READ | OS_FILE_ACCESS_WRITE, 0, creation, errorOut, nullptr);
    } else {
        *errorOut = 5;
    }
    if (fd < 0) {
        // A caller that asked for writing gets the failure instead of a read-only file.
        if (flags & W9X_OPEN_WRITE) return nullptr;
        // Read-only fall-back: the first attempt's error stays, telling the caller so.
        u32 error;
        fd =
            OsFileOpen(path, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ, OS_FILE_OPEN_EXISTING, &error, nullptr);
        if (fd < 0) {
            *errorOut = error;
            return nullptr;
        }
    }
    return Make(fd, proc, errorOut, value, sizeOut, timeOut);
}

CExeIoFile* W9xFileOpenEx(const char16_t* path, ExeIoFileCompletion proc, u32* errorOut, u32 access,
                          u32 share, u32 creation, u32 /*attributes*/, uptr value, u64* sizeOut,
                          u64* timeOut) {
    ASSERT(path);
    ASSERT(errorOut);
    bool existed = false;
    // One attempt with exactly the given modes; unlike W9xFileOpen there is no second try with
    // less access.
    int fd = OsFileOpen(path, access, share, creation, errorOut, &existed);
    if (fd < 0) return nullptr;
    // As the system reports it after a successful open: "already exists" for the creating modes.
    if (existed && (creation == OS_FILE_CREATE_ALWAYS || creation == OS_FILE_OPEN_ALWAYS)) *errorOut = 4;
    return Make(fd, proc, errorOut, value, sizeOut, timeOut);
}

void W9xFileClose(CExeIoFile* file, u64 newEnd) {
    W9xFile* f = AsFile(file);
    // The end is set at once on the calling thread, whereas W9xFileFlush sets it when its queued
    // turn comes.
    if (newEnd != W9X_NO_END) f->SetEnd(newEnd);
    f->ReleaseShare();
    f->WorkRelease();
}

u32 W9xFileRead(CExeIoFile* file, void* buffer, u64 offset, u32 size, u32 flags, void* target) {
    W9xFile* f = AsFile(file);
    ASSERT(buffer || size == 0);
    // An immediate read takes neither the queue nor the file's lock, so it has no fixed order
    // against operations still queued. It returns 0 and calls no completion.
    if (flags & W9X_IO_NOW) {
        f->ReadNow(buffer, offset, size);
        return 0;
    }
    W9xFileOp* op = NewOp(W9X_OP_READ, flags & W9X_IO_NOTIFY, target);
    op->info.offset = offset;
    op->info.buffer = buffer;
    op->info.size = size;
    return Queue(f, op);
}

u32 W9xFileWrite(CExeIoFile* file, const void* buffer, u64 offset, u32 size, u32 flags, void* target) {
    W9xFile* f = AsFile(file);
    ASSERT(buffer || size == 0);
    if (flags & W9X_IO_NOW) {
        f->WriteNow(buffer, offset, size);
        return 0;
    }
    W9xFileOp* op = NewOp(W9X_OP_WRITE, flags & W9X_IO_NOTIFY, target);
    op->info.offset = offset;
    // Reads and writes share one buffer field, hence the cast; WriteNow takes the pointer as const
    // again. The data is not copied, so the buffer must stay valid and unchanged until the
    // operation has run.
    op->info.buffer = const_cast<void*>(buffer);
    op->info.size = size;
    return Queue(f, op);
}

u32 W9xFileFlush(CExeIoFile* file, u32 notify, u64 newEnd, void* target) {
    W9xFile* f = AsFile(file);
    W9xFileOp* op = NewOp(W9X_OP_FLUSH, notify, target);
    op->info.newEnd = newEnd;
    return Queue(f, op);
}

u32 W9xFileBarrier(CExeIoFile* file, u32 notify, void* target) {
    W9xFile* f = AsFile(file);
    return Queue(f, NewOp(W9X_OP_BARRIER, notify, target));
}

void W9xFileSetTime(CExeIoFile* file, u64 time) {
    AsFile(file)->SetTime(time);
}

void W9xFileRegister() {
    static std::once_flag once;
    // Later calls do nothing, and a caller that arrives during the first waits until the table is
    // registered.
    std::call_once(once, [] {
        ExeIoFileOps ops{};
        ops.bufferAlloc = W9xFileBufferAlloc;
        ops.bufferFree = W9xFileBufferFree;
        ops.open = W9xFileOpen;
        ops.openEx = W9xFileOpenEx;
        ops.close = W9xFileClose;
        ops.read = W9xFileRead;
        ops.write = W9xFileWrite;
        ops.flush = W9xFileFlush;
        ops.barrier = W9xFileBarrier;
        ops.setFileTime = W9xFileSetTime;
        ExeIoRegisterFileOps(ops);
    });
}
