// A task's input queue: records {u16 group | 0x8000 while live, u16 payload size, payload}, each
// starting 4-byte aligned, in a chain of byte chunks under one lock. Any thread writes; the owning
// task detaches the whole chain to read, so delivery holds no lock.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/OsLock.h"

inline constexpr u32 EVT_QUEUE_CHUNK_BYTES = 8192;  // capacity of an ordinary chunk
inline constexpr u32 EVT_QUEUE_CHUNK_ROUND = 1024;  // a larger record's chunk is rounded up to this
inline constexpr u32 EVT_RECORD_HEAD_BYTES = 4;
inline constexpr u16 EVT_RECORD_LIVE = 0x8000;
inline constexpr u32 EVT_RECORD_MAX_PAYLOAD = 0xFFFF;
// Payload bytes in front of an application event's data: u32 type, u32 key, u32 data size.
inline constexpr u32 EVT_APP_HEAD_BYTES = 12;
inline constexpr u32 EVT_APP_MAX_DATA = EVT_RECORD_MAX_PAYLOAD - EVT_APP_HEAD_BYTES;  // 65,523

struct EvtQueueChunk;

struct EvtQueue {
    u32 state;  // EVT_QUEUE_CLOSED | EVT_QUEUE_LIVE
    EvtQueueChunk* filledFirst;
    EvtQueueChunk* filledLast;
    EvtQueueChunk* spares;
    OsCritSect lock;
};

enum : u32 {
    EVT_QUEUE_CLOSED = 1,  // no record is accepted any more
    EVT_QUEUE_LIVE = 2,    // new records carry the live bit
};

// Lives on the stack of the delivering task between ReadBegin and ReadEnd.
struct EvtQueueReader {
    EvtQueueChunk* first;  // detached chunks, the current one first
    EvtQueueChunk* last;
    EvtQueue* queue;  // null: finished chunks are freed instead of kept as spares
};

void EvtQueueInit(EvtQueue* queue);
// Frees every chunk and the lock.
void EvtQueueDestroy(EvtQueue* queue);

void EvtQueueSetLive(EvtQueue* queue, bool live);
// Accepts nothing from now on (as after a shut-down record).
void EvtQueueClose(EvtQueue* queue);
bool EvtQueueIsClosed(EvtQueue* queue);
bool EvtQueueIsEmpty(EvtQueue* queue);

// Appends one record of `size` payload bytes followed by `extraSize` more; a group-6 record closes
// the queue behind it. False when the queue is closed. Records over 65,535 payload bytes, groups
// with bit 15 set and sizes without data are failed checks.
bool EvtQueueWrite(EvtQueue* queue, u32 group, const void* payload, u32 size, const void* extra = nullptr,
                   u32 extraSize = 0);
// The same with the live bit given instead of taken from the queue.
bool EvtQueueWriteFlagged(EvtQueue* queue, u32 group, bool live, const void* payload, u32 size,
                          const void* extra, u32 extraSize);
// Appends a group-30 record {type, key, data size, data} gathered from `count` parts into one
// contiguous payload. False when the queue is closed; more than 65,523 data bytes is a failed check.
bool EvtQueuePut(EvtQueue* queue, u32 key, u32 type, u32 count, const void* const* parts, const u32* sizes);

// Reading: ReadBegin detaches every queued record; Next returns each payload in order (valid until
// the following Next) or null at the end; ReadEnd gives unread records back to the queue's front.
void EvtQueueReadBegin(EvtQueue* queue, EvtQueueReader* reader);
const void* EvtQueueNext(EvtQueueReader* reader, u32* group, u32* size, bool* live);
void EvtQueueReadEnd(EvtQueueReader* reader);

// Test-only: capacities of the filled chunks, oldest first (up to `max`) -> their count; and the
// number of spare chunks.
u32 EvtQueueGetChunksForTest(EvtQueue* queue, u32* capacities, u32 max);
u32 EvtQueueGetSpareCountForTest(EvtQueue* queue);
