// Binary-heap priority queues over elements that embed a queue node. The general instances keep the
// smallest float key at index 0 (PriQF); the size instance keeps the largest i32 key there (PriQSize).
#pragma once
#include <cstddef>
#include "Base/rtl/EdError.h"
#include "Base/rtl/Types.h"

inline constexpr i32 PRIQ_OFFSET_UNSET = static_cast<i32>(0xDDDDDDDD);

// Offset of the queue node inside an element type. The node has a virtual destructor, so the element
// is not standard-layout; its offset is still fixed (no virtual bases).
#define PRIQ_NODE_OFFSET(Type, member)                                            \
    ([]() -> i32 {                                                                \
        _Pragma("GCC diagnostic push");                                           \
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"");                 \
        return static_cast<i32>(offsetof(Type, member));                          \
        _Pragma("GCC diagnostic pop");                                            \
    }())

struct PriQCore;

// The queue node. Deleting an element that is still queued takes it out of its queue first.
class CPriQNode {
public:
    CPriQNode() = default;
    CPriQNode(const CPriQNode&) : CPriQNode() {}  // a copy is never queued
    CPriQNode& operator=(const CPriQNode&) { return *this; }
    virtual ~CPriQNode();

    PriQCore* m_queue = nullptr;
    u32 m_index = 0;
};

template <class Key>
class CPriQNodeT : public CPriQNode {
public:
    Key m_key{};
};
using CPriQNodeF = CPriQNodeT<float>;
using CPriQNodeSize = CPriQNodeT<i32>;

// Shared state; the heap holds node addresses, elements are found at node - offset.
struct PriQCore {
    i32 m_nodeOffset = PRIQ_OFFSET_UNSET;
    CPriQNode** m_heap = nullptr;
    u32 m_count = 0;
    u32 m_capacity = 0;
    void (*m_removeAt)(PriQCore* queue, u32 index) = nullptr;
};

void PriQCoreReserve(PriQCore* queue, u32 count);
void PriQCoreFree(PriQCore* queue);

template <class Key, bool LargestFirst>
struct PriQ : PriQCore {
    using Node = CPriQNodeT<Key>;
    PriQ() { m_removeAt = &RemoveAtThunk; }
    PriQ(const PriQ&) = delete;
    PriQ& operator=(const PriQ&) = delete;
    ~PriQ();

    static bool Before(const Node* a, const Node* b) {
        if constexpr (LargestFirst)
            return a->m_key > b->m_key;
        else
            return a->m_key < b->m_key;
    }
    static void RemoveAtThunk(PriQCore* q, u32 index);
};

using PriQF = PriQ<float, false>;
using PriQSize = PriQ<i32, true>;

// The node offset may be set once.
template <class K, bool L>
void PriQSetIndex(PriQ<K, L>* queue, i32 nodeOffset) {
    ASSERT(queue->m_nodeOffset == PRIQ_OFFSET_UNSET);
    ASSERT(nodeOffset != PRIQ_OFFSET_UNSET);
    queue->m_nodeOffset = nodeOffset;
}

template <class K, bool L>
typename PriQ<K, L>::Node* PriQNodeFromObject(const PriQ<K, L>* queue, void* element) {
    ASSERT(queue->m_nodeOffset != PRIQ_OFFSET_UNSET);
    return reinterpret_cast<typename PriQ<K, L>::Node*>(static_cast<char*>(element) + queue->m_nodeOffset);
}

template <class K, bool L>
void* PriQObjectFromNode(const PriQ<K, L>* queue, const CPriQNode* node) {
    return const_cast<char*>(reinterpret_cast<const char*>(node)) - queue->m_nodeOffset;
}

template <class K, bool L>
u32 PriQCount(const PriQ<K, L>* queue) {
    return queue->m_count;
}

// Element at a heap position (0 = the top).
template <class K, bool L>
void* PriQAt(const PriQ<K, L>* queue, u32 index) {
    ASSERT(index < queue->m_count);
    return PriQObjectFromNode(queue, queue->m_heap[index]);
}

template <class K, bool L>
void* PriQTop(const PriQ<K, L>* queue) {
    return queue->m_count ? PriQObjectFromNode(queue, queue->m_heap[0]) : nullptr;
}

// Writes the element's heap position and its queue into its node.
template <class K, bool L>
inline void PriQUpdateIndex(PriQ<K, L>* queue, u32 index) {
    CPriQNode* n = queue->m_heap[index];
    n->m_index = index;
    n->m_queue = queue;
}

template <class K, bool L>
void PriQMoveUp(PriQ<K, L>* queue, u32 index) {
    using Node = typename PriQ<K, L>::Node;
    CPriQNode** heap = queue->m_heap;
    CPriQNode* moving = heap[index];
    while (index > 0) {
        u32 parent = (index - 1) / 2;
        if (!PriQ<K, L>::Before(static_cast<Node*>(moving), static_cast<Node*>(heap[parent])))
            break;
        heap[index] = heap[parent];
        PriQUpdateIndex(queue, index);
        index = parent;
    }
    heap[index] = moving;
    PriQUpdateIndex(queue, index);
}

template <class K, bool L>
void PriQMoveDown(PriQ<K, L>* queue, u32 index) {
    using Node = typename PriQ<K, L>::Node;
    CPriQNode** heap = queue->m_heap;
    const u32 count = queue->m_count;
    CPriQNode* moving = heap[index];
    for (;;) {
        u32 child = 2 * index + 1;
        if (child >= count)
            break;
        if (child + 1 < count && PriQ<K, L>::Before(static_cast<Node*>(heap[child + 1]), static_cast<Node*>(heap[child])))
            ++child;
        if (PriQ<K, L>::Before(static_cast<Node*>(moving), static_cast<Node*>(heap[child])))
            break;
        heap[index] = heap[child];
        PriQUpdateIndex(queue, index);
        index = child;
    }
    heap[index] = moving;
    PriQUpdateIndex(queue, index);
}

// Set the element's key in its node before inserting it; an element already queued is misuse.
template <class K, bool L>
void PriQInsert(PriQ<K, L>* queue, void* element) {
    CPriQNode* node = PriQNodeFromObject(queue, element);
    ASSERT(node->m_queue == nullptr);
    if (queue->m_count == queue->m_capacity)
        PriQCoreReserve(queue, queue->m_count + 1);
    u32 index = queue->m_count++;
    queue->m_heap[index] = node;
    PriQMoveUp(queue, index);
}

template <class K, bool L>
void PriQRemoveAt(PriQ<K, L>* queue, u32 index) {
    ASSERT(index < queue->m_count);
    CPriQNode* gone = queue->m_heap[index];
    gone->m_queue = nullptr;
    gone->m_index = 0;
    u32 last = --queue->m_count;
    if (index == last)
        return;
    CPriQNode* moved = queue->m_heap[last];
    queue->m_heap[index] = moved;
    PriQMoveUp(queue, index);
    if (moved->m_index == index)
        PriQMoveDown(queue, index);
}

// Removes and returns the top element; an empty queue is misuse.
template <class K, bool L>
void* PriQPop(PriQ<K, L>* queue) {
    ASSERT(queue->m_count != 0);
    void* top = PriQObjectFromNode(queue, queue->m_heap[0]);
    PriQRemoveAt(queue, 0);
    return top;
}

// Removes the element from this queue (it must be in it).
template <class K, bool L>
void PriQRemoveObject(PriQ<K, L>* queue, void* element) {
    CPriQNode* node = PriQNodeFromObject(queue, element);
    ASSERT(node->m_queue == queue);
    PriQRemoveAt(queue, node->m_index);
}

// Re-sorts an element whose key changed while queued.
template <class K, bool L>
void PriQUpdate(PriQ<K, L>* queue, void* element) {
    CPriQNode* node = PriQNodeFromObject(queue, element);
    ASSERT(node->m_queue == queue);
    u32 index = node->m_index;
    PriQMoveUp(queue, index);
    PriQMoveDown(queue, node->m_index);
}

// Takes every element out (none is deleted) and frees the heap.
template <class K, bool L>
void PriQClear(PriQ<K, L>* queue) {
    for (u32 i = 0; i < queue->m_count; ++i) {
        queue->m_heap[i]->m_queue = nullptr;
        queue->m_heap[i]->m_index = 0;
    }
    queue->m_count = 0;
    PriQCoreFree(queue);
}

template <class K, bool L>
PriQ<K, L>::~PriQ() {
    PriQClear(this);
}

template <class K, bool L>
void PriQ<K, L>::RemoveAtThunk(PriQCore* q, u32 index) {
    PriQRemoveAt(static_cast<PriQ<K, L>*>(q), index);
}
