// Intrusive list operations. Link words are pointers; the end marker is the head's pseudo-element
// (its link address minus the offset) with bit 0 set.
#include "Base/rtl/List.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

namespace {

// Runs circular doubly linked lists whose two directions are stored differently: prev holds the
// address of the neighbour's link, next the address of the neighbour's element. The offset of the
// link inside the element converts one into the other, and the head takes part as if it sat in an
// element of its own. An unlinked link has prev pointing at itself, and the operations test for
// that. Unlinking needs no head, as the offset can be worked out from the previous neighbour;
// linking and splicing take it from the head.
inline uptr Untag(uptr v) {
    return LinkUntag(v);
}
inline bool IsEnd(uptr v) {
    return (v & LIST_END_TAG) != 0;
}
// Widened with its sign first, so a negative offset still moves the address backwards.
inline uptr Off(i32 offset) {
    return static_cast<uptr>(static_cast<intptr_t>(offset));
}
inline ListLink* LinkAt(uptr element, i32 offset) {
    return reinterpret_cast<ListLink*>(element + Off(offset));
}
inline uptr ElementOf(const ListLink* link, i32 offset) {
    return reinterpret_cast<uptr>(link) - Off(offset);
}
// The tag needs bit 0 of the pseudo-element's address to be clear, hence the even offset
// ListSetOffset insists on.
inline uptr EndMarker(const ListHead* head) {
    return ElementOf(&head->link, head->offset) | LIST_END_TAG;
}
// A linked link's offset, from the previous link's pointer to this element.
inline i32 DerivedOffset(const ListLink* link) {
    // A link at 0x1010 whose predecessor's next is 0x1000 gives 16. An unlinked link is its own
    // predecessor and gives the offset it was initialised with.
    return static_cast<i32>(reinterpret_cast<uptr>(link) - Untag(link->prev->next));
}

inline ListLink* NodeLink(const ListHead* head, const void* node) {
    ASSERT(head->offset != LIST_OFFSET_UNSET);
    return LinkAt(reinterpret_cast<uptr>(node), head->offset);
}

// Puts `link` (of `element`) between `prev` and its current successor.
void InsertAfter(ListLink* prev, ListLink* link, uptr element, i32 offset) {
    const uptr next = prev->next;
    // When next is the end marker this lands on the head's own link, so inserting at the tail
    // needs no special case.
    ListLink* nextLink = LinkAt(Untag(next), offset);
    ASSERT(nextLink->prev == prev);
    link->prev = prev;
    // Copied with its tag, so a node added at the tail takes over the end marker.
    link->next = next;
    prev->next = element;
    nextLink->prev = link;
}

}  // namespace

void ListConstruct(ListHead* head) {
    ListConstruct(head, LIST_OFFSET_UNSET);
}

void ListConstruct(ListHead* head, i32 offset) {
    head->offset = offset;
    head->link.prev = &head->link;
    head->link.next = EndMarker(head);
}

void ListSetOffset(ListHead* head, i32 offset) {
    ASSERT(ListIsEmpty(head));
    ASSERT((offset & 1) == 0);
    head->offset = offset;
    // The end marker depends on the offset and must be rebuilt; prev is a plain link address and
    // stays valid.
    head->link.next = EndMarker(head);
}

void ListInit(ListLink* link) {
    ListInitOffset(link, 0);
}

void ListInitOffset(ListLink* link, i32 offset) {
    link->prev = link;
    link->next = ElementOf(link, offset) | LIST_END_TAG;
}

bool ListIsLinked(const ListLink* link) {
    return link->prev != link;
}

ListLink* ListLinkNext(const ListLink* link) {
    return LinkAt(Untag(link->next), DerivedOffset(link));
}

ListLink* ListLinkNextChecked(const ListLink* link, i32 offset) {
    ASSERT(DerivedOffset(link) == offset);
    return LinkAt(Untag(link->next), offset);
}

void ListNodeUnlink(ListLink* link) {
    if (link->prev == link) return;
    ListLink* prev = link->prev;
    // Must be worked out before prev->next is overwritten, since it is read from there.
    const i32 offset = DerivedOffset(link);
    ListLink* next = LinkAt(Untag(link->next), offset);
    ASSERT(next->prev == link);
    prev->next = link->next;
    next->prev = prev;
    // Left unlinked, never stale: linking it again must not touch its old neighbours.
    ListInitOffset(link, offset);
}

void ListRelink(ListLink* link, void* node, ListLink* cursor) {
    ASSERT(link != cursor);
    ListNodeUnlink(link);
    // Read after the unlink, because link may itself have been the cursor's predecessor.
    ListLink* prev = cursor->prev;
    link->prev = prev;
    // This value already names the cursor's element, or is the end marker when the cursor is a
    // head, so no offset is needed.
    link->next = prev->next;
    prev->next = reinterpret_cast<uptr>(node);
    cursor->prev = link;
}

void ListLinkPairInit(ListLink* first, ListLink* second) {
    ListInit(first);
    ListInit(second);
}

void ListLinkPairUnlink(ListLink* first, ListLink* second) {
    ListNodeUnlink(first);
    ListNodeUnlink(second);
}

void ListUnlinkAll(ListHead* head) {
    uptr node = head->link.next;
    while (!IsEnd(node)) {
        ListLink* link = LinkAt(node, head->offset);
        // Saved before the reset overwrites it. Neighbours are not patched, as every node in the
        // ring is reset in turn.
        const uptr next = link->next;
        ListInitOffset(link, head->offset);
        node = next;
    }
    head->link.prev = &head->link;
    head->link.next = EndMarker(head);
}

// The nodes end up unlinked but are not freed; only the head can be.
void ListDestruct(ListHead* head, bool freeHead) {
    ListUnlinkAll(head);
    ListNodeUnlink(&head->link);
    if (freeHead) MemFree(head);
}

void ListNodeLink(ListHead* head, void* node, int mode, void* reference) {
    ASSERT(node != nullptr);
    ASSERT(node != reference);
    ASSERT(head->offset != LIST_OFFSET_UNSET);
    ASSERT(mode == LIST_LINK_AFTER || mode == LIST_LINK_BEFORE);
    const i32 offset = head->offset;
    ListLink* link = LinkAt(reinterpret_cast<uptr>(node), offset);
    // Lets a node move within its list or from another one. It comes before at->prev is read,
    // since unlinking can change the reference's neighbours.
    ListNodeUnlink(link);
    // Without a reference the head stands in: LIST_LINK_AFTER then makes the node the first,
    // LIST_LINK_BEFORE the last.
    ListLink* at = reference ? LinkAt(reinterpret_cast<uptr>(reference), offset) : &head->link;
    ASSERT(!reference || ListIsLinked(at));
    ListLink* prev = mode == LIST_LINK_AFTER ? at : at->prev;
    InsertAfter(prev, link, reinterpret_cast<uptr>(node), offset);
}

void* ListFirst(const ListHead* head) {
    const uptr first = head->link.next;
    return IsEnd(first) ? nullptr : reinterpret_cast<void*>(first);
}

void* ListLast(const ListHead* head) {
    const ListLink* last = head->link.prev;
    return last == &head->link ? nullptr : reinterpret_cast<void*>(ElementOf(last, head->offset));
}

void* ListNext(const ListHead* head, const void* node) {
    ASSERT(node != nullptr);
    const uptr next = NodeLink(head, node)->next;
    return IsEnd(next) ? nullptr : reinterpret_cast<void*>(next);
}

void* ListPrev(const ListHead* head, const void* node) {
    ASSERT(node != nullptr);
    const ListLink* link = NodeLink(head, node);
    const ListLink* prev = link->prev;
    // An unlinked node reads as having no predecessor, just like the first one.
    if (prev == &head->link || prev == link) return nullptr;
    return reinterpret_cast<void*>(ElementOf(prev, head->offset));
}

bool ListIsEmpty(const ListHead* head) {
    return IsEnd(head->link.next);
}

u32 ListCount(const ListHead* head) {
    u32 n = 0;
    // Walks the whole list, so use ListIsEmpty when only emptiness matters.
    for (uptr node = head->link.next; !IsEnd(node); node = LinkAt(node, head->offset)->next) ++n;
    return n;
}

ListLink* ListNodeGetLink(const ListHead* head, const void* node) {
    return NodeLink(head, node);
}

// Moves the nodes strictly between the two bounds, in order: from A B C D, after A and before D
// moves B C. A null bound stands for that end of the source; mode and reference choose the place
// as in ListNodeLink.
void ListSplice(ListHead* dst, ListHead* src, void* after, void* before, int mode, void* reference) {
    ASSERT(src->offset != LIST_OFFSET_UNSET);
    ASSERT(dst->offset == src->offset);
    ASSERT(dst != src);
    ASSERT(mode == LIST_LINK_AFTER || mode == LIST_LINK_BEFORE);
    const i32 offset = src->offset;
    ListLink* from = after ? LinkAt(reinterpret_cast<uptr>(after), offset) : &src->link;
    ListLink* to = before ? LinkAt(reinterpret_cast<uptr>(before), offset) : &src->link;
    ASSERT(!after || ListIsLinked(from));
    ASSERT(!before || ListIsLinked(to));

    const uptr firstNode = from->next;
    if (IsEnd(firstNode) && to == &src->link) return;  // nothing after `after`
    ListLink* first = LinkAt(Untag(firstNode), offset);
    if (first == to) return;  // empty run
    // The run must reach `to` without passing the source head: a misordered or foreign bound
    // would otherwise carry the head itself away. The whole list has no bound to check, and a
    // long list of cold nodes is not walked for nothing.
    ListLink* last = first;
    if (!after && !before) {
        last = src->link.prev;
    } else {
        for (;;) {
            // Also catches `after` being the last node while `before` is given, as the run then
            // starts at the head.
            ASSERT(last != &src->link);
            ListLink* next = LinkAt(Untag(last->next), offset);
            ASSERT(next->prev == last);
            if (next == to) break;
            last = next;
        }
    }

    // Cut the run out of the source.
    from->next = last->next;
    // For a whole list both bounds are the source head, so these two writes leave it empty.
    to->prev = from;

    // Put it into the destination.
    ListLink* at = reference ? LinkAt(reinterpret_cast<uptr>(reference), offset) : &dst->link;
    ASSERT(!reference || ListIsLinked(at));
    ListLink* prev = mode == LIST_LINK_AFTER ? at : at->prev;
    // Carries the destination's own end marker when the run lands at the tail; last->next still
    // holds the source's value until it is replaced below.
    const uptr nextNode = prev->next;
    ListLink* nextLink = LinkAt(Untag(nextNode), offset);
    prev->next = firstNode;
    first->prev = prev;
    last->next = nextNode;
    nextLink->prev = last;
}
