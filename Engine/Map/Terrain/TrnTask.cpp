// The five task queues: FIFO per kind, the current task the lowest key, then the lowest kind.
#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

using namespace ITerrain;

// Indexed by kind, so the order here and in RECORD_NAME must follow the TRN_TASK_ values; a
// swapped entry would give a task the size of another type.
constexpr u32 RECORD_SIZE[TRN_TASK_KINDS] = {sizeof(BuildTask), sizeof(PredecimateTask), sizeof(DecimateTask),
                                             sizeof(LightTask), sizeof(TextureTask)};
constexpr const char* RECORD_NAME[TRN_TASK_KINDS] = {"ITerrain::BuildTask", "ITerrain::PredecimateTask",
                                                     "ITerrain::DecimateTask", "ITerrain::LightTask",
                                                     "ITerrain::TextureTask"};

Task* NewRecord(TrnTaskQueues* q, u32 kind, u32 key) {
    auto* task = static_cast<Task*>(PoolAlloc(&q->pools[kind], RECORD_SIZE[kind], RECORD_NAME[kind]));
    // Only the key and the link are set here; the enqueue functions fill in the rest of the
    // record.
    task->key = key;
    ListInit(&task->link);
    return task;
}

void Append(TrnTaskQueues* q, u32 kind, Task* task) {
    // New tasks go to the tail, so the cached head key changes only when the queue was empty.
    if (q->counts[kind] == 0) q->headKeys[kind] = task->key;
    ListNodeLink(&q->lists[kind], task, LIST_LINK_BEFORE, nullptr);
    ++q->counts[kind];
    ++q->total;
}

void Remove(TrnTaskQueues* q, u32 kind, Task* task) {
    // The record must leave the list before its memory goes back to the pool.
    ListNodeUnlink(&task->link);
    PoolFree(&q->pools[kind], task);
    --q->counts[kind];
    --q->total;
    const Task* head = static_cast<const Task*>(ListFirst(&q->lists[kind]));
    // An empty queue caches 0, which can also be a real key, so readers test the count before they
    // use the head key.
    q->headKeys[kind] = head ? head->key : 0;
}

void AdvanceIfDone(TrnTaskQueues* q, u32 kind) {
    // The kind stays current as long as its next task has the current key; otherwise the choice
    // moves on.
    if (q->counts[kind] == 0 || q->headKeys[kind] != q->currentKey) TrnTaskAdvance(q);
}

}  // namespace

void TrnTaskQueuesInit(TrnTaskQueues* q) {
    for (u32 k = 0; k < TRN_TASK_KINDS; ++k) {
        ListConstruct(&q->lists[k], LIST_OFFSET(Task, link));
        q->counts[k] = 0;
        q->headKeys[k] = 0;
        q->pools[k] = {};
    }
    q->currentKey = 0;
    q->currentKind = TRN_TASK_NONE;
    q->total = 0;
}

void TrnTaskQueuesFree(TrnTaskQueues* q) {
    // Draining goes through Remove rather than TrnTaskPop, so no new current task is chosen on the
    // way.
    for (u32 k = 0; k < TRN_TASK_KINDS; ++k) {
        while (Task* task = static_cast<Task*>(ListFirst(&q->lists[k]))) Remove(q, k, task);
        ASSERT(ListIsEmpty(&q->lists[k]));
        PoolDestroy(&q->pools[k]);
        ListDestruct(&q->lists[k]);
    }
}

void TrnTaskEnqueue(TrnTaskQueues* q, u32 kind, u32 key, u32 chunkX, u32 chunkY) {
    ASSERT(kind == TRN_TASK_BUILD || kind == TRN_TASK_PREDECIMATE || kind == TRN_TASK_LIGHT ||
           kind == TRN_TASK_TEXTURE);
    auto* task = static_cast<ChunkTask*>(NewRecord(q, kind, key));
    task->chunkX = chunkX;
    task->chunkY = chunkY;
    if (kind == TRN_TASK_BUILD) static_cast<BuildTask*>(task)->stage = 0;
    if (kind == TRN_TASK_TEXTURE) {
        static_cast<TextureTask*>(task)->stage = 0;
        static_cast<TextureTask*>(task)->progress = 0;
    }
    Append(q, kind, task);
}

u32 TrnTaskEnqueueDecimate(TrnTaskQueues* q, u32 kind, u32 key) {
    // Decimate tasks get no chunk coordinates, which is why they have their own function and
    // TrnTaskDropChunk refuses them.
    ASSERT(kind == TRN_TASK_DECIMATE);
    auto* task = static_cast<DecimateTask*>(NewRecord(q, kind, key));
    task->stage = 0;
    Append(q, kind, task);
    return q->total;
}

u32 TrnTaskCurrentKey(TrnTaskQueues* q) {
    if (q->total && q->currentKind == TRN_TASK_NONE) TrnTaskChoose(q);
    return q->currentKey;
}

Task* TrnTaskHead(const TrnTaskQueues* q, u32 kind) {
    ASSERT(kind < TRN_TASK_KINDS);
    return static_cast<Task*>(ListFirst(&q->lists[kind]));
}

void TrnTaskPop(TrnTaskQueues* q, u32 kind) {
    Task* task = TrnTaskHead(q, kind);
    if (!task) return;
    Remove(q, kind, task);
    AdvanceIfDone(q, kind);
}

void TrnTaskDropChunk(TrnTaskQueues* q, u32 kind, u32 chunkX, u32 chunkY) {
    ASSERT(kind < TRN_TASK_KINDS && kind != TRN_TASK_DECIMATE);
    Task* task = TrnTaskHead(q, kind);
    while (task) {
        // The successor is read first because Remove frees the task.
        Task* next = static_cast<Task*>(ListNext(&q->lists[kind], task));
        const auto* owned = static_cast<const ChunkTask*>(task);
        if (owned->chunkX == chunkX && owned->chunkY == chunkY) {
            Remove(q, kind, task);
            if (kind == q->currentKind) AdvanceIfDone(q, kind);
        }
        task = next;
    }
}

void TrnTaskChoose(TrnTaskQueues* q) {
    if (q->total == 0) {
        q->currentKey = 0;
        return;
    }
    u32 best = TRN_TASK_NONE;
    // Only heads compete, so a lower key further back waits its turn. The strict comparison leaves
    // a tie with the lower kind: head keys 9, 5 and 5 in kinds 0, 2 and 3 choose kind 2.
    for (u32 k = 0; k < TRN_TASK_KINDS; ++k)
        if (q->counts[k] && (best == TRN_TASK_NONE || q->headKeys[k] < q->headKeys[best])) best = k;
    ASSERT(best != TRN_TASK_NONE);
    q->currentKind = best;
    q->currentKey = q->headKeys[best];
}

void TrnTaskAdvance(TrnTaskQueues* q) {
    // A kind must have been chosen before this runs, which TrnTaskCurrentKey does on first use.
    ASSERT(q->currentKind < TRN_TASK_KINDS);
    // Later kinds holding the same key go first, so one key passes through the kinds in order.
    // With key 7 at the head of both build and light, light follows build even if a lower key has
    // since arrived elsewhere.
    for (u32 k = q->currentKind + 1; k < TRN_TASK_KINDS; ++k) {
        if (q->counts[k] && q->headKeys[k] == q->currentKey) {
            q->currentKind = k;
            return;
        }
    }
    TrnTaskChoose(q);
}
