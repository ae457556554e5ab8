// The frame tree: parent links, the two child orders, child lookup by id and by name, iteration
// markers, and the front-to-back order of the top-level frames.
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrInternal.h"

// Keeps the frame tree and the stacking of top-level frames in intrusive lists and hash tables. A
// child's relation part sits in two lists of its parent, one that starts out in creation order and
// one sorted by layer, and is also hashed so that lookups need no walk. Iteration markers are bare
// relation parts linked into the same lists, so code that walks them has to skip markers. A
// top-level frame has a separate node here, and activation reorders those nodes and sends the
// front-changed messages. FrameRelationInit builds the shared tables on first use, so it has to
// run before a lookup by child id.
struct FrTopNode {
    FrRelation* relation;
    HashNode node;
    ListLink link;
};

namespace {

constexpr i32 CREATED_LINK = LIST_OFFSET(FrRelation, createdLink);
constexpr i32 LAYERED_LINK = LIST_OFFSET(FrRelation, layeredLink);
constexpr i32 TOP_LINK = LIST_OFFSET(FrTopNode, link);

bool s_ready;
HashTable s_children;  // every relation part under (parent, child id); the root first
HashTable s_names;     // (parent, name hash), the first child of each name only
HashTable s_topHash;   // top-level nodes by relation part
ListHead s_top;        // top-level nodes, bottom to top

u32 KeyHash(const FrRelation* parent, u32 word) {
    // Pointer bytes and word are packed back to back, so no padding with undefined content gets
    // into the hash. Two different pairs can still share a hash, which is why the lookups compare
    // both fields again.
    u8 key[sizeof(parent) + 4];
    std::memcpy(key, &parent, sizeof(parent));
    std::memcpy(key + sizeof(parent), &word, 4);
    return HashBytes(key, sizeof(key));
}

u32 PointerHash(const FrRelation* relation) {
    return HashBytes(&relation, sizeof(relation));
}

bool IsMarker(const FrRelation* r) {
    // The root has no parent either, but it is not linked into a child list, so within one a null
    // parent can only mean a marker.
    return r->parent == nullptr;
}

bool IsCreationKind(u32 kind) {
    return kind == FRAME_REL_FIRST_CREATED || kind == FRAME_REL_LAST_CREATED || kind == FRAME_REL_NEXT_CREATED ||
           kind == FRAME_REL_PREV_CREATED;
}

bool IsForwardKind(u32 kind) {
    return kind == FRAME_REL_FIRST_LAYER || kind == FRAME_REL_FIRST_CREATED || kind == FRAME_REL_NEXT_LAYER ||
           kind == FRAME_REL_NEXT_CREATED;
}

ListHead* ListOfKind(FrRelation* parent, u32 kind) {
    return IsCreationKind(kind) ? &parent->created : &parent->layered;
}

FrRelation* Step(ListHead* list, FrRelation* from, bool forward) {
    void* n = forward ? ListNext(list, from) : ListPrev(list, from);
    return static_cast<FrRelation*>(n);
}

FrRelation* End(ListHead* list, bool forward) {
    return static_cast<FrRelation*>(forward ? ListFirst(list) : ListLast(list));
}

FrRelation* SkipMarkers(ListHead* list, FrRelation* r, bool forward) {
    while (r && IsMarker(r)) r = Step(list, r, forward);
    return r;
}

// Layer order: before the first sibling whose layer is greater. The list is sorted by layer, so
// the place is found from the back (new frames mostly go last).
void LinkByLayer(FrRelation* parent, FrRelation* r) {
    ListHead* list = &parent->layered;
    // With layers 0, 0, 5 and a new 0, the walk steps back over 5, stops at the second 0 and links
    // the new part before 5. Equal layers therefore keep the newcomer last. If no real sibling
    // qualifies, the search for the successor starts at the list's front.
    FrRelation* last = static_cast<FrRelation*>(ListLast(list));
    while (last && (IsMarker(last) || last->layer > r->layer)) last = static_cast<FrRelation*>(ListPrev(list, last));
    FrRelation* next = static_cast<FrRelation*>(last ? ListNext(list, last) : ListFirst(list));
    while (next && IsMarker(next)) next = static_cast<FrRelation*>(ListNext(list, next));
    // A null successor means that nothing but markers follows, and the part goes to the end of the
    // list.
    ListNodeLink(list, r, LIST_LINK_BEFORE, next);
}

void InitLists(FrRelation* r) {
    ListConstruct(&r->created, CREATED_LINK);
    ListConstruct(&r->layered, LAYERED_LINK);
    ListInitOffset(&r->createdLink, CREATED_LINK);
    ListInitOffset(&r->layeredLink, LAYERED_LINK);
}

FrTopNode* FindTop(const FrRelation* relation) {
    return HashFind<FrTopNode>(&s_topHash, PointerHash(relation),
                               [relation](const FrTopNode* n) { return n->relation == relation; });
}

FrTopNode* TopNode() {
    return static_cast<FrTopNode*>(ListLast(&s_top));
}

FrTopNode* Below(FrTopNode* node) {
    return static_cast<FrTopNode*>(ListPrev(&s_top, node));
}

bool IsRootChild(const FrRelation* r, u32 childId) {
    // A parent that itself has no parent is the root, so a deeper frame that happens to use the
    // same child id does not match.
    return r->childId == childId && r->parent && !r->parent->parent && r->parent->frame;
}

bool IsTooltip(const FrTopNode* n) {
    return IsRootChild(n->relation, FRAME_CHILD_TOOLTIP);
}

bool IsCursor(const FrTopNode* n) {
    return IsRootChild(n->relation, FRAME_CHILD_CURSOR);
}

void DeliverFront(FrTopNode* node, u32 value) {
    FrameDeliver(&node->relation->frame->msg, FRAME_MSG_FRONT_CHANGED, value, 0);
}

// Activates the node of `relation` (null: none).
void ActivateNode(FrRelation* relation) {
    // The id is read before any message goes out, because a handler may destroy the frame and
    // leave the pointer dangling. After the delivery only the id is tested until the frame is
    // known to be live, and the node is then looked up afresh.
    const u32 id = relation ? relation->frame->msg.frameId : 0;
    // The topmost node is told 0 even when it is the one being activated; it then gets 0 followed
    // by 1.
    if (FrTopNode* front = TopNode()) DeliverFront(front, 0);
    if (!relation || !FrameIdIsLive(id)) return;
    FrTopNode* x = FindTop(relation);
    if (!x) return;
    FrTopNode* top = TopNode();
    bool moved = false;
    if (IsTooltip(x)) {
        if (x != top) {
            ListNodeLink(&s_top, x, LIST_LINK_BEFORE, nullptr);
            moved = true;
        }
    } else if (IsCursor(x)) {
        FrTopNode* below = Below(top);
        if (below && below != x) {
            ListNodeLink(&s_top, below, LIST_LINK_BEFORE, nullptr);
            moved = true;
        }
    } else {
        // Finds the highest ordinary node other than x and puts x directly above it, below any
        // tooltip or cursor stacked higher. From bottom to top, activating A in A, B, cursor,
        // tooltip gives B, A, cursor, tooltip. Activating B there changes nothing, since B already
        // follows A.
        FrTopNode* s = top;
        while (s && (s == x || IsTooltip(s) || IsCursor(s))) s = Below(s);
        if (s && static_cast<FrTopNode*>(ListNext(&s_top, s)) != x) {
            ListNodeLink(&s_top, x, LIST_LINK_AFTER, s);
            moved = true;
        }
    }
    // Sent after the relinking, so the handler sees the new order. Past this point only the local
    // flag is used, as the handler may have removed x.
    DeliverFront(x, 1);
    if (moved) FrCacheMarkStale();
}

}  // namespace

void FrRelationSystemInit() {
    // Each FrameRelationInit calls this, so a repeat must leave the filled tables alone.
    if (s_ready) return;
    HashConstruct(&s_children);
    HashInitialize(&s_children, HASH_NODE_OFFSET(FrRelation, childNode), 8);
    HashConstruct(&s_names);
    HashInitialize(&s_names, HASH_NODE_OFFSET(FrRelation, nameNode), 8);
    HashConstruct(&s_topHash);
    HashInitialize(&s_topHash, HASH_NODE_OFFSET(FrTopNode, node), 8);
    ListConstruct(&s_top, TOP_LINK);
    s_ready = true;
}

// ---- Relation parts ---------------------------------------------------------------------------------

void FrameRelationInit(FrRelation* r, FrRelation* parent, u32 childId, const char16_t* name) {
    FrRelationSystemInit();
    r->parent = parent;
    r->childId = childId;
    // Zero stands for "no name": a null or empty name gets no entry in the name table.
    r->nameHash = name && name[0] ? StrHashI(name) : 0;
    r->layer = 0;
    InitLists(r);
    if (!parent) {
        // Has to be checked before the part is added below, or the root would count itself.
        ASSERT_MSG(HashCount(&s_children) == 0, "Frame: a second frame without a parent");
    } else {
        ListNodeLink(&parent->created, r, LIST_LINK_BEFORE, nullptr);
        // Relies on the layer and the list offsets set above; the new child lands behind its
        // siblings of layer 0 and before those of higher layers.
        LinkByLayer(parent, r);
    }
    HashAdd(&s_children, r, KeyHash(parent, childId));
    r->inChildHash = true;
    // The first child to take a name keeps it. A later sibling with the same name stays out of the
    // table, and inNameHash stays false for it.
    if (r->nameHash && !FrameFindChildByName(parent, r->nameHash)) {
        HashAdd(&s_names, r, KeyHash(parent, r->nameHash));
        r->inNameHash = true;
    }
}

void FrameRelationDestroy(FrRelation* r) {
    ListNodeUnlink(&r->createdLink);
    ListNodeUnlink(&r->layeredLink);
    if (r->inChildHash) HashRemove(&s_children, r);
    // The flag is needed because unnamed children and later bearers of a name were not added to
    // this table.
    if (r->inNameHash) HashRemove(&s_names, r);
    r->inChildHash = r->inNameHash = false;
    ListDestruct(&r->created);
    ListDestruct(&r->layered);
}

FrRelation* FrameRelationGet(FrRelation* r, u32 kind, FrRelation* start) {
    ASSERT_MSG(kind <= FRAME_REL_LAST_LAYER, "Frame: relative kind outside 0..7");
    ListHead* list = ListOfKind(r, kind);
    const bool forward = IsForwardKind(kind);
    const bool fromStart = kind == FRAME_REL_NEXT_LAYER || kind == FRAME_REL_PREV_LAYER ||
                           kind == FRAME_REL_NEXT_CREATED || kind == FRAME_REL_PREV_CREATED;
    // For the first and last kinds r is the parent whose list is read and start is ignored. For
    // the next and previous kinds r is still the parent, and start is the child to move on from.
    if (!fromStart) return SkipMarkers(list, End(list, forward), forward);
    ASSERT_MSG(start, "Frame: this relative kind needs a start frame");
    // Stepping from a part that is not in this parent's list would walk some other list, so a
    // start under another parent gives null.
    if (start->parent != r) return nullptr;
    return SkipMarkers(list, Step(list, start, forward), forward);
}

CFrame* FrameFindChild(FrRelation* parent, u32 childId) {
    FrRelation* r = HashFind<FrRelation>(&s_children, KeyHash(parent, childId), [parent, childId](const FrRelation* e) {
        return e->parent == parent && e->childId == childId;
    });
    return r ? r->frame : nullptr;
}

CFrame* FrameFindChildByName(FrRelation* parent, u32 nameHash) {
    // FrameRelationInit calls this while adding a named part, but a caller may also come before
    // the tables exist.
    if (!s_ready) return nullptr;
    FrRelation* r = HashFind<FrRelation>(&s_names, KeyHash(parent, nameHash), [parent, nameHash](const FrRelation* e) {
        return e->parent == parent && e->nameHash == nameHash;
    });
    return r ? r->frame : nullptr;
}

bool FrRootExists() {
    return s_ready && HashCount(&s_children) != 0;
}

CFrame* FrameGetRoot() {
    ASSERT_MSG(FrRootExists(), "Frame: no root frame");
    // Depends on the root being the first part added, which the assertion in FrameRelationInit
    // enforces for a part without a parent.
    return static_cast<FrRelation*>(HashFirst(&s_children))->frame;
}

// ---- Markers ----------------------------------------------------------------------------------------

void FrameMarkerInit(FrRelation* marker) {
    *marker = FrRelation();
    // The assignment wipes the link offsets, so they are set again afterwards. The null parent it
    // leaves behind is what IsMarker tests.
    InitLists(marker);
}

CFrame* FrameMarkerStep(FrRelation* parent, u32 kind, FrRelation* marker) {
    ASSERT_MSG(kind <= FRAME_REL_LAST_LAYER, "Frame: relative kind outside 0..7");
    ListHead* list = ListOfKind(parent, kind);
    const bool forward = IsForwardKind(kind);
    ListLink* link = IsCreationKind(kind) ? &marker->createdLink : &marker->layeredLink;
    // An unlinked marker starts at the end of the list where the walk begins; a linked one goes on
    // from its own position. As the position is held by the marker and not by the last frame
    // returned, that frame may be destroyed between calls.
    FrRelation* next = ListIsLinked(link) ? Step(list, marker, forward) : End(list, forward);
    next = SkipMarkers(list, next, forward);
    if (!next) return nullptr;
    // The marker moves to the far side of the frame returned. Going forward over A, B, C, the
    // first call returns A and leaves A, marker, B, C; the second returns B and leaves A, B,
    // marker, C. At the end the marker stays put, so a child appended later is still found by
    // another call.
    ListNodeLink(list, marker, forward ? LIST_LINK_AFTER : LIST_LINK_BEFORE, next);
    return next->frame;
}

// ---- Frame API --------------------------------------------------------------------------------------

u32 FrameGetParent(u32 frame) {
    FrRelation* parent = FrameFromId(frame)->relation.parent;
    return parent ? parent->frame->msg.frameId : 0;
}

u32 FrameGetChild(u32 parent, u32 childId) {
    CFrame* child = FrameFindChild(&FrameFromIdOrRoot(parent)->relation, childId);
    return child ? child->msg.frameId : 0;
}

u32 FrameGetRelative(u32 frame, u32 kind, u32 start) {
    CFrame* f = FrameFromId(frame);
    // A start of 0 becomes null, which FrameRelationGet accepts only for the first and last kinds.
    FrRelation* s = start ? &FrameFromId(start)->relation : nullptr;
    FrRelation* r = FrameRelationGet(&f->relation, kind, s);
    return r ? r->frame->msg.frameId : 0;
}

bool FrameIsDescendant(u32 frame, u32 other) {
    const FrRelation* a = &FrameFromId(frame)->relation;
    if (!other) return false;
    // Climbs from other towards the root, beginning with other itself, so a frame counts as its
    // own descendant.
    for (const FrRelation* r = &FrameFromId(other)->relation; r; r = r->parent)
        if (r == a) return true;
    return false;
}

void FrameSetLayer(u32 frame, i32 layer) {
    FrRelation* r = &FrameFromId(frame)->relation;
    if (r->layer == layer) return;
    r->layer = layer;
    if (r->parent) {
        // Must come before the new place is searched. With siblings at layers 3 and 5, and the 5
        // lowered to 1, the walk from the back would otherwise stop at the frame itself and leave
        // it behind the 3.
        ListNodeUnlink(&r->layeredLink);
        LinkByLayer(r->parent, r);
    }
    FrCacheMarkStale();
}

void FrameSetSiblingOrder(u32 frame, u32 where, u32 sibling) {
    FrRelation* r = &FrameFromId(frame)->relation;
    ASSERT_MSG(r->parent, "Frame: the root has no siblings");
    FrRelation* s = nullptr;
    if (sibling) {
        s = &FrameFromId(sibling)->relation;
        ASSERT_MSG(s->parent == r->parent, "Frame: the sibling has another parent");
        // A frame cannot be linked next to itself, so this request leaves the order as it is.
        if (s == r) return;
    }
    // Only the creation order changes; the layer order keeps its sorting. A where of 1 with no
    // sibling moves the frame to the end, and values other than 0 and 1 do nothing.
    if (where == 1)
        ListNodeLink(&r->parent->created, r, LIST_LINK_BEFORE, s);
    else if (where == 0)
        ListNodeLink(&r->parent->created, r, LIST_LINK_AFTER, s);
}

// ---- Top-level order --------------------------------------------------------------------------------

void FrameTopLevelJoin(FrRelation* relation) {
    auto* node = static_cast<FrTopNode*>(MEM_ALLOC(sizeof(FrTopNode), MEM_FLAG_ZERO));
    new (node) FrTopNode{relation, HashNode(), ListLink()};
    ListInitOffset(&node->link, TOP_LINK);
    ListNodeLink(&s_top, node, LIST_LINK_BEFORE, nullptr);
    HashAdd(&s_topHash, node, PointerHash(relation));
    // The node must already be in both the list and the hash, since ActivateNode finds it through
    // FindTop. The relation's frame must be set too, because its id is read there.
    ActivateNode(relation);
}

void FrameTopLevelLeave(FrRelation* relation) {
    FrTopNode* node = FindTop(relation);
    ASSERT_MSG(node, "Frame: a top-level frame without its node");
    if (node == TopNode()) {
        // The successor is activated while the leaving node is still linked on top, so the leaving
        // frame gets its 0 message. With A below B and B leaving, B is told 0, A moves above B and
        // is told 1, and then B is unlinked.
        FrTopNode* below = Below(node);
        ActivateNode(below ? below->relation : nullptr);
        // The messages ran handlers that may have changed the list, so the earlier pointer is not
        // reused.
        node = FindTop(relation);
        ASSERT_MSG(node, "Frame: a top-level frame without its node");
    }
    ListNodeUnlink(&node->link);
    HashRemove(&s_topHash, node);
    MemFree(node);
}

void FrameTopLevelList(Array<CFrame*>* out) {
    // Appends from bottom to top without clearing what out already holds.
    for (void* n = ListFirst(&s_top); n; n = ListNext(&s_top, n)) out->Push(static_cast<FrTopNode*>(n)->relation->frame);
}

void FrameActivate(u32 frame) {
    FrRelation* r = &FrameFromId(frame)->relation;
    while (r->parent && !(r->frame->style & FRAME_STYLE_TOP_LEVEL)) r = r->parent;
    // If the frame reached has no node, null is passed: the current topmost frame is told 0 and no
    // other is activated.
    ActivateNode(FindTop(r) ? r : nullptr);
}
