/*
 * Shares disk files and archives among callers on top of an asynchronous back end, keeping file
 * contents in reference-counted memory blocks. A request starts in BlockStartIo and ends in
 * OnBackendComplete, which first settles the block and then tells the file object, so that queued
 * writes or an archive commit can go on. One process-wide lock guards blocks, files and streams;
 * the functions that wait give it up meanwhile, so pointers and counts must be held across such a
 * wait. Callers get pointers straight into blocks, which outlive the file or stream they came from
 * and must each be given back.
 */
#include "Os/ExeFile.h"

#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <unordered_map>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Os/ExeIo.h"
#include "Os/FileBackend.h"
#include "Os/OsLock.h"
#include "Os/OsPath.h"

namespace {

// A hostile trailer may claim any unpacked size; nothing this large is ever stored.
constexpr u32 MAX_UNPACKED = 0x40000000;
// Room after every block's data: two zero bytes for text and two spare.
constexpr u32 BLOCK_TAIL = 4;

// A block carries one operation at a time: both start functions assert BLOCK_IDLE, and
// BlockComplete returns the block to it.
enum : u32 { BLOCK_IDLE = 0, BLOCK_READING = 1, BLOCK_WRITING = 2 };

// Something a block keeps alive while its I/O runs.
class ExeFileOwner {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;

protected:
    // Protected and not virtual: an owner is ended through its own Release, not by deleting it
    // through this interface.
    ~ExeFileOwner() = default;
};

// Header and payload share one allocation, so a payload pointer alone is enough to find the counts
// again.
struct ExeFileBlock {
    // The creator, a running operation and the first data pointer each hold one.
    u32 refs;
    u32 dataRefs;  // data pointers handed out; the first holds a block reference
    // Set by a checksum mismatch or by CorruptStream, and cleared when a read starts.
    bool corrupt;
    u32 expectedCrc;  // 0: no check
    // How many of the last bytes within `length` are trailer records; 0 means the data is plain.
    u32 trailerLength;
    CExeIoFile* ioFile;
    u32 requestId;
    ExeFileOwner* owner;
    // Valid payload bytes. Drops below the allocated size when data was packed, and to 0 after a
    // failed checksum.
    u32 length;
    u32 state;
    u32 capacity;
    u32 pad[3];
    alignas(16) u8 data[1];
};

// BlockFromData subtracts this from a payload pointer, so data must stay the last field.
constexpr u32 BLOCK_HEADER = offsetof(ExeFileBlock, data);

const ExeFileBackend* Backend();

// ---- The file lock and the process-wide counts ----

struct Globals {
    OsCritSect lock;
    // Raised in BlockStartIo and lowered in BlockComplete, for reads as well as writes. Requests
    // made with W9X_IO_NOW pass no block and are not counted.
    u64 bytesInFlight = 0;
    // 0 means no limit.
    u32 writeLimit = 0;
    // Keyed by the path exactly as the caller spelled it. An entry holds no reference; Unregister
    // takes it out before the object goes.
    std::unordered_map<std::u16string, class ExeOpenFile*> files;
    const ExeFileBackend* testBackend = nullptr;
    Globals() { OsCritSectInit(&lock); }
};

Globals& G() {
    // Built on first use and never destroyed: completions may still arrive during exit.
    static Globals* g = new Globals;
    return *g;
}

// The waiting functions leave the lock just once, so they must be entered with it held a single
// time.
void Lock() { OsCritSectEnter(&G().lock); }
void Unlock() { OsCritSectLeave(&G().lock); }

struct LockHold {
    LockHold() { Lock(); }
    ~LockHold() { Unlock(); }
};

// ---- Blocks ----

ExeFileBlock* BlockNew(u32 size) {
    // Written as a subtraction because the sum in the allocation below could wrap for a huge size.
    ASSERT(size <= MEM_MAX_SIZE - BLOCK_HEADER - BLOCK_TAIL);
    auto* b = static_cast<ExeFileBlock*>(MEM_ALLOC(BLOCK_HEADER + size + BLOCK_TAIL, 0));
    // Clears the header only; the payload is left for the caller or a read to fill.
    std::memset(b, 0, BLOCK_HEADER);
    b->refs = 1;
    b->length = size;
    b->capacity = size;
    std::memset(b->data + size, 0, BLOCK_TAIL);
    return b;
}

// Works only for a pointer to the first payload byte; one into the middle would yield a wrong
// header.
ExeFileBlock* BlockFromData(const void* data) {
    ASSERT(data);
    return reinterpret_cast<ExeFileBlock*>(const_cast<u8*>(static_cast<const u8*>(data)) - BLOCK_HEADER);
}

// The counts are plain integers, so the file lock must be held.
void BlockAddRef(ExeFileBlock* b) { ++b->refs; }

void BlockRelease(ExeFileBlock* b) {
    ASSERT(b->refs != 0);
    if (--b->refs == 0) {
        // Running I/O and handed-out data pointers own references, so the last release can find
        // neither.
        ASSERT(b->state == BLOCK_IDLE && b->dataRefs == 0);
        MemFree(b);
    }
}

// Takes a hold on the block, the owner and the back-end file, all three dropped by BlockComplete.
// The file lock stays held across the back-end call, so a completion on another thread cannot get
// in before requestId is stored.
void BlockStartIo(ExeFileBlock* b, CExeIoFile* io, u64 offset, u32 size, ExeFileOwner* owner, void* target,
                  bool read) {
    BlockAddRef(b);
    owner->AddRef();
    b->owner = owner;
    b->ioFile = io;
    io->WorkAddRef();  // the waiters need the back-end file until the block is done
    G().bytesInFlight += size;
    b->state = read ? BLOCK_READING : BLOCK_WRITING;
    if (read) {
        b->corrupt = false;
        b->requestId = Backend()->read(io, b->data, offset, size, W9X_IO_NOTIFY, target);
    } else {
        b->requestId = Backend()->write(io, b->data, offset, size, W9X_IO_NOTIFY, target);
    }
    ASSERT(b->requestId != 0);
}

// Reads pass no target: BlockComplete does all that a finished read needs, and no file object is
// told. The length must match because the checksum runs over the whole length.
void BlockStartRead(ExeFileBlock* b, CExeIoFile* io, u64 offset, u32 size, ExeFileOwner* owner) {
    ASSERT(b->state == BLOCK_IDLE && b->length == size);
    BlockStartIo(b, io, offset, size, owner, nullptr, true);
}

// The size may be less than the block's length: a growing file rewrites just its old head from the
// block that holds the new contents. A null target means no file object hears of the end.
void BlockStartWrite(ExeFileBlock* b, CExeIoFile* io, u64 offset, u32 size, ExeFileOwner* owner, void* target) {
    ASSERT(b->state == BLOCK_IDLE && b->length >= size && b->expectedCrc == 0);
    BlockStartIo(b, io, offset, size, owner, target, false);
}

void BlockComplete(ExeFileBlock* b, u32 kind, u32 size) {
    ASSERT(b->state == (kind == W9X_OP_READ ? BLOCK_READING : BLOCK_WRITING));
    G().bytesInFlight -= size;
    if (kind == W9X_OP_READ && b->expectedCrc) {
        // The checksum covers the stored bytes, trailer included. On a mismatch the lengths become
        // 0, so waiting readers see an empty, corrupt block.
        if (CrcCompute(0, b->data, b->length) != b->expectedCrc) {
            b->corrupt = true;
            b->length = 0;
            b->trailerLength = 0;
        }
        // Cleared once used, since BlockStartWrite requires a block with no check pending.
        b->expectedCrc = 0;
    }
    b->state = BLOCK_IDLE;
    CExeIoFile* io = b->ioFile;
    ExeFileOwner* owner = b->owner;
    b->owner = nullptr;
    owner->Release();
    io->WorkRelease();
    // Goes last: releasing the owner may drop the owner's own reference to this block, and this
    // one keeps the memory valid until here.
    BlockRelease(b);
}

// Counts a data pointer and waits (without the file lock) while a read is in flight.
u8* BlockTakeData(ExeFileBlock* b) {
    // Taken before the wait, so the block survives even if its file or stream lets go of it while
    // the lock is open.
    if (b->dataRefs++ == 0) BlockAddRef(b);
    // A return from the wait does not prove that the completion has run under the lock, so the
    // state is checked again. Writes are not waited for, as they leave the data unchanged.
    while (b->state == BLOCK_READING) {
        CExeIoFile* io = b->ioFile;
        const u32 id = b->requestId;
        // The completion drops the block's hold on the back-end file while this thread may still
        // be inside the wait.
        io->WorkAddRef();
        Unlock();
        Backend()->wait(io, id, EXE_IO_INFINITE);
        Lock();
        io->WorkRelease();
    }
    return b->data;
}

void BlockFreeData(ExeFileBlock* b) {
    ASSERT(b->dataRefs != 0);
    // All pointers into a block share one block reference, which goes with the last of them.
    if (--b->dataRefs == 0) BlockRelease(b);
}

// Holds new work back until the bytes in flight fall below the limit. The limit is no hard cap:
// with 100 set and 90 in flight, a request of 50 passes and makes 140, and the next caller waits.
// The lock is given up while sleeping, so callers look up state after this call.
void WaitForWriteLimit() {
    bool first = true;
    while (G().writeLimit != 0 && G().bytesInFlight >= G().writeLimit) {
        Unlock();
        // The first round asks for no delay, later rounds for one millisecond each.
        Backend()->sleep(first ? 0 : 1);
        first = false;
        Lock();
    }
}

void OnBackendComplete(CExeIoFile* file, u32 kind, void* record, uptr* value);

// ---- Open files ----

class ExeOpenFile : public ExeFileOwner {
public:
    // The count starts at 0; OpenShared adds the first reference once the back end has opened the
    // file.
    ExeOpenFile(const char16_t* path, u32 kind) : m_path(path), m_kind(kind) {}
    virtual ~ExeOpenFile() = default;

    void AddRef() override { ++m_refs; }
    // May destroy the object before returning, so a caller must not touch it afterwards unless it
    // holds another reference.
    void Release() override {
        ASSERT(m_refs != 0);
        if (--m_refs == 0) Destroy();
    }
    // Called with the file lock held, for operations that named this object as their target.
    virtual void OnIoComplete(u32 kind) = 0;

    std::u16string m_path;
    CExeIoFile* m_io = nullptr;
    // Nonzero when the back end opened the file but still reported an error. Later openers who
    // want to write are then refused with this code, and an archive gets no write callbacks.
    u32 m_openError = 0;
    u32 m_kind;  // 0 disk, 1 archive
    u64 m_time = 0;
    // The size found at open; later writes do not change it.
    u64 m_fileSize = 0;
    bool m_registered = false;

protected:
    virtual void Destroy() = 0;
    // Can be called twice, as closing an archive and then destroying it does. The comparison with
    // this object protects an entry that another file has since made for the same path.
    void Unregister() {
        if (!m_registered) return;
        auto it = G().files.find(m_path);
        if (it != G().files.end() && it->second == this) G().files.erase(it);
        m_registered = false;
    }
    u32 m_refs = 0;
};

// One step of a disk file's ordered output. With flushFirst, everything written earlier must be
// flushed before this step starts.
struct WriteRequest {
    u64 offset;
    u32 size;
    bool flushFirst;
    ExeFileBlock* block;  // null: resize to `offset`
};

}  // namespace

// Runs its output one request at a time, so writes reach the back end in the order submitted. Each
// running operation holds a reference, and so does a non-empty queue, which lets the file finish
// its writes after the last caller has closed it.
class ExeDiskFile final : public ExeOpenFile {
public:
    explicit ExeDiskFile(const char16_t* path) : ExeOpenFile(path, 0) {}

    void OnIoComplete(u32 kind) override {
        if (kind == W9X_OP_FLUSH) {
            ASSERT(m_flushes != 0);
            // A flush has just ended, so a queued request that wants one first may start at once.
            // After a write, StartNext must insert the flush itself.
            if (--m_flushes == 0) StartNext(false);
        } else if (kind == W9X_OP_WRITE) {
            ASSERT(m_writes != 0);
            --m_writes;
            StartNext(true);
        }
        // Comes after StartNext, so the object is still there while the next request is being
        // started.
        Release();  // the operation's reference
    }

    void Submit(const WriteRequest& r) {
        const bool idle = m_flushes == 0 && m_writes == 0 && m_queue.empty();
        if (idle && !r.flushFirst) {
            Start(r);
            return;
        }
        // With nothing running, no completion would come to move the queue. This flush supplies
        // one, and its end starts the request queued below.
        if (idle && r.flushFirst) StartFlush();
        // The submitter may drop its own reference on return, so the queue keeps one until the
        // request has started.
        if (r.block) BlockAddRef(r.block);
        // Tested before the push: the whole queue shares a single reference, returned by StartNext
        // when it runs empty.
        if (m_queue.empty()) AddRef();
        m_queue.push_back(r);
    }

    // The latest whole contents. Stays null for a file opened without reading until the first
    // write.
    ExeFileBlock* m_block = nullptr;
    u64 m_size = 0;

private:
    void Start(const WriteRequest& r) {
        AddRef();
        if (r.block) {
            ++m_writes;
            BlockStartWrite(r.block, m_io, r.offset, r.size, this, this);
            if (r.offset + r.size > m_size) m_size = r.offset + r.size;
        } else {
            ++m_flushes;
            m_size = r.offset;
            // A resize is sent as a flush with an end offset and counted as one, so later requests
            // wait for it too.
            Backend()->flush(m_io, 1, r.offset, this);
        }
    }
    void StartFlush() {
        AddRef();
        ++m_flushes;
        Backend()->flush(m_io, 1, W9X_NO_END, this);
    }
    void StartNext(bool afterWrite) {
        if (m_queue.empty() || m_flushes != 0 || m_writes != 0) return;
        // Copied, because the pop below destroys the queue's element.
        WriteRequest r = m_queue.front();
        if (r.flushFirst && afterWrite) {
            // The request stays at the front; the flush's completion comes back here with
            // afterWrite false and then starts it.
            StartFlush();
            return;
        }
        m_queue.pop_front();
        Start(r);
        // Start has given the running write its own reference, so the queue's may go now.
        if (r.block) BlockRelease(r.block);
        if (m_queue.empty()) Release();
    }
    void Destroy() override {
        // Holds because a queue with entries owns a reference to the file.
        ASSERT(m_queue.empty());
        Unregister();
        if (m_block) BlockRelease(m_block);
        if (m_io) Backend()->close(m_io, W9X_NO_END);
        delete this;
    }

    std::deque<WriteRequest> m_queue;
    u32 m_flushes = 0;
    u32 m_writes = 0;
};

namespace {

class ExeStreamFile;

}  // namespace

// Keeps two counts. m_users counts open calls and opened streams, and its end closes the archive;
// m_refs counts what needs the object's memory, such as stream objects and running I/O, and may
// reach zero later.
class ExeArchiveFile final : public ExeOpenFile {
public:
    explicit ExeArchiveFile(const char16_t* path) : ExeOpenFile(path, 1) {}

    void OnIoComplete(u32 kind) override {
        // A completion can arrive after DropUser has closed the archive; m_archive is null then
        // and just the reference is returned.
        if ((kind == W9X_OP_FLUSH || kind == W9X_OP_BARRIER) && m_archive) ExeArchiveOnIoComplete(m_archive, kind);
        Release();  // the operation's reference
    }

    void AddUser() { ++m_users; }
    void DropUser();

    ExeArchive* m_archive = nullptr;
    // Set just around ExeArchiveReadStream and ExeArchiveWriteStream. The callbacks receive a bare
    // buffer and use this to find the stream whose block it is.
    ExeStreamFile* m_current = nullptr;
    bool m_writable = false;
    // Makes the close cut the file at the archive's end; otherwise its length is left alone.
    bool m_modified = false;
    u32 m_users = 0;
    std::unordered_map<u32, ExeStreamFile*> m_streams;  // by MFT index

private:
    // Closes no back-end file: DropUser or the failed open has done that. The stream map is empty
    // since each stream object holds a reference to the archive.
    void Destroy() override {
        Unregister();
        ASSERT(m_archive == nullptr && m_streams.empty());
        delete this;
    }
};

namespace {

// Ties a stream to the block with its current data. It lives while an opener or an operation on
// its block holds it, and keeps its archive object alive that long.
class ExeStreamFile final : public ExeFileOwner {
public:
    ExeStreamFile(ExeArchiveFile* archive, u32 id, u32 stream) : m_archive(archive), m_id(id), m_stream(stream) {
        archive->AddRef();
    }
    void AddRef() override { ++m_refs; }
    void Release() override {
        ASSERT(m_refs != 0);
        if (--m_refs != 0) return;
        if (m_registered) {
            auto it = m_archive->m_streams.find(m_index);
            // The slot may belong to another stream object by now, so the entry goes only if it
            // still points here.
            if (it != m_archive->m_streams.end() && it->second == this) m_archive->m_streams.erase(it);
        }
        if (m_archive->m_current == this) m_archive->m_current = nullptr;
        if (m_block) BlockRelease(m_block);
        ExeArchiveFile* a = m_archive;
        delete this;
        // Comes last because it may delete the archive object, whose map and m_current were needed
        // above.
        a->Release();
    }
    // Takes over the caller's reference to the new block. The old block lives on while a write or
    // a reader's data pointer still holds it.
    void SetBlock(ExeFileBlock* b) {
        if (m_block) BlockRelease(m_block);
        m_block = b;
    }

    ExeArchiveFile* m_archive;
    u32 m_id;
    u32 m_stream;
    u32 m_index = 0;
    bool m_registered = false;
    u32 m_refs = 0;
    u32 m_openers = 0;  // readers and writers holding a marker
    ExeFileBlock* m_block = nullptr;
};

const ExeFileBackend* Backend() {
    // A test table takes effect at the next call. The real table is built once, on first use,
    // after W9xFileRegister has run.
    if (G().testBackend) return G().testBackend;
    static const ExeFileBackend real = [] {
        W9xFileRegister();
        ExeFileBackend b{};
        b.open = [](const char16_t* path, ExeFileBackendCompletion proc, u32* errorOut, u32 flags, uptr value,
                    u64* sizeOut, u64* timeOut) {
            return ExeIoOpenFile(path, proc, errorOut, flags, value, sizeOut, timeOut);
        };
        b.close = [](CExeIoFile* f, u64 end) { ExeIoGetTable()->fileClose(f, end); };
        b.read = [](CExeIoFile* f, void* buf, u64 off, u32 size, u32 flags, void* target) {
            return ExeIoGetTable()->fileRead(f, buf, off, size, flags, target);
        };
        b.write = [](CExeIoFile* f, const void* buf, u64 off, u32 size, u32 flags, void* target) {
            return ExeIoGetTable()->fileWrite(f, buf, off, size, flags, target);
        };
        b.flush = [](CExeIoFile* f, u32 notify, u64 end, void* target) {
            return ExeIoGetTable()->fileFlush(f, notify, end, target);
        };
        b.barrier = [](CExeIoFile* f, u32 notify, void* target) {
            return ExeIoGetTable()->fileBarrier(f, notify, target);
        };
        b.wait = [](CExeIoFile* f, u32 id, u32 timeout) { return ExeIoGetTable()->fileWait(f, id, timeout); };
        b.sleep = [](u32 ms) { ExeIoSleep(ms); };
        return b;
    }();
    return &real;
}

// Entry point for finished operations. Notified reads and writes are started with the beginning of
// a block's payload as buffer, which is how the block is found again here.
void OnBackendComplete(CExeIoFile*, u32 kind, void* record, uptr*) {
    auto* info = static_cast<W9xFileOpInfo*>(record);
    LockHold hold;
    // The block first: a write completion may start the next write of the same block's file.
    if (kind == W9X_OP_READ || kind == W9X_OP_WRITE) BlockComplete(BlockFromData(info->buffer), kind, info->size);
    if (info->target) static_cast<ExeOpenFile*>(info->target)->OnIoComplete(kind);
}

// Returns a borrowed pointer; the caller must add a reference before it lets go of the lock.
ExeOpenFile* FindOpen(const char16_t* path) {
    auto it = G().files.find(path);
    return it == G().files.end() ? nullptr : it->second;
}

// Opens or shares the disk file behind a path; the caller's reference is taken.
template <class T>
T* OpenShared(const char16_t* path, u32 kind, u32 flags, u32* error) {
    if (ExeOpenFile* f = FindOpen(path)) {
        // Also protects the cast below: the kind tells which class the object really is.
        if (f->m_kind != kind) {
            *error = EXE_FILE_ERR_SHARING;
            return nullptr;
        }
        if ((flags & EXE_FILE_WRITE) && f->m_openError != 0) {
            *error = f->m_openError;
            return nullptr;
        }
        f->AddRef();
        *error = 0;
        return static_cast<T*>(f);
    }
    u32 backFlags = 0;
    if (flags & EXE_FILE_WRITE) backFlags |= W9X_OPEN_WRITE;
    // Write access wins when both flags are given.
    if ((flags & EXE_FILE_READ_ONLY) && !(flags & EXE_FILE_WRITE)) backFlags |= W9X_OPEN_READ_ONLY;
    u32 openError = 0;
    u64 size = 0, time = 0;
    // Made before the open because its address is handed to the back end as the completion value.
    T* f = new T(path);
    CExeIoFile* io = Backend()->open(path, OnBackendComplete, &openError, backFlags, uptr(f), &size, &time);
    if (!io) {
        // Deleted directly: no reference was counted and nothing was registered, so Release and
        // Destroy do not apply.
        delete f;
        *error = openError ? openError : EXE_FILE_ERR_PATH;
        return nullptr;
    }
    f->m_io = io;
    f->m_openError = openError;
    f->m_fileSize = size;
    f->m_time = time;
    f->AddRef();
    G().files[f->m_path] = f;
    f->m_registered = true;
    *error = 0;
    return f;
}

// Asks the archive for the stream's current index each time. Null therefore means either that the
// archive has no such stream or that no object for it is in memory.
ExeStreamFile* FindStreamFile(ExeArchiveFile* a, u32 id, u32 stream) {
    const u32 index = ExeArchiveFindStream(a->m_archive, id, u8(stream));
    if (!index) return nullptr;
    auto it = a->m_streams.find(index);
    return it == a->m_streams.end() ? nullptr : it->second;
}

// ---- Archive callbacks ----

ExeArchiveFile* AF(void* user) { return static_cast<ExeArchiveFile*>(user); }

void CbRequestFlush(void* user) {
    ExeArchiveFile* a = AF(user);
    // Returned by OnIoComplete when the flush ends, as is the one for the barrier.
    a->AddRef();
    Backend()->flush(a->m_io, 1, W9X_NO_END, a);
}
void CbReadStream(void* user, void* buffer, u64 offset, u32 size) {
    ExeArchiveFile* a = AF(user);
    ExeStreamFile* s = a->m_current;
    ASSERT(s && s->m_block && buffer == s->m_block->data);
    // The stream is the owner, so it and its archive object stay until the read has finished.
    BlockStartRead(s->m_block, a->m_io, offset, size, s);
}
void CbReadNow(void* user, void* buffer, u64 offset, u32 size) {
    ExeArchiveFile* a = AF(user);
    Backend()->read(a->m_io, buffer, offset, size, W9X_IO_NOW, nullptr);
}
void CbRequestBarrier(void* user) {
    ExeArchiveFile* a = AF(user);
    a->AddRef();
    Backend()->barrier(a->m_io, 1, a);
}
void CbWrite(void* user, const void* buffer, u64 offset, u32 size) {
    ExeArchiveFile* a = AF(user);
    ExeStreamFile* s = a->m_current;
    // The stream's own block can be sent without a copy. A busy block cannot take a second
    // operation, so its data goes through a copy like the archive's own buffers, which need not
    // last until the write ends.
    if (s && s->m_block && buffer == s->m_block->data && s->m_block->state == BLOCK_IDLE) {
        BlockStartWrite(s->m_block, a->m_io, offset, size, s, nullptr);
        return;
    }
    ExeFileBlock* b = BlockNew(size);
    std::memcpy(b->data, buffer, size);
    BlockStartWrite(b, a->m_io, offset, size, a, nullptr);
    // The running write holds its own reference, so the copy is freed at completion.
    BlockRelease(b);
}
void CbWriteNow(void* user, const void* buffer, u64 offset, u32 size) {
    ExeArchiveFile* a = AF(user);
    Backend()->write(a->m_io, buffer, offset, size, W9X_IO_NOW, nullptr);
}

void CorruptStream(ExeArchiveFile* a, ExeFileBlock* b, u32 id, u32 stream) {
    LogPrintA(2, "File 0x%x stream 0x%x is corrupt", id, stream);
    // Remembered in the block, so later size queries give 0 and later reads fail without parsing
    // again.
    b->corrupt = true;
    if (a->m_writable && a->m_archive) ExeArchiveMarkCorrupt(a->m_archive);
}

// Takes the stream's current data, following a block that was replaced during the wait.
ExeFileBlock* TakeStreamBlock(ExeStreamFile* s) {
    // Waiting for the data gives up the lock, and another thread may close the stream meanwhile.
    s->AddRef();
    ExeFileBlock* b = s->m_block;
    BlockTakeData(b);
    // A write during the wait puts a new block in place. The data pointer on the old one is
    // returned and the wait starts over, so the caller gets the newest contents. The block comes
    // back with one data pointer counted, which must be freed.
    while (s->m_block != b) {
        BlockFreeData(b);
        b = s->m_block;
        BlockTakeData(b);
    }
    s->Release();
    return b;
}

}  // namespace

// The last user closes the archive. This can take a while and gives up the lock, so callers do it
// as their final step.
void ExeArchiveFile::DropUser() {
    ASSERT(m_users != 0);
    if (--m_users != 0) return;
    u32 open = 0;
    // Each opened stream also counts as a user, so none should be left here. The list is added to
    // the error report before the assertion stops the program.
    for (auto& [index, s] : m_streams) open += s->m_openers;
    if (open != 0) {
        std::string body;
        for (auto& [index, s] : m_streams) {
            if (s->m_openers == 0) continue;
            char line[64];
            snprintf(line, sizeof line, "File 0x%x:0x%x\r\n", s->m_id, s->m_stream);
            body += line;
        }
        EdErrorAddSection("Open files", body.c_str());
        ASSERT(open == 0);
    }
    // A commit in flight would otherwise never write the header that names the new index.
    while (m_archive && ExeArchiveGetCommitState(m_archive) != 0) {
        // Keeps this object through the stretch without the lock.
        AddRef();
        Unlock();
        Backend()->sleep(1);
        Lock();
        Release();
        if (m_users != 0) return;  // opened again meanwhile: it stays open
    }
    const u64 end = ExeArchiveClose(m_archive);
    m_archive = nullptr;
    // Done before the close, so the path is free for a new object even if late completions still
    // hold this one.
    Unregister();
    Backend()->close(m_io, m_modified ? end : W9X_NO_END);
    m_io = nullptr;
    // The one reference OpenShared took, which stands for all users together.
    Release();
}

// ---- Disk files ----

ExeDiskFile* ExeFileOpen(const char16_t* path, u32 flags, u32* error) {
    ASSERT(path && error);
    LockHold hold;
    WaitForWriteLimit();
    ExeDiskFile* f = OpenShared<ExeDiskFile>(path, 0, flags, error);
    if (!f) return nullptr;
    // The first reader starts loading the whole file and returns without waiting; later openers
    // share the same block.
    if ((flags & EXE_FILE_READ) && !f->m_block) {
        // Whole files are read into one block; a file this large is not one of ours.
        ASSERT(f->m_fileSize < (1ull << 32));
        f->m_block = BlockNew(u32(f->m_fileSize));
        f->m_size = f->m_fileSize;
        // An empty file needs no request: its block is idle and complete at once.
        if (f->m_fileSize) BlockStartRead(f->m_block, f->m_io, 0, u32(f->m_fileSize), f);
    } else if (!f->m_block) {
        // Without a block nothing has been written through this object, since each
        // ExeFileWriteData installs one, so the size found at open still holds.
        f->m_size = f->m_fileSize;
    }
    return f;
}

// A write in flight counts as ready, because the data in memory is complete.
bool ExeFileIsReady(ExeDiskFile* file) {
    ASSERT(file);
    LockHold hold;
    return !file->m_block || file->m_block->state != BLOCK_READING;
}

// Waits for the read if needed. The pointer keeps its contents after a later write or close,
// because a write installs a new block instead of changing this one. It is given back through
// ExeFileStreamFree.
const void* ExeFileGetData(ExeDiskFile* file, u32* size) {
    ASSERT(file && size);
    LockHold hold;
    ASSERT(file->m_block);
    // Another thread may close the file while the wait has the lock open.
    file->AddRef();
    ExeFileBlock* b = file->m_block;
    u8* data = BlockTakeData(b);
    *size = b->length;
    file->Release();
    return data;
}

// Copies the data, so the caller's buffer is free on return, and queues the disk work in an order
// that depends on the old size. From 100 bytes to 40: bytes 0 to 40 are written, then the file is
// cut at 40. From 100 to 150: bytes 100 to 150 are written and flushed, then 0 to 100.
void ExeFileWriteData(ExeDiskFile* file, const void* data, u32 size, bool resize) {
    ASSERT(file && (data || !size));
    LockHold hold;
    WaitForWriteLimit();
    ExeFileBlock* b = BlockNew(size);
    if (size) std::memcpy(b->data, data, size);
    if (file->m_block) BlockRelease(file->m_block);
    file->m_block = b;
    const u64 old = file->m_size;
    constexpr u64 FOUR_GB = 1ull << 32;
    if (!resize || (size == old && old < FOUR_GB)) {
        if (size) file->Submit({0, size, false, b});
    } else if (size < old || old >= FOUR_GB) {
        if (size) file->Submit({0, size, false, b});
        file->Submit({size, 0, false, nullptr});
    } else {
        // Growing: the new tail reaches the disk before the head is rewritten.
        const u32 s = u32(old);
        // A completion finds its block from the start of the buffer, so a write cannot begin in
        // the middle of one; the tail gets a block of its own.
        ExeFileBlock* tail = BlockNew(size - s);
        std::memcpy(tail->data, b->data + s, size - s);
        file->Submit({s, size - s, false, tail});
        BlockRelease(tail);
        // When the old file was empty, the tail is already the whole contents.
        if (s) file->Submit({0, s, true, b});
    }
    file->m_size = size;
}

// Returns without waiting for the disk; running and queued writes hold the file until they are
// done.
void ExeFileClose(ExeDiskFile* file) {
    ASSERT(file);
    LockHold hold;
    file->Release();
}

// A file that callers have closed but that is still writing is also refused, as it stays
// registered until its last reference goes.
bool ExeFileDeleteDisk(const char16_t* path, u32* error) {
    ASSERT(path && error);
    LockHold hold;
    if (FindOpen(path)) {
        *error = EXE_FILE_ERR_SHARING;
        return false;
    }
    if (!PathFileExists(path)) {
        *error = EXE_FILE_ERR_NOT_FOUND;
        return false;
    }
    if (!PathDeleteFile(path)) {
        *error = EXE_FILE_ERR_ACCESS;
        return false;
    }
    *error = 0;
    return true;
}

u64 ExeFileGetSize(ExeDiskFile* file) {
    ASSERT(file);
    LockHold hold;
    return file->m_size;
}

// ---- Archives ----

ExeArchiveFile* ExeFileOpenArchive(const char16_t* path, u32 flags, u32* error, ExeFileProgressProc progress) {
    ASSERT(path && error);
    LockHold hold;
    WaitForWriteLimit();
    // Asked before OpenShared, which registers a new entry, and after the wait above, during which
    // another thread may have opened the path.
    const bool existed = FindOpen(path) != nullptr;
    ExeArchiveFile* a = OpenShared<ExeArchiveFile>(path, 1, (flags | EXE_FILE_READ) & ~EXE_FILE_RESIZE, error);
    if (!a) return nullptr;
    if (existed) {
        a->AddUser();
        a->Release();  // the count of callers is the user count
        return a;
    }
    a->m_writable = (flags & EXE_FILE_WRITE) != 0;
    ExeArchiveCallbacks cb{};
    cb.readStream = CbReadStream;
    cb.readNow = CbReadNow;
    // Without write access the write callbacks stay null.
    if (a->m_openError == 0) {
        cb.requestFlush = CbRequestFlush;
        cb.requestBarrier = CbRequestBarrier;
        cb.write = CbWrite;
        cb.writeNow = CbWriteNow;
    }
    a->m_archive = ExeArchiveOpen(a->m_writable, &cb, a, a->m_fileSize, progress);
    if (!a->m_archive) {
        a->m_archive = nullptr;
        // Saved first, since the release below destroys the object.
        CExeIoFile* io = a->m_io;
        a->m_io = nullptr;
        a->Release();
        Backend()->close(io, W9X_NO_END);
        *error = EXE_FILE_ERR_ARCHIVE;
        return nullptr;
    }
    if (ExeArchiveGetFound(a->m_archive) != EXE_ARCHIVE_FOUND_ARCHIVE) {
        // A fresh archive over other bytes: what lies past its end is no part of it. Cut behind the
        // creation's writes (the file's queue keeps their order), and again at the close.
        const u64 end = ExeArchiveGetEnd(a->m_archive);
        // Started with no target and no notification, so it takes no reference.
        if (a->m_fileSize > end) Backend()->flush(a->m_io, 0, end, nullptr);
        a->m_modified = true;
    }
    a->AddUser();
    return a;
}

// foundBytes is the size at open, not the present one.
u32 ExeFileGetFound(ExeArchiveFile* archive, u64* foundBytes) {
    ASSERT(archive);
    LockHold hold;
    if (foundBytes) *foundBytes = archive->m_fileSize;
    return ExeArchiveGetFound(archive->m_archive);
}

void ExeFileCloseArchive(ExeArchiveFile* archive) {
    ASSERT(archive);
    LockHold hold;
    archive->DropUser();
}

void ExeFileArchiveAddRef(ExeArchiveFile* archive) {
    ASSERT(archive);
    LockHold hold;
    // A further user can join only while one exists; an archive already being closed cannot be
    // taken up this way.
    ASSERT(archive->m_users != 0);
    archive->AddUser();
}

bool ExeFileIsWritable(ExeArchiveFile* archive) {
    ASSERT(archive);
    // Read without the lock: the flag is set during the open, before a caller has the pointer.
    return archive->m_writable;
}

u32 ExeFileGetDroppedCount(ExeArchiveFile* archive) {
    ASSERT(archive);
    LockHold hold;
    return ExeArchiveGetDroppedCount(archive->m_archive);
}

bool ExeFileExists(ExeArchiveFile* archive, u32 id, u32 stream) {
    ASSERT(archive && id && stream < 256);
    LockHold hold;
    return ExeArchiveFindStream(archive->m_archive, id, u8(stream)) != 0;
}

bool ExeFileLink(ExeArchiveFile* archive, u32 id, u32 sourceId) {
    ASSERT(archive && id && sourceId);
    LockHold hold;
    // Set whatever the outcome; it affects just the length at which DropUser closes the file.
    archive->m_modified = true;
    return ExeArchiveLink(archive->m_archive, id, sourceId);
}

bool ExeFileDelete(ExeArchiveFile* archive, u32 id) {
    ASSERT(archive && id);
    LockHold hold;
    archive->m_modified = true;
    if (!ExeArchiveDelete(archive->m_archive, id)) return false;
    // A stream object of the id that lives on only for a write in flight must not keep its slot:
    // the next stream written may get the same slot, and would then be found as this one.
    for (auto it = archive->m_streams.begin(); it != archive->m_streams.end();) {
        ExeStreamFile* s = it->second;
        if (s->m_id == id && s->m_openers == 0) {
            // Tells the object's last Release not to look for a slot it no longer has.
            s->m_registered = false;
            it = archive->m_streams.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

bool ExeFileGetLinkRange(ExeArchiveFile* archive, u32 id, u32* lowest, u32* highest) {
    ASSERT(archive && id && lowest && highest);
    LockHold hold;
    return ExeArchiveGetLinkRange(archive->m_archive, id, lowest, highest);
}

void ExeFileSetFlushMode(ExeArchiveFile* archive, bool writeThrough) {
    ASSERT(archive);
    LockHold hold;
    ExeArchiveSetWriteThrough(archive->m_archive, writeThrough);
}

bool ExeFileWaitCommitted(ExeArchiveFile* archive, u32 timeoutMs) {
    ASSERT(archive);
    LockHold hold;
    // Counts sleeps of one millisecond, not clock time, so the real wait may be longer. A timeout
    // of 3 allows three sleeps, and 0 tests the state once. An archive closed meanwhile counts as
    // committed.
    for (u32 waited = 0; archive->m_archive && ExeArchiveGetCommitState(archive->m_archive) != 0; ++waited) {
        if (waited >= timeoutMs) return false;
        archive->AddRef();
        Unlock();
        Backend()->sleep(1);
        Lock();
        archive->Release();
    }
    return true;
}

void ExeFileEnumerate(ExeArchiveFile* archive, Array<ArchiveEnumRecord>* records) {
    ASSERT(archive && records);
    LockHold hold;
    ExeArchiveEnumerate(archive->m_archive, records);
}

// With the read flag, loading starts and the marker becomes 1, which obliges the caller to call
// ExeFileStreamClose. Write alone succeeds with the marker left at 0, so that the first write does
// the opening. With neither flag this is just a test for existence.
bool ExeFileStreamOpen(ExeArchiveFile* archive, u32 id, u32 stream, u32 flags, u32* marker) {
    ASSERT(archive && id && stream < 256 && marker && *marker == 0);
    LockHold hold;
    if (!(flags & EXE_STREAM_READ)) {
        if (flags & EXE_STREAM_WRITE) return true;
        return ExeArchiveFindStream(archive->m_archive, id, u8(stream)) != 0;
    }
    WaitForWriteLimit();
    u32 index = 0, size = 0, trailer = 0;
    // A missing stream is fine for a caller who also writes; ExeFileStreamWrite then takes the
    // counts.
    if (!ExeArchiveGetStreamInfo(archive->m_archive, id, u8(stream), &index, &size, &trailer))
        return (flags & EXE_STREAM_WRITE) != 0;
    auto it = archive->m_streams.find(index);
    if (it != archive->m_streams.end()) {
        // The object may be in memory for another opener or for a write still running; its block
        // is shared instead of read again.
        it->second->AddRef();
        ++it->second->m_openers;
    } else {
        auto* s = new ExeStreamFile(archive, id, stream);
        s->AddRef();
        ++s->m_openers;
        s->m_index = index;
        s->m_registered = true;
        archive->m_streams[index] = s;
        ExeFileBlock* b = BlockNew(size);
        b->trailerLength = trailer;
        s->SetBlock(b);
        if (size) {
            archive->m_current = s;
            // The expected checksum may be stored after the read has begun; the lock keeps
            // BlockComplete from looking at it before this call returns.
            ExeArchiveReadStream(archive->m_archive, index, b->data, &b->expectedCrc);
            archive->m_current = nullptr;
        }
    }
    archive->AddUser();
    *marker = 1;
    return true;
}

bool ExeFileStreamIsReady(ExeArchiveFile* archive, u32 id, u32 stream) {
    ASSERT(archive && id && stream < 256);
    LockHold hold;
    ExeStreamFile* s = FindStreamFile(archive, id, stream);
    if (!s) {
        // Logged first, so the ids are known when the assertion fires.
        LogPrintA(2, "File 0x%x stream 0x%x deleted while open for reading", id, stream);
        ASSERT(s);
    }
    return s->m_block->state != BLOCK_READING;
}

// Does not wait. A result of 0 can mean an empty stream, a missing or corrupt one, or a read still
// running.
u32 ExeFileStreamGetSize(ExeArchiveFile* archive, u32 id, u32 stream) {
    ASSERT(archive && id && stream < 256);
    LockHold hold;
    ExeStreamFile* s = FindStreamFile(archive, id, stream);
    if (!s || s->m_block->state == BLOCK_READING || s->m_block->corrupt) return 0;
    const ExeFileBlock* b = s->m_block;
    if (b->trailerLength == 0) return b->length;
    if (b->trailerLength > b->length) return 0;
    bool hasSize = false;
    u32 unpacked = 0;
    if (!ExeFileParseTrailer(b->data + b->length - b->trailerLength, b->trailerLength, &hasSize, &unpacked))
        return 0;
    return hasSize ? unpacked : b->length - b->trailerLength;
}

// Waits for the stream and unpacks it if needed, putting the plain block in the stream's place so
// later reads skip that work. On damage the size is 0, but the pointer is still a counted one and
// must be freed as usual.
const void* ExeFileStreamRead(ExeArchiveFile* archive, u32 id, u32 stream, u32* size) {
    ASSERT(archive && id && stream < 256 && size);
    LockHold hold;
    ExeStreamFile* s = FindStreamFile(archive, id, stream);
    ASSERT(s);
    s->AddRef();
    ExeFileBlock* b = TakeStreamBlock(s);
    const void* result = b->data;
    *size = 0;
    bool bad = b->corrupt;
    if (!bad) {
        const u32 t = b->trailerLength;
        if (t == 0) {
            *size = b->length;
        } else {
            bool hasSize = false;
            u32 unpacked = 0;
            // Limited to the block's length so that an oversized trailer cannot wrap the
            // subtraction. With 60 bytes stored and a trailer of 8, the packed part is 52.
            const u32 packed = b->length - (t <= b->length ? t : b->length);
            if (t > b->length || !ExeFileParseTrailer(b->data + packed, t, &hasSize, &unpacked)) {
                bad = true;
            } else if (!hasSize) {
                *size = packed;
            } else if (unpacked > MAX_UNPACKED || packed > unpacked) {
                // Packed data larger than its plain form cannot come from ExeFileAppendTrailer,
                // which demands a saving.
                bad = true;
            } else {
                ExeFileBlock* nb = BlockNew(unpacked);
                if (CmpDecompress(nb->data, unpacked, b->data, packed, nullptr, 0)) {
                    if (s->m_block == b) {
                        // SetBlock consumes one reference; the local one is still needed until the
                        // data pointer has been taken.
                        BlockAddRef(nb);
                        s->SetBlock(nb);
                    }
                    // Trades the data pointer on the packed block for one on the plain block, so
                    // the caller still owns exactly one.
                    BlockFreeData(b);
                    result = BlockTakeData(nb);
                    BlockRelease(nb);
                    *size = unpacked;
                } else {
                    BlockRelease(nb);
                    bad = true;
                }
            }
        }
    }
    if (bad) {
        CorruptStream(archive, b, id, stream);
        *size = 0;
    }
    s->Release();
    return result;
}

void ExeFileStreamWrite(ExeArchiveFile* archive, u32 id, u32 stream, const void* data, u32 size, u32 flags,
                        u32* marker) {
    ASSERT(archive && id && stream < 256 && marker && (data || !size));
    LockHold hold;
    ASSERT(archive->m_writable);
    WaitForWriteLimit();
    archive->m_modified = true;
    ExeStreamFile* s = FindStreamFile(archive, id, stream);
    const bool temporary = s == nullptr;
    // Later becomes the stream's regular object; the opener's count or the running write keeps it
    // after this call.
    if (temporary) s = new ExeStreamFile(archive, id, stream);
    s->AddRef();  // held through the call
    // The first write through a marker opens the stream with the same counts as ExeFileStreamOpen,
    // and ExeFileStreamClose undoes them.
    if (*marker == 0) {
        *marker = 1;
        s->AddRef();
        ++s->m_openers;
        archive->AddUser();
    }
    ExeFileBlock* b = BlockNew(size);
    u32 stored = size, trailer = 0;
    if (!(flags & EXE_STREAM_STORE_RAW) && size) {
        u32 c = 0;
        CmpCompress(b->data, &c, data, size, nullptr, 0, 0);
        // The packed form is kept only if it and its trailer fit in the plain size, so a block of
        // that size serves both outcomes.
        if (const u32 packed = ExeFileAppendTrailer(b->data, c, size)) {
            stored = packed;
            trailer = EXE_TRAILER_SIZE;
        } else {
            // Overwrites what the compression attempt left in the block.
            std::memcpy(b->data, data, size);
        }
    } else if (size) {
        std::memcpy(b->data, data, size);
    }
    b->length = stored;
    b->trailerLength = trailer;
    // Must precede the write below, because CbWrite recognises the stream's block by comparing the
    // buffer with it.
    s->SetBlock(b);
    archive->m_current = s;
    const u32 index = ExeArchiveWriteStream(archive->m_archive, id, u8(stream), b->data, stored, trailer);
    archive->m_current = nullptr;
    if (temporary) {
        s->m_index = index;
        auto it = archive->m_streams.find(index);
        if (it == archive->m_streams.end()) {
            s->m_registered = true;
            archive->m_streams[index] = s;
        }
    } else {
        ASSERT(index == s->m_index);
    }
    s->Release();
}

void ExeFileStreamClose(ExeArchiveFile* archive, u32 id, u32 stream, u32* marker) {
    ASSERT(archive && id && stream < 256 && marker);
    LockHold hold;
    // A marker still at 0, or one already closed, holds no counts, so there is nothing to return.
    if (*marker != 1) return;
    ExeStreamFile* s = FindStreamFile(archive, id, stream);
    ASSERT(s);
    ASSERT(s->m_openers != 0);
    *marker = 0;
    --s->m_openers;
    s->Release();
    // Last, as it may close the archive; the stream's counts must be gone by then.
    archive->DropUser();
}

// Takes pointers from ExeFileGetData, both stream reads and ExeFileAllocData, as all are block
// payloads. It needs just the block, so it also works after the file or archive is closed. Null is
// not accepted.
void ExeFileStreamFree(const void* data) {
    LockHold hold;
    BlockFreeData(BlockFromData(data));
}

void* ExeFileAllocData(u32 size) {
    LockHold hold;
    ExeFileBlock* b = BlockNew(size);
    u8* data = BlockTakeData(b);
    // Leaves the data pointer as the sole owner, so freeing it frees the block. The contents are
    // not cleared.
    BlockRelease(b);
    return data;
}

// Returns the block as held, packed bytes and trailer together, in the form ExeFileStreamWriteRaw
// takes. If an ordinary read has already unpacked it, the bytes are plain and trailerLength is 0,
// which is just as consistent.
const void* ExeFileStreamReadRaw(ExeArchiveFile* archive, u32 id, u32 stream, u32* size, u32* trailerLength) {
    ASSERT(archive && id && stream < 256 && size && trailerLength);
    LockHold hold;
    ExeStreamFile* s = FindStreamFile(archive, id, stream);
    ASSERT(s);
    ExeFileBlock* b = TakeStreamBlock(s);
    // Copies between archives report damaged source data like ordinary reads do.
    if (b->corrupt) CorruptStream(archive, b, id, stream);
    *size = b->corrupt ? 0 : b->length;
    *trailerLength = b->corrupt ? 0 : b->trailerLength;
    return b->data;
}

// The size includes the trailer, which forms the last trailerLength bytes of the data.
void ExeFileStreamWriteRaw(ExeArchiveFile* archive, u32 id, u32 stream, const void* data, u32 size,
                           u32 trailerLength) {
    ASSERT(archive && id && stream < 256 && (data || !size) && trailerLength <= size);
    LockHold hold;
    ASSERT(archive->m_writable);
    ASSERT(!FindStreamFile(archive, id, stream));
    WaitForWriteLimit();
    archive->m_modified = true;
    // Stays unregistered: it serves this write alone, and a later open loads the stream from the
    // archive.
    auto* s = new ExeStreamFile(archive, id, stream);
    s->AddRef();
    ExeFileBlock* b = BlockNew(size);
    if (size) std::memcpy(b->data, data, size);
    b->trailerLength = trailerLength;
    s->SetBlock(b);
    archive->m_current = s;
    s->m_index = ExeArchiveWriteStream(archive->m_archive, id, u8(stream), b->data, size, trailerLength);
    archive->m_current = nullptr;
    s->Release();
}

void ExeFileSetWriteLimit(u32 bytes) {
    LockHold hold;
    G().writeLimit = bytes;
}

u32 ExeFileGetBytesInFlight() {
    LockHold hold;
    return u32(G().bytesInFlight);
}

// Returns the full stored size, or 0 if packing does not save at least the trailer's size. With a
// trailer of 8, 92 packed bytes out of 100 give 100, while 93 give 0.
u32 ExeFileAppendTrailer(u8* block, u32 packed, u32 size) {
    ASSERT(block);
    // The first test keeps the subtraction in the second from wrapping.
    if (packed >= size || size - packed < EXE_TRAILER_SIZE) return 0;
    LeWrite16(block + packed, u16(EXE_TRAILER_SIZE));
    LeWrite16(block + packed + 2, EXE_TRAILER_TAG_SIZE);
    LeWrite32(block + packed + 4, size);
    return packed + EXE_TRAILER_SIZE;
}

// Walks little-endian records, each a 16-bit length that includes its 4-byte head, a 16-bit tag
// and a payload. An empty trailer is valid and has no size. Unknown tags below 0x8000 are skipped
// and higher ones rejected. The outputs count only when the result is true.
bool ExeFileParseTrailer(const u8* trailer, u32 length, bool* hasSize, u32* unpacked) {
    ASSERT(hasSize && unpacked && (trailer || !length));
    *hasSize = false;
    *unpacked = 0;
    u32 at = 0;
    while (at < length) {
        if (length - at < 4) return false;
        const u16 recLength = LeRead16(trailer + at);
        const u16 tag = LeRead16(trailer + at + 2);
        // A record must at least cover its own head, or the parse would not advance.
        if (recLength < 4 || recLength > length - at) return false;
        if (tag == EXE_TRAILER_TAG_SIZE) {
            if (recLength != EXE_TRAILER_SIZE) return false;
            *hasSize = true;
            *unpacked = LeRead32(trailer + at + 4);
        } else if (tag >= 0x8000) {
            return false;
        }
        at += recLength;
    }
    return true;
}

void ExeFileSetBackendForTest(const ExeFileBackend* backend) {
    LockHold hold;
    // Open files hold handles from the current back end, which must not be passed to another. Null
    // brings back the real one.
    ASSERT(G().files.empty());
    G().testBackend = backend;
}

u32 ExeFileGetOpenCount() {
    LockHold hold;
    // Counts distinct paths, not callers, and includes closed disk files whose writes are still
    // running.
    return u32(G().files.size());
}
