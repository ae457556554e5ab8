// Intrusive doubly linked lists. Each element embeds a ListLink at a fixed offset that its head
// records. A link holds the previous link and the next element's start address; the end of the ring
// is the head's pseudo-element address (its link minus the offset) tagged with bit 0. An unlinked
// link points to itself, so an element can always be unlinked and linked again.
#pragma once
#include <cstddef>

#include "Base/rtl/Types.h"

struct ListLink {
    ListLink* prev;
    uptr next;  // element address, or an end marker with bit 0 set
};

struct ListHead {
    i32 offset;     // offset of the link inside the element; LIST_OFFSET_UNSET until set
    ListLink link;  // member of the ring
};

inline constexpr i32 LIST_OFFSET_UNSET = static_cast<i32>(0xDDDDDDDDu);
inline constexpr uptr LIST_END_TAG = 1;

// A link's next word without the end tag.
inline uptr LinkUntag(uptr next) {
    return next & ~LIST_END_TAG;
}

#define LIST_OFFSET(Type, member) static_cast<i32>(offsetof(Type, member))

enum : int {
    LIST_LINK_AFTER = 1,   // after the reference; no reference = at the front
    LIST_LINK_BEFORE = 2,  // before the reference; no reference = at the back
};

// Heads.
void ListConstruct(ListHead* head);                        // offset unset, empty
void ListConstruct(ListHead* head, i32 offset);            // empty, offset set
void ListSetOffset(ListHead* head, i32 offset);            // only on an empty head
void ListUnlinkAll(ListHead* head);                        // every node left unlinked; head empty
void ListDestruct(ListHead* head, bool freeHead = false);  // freeHead: MemFree the head too

// Links.
void ListInit(ListLink* link);
void ListInitOffset(ListLink* link, i32 offset);
bool ListIsLinked(const ListLink* link);
// The link of the next node (the head's link at the end of the ring).
ListLink* ListLinkNext(const ListLink* link);
ListLink* ListLinkNextChecked(const ListLink* link, i32 offset);  // offset must match the ring
// Joins the neighbours and leaves the link unlinked; an unlinked link is left as it is.
void ListNodeUnlink(ListLink* link);
// Unlinks `link` (belonging to `node`) and inserts it before `cursor`.
void ListRelink(ListLink* link, void* node, ListLink* cursor);
void ListLinkPairInit(ListLink* first, ListLink* second);
void ListLinkPairUnlink(ListLink* first, ListLink* second);

// Nodes (element addresses).
void ListNodeLink(ListHead* head, void* node, int mode, void* reference);
void* ListFirst(const ListHead* head);  // null when empty
void* ListLast(const ListHead* head);
void* ListNext(const ListHead* head, const void* node);  // null after the last
void* ListPrev(const ListHead* head, const void* node);  // null before the first
bool ListIsEmpty(const ListHead* head);
u32 ListCount(const ListHead* head);
ListLink* ListNodeGetLink(const ListHead* head, const void* node);

// Moves the nodes strictly between `after` and `before` of `src` (null = the source head; two nulls
// move the whole list) into `dst`, after (mode 1) or before (mode 2) `reference` (null = dst head),
// keeping their order.
void ListSplice(ListHead* dst, ListHead* src, void* after, void* before, int mode, void* reference);

// Typed head for C++ callers; not copyable (the ring holds the head's address).
template <class T>
class CList {
public:
    explicit CList(i32 offset) { ListConstruct(&m_head, offset); }
    ~CList() { ListDestruct(&m_head); }
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;

    ListHead* Head() { return &m_head; }
    bool IsEmpty() const { return ListIsEmpty(&m_head); }
    u32 Count() const { return ListCount(&m_head); }
    T* First() const { return static_cast<T*>(ListFirst(&m_head)); }
    T* Last() const { return static_cast<T*>(ListLast(&m_head)); }
    T* Next(const T* node) const { return static_cast<T*>(ListNext(&m_head, node)); }
    T* Prev(const T* node) const { return static_cast<T*>(ListPrev(&m_head, node)); }
    void LinkFront(T* node) { ListNodeLink(&m_head, node, LIST_LINK_AFTER, nullptr); }
    void LinkBack(T* node) { ListNodeLink(&m_head, node, LIST_LINK_BEFORE, nullptr); }
    void LinkAfter(T* node, T* reference) { ListNodeLink(&m_head, node, LIST_LINK_AFTER, reference); }
    void LinkBefore(T* node, T* reference) { ListNodeLink(&m_head, node, LIST_LINK_BEFORE, reference); }
    void Unlink(T* node) { ListNodeUnlink(ListNodeGetLink(&m_head, node)); }
    void UnlinkAll() { ListUnlinkAll(&m_head); }

private:
    ListHead m_head;
};
