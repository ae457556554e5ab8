// The per-frame pass that stacks labels which would cover one another. It allocates nothing: the
// two sorted lists are intrusive and alternate, so moving a label into this frame's list takes it
// out of the last frame's.
#include "Game/Labels/AtAvoid.h"

#include "Base/rtl/EdError.h"
#include "Engine/Frame/FrApi.h"

namespace {

// The table starts with AT_AVOID_BUCKETS chains and may grow to AT_AVOID_BUCKET_LIMIT; both are
// passed on in AtAvoidInit.
constexpr u32 AT_AVOID_BUCKETS = 8;
constexpr u32 AT_AVOID_BUCKET_LIMIT = 1024;

// Goes up in AtAvoidRegister and down in AtAvoidUnregister, and has to be back at 0 before
// AtAvoidInit runs again.
u32 s_avoidCount = 0;
HashTable s_avoidTable;
AtAvoidList s_avoidLists[2];
// The list filled by the latest pass. AtAvoidStep switches to the other one before filling it, so
// during a pass this one is new and the other still holds last frame's order.
AtAvoidList* s_avoidCurrent = &s_avoidLists[0];
bool s_avoidReady = false;

// A label in no list returns at once, so callers need not check. `list` tells whose ends to patch
// when the label is first or last.
void AtAvoidUnlink(AtAvoidLabel* label) {
    AtAvoidSortLink& l = label->sorted;
    if (!l.list) return;
    if (l.prev) l.prev->sorted.next = l.next;
    else l.list->first = l.next;
    if (l.next) l.next->sorted.prev = l.prev;
    else l.list->last = l.prev;
    l = {};
}

// Before the first label whose centre is greater: equal centres keep registration order.
void AtAvoidInsert(AtAvoidList* list, AtAvoidLabel* label) {
    AtAvoidUnlink(label);
    const float centre = label->rect[1] + (label->rect[3] - label->rect[1]) / 2;
    // The negated test also walks past equal centres: with 10, 20, 20 listed, a new 20 reaches the
    // end and is appended, while a 15 stops at the first 20.
    AtAvoidLabel* at = list->first;
    while (at && !(at->rect[1] + (at->rect[3] - at->rect[1]) / 2 > centre)) at = at->sorted.next;
    AtAvoidSortLink& l = label->sorted;
    l.list = list;
    l.next = at;
    l.prev = at ? at->sorted.prev : list->last;
    if (l.prev) l.prev->sorted.next = label;
    else list->first = label;
    if (at) at->sorted.prev = label;
    else list->last = label;
}

bool AtAvoidOverlap(const float* a, const float* b) {
    const float lowX = a[0] > b[0] ? a[0] : b[0];
    const float highX = a[2] < b[2] ? a[2] : b[2];
    const float lowY = a[1] > b[1] ? a[1] : b[1];
    const float highY = a[3] < b[3] ? a[3] : b[3];
    // Strict comparisons, so rects that only share an edge do not overlap. The push in AtAvoidStep
    // relies on this: it leaves the two edges equal.
    return lowX < highX && lowY < highY;
}

}  // namespace

AtAvoidLabel::AtAvoidLabel(u32 frame) {
    AtAvoidRegister(this, frame);
}

AtAvoidLabel::~AtAvoidLabel() {
    AtAvoidUnregister(this);
}

bool AtAvoidLabel::Place() {
    return AtLabelPlace(this);
}

void AtAvoidInit() {
    if (s_avoidCount != 0) FATAL("labels still registered");
    if (s_avoidReady) return;
    HashConstruct(&s_avoidTable);
    HashInitialize(&s_avoidTable, 0, AT_AVOID_BUCKETS);
    HashSetLimit(&s_avoidTable, AT_AVOID_BUCKET_LIMIT);
    s_avoidLists[0] = {};
    s_avoidLists[1] = {};
    s_avoidCurrent = &s_avoidLists[0];
    s_avoidReady = true;
}

void AtAvoidRegister(AtAvoidLabel* label, u32 frame) {
    ASSERT(s_avoidReady);
    label->frame = frame;
    label->entry.key = frame;
    label->entry.owner = label;
    const u32 hash = HashWord(frame);
    // The table doubles its buckets first when this chain would pass four labels, within the limit.
    HashAdd(&s_avoidTable, &label->entry, hash);
    ++s_avoidCount;
}

void AtAvoidUnregister(AtAvoidLabel* label) {
    if (s_avoidCount == 0) FATAL("no label registered");
    --s_avoidCount;
    // Has to happen while the label is alive, or its neighbours and the list ends would keep
    // pointing at it.
    AtAvoidUnlink(label);
    HashRemove(&s_avoidTable, &label->entry);
}

void AtAvoidStep(float /*seconds*/) {
    if (!s_avoidReady) return;
    AtAvoidList* list = s_avoidCurrent == &s_avoidLists[0] ? &s_avoidLists[1] : &s_avoidLists[0];
    // The last pass left this list behind: since then each label in it was moved to the other
    // list, unlinked as hidden or unregistered, so a leftover means broken links.
    if (list->first) FATAL("sorted list not empty");
    s_avoidCurrent = list;
    for (void* e = HashFirst(&s_avoidTable); e; e = HashNext(&s_avoidTable, e)) {
        AtAvoidLabel* r = static_cast<AtAvoidEntry*>(e)->owner;
        // The result is not needed: the hidden flag that placing sets or clears decides below.
        r->Place();
        if (r->flags & AT_FLAG_HIDDEN) AtAvoidUnlink(r);
        else AtAvoidInsert(list, r);
    }
    for (AtAvoidLabel* l = list->first; l; l = l->sorted.next) {
        AtAvoidLabel* p = l->sorted.prev;
        while (p) {
            if (AtAvoidOverlap(p->rect, l->rect)) {
                // With p at y 0..20 and l at 15..35, d is 5 and l becomes 20..40. An overlap makes
                // d positive, so labels are only pushed towards larger y.
                const float d = p->rect[3] - l->rect[1];
                l->rect[1] += d;
                l->rect[3] += d;
                l->position[1] += d;
                // Starts again from the nearest predecessor, because the new place may cover a
                // label already found clear. Labels before l have their final place by now.
                p = l->sorted.prev;
            } else {
                p = p->sorted.prev;
            }
        }
        AtLabelApplyPosition(l);
    }
}

void AtAvoidDestroyAll() {
    if (!s_avoidReady) return;
    // A label whose frame still lives goes with its frame, so that the frame never keeps a freed label.
    while (void* e = HashFirst(&s_avoidTable)) {
        AtAvoidLabel* label = static_cast<AtAvoidEntry*>(e)->owner;
        if (label->frame && FrameIsValid(label->frame)) {
            FrameDestroy(label->frame);
            // If the first entry has changed, destroying the frame took the label along and it
            // must not be deleted again. `e` is only compared here, not read.
            if (HashFirst(&s_avoidTable) != e) continue;
        }
        delete label;
    }
}

u32 AtAvoidCountForTest() {
    return s_avoidCount;
}

void AtAvoidForEachForTest(void (*visit)(AtAvoidLabel* label, void* context), void* context) {
    if (!s_avoidReady) return;
    for (void* e = HashFirst(&s_avoidTable); e; e = HashNext(&s_avoidTable, e))
        visit(static_cast<AtAvoidEntry*>(e)->owner, context);
}

u32 AtAvoidBucketCountForTest() {
    return s_avoidReady ? s_avoidTable.bucketCount : 0;
}

const AtAvoidList* AtAvoidCurrentListForTest() {
    return s_avoidCurrent;
}
