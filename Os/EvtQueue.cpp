// The task input queue.
#include "Os/EvtQueue.h"

#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

// One allocation holds this header and the data right behind it. A chunk goes from the filled list
// to a reader and then to the spares, or is freed. It joins the filled list only to take a record
// under the same lock, so a chunk in that list has something unread.
struct alignas(8) EvtQueueChunk {
    EvtQueueChunk* next;
    u32 readPos;   // offsets into the data area behind the header
    u32 writePos;  // always a multiple of 4
    u32 capacity;
};

namespace {

inline u8* ChunkData(EvtQueueChunk* chunk) {
    return reinterpret_cast<u8*>(chunk + 1);
}

inline u32 Align4(u32 value) {
    return (value + 3) & ~3u;
}

// A need above the standard size is rounded up to a multiple of EVT_QUEUE_CHUNK_ROUND, which the
// mask requires to be a power of two. Capacities must be multiples of 4, or rounding writePos up
// could carry it past the end.
EvtQueueChunk* ChunkNew(u32 need) {
    u32 capacity = need <= EVT_QUEUE_CHUNK_BYTES
                       ? EVT_QUEUE_CHUNK_BYTES
                       : (need + EVT_QUEUE_CHUNK_ROUND - 1) & ~(EVT_QUEUE_CHUNK_ROUND - 1);
    auto* chunk = static_cast<EvtQueueChunk*>(MEM_ALLOC(sizeof(EvtQueueChunk) + capacity, 0));
    chunk->next = nullptr;
    chunk->readPos = chunk->writePos = 0;
    chunk->capacity = capacity;
    return chunk;
}

void FreeChain(EvtQueueChunk* chunk) {
    while (chunk) {
        EvtQueueChunk* next = chunk->next;
        MemFree(chunk);
        chunk = next;
    }
}

// Resets the positions, so the chunk must hold nothing unread and be on no other list. The caller
// holds the lock.
void AppendFilled(EvtQueue* queue, EvtQueueChunk* chunk) {
    chunk->next = nullptr;
    chunk->readPos = chunk->writePos = 0;
    if (queue->filledLast)
        queue->filledLast->next = chunk;
    else
        queue->filledFirst = chunk;
    queue->filledLast = chunk;
}

// Under the lock: the last filled chunk when `need` more bytes fit, else a spare that takes them
// (appended to the filled list), else null.
EvtQueueChunk* FindRoom(EvtQueue* queue, u32 need) {
    EvtQueueChunk* last = queue->filledLast;
    if (last && last->capacity - last->writePos >= need) return last;
    // Takes the first spare that is large enough. link is the pointer leading to the candidate, so
    // unlinking works the same at the head and in the middle.
    EvtQueueChunk** link = &queue->spares;
    while (*link && (*link)->capacity < need) link = &(*link)->next;
    EvtQueueChunk* chunk = *link;
    if (!chunk) return nullptr;
    *link = chunk->next;
    AppendFilled(queue, chunk);
    return chunk;
}

// Takes the lock and finds room for a record of `need` bytes, allocating a new chunk outside the
// lock when neither the last chunk nor a spare will do. Returns null, with the lock released, when
// the queue is closed.
EvtQueueChunk* LockAndTakeRoom(EvtQueue* queue, u32 need) {
    // On success the lock is still held, and the caller releases it after writing. After an
    // allocation the checks start over, because the queue may have closed or gained room while
    // unlocked. The second pass always returns, so a call allocates at most one chunk.
    EvtQueueChunk* fresh = nullptr;
    OsCritSectEnter(&queue->lock);
    for (;;) {
        if (queue->state & EVT_QUEUE_CLOSED) {
            OsCritSectLeave(&queue->lock);
            MemFree(fresh);
            return nullptr;
        }
        if (EvtQueueChunk* chunk = FindRoom(queue, need)) {
            if (fresh) {  // another writer made room meanwhile
                fresh->next = queue->spares;
                queue->spares = fresh;
            }
            return chunk;
        }
        if (fresh) {
            AppendFilled(queue, fresh);
            return fresh;
        }
        OsCritSectLeave(&queue->lock);
        fresh = ChunkNew(need);
        ASSERT(fresh->capacity >= need);
        OsCritSectEnter(&queue->lock);
    }
}

// The live flag shares a 16-bit word with the group, which is why WriteRecord bars groups
// containing its bit.
inline void WriteHead(u8* at, u32 group, bool live, u32 size) {
    u16 word = static_cast<u16>(group | (live ? EVT_RECORD_LIVE : 0));
    u16 bytes = static_cast<u16>(size);
    std::memcpy(at, &word, 2);
    std::memcpy(at + 2, &bytes, 2);
}

}  // namespace

void EvtQueueInit(EvtQueue* queue) {
    queue->state = 0;
    queue->filledFirst = queue->filledLast = nullptr;
    queue->spares = nullptr;
    OsCritSectInit(&queue->lock);
}

// Chunks taken by a reader are on neither list and are not freed here, so end the read first. No
// other thread may still be using the lock.
void EvtQueueDestroy(EvtQueue* queue) {
    FreeChain(queue->filledFirst);
    FreeChain(queue->spares);
    queue->filledFirst = queue->filledLast = queue->spares = nullptr;
    OsCritSectDelete(&queue->lock);
}

void EvtQueueSetLive(EvtQueue* queue, bool live) {
    OsCritSectHold hold(&queue->lock);
    if (live)
        queue->state |= EVT_QUEUE_LIVE;
    else
        queue->state &= ~EVT_QUEUE_LIVE;
}

// Records already queued stay readable; only later writes are refused.
void EvtQueueClose(EvtQueue* queue) {
    OsCritSectHold hold(&queue->lock);
    queue->state |= EVT_QUEUE_CLOSED;
}

bool EvtQueueIsClosed(EvtQueue* queue) {
    OsCritSectHold hold(&queue->lock);
    return (queue->state & EVT_QUEUE_CLOSED) != 0;
}

bool EvtQueueIsEmpty(EvtQueue* queue) {
    OsCritSectHold hold(&queue->lock);
    // Chunks a reader has taken do not count, so this can be true while records are still being
    // read.
    return queue->filledFirst == nullptr;
}

static bool WriteRecord(EvtQueue* queue, u32 group, const bool* liveFlag, const void* payload, u32 size,
                        const void* extra, u32 extraSize) {
    ASSERT(payload || size == 0);
    ASSERT(extra || extraSize == 0);
    ASSERT(!(group & EVT_RECORD_LIVE) && group <= 0x7FFF);
    ASSERT(u64(size) + extraSize <= EVT_RECORD_MAX_PAYLOAD);
    const u32 total = size + extraSize;
    EvtQueueChunk* chunk = LockAndTakeRoom(queue, EVT_RECORD_HEAD_BYTES + total);
    if (!chunk) return false;
    // Set after the closed check in LockAndTakeRoom, so this record still gets in and the next one
    // is refused.
    if (group == 6) queue->state |= EVT_QUEUE_CLOSED;  // the shut-down record is the last one taken
    // Without an explicit flag the record takes the queue's live state, read under the same lock
    // as the write.
    const bool live = liveFlag ? *liveFlag : (queue->state & EVT_QUEUE_LIVE) != 0;
    u8* at = ChunkData(chunk) + chunk->writePos;
    WriteHead(at, group, live, total);
    if (size) std::memcpy(at + EVT_RECORD_HEAD_BYTES, payload, size);
    if (extraSize) std::memcpy(at + EVT_RECORD_HEAD_BYTES + size, extra, extraSize);
    // Rounded up so that the next head starts on a multiple of 4: an end at 17 moves to 20, one at
    // 20 stays. The size in the head remains exact.
    chunk->writePos = Align4(chunk->writePos + EVT_RECORD_HEAD_BYTES + total);
    OsCritSectLeave(&queue->lock);
    return true;
}

bool EvtQueueWrite(EvtQueue* queue, u32 group, const void* payload, u32 size, const void* extra,
                   u32 extraSize) {
    return WriteRecord(queue, group, nullptr, payload, size, extra, extraSize);
}

bool EvtQueueWriteFlagged(EvtQueue* queue, u32 group, bool live, const void* payload, u32 size,
                          const void* extra, u32 extraSize) {
    return WriteRecord(queue, group, &live, payload, size, extra, extraSize);
}

bool EvtQueuePut(EvtQueue* queue, u32 key, u32 type, u32 count, const void* const* parts, const u32* sizes) {
    ASSERT(count == 0 || (parts && sizes));
    // The whole size is known before anything is written, so the record is placed once in a chunk
    // that holds all of it and no partial record ever moves.
    u64 dataSize = 0;
    // Summed in 64 bits, so that sizes which would wrap a u32 still fail the limit check.
    for (u32 i = 0; i < count; ++i) {
        ASSERT(parts[i] || sizes[i] == 0);
        dataSize += sizes[i];
    }
    ASSERT_MSG(dataSize <= EVT_APP_MAX_DATA, "application event too large");
    const u32 payloadSize = EVT_APP_HEAD_BYTES + static_cast<u32>(dataSize);
    EvtQueueChunk* chunk = LockAndTakeRoom(queue, EVT_RECORD_HEAD_BYTES + payloadSize);
    if (!chunk) return false;
    u8* at = ChunkData(chunk) + chunk->writePos;
    WriteHead(at, 30, (queue->state & EVT_QUEUE_LIVE) != 0, payloadSize);
    // The head stores type before key, the other way round from the parameters.
    const u32 head[3] = {type, key, static_cast<u32>(dataSize)};
    std::memcpy(at + EVT_RECORD_HEAD_BYTES, head, sizeof(head));
    u8* out = at + EVT_RECORD_HEAD_BYTES + EVT_APP_HEAD_BYTES;
    for (u32 i = 0; i < count; ++i) {
        if (sizes[i]) std::memcpy(out, parts[i], sizes[i]);
        out += sizes[i];
    }
    chunk->writePos = Align4(chunk->writePos + EVT_RECORD_HEAD_BYTES + payloadSize);
    OsCritSectLeave(&queue->lock);
    return true;
}

void EvtQueueReadBegin(EvtQueue* queue, EvtQueueReader* reader) {
    EvtQueueChunk* dropped = nullptr;
    {
        OsCritSectHold hold(&queue->lock);
        // With spares of ordinary, large and ordinary size, the first is kept and the other two
        // are dropped; with no ordinary one, all are dropped. They are freed after the lock is
        // released, so writers do not wait for it.
        if (queue->filledFirst && queue->spares) {
            // Drop what a burst left behind, but keep one ordinary chunk so that a steady stream
            // does not allocate a chunk for every read.
            EvtQueueChunk** link = &queue->spares;
            while (*link && (*link)->capacity != EVT_QUEUE_CHUNK_BYTES) link = &(*link)->next;
            EvtQueueChunk* keep = *link;
            if (keep) *link = keep->next;
            dropped = queue->spares;
            queue->spares = keep;
            if (keep) keep->next = nullptr;
        }
        // The whole chain changes owner here, so the reader can walk it without the lock while
        // writers fill other chunks.
        reader->first = queue->filledFirst;
        reader->last = queue->filledLast;
        reader->queue = queue;
        queue->filledFirst = queue->filledLast = nullptr;
    }
    FreeChain(dropped);
}

static void Recycle(EvtQueue* queue, EvtQueueChunk* chunk) {
    // A reader without a queue has nowhere to return a chunk, so it is freed.
    if (!queue) {
        MemFree(chunk);
        return;
    }
    OsCritSectHold hold(&queue->lock);
    chunk->next = queue->spares;
    queue->spares = chunk;
}

const void* EvtQueueNext(EvtQueueReader* reader, u32* group, u32* size, bool* live) {
    // The returned pointer leads into the chunk and holds only until a later call or
    // EvtQueueReadEnd recycles that chunk, after which a writer may overwrite it. readPos moves on
    // before the return, so a record handed out is not read again if reading stops early.
    EvtQueueChunk* chunk;
    for (;;) {
        chunk = reader->first;
        if (!chunk) return nullptr;
        if (chunk->readPos != chunk->writePos) break;
        reader->first = chunk->next;
        if (!reader->first) reader->last = nullptr;
        Recycle(reader->queue, chunk);
    }
    ASSERT(chunk->readPos + EVT_RECORD_HEAD_BYTES <= chunk->writePos);
    const u8* at = ChunkData(chunk) + chunk->readPos;
    u16 word, bytes;
    std::memcpy(&word, at, 2);
    std::memcpy(&bytes, at + 2, 2);
    ASSERT(chunk->readPos + EVT_RECORD_HEAD_BYTES + bytes <= chunk->writePos);
    chunk->readPos = Align4(chunk->readPos + EVT_RECORD_HEAD_BYTES + bytes);
    if (group) *group = word & ~u32(EVT_RECORD_LIVE);
    if (size) *size = bytes;
    if (live) *live = (word & EVT_RECORD_LIVE) != 0;
    return at + EVT_RECORD_HEAD_BYTES;
}

void EvtQueueReadEnd(EvtQueueReader* reader) {
    EvtQueue* queue = reader->queue;
    // A finished current chunk is kept as a spare rather than given back empty.
    EvtQueueChunk* first = reader->first;
    if (first && first->readPos == first->writePos) {
        reader->first = first->next;
        if (!reader->first) reader->last = nullptr;
        Recycle(queue, first);
    }
    if (reader->first) {
        if (!queue) {
            FreeChain(reader->first);
        } else {
            OsCritSectHold hold(&queue->lock);
            // Unread chunks go in front of those written meanwhile, which keeps the records in
            // order, and readPos lets the next reader resume where this one stopped. If nothing
            // was written meanwhile, the reader's last chunk is the queue's last again and can
            // take further records.
            reader->last->next = queue->filledFirst;
            if (!queue->filledFirst) queue->filledLast = reader->last;
            queue->filledFirst = reader->first;
        }
    }
    reader->first = reader->last = nullptr;
    reader->queue = nullptr;
}

// Returns the full number of chunks even when it exceeds max; only the first max capacities are
// stored.
u32 EvtQueueGetChunksForTest(EvtQueue* queue, u32* capacities, u32 max) {
    OsCritSectHold hold(&queue->lock);
    u32 count = 0;
    for (EvtQueueChunk* c = queue->filledFirst; c; c = c->next, ++count)
        if (count < max) capacities[count] = c->capacity;
    return count;
}

u32 EvtQueueGetSpareCountForTest(EvtQueue* queue) {
    OsCritSectHold hold(&queue->lock);
    u32 count = 0;
    for (EvtQueueChunk* c = queue->spares; c; c = c->next) ++count;
    return count;
}
