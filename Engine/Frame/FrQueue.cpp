// FIFO queues of frames linked through the records themselves: O(1) to join, leave and re-queue.
#include "Base/rtl/EdError.h"
#include "Engine/Frame/FrInternal.h"

void FrQueueRemove(FrQueue* q, CFrame* f) {
    FrLink& l = q->linkOf(f);
    if (!l.linked) return;
    if (l.prev)
        q->linkOf(l.prev).next = l.next;
    else
        q->head = l.next;
    if (l.next)
        q->linkOf(l.next).prev = l.prev;
    else
        q->tail = l.prev;
    l = FrLink{};
}

void FrQueuePush(FrQueue* q, CFrame* f) {
    FrQueueRemove(q, f);
    FrLink& l = q->linkOf(f);
    l.prev = q->tail;
    l.next = nullptr;
    l.linked = true;
    if (q->tail)
        q->linkOf(q->tail).next = f;
    else
        q->head = f;
    q->tail = f;
}

CFrame* FrQueuePop(FrQueue* q) {
    CFrame* f = q->head;
    if (f) FrQueueRemove(q, f);
    return f;
}
