// Handles over one process-wide record pool.
#include "Base/rtl/Handle.h"
#include <cstdio>
#include <mutex>
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

// Reached through the last Release, or by a plain delete of an object no handle ever took.
HandleObject::~HandleObject() {
    ASSERT(m_refCount.load(std::memory_order_relaxed) == 0);
}

void HandleObject::Release() {
    // The old value decides, so just one thread sees 1 and deletes. Release ordering publishes
    // each thread's writes to the object; acquire lets the deleting thread see them.
    const u32 before = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(before != 0);
    if (before == 1)
        delete this;
}

namespace {

struct HandleBlock {
    HandleBlock* next;
    HandleRecord records[HANDLE_BLOCK_RECORDS];
};

// Released records collect on one list while allocation drains the other, so a closed record is
// handed out again as late as possible and a stale handle usually meets a null object.
struct Pool {
    std::mutex lock;  // constant-initialised; never held while calling out
    HandleBlock* blocks = nullptr;
    HandleRecord* freeList[2] = {nullptr, nullptr};
    u32 releaseList = 0;  // index of the list that receives released records
    u32 live = 0;
    u32 blockCount = 0;
};

constinit Pool s_pool;

// The caller holds the pool lock.
inline HandleRecord* PopFree(u32 list) {
    HandleRecord* rec = s_pool.freeList[list];
    if (rec) {
        s_pool.freeList[list] = rec->nextFree;
        // Released records wait a whole round and go cold: fetch the next one for the next call.
        if (rec->nextFree) __builtin_prefetch(rec->nextFree, 1);
    }
    return rec;
}

HandleRecord* TakeRecord() {
    std::lock_guard<std::mutex> hold(s_pool.lock);
    const u32 allocList = s_pool.releaseList ^ 1;
    HandleRecord* rec = PopFree(allocList);
    if (!rec) {
        // The allocation list is empty, so the lists swap roles: records released so far may now
        // be reused, and later releases collect on the emptied list.
        s_pool.releaseList ^= 1;
        rec = PopFree(s_pool.releaseList ^ 1);
    }
    if (!rec) {
        // Both lists are empty, so each record of each block must be live.
        ASSERT(u64(s_pool.live) == u64(s_pool.blockCount) * HANDLE_BLOCK_RECORDS);
        auto* block = static_cast<HandleBlock*>(MEM_ALLOC(sizeof(HandleBlock), 0));
        block->next = s_pool.blocks;
        s_pool.blocks = block;
        ++s_pool.blockCount;
        const u32 into = s_pool.releaseList ^ 1;
        // Pushing from 255 down to 1 leaves the list in address order; record 0 goes straight to
        // the caller.
        for (u32 i = HANDLE_BLOCK_RECORDS; i-- > 1;) {
            HandleRecord* r = &block->records[i];
            r->object = nullptr;
            r->accessKey = HANDLE_KEY_FREE;
            r->closeProc = nullptr;
            r->duplicateProc = nullptr;
            r->nextFree = s_pool.freeList[into];
            s_pool.freeList[into] = r;
        }
        rec = &block->records[0];
    }
    ++s_pool.live;
    ASSERT(s_pool.live != 0);
    return rec;
}

void ReturnRecord(HandleRecord* rec) {
    std::lock_guard<std::mutex> hold(s_pool.lock);
    ASSERT(s_pool.live != 0);
    rec->nextFree = s_pool.freeList[s_pool.releaseList];
    s_pool.freeList[s_pool.releaseList] = rec;
    // With no live record each one sits on a free list, so all blocks can go. Both list heads
    // point into those blocks and must be reset with them.
    if (--s_pool.live == 0) {
        while (HandleBlock* block = s_pool.blocks) {
            s_pool.blocks = block->next;
            MemFree(block);
        }
        s_pool.freeList[0] = s_pool.freeList[1] = nullptr;
        s_pool.blockCount = 0;
    }
}

}  // namespace

HandleRecord* HandleCreate(HandleObject* object, const char* typeName, u32 accessKey, HandleCloseProc closeProc,
                           HandleDuplicateProc duplicateProc) {
    ASSERT(object);
    object->AddRef();
    HandleRecord* rec = TakeRecord();
    rec->object = object;
    // typeName shares its storage with nextFree, so it may be set only now that the record is off
    // the free list.
    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->closeProc = closeProc;
    rec->duplicateProc = duplicateProc;
    return rec;
}

HandleObject* HandleGetObject(HandleRecord* handle, u32 accessKey) {
    if (!handle)
        return nullptr;
    HandleObject* object = handle->object;
    ASSERT(object);
    if (handle->accessKey != 0 && handle->accessKey != accessKey) {
        // Wider than a 32-bit build's 80 characters: the object's address has 64 bits here.
        char message[128];
        std::snprintf(message, sizeof(message), "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%llx)",
                      accessKey, handle->accessKey, static_cast<unsigned long long>(reinterpret_cast<uptr>(object)));
        FATAL(message);
    }
    return object;
}

void HandleClose(HandleRecord* handle) {
    ASSERT(handle);
    HandleObject* object = handle->object;
    ASSERT(object);
    // The destructor may run here, before the record is marked free. The close callback then sees
    // a null object and the free key, while typeName stays readable until ReturnRecord writes
    // nextFree over it.
    object->Release();
    handle->object = nullptr;
    handle->accessKey = HANDLE_KEY_FREE;
    if (handle->closeProc)
        handle->closeProc(handle);
    ReturnRecord(handle);
}

void HandleCloseSafe(HandleRecord* handle) {
    if (handle)
        HandleClose(handle);
}

// Both handles share one object and its state, such as a file's count of blocks handed out, and
// each must be closed by itself. The duplicate callback runs when the copy is complete.
HandleRecord* HandleDuplicate(HandleRecord* handle) {
    ASSERT(handle);
    ASSERT(handle->object);
    HandleRecord* copy =
        HandleCreate(handle->object, handle->typeName, handle->accessKey, handle->closeProc, handle->duplicateProc);
    if (handle->duplicateProc)
        handle->duplicateProc(handle, copy);
    return copy;
}

HandlePoolStats HandleGetPoolStats() {
    std::lock_guard<std::mutex> hold(s_pool.lock);
    return {s_pool.live, s_pool.blockCount};
}
