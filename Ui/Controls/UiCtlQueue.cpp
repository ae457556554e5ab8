// The frame queue. One registry of queues, one order counter and one shown child serve the whole
// interface, so that only one queued child is on screen at a time whatever queue holds it.
#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Ui/Controls/UiCtl.h"

namespace {

constexpr const char* FILE_QUEUE = "UiFrameQueue";
constexpr u32 REGISTRY_STEP = 32;

// A registered queue and its sort key; the children are not listed here but found by walking the
// queue's frame.
struct QueueEntry {
    u32 frame;
    u32 key;  // the priority's complement: higher priorities sort first
};

// Kept in ascending key order, which ChooseNext relies on to stop at the end of a priority group.
Array<QueueEntry> g_registry{REGISTRY_STEP};
// Shared by all queues, so the numbers of children in different queues can be compared to see
// which was queued first.
u32 g_counter = 0;
// The child whose turn it is, 0 for none. It keeps its order number until Dequeue, so IsQueued is
// true for it as well as for waiting children.
u32 g_current = 0;

u32 OrderOf(u32 child) {
    return static_cast<u32>(FrameGetUserData(child));
}

bool IsQueued(u32 child) {
    return FrameGetUserData(child) != UI_QUEUE_NOT_QUEUED;
}

// Priority 5 gets key 0xFFFFFFFA and priority 1 gets 0xFFFFFFFE, so 5 comes first. A queue goes in
// front of those with an equal key. Numbering restarts when no queue is registered.
void Register(u32 frame, i32 priority) {
    if (g_registry.IsEmpty()) g_counter = 0;
    const u32 key = ~static_cast<u32>(priority);
    u32 at = 0;
    while (at < g_registry.Count() && g_registry[at].key < key) ++at;
    g_registry.Insert(at, QueueEntry{frame, key});
}

void Unregister(u32 frame) {
    for (u32 i = 0; i < g_registry.Count(); ++i) {
        if (g_registry[i].frame == frame) {
            g_registry.RemoveAt(i);
            return;
        }
    }
    EdErrorAssert("", FILE_QUEUE, 120);
}

void Broadcast(u32 shown) {
    FrameBroadcast(UI_MSG_QUEUED_FRAME_SHOWN, shown, 0);
}

void MakeCurrent(u32 queue, u32 child) {
    // Set before the show, the message and the broadcast, so that anything they call already sees
    // this child as current.
    g_current = child;
    FrameShow(child, 1);
    FrameSendMsg(child, CTL_FRAMEQUEUE_SHOWN, 0, 0);
    Broadcast(1);
    // The handlers just called may have destroyed the queue, so it is checked before the layout
    // calls.
    if (!FrameIsValid(queue)) return;
    FrameRelayout(queue);
    FrameInvalidateLayout(queue);
}

// Returns the first queued child in creation order, or 0. It does not compare order numbers, so
// ChooseNext sees just this one child for each queue.
u32 FirstQueued(u32 queue) {
    for (u32 c = FrameGetRelative(queue, FRAME_REL_FIRST_CREATED, 0); c;
         c = FrameGetRelative(queue, FRAME_REL_NEXT_CREATED, c))
        if (IsQueued(c)) return c;
    return 0;
}

// Picks the lowest order number within the first priority group that has a waiting child. If the
// priority 5 queue is empty and two priority 2 queues offer numbers 9 and 7, then 7 wins and lower
// priorities are not looked at. With nothing waiting, nothing is shown. Callers make sure that no
// child is current.
void ChooseNext() {
    u32 candidate = 0, candidateQueue = 0;
    for (u32 i = 0; i < g_registry.Count(); ++i) {
        const QueueEntry& e = g_registry[i];
        // Only the highest priority that has a waiting child competes.
        if (candidate && e.key != g_registry[i - 1].key) break;
        const u32 child = FirstQueued(e.frame);
        if (child && (!candidate || OrderOf(child) < OrderOf(candidate))) {
            candidate = child;
            candidateQueue = e.frame;
        }
    }
    if (candidate) MakeCurrent(candidateQueue, candidate);
}

void Dequeue(u32 child, bool hide) {
    // Marked first, so that ChooseNext below cannot pick the same child again.
    FrameSetUserData(child, UI_QUEUE_NOT_QUEUED);
    FrameSetSiblingOrder(child, 1, 0);
    if (hide) {
        FrameShow(child, 0);
        Broadcast(0);
    }
    // Taking out a child that was only waiting leaves the shown one alone; only the current
    // child's departure brings up the next.
    if (child != g_current) return;
    g_current = 0;
    ChooseNext();
}

// Shows the child at once if nothing is current; otherwise it waits. The shown child is told about
// the newcomer only if both are in the same queue.
void Enqueue(u32 queue, u32 child) {
    FrameSetUserData(child, UiFrameQueueTakeNumber());
    if (!g_current) {
        MakeCurrent(queue, child);
    } else if (FrameGetParent(g_current) == queue) {
        FrameSendMsg(g_current, CTL_FRAMEQUEUE_WAITING, 0, 0);
    }
}

// Counts children whether queued or not, and skips the given one because it may still be linked
// while its destruction is being reported.
bool HasOtherChild(u32 queue, u32 child) {
    for (u32 c = FrameGetRelative(queue, FRAME_REL_FIRST_CREATED, 0); c;
         c = FrameGetRelative(queue, FRAME_REL_NEXT_CREATED, c))
        if (c != child) return true;
    return false;
}

// Looks only at siblings after the child in creation order; earlier ones and other queues do not
// count.
bool LaterSiblingQueued(u32 queue, u32 child) {
    for (u32 c = FrameGetRelative(queue, FRAME_REL_NEXT_CREATED, child); c;
         c = FrameGetRelative(queue, FRAME_REL_NEXT_CREATED, c))
        if (IsQueued(c)) return true;
    return false;
}

void Answer(uptr out, bool yes) {
    if (out) *reinterpret_cast<u32*>(out) = yes ? 1 : 0;
}

void ChildNotify(const FrameMsg* msg, const FrameNotify* n) {
    const u32 queue = msg->frameId;
    const u32 child = n->frameId;
    switch (n->code) {
        case FRAME_NOTIFY_DESTROYED:
            // This can show another child and run its handlers, which is why the queue's validity
            // is tested afterwards.
            Dequeue(child, true);
            // Not while the queue itself goes: its children are leaving with it.
            if ((msg->style & UI_QUEUE_STYLE_SELF_DESTROY) && FrameIsValid(queue) && !FrameIsClosing(queue) &&
                !HasOtherChild(queue, child))
                FrameDestroy(queue);
            break;
        case UI_QUEUE_CHILD_DONE:
            Dequeue(child, true);
            break;
        case UI_QUEUE_CHILD_DONE_VISIBLE:
            Dequeue(child, false);
            break;
        // Hides the child but keeps its number and its turn, so no other child is brought up.
        case UI_QUEUE_CHILD_HIDE:
            FrameShow(child, 0);
            Broadcast(0);
            break;
        case UI_QUEUE_CHILD_AGAIN:
            // A child that is current or already waiting keeps its place; otherwise it gets a
            // fresh number, as a newcomer would.
            if (child == g_current || IsQueued(child)) break;
            FrameSetUserData(child, UiFrameQueueTakeNumber());
            FrameSetSiblingOrder(child, 1, 0);
            // Goes through ChooseNext instead of showing this child directly, so that others
            // waiting with a better claim go first.
            if (!g_current) ChooseNext();
            break;
        case UI_QUEUE_CHILD_IS_CURRENT:
            Answer(n->arg, child == g_current);
            break;
        case UI_QUEUE_CHILD_ANY_WAITING:
            Answer(n->arg, LaterSiblingQueued(queue, child));
            break;
        default:
            break;
    }
}

// A hidden child is destroyed outright. A shown one is only dequeued, and if it is no longer
// queued it is left as it is.
void Remove(u32 queue, u32 childId) {
    const u32 child = FrameGetChild(queue, childId);
    if (!child) return;
    if (!FrameIsShown(child)) {
        FrameDestroy(child);
        return;
    }
    if (!IsQueued(child)) return;
    // Hiding is the default; the child can write 0 here to stay visible after losing its turn.
    u32 hide = 1;
    FrameSendMsg(child, CTL_FRAMEQUEUE_ASK_HIDE, reinterpret_cast<uptr>(&hide), 0);
    // The child may have been destroyed while answering.
    if (FrameIsValid(child)) Dequeue(child, hide != 0);
}

void Add(u32 queue, uptr record, uptr out) {
    u32 child = 0;
    FrameSendMsg(queue, CTL_PLACE_ADD, record, reinterpret_cast<uptr>(&child));
    // Written before the validity check, so the caller gets the result even when no usable child
    // was made.
    if (out) *reinterpret_cast<u32*>(out) = child;
    if (!FrameIsValid(child)) return;
    // Hidden first, so that it appears only through MakeCurrent. A child already carrying the
    // not-queued mark stays hidden and gets no number.
    FrameShow(child, 0);
    if (IsQueued(child)) Enqueue(queue, child);
}

}  // namespace

u32 UiFrameQueueProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = UiPlacementContainerProc;
            break;
        case FRAME_MSG_CREATE: {
            // The value points to a word that itself holds a pointer to the priority, hence the
            // two steps; a null priority is a failed check.
            const auto* priority = reinterpret_cast<const i32*>(*reinterpret_cast<const uptr*>(value));
            if (!priority) EdErrorAssert("", FILE_QUEUE, 99);
            Register(msg->frameId, *priority);
            FrameSetMouseFlags(msg->frameId, 0, 0xFFFFFFFFu);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            Unregister(msg->frameId);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            ChildNotify(msg, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case CTL_FRAMEQUEUE_CLEAR:
            FrameDestroyChildren(msg->frameId);
            return 0;
        case CTL_FRAMEQUEUE_REMOVE:
            Remove(msg->frameId, static_cast<u32>(value));
            return 0;
        case CTL_FRAMEQUEUE_ADD:
            Add(msg->frameId, value, out);
            return 0;
        case CTL_FRAMEQUEUE_GET_CHILD:
            ASSERT(out);
            *reinterpret_cast<u32*>(out) = FrameGetChild(msg->frameId, static_cast<u32>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiFrameQueueGetCurrent() {
    return g_current;
}

// Counts before returning, so the first number after a reset is 1. The highest handed out is
// 0xFFFFFFFE, and the call after that returns 0.
u32 UiFrameQueueTakeNumber() {
    // The not-queued mark is never handed out: the counter wraps to 0 before it.
    if (g_counter + 1 == 0xFFFFFFFFu) {
        g_counter = 0;
        return 0;
    }
    return ++g_counter;
}

// The next number taken is one above the value set, so 0xFFFFFFFE makes the next call wrap.
void UiFrameQueueSetCounterForTest(u32 counter) {
    g_counter = counter;
}
