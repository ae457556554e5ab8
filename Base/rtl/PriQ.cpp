// Out-of-line parts of the priority queues.
#include "Base/rtl/PriQ.h"
#include "Base/rtl/Mem.h"

// Takes a dying node out of its queue through the queue's own m_removeAt, and grows or frees the
// heap array that the queue templates share.
CPriQNode::~CPriQNode() {
    if (m_queue)
        m_queue->m_removeAt(m_queue, m_index);
}

void PriQCoreReserve(PriQCore* queue, u32 count) {
    if (count <= queue->m_capacity)
        return;
    // Single inserts grow the array 16, 32, 64; a larger count is taken as it is.
    u32 capacity = queue->m_capacity ? queue->m_capacity * 2 : 16;
    if (capacity < count)
        capacity = count;
    ASSERT(u64(capacity) * sizeof(CPriQNode*) <= MEM_MAX_SIZE);
    queue->m_heap = static_cast<CPriQNode**>(
        MEM_REALLOC(queue->m_heap, u32(capacity * sizeof(CPriQNode*)), 0));
    queue->m_capacity = capacity;
}

void PriQCoreFree(PriQCore* queue) {
    ASSERT(queue->m_count == 0);
    if (queue->m_heap)
        MemFree(queue->m_heap);
    queue->m_heap = nullptr;
    queue->m_capacity = 0;
}
