// The frame list: children made through it, kept in sibling order (sorted when it has a compare
// procedure) and stacked top to bottom; the selectable list adds one selected child on top of it.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"

namespace {

constexpr const char* FILE_LIST = "CtlFrameList";
// Children are made with these bits so that adding or removing one lays the list out again.
constexpr u32 CHILD_STYLE = FRAME_STYLE_QUEUE_PARENT | FRAME_STYLE_SIZE_PARENT;

// Per-list state, kept in the frame's instance slot. MEM_FLAG_ZERO at creation leaves all three
// procedures null, which means built-in stacking, built-in measuring and no sorting until a setter
// message arrives.
struct FrameListData {
    u32 frameId;
    CtlFrameListLayoutProc layout;
    CtlFrameListMeasureProc measure;
    CtlFrameListSortProc compare;
};

struct SelListData {
    u32 frameId;
    // Kept apart from childId because SelClear resets only this flag. The old id stays behind in
    // childId, so an id read without checking the flag may be stale.
    u32 selected;  // 1 while a child is selected
    u32 childId;
};

// Reads the slot as FrameListData, while SelOf reads its slot as SelListData. Each may only be
// used with messages handed to its own procedure, after create has filled the slot.
FrameListData* ListOf(const FrameMsg* msg) {
    return reinterpret_cast<FrameListData*>(*msg->instance);
}

// Looks up a child that the request requires to exist. The caller passes its own number so that
// the assert report tells which request had the bad id, not just that this helper failed.
u32 ChildOrDie(u32 list, u32 childId, i32 line) {
    const u32 child = FrameGetChild(list, childId);
    if (!child) EdErrorAssert("", FILE_LIST, line);
    return child;
}

u32 First(u32 list) {
    return FrameGetRelative(list, FRAME_REL_FIRST_CREATED, 0);
}
u32 Last(u32 list) {
    return FrameGetRelative(list, FRAME_REL_LAST_CREATED, 0);
}
u32 Next(u32 list, u32 child) {
    return FrameGetRelative(list, FRAME_REL_NEXT_CREATED, child);
}
u32 Prev(u32 list, u32 child) {
    return FrameGetRelative(list, FRAME_REL_PREV_CREATED, child);
}
u32 NextShown(u32 list, u32 child) {
    // Steps before testing, so the starting child is never the answer even when it is visible. The
    // result is 0 when no visible sibling follows.
    do child = Next(list, child);
    while (child && !FrameIsVisible(child));
    return child;
}
u32 PrevShown(u32 list, u32 child) {
    do child = Prev(list, child);
    while (child && !FrameIsVisible(child));
    return child;
}

// The children taken into layout and measure, in sibling order.
void Taken(u32 list, u32 style, Array<u32>* out) {
    // Layout and Measure both gather their children here, which keeps the measured height in step
    // with the stacked rows. With KEEP_HIDDEN a hidden child still takes up its row.
    for (u32 c = First(list); c; c = Next(list, c))
        if ((style & CTL_FRAMELIST_STYLE_KEEP_HIDDEN) || FrameIsVisible(c)) out->Push(c);
}

void Layout(const FrameMsg* msg, const FrameListData* data, const FrameLayoutMsg* layout) {
    Array<u32> children;
    Taken(msg->frameId, msg->style, &children);
    // A custom procedure replaces the stacking entirely and must place the children itself. The
    // array is a local, so the procedure must not hold on to the pointer after it returns.
    if (data->layout) {
        data->layout(&children, layout);
        return;
    }
    // Y grows upwards and a position is a child's bottom edge, so stacking starts at the content
    // height and subtracts. With height 100 and children 30 and 20 high, the bottoms land at 70
    // and 50. Children that need more than the content height end up at negative positions.
    float top = layout->contentHeight;
    for (u32 c : children) {
        float size[2];
        const float offered[2] = {layout->contentWidth, 0};
        FrameCalcSize(size, c, offered);
        top -= size[1];
        const float pos[2] = {0, top};
        // The row always gets the full content width; the width the child asked for in size[0] is
        // not used here.
        const float rect[2] = {layout->contentWidth, size[1]};
        FrameSetRect(c, pos, rect);
    }
}

void Measure(const FrameMsg* msg, const FrameListData* data, FrameMeasure* measure) {
    Array<u32> children;
    Taken(msg->frameId, msg->style, &children);
    if (data->measure) {
        data->measure(&children, measure);
        return;
    }
    float width = 0, height = 0;
    for (u32 c : children) {
        float size[2];
        const float offered[2] = {measure->width, 0};
        FrameCalcSize(size, c, offered);
        if (size[0] > width) width = size[0];
        height += size[1];
    }
    // Without FIT_WIDTH the offered width is reported back unchanged. Children of 80x20 and 120x30
    // offered a width of 200 give 200x50, or 120x50 with FIT_WIDTH. The height is the sum either
    // way, and 0 for an empty list.
    if (!(msg->style & CTL_FRAMELIST_STYLE_FIT_WIDTH)) width = measure->width;
    measure->result[0] = width;
    measure->result[1] = height;
}

// Stable: a child of the second run only passes children of the first run that belong after it.
void SortAll(u32 list, CtlFrameListSortProc compare) {
    // Bottom-up merge sort done directly on the sibling links. compare(x, y) returning true means
    // x belongs after y; equal children must return false, or they would be swapped.
    Array<u32> order;
    bool moved = false;
    // Each pass merges neighbouring runs of width children. Keys 3,1,2 with a greater-than compare
    // become 1,3,2 after width 1, then 1,2,3 after width 2.
    for (u32 width = 1;; width *= 2) {
        // The snapshot has to be taken again for every pass because the previous one moved
        // siblings. Within a pass it stays fixed, so the indexes remain valid while the links
        // change.
        order.Clear();
        for (u32 c = First(list); c; c = Next(list, c)) order.Push(c);
        const u32 n = order.Count();
        u32 pairs = 0;
        for (u32 start = 0; start < n; start += 2 * width) {
            ++pairs;
            u32 a = start;
            // Both run ends are clamped to n, so a short tail gives a short or empty second run
            // and the merge loop simply ends early.
            const u32 aEnd = start + width < n ? start + width : n;
            u32 b = aEnd;
            const u32 bEnd = b + width < n ? b + width : n;
            while (a < aEnd && b < bEnd) {
                if (compare(order[a], order[b])) {
                    // Puts b directly before a. Later children of the second run that also pass a
                    // are inserted at the same spot, behind the ones already moved, so their own
                    // order is kept.
                    FrameSetSiblingOrder(order[b], 1, order[a]);
                    moved = true;
                    ++b;
                } else {
                    ++a;
                }
            }
        }
        // A pass with a single pair has merged the whole list. Five children take passes of 3, 2
        // and 1 pairs; an empty list has 0 pairs and stops at once.
        if (pairs <= 1) break;
    }
    if (moved) FrameInvalidateLayout(list);
}

// Moves one child whose key may have changed. It relies on all the other siblings being in order
// already, since each scan stops at the first one that needs no passing.
void Resort(u32 list, u32 child, CtlFrameListSortProc compare) {
    u32 next = Next(list, child);
    if (next && compare(child, next)) {
        // Finds the last sibling the child must follow before touching any link, so the list is
        // walked undisturbed. For keys 1,9,4,6,12 the child 9 passes 4 and 6, stops at 12 and is
        // put after 6.
        for (u32 after = Next(list, next); after && compare(child, after); after = Next(list, after))
            next = after;
        FrameSetSiblingOrder(child, 0, next);
        FrameInvalidateLayout(list);
        return;
    }
    u32 prev = Prev(list, child);
    if (prev && compare(prev, child)) {
        // The same scan towards the front. For keys 1,4,6,3 the child 3 passes 6 and 4, stops at 1
        // and is put before 4. Equal keys stop both scans, so a child never moves past its equals.
        for (u32 before = Prev(list, prev); before && compare(before, child); before = Prev(list, before))
            prev = before;
        FrameSetSiblingOrder(child, 1, prev);
        FrameInvalidateLayout(list);
    }
}

// Places a newly made child by trying both ends first, which spares a scan when it belongs there.
// A child that ties with the first one goes in front of it.
void Place(u32 list, u32 child, CtlFrameListSortProc compare) {
    const u32 first = First(list);
    if (first && first != child && !compare(child, first)) {
        FrameSetSiblingOrder(child, 0, 0);
        FrameInvalidateLayout(list);
        return;
    }
    // Skipped when the child is already last; Resort then walks it towards the front to its place.
    // A sole child fails both end tests and Resort finds no neighbours, so nothing moves.
    const u32 last = Last(list);
    if (last && last != child && !compare(last, child)) {
        FrameSetSiblingOrder(child, 1, 0);
        FrameInvalidateLayout(list);
        return;
    }
    Resort(list, child, compare);
}

// Serves both walk messages. NEXT and PREV need the id of an existing child, while FIRST and LAST
// ignore childId.
void Walk(u32 list, const CtlFrameListWalkInfo* walk, bool shownOnly) {
    u32 found = 0;
    switch (walk->kind) {
        case CTL_FRAMELIST_WALK_NEXT: {
            const u32 c = ChildOrDie(list, walk->childId, shownOnly ? 538 : 490);
            found = shownOnly ? NextShown(list, c) : Next(list, c);
            break;
        }
        case CTL_FRAMELIST_WALK_PREV: {
            const u32 c = ChildOrDie(list, walk->childId, shownOnly ? 545 : 496);
            found = shownOnly ? PrevShown(list, c) : Prev(list, c);
            break;
        }
        case CTL_FRAMELIST_WALK_FIRST:
            found = First(list);
            // The end child itself has to be tested here, because NextShown starts looking one
            // step beyond the child it is given.
            if (shownOnly && found && !FrameIsVisible(found)) found = NextShown(list, found);
            break;
        case CTL_FRAMELIST_WALK_LAST:
            found = Last(list);
            if (shownOnly && found && !FrameIsVisible(found)) found = PrevShown(list, found);
            break;
        default:
            EdErrorAssert("", FILE_LIST, shownOnly ? 570 : 520);
    }
    // Either output may be null. When the walk runs off the end both are set to 0, and a frame of
    // 0 is the sure sign of the end.
    if (walk->frameOut) *walk->frameOut = found;
    if (walk->childIdOut) *walk->childIdOut = found ? FrameGetChildId(found) : 0;
}

// Shows how FrameSetSiblingOrder is used throughout: 0 puts the child after the given sibling and
// 1 before it, while with sibling 0 they mean front and back. The compare procedure is not
// consulted, so a manual move can leave a sorted list out of order until the next full sort.
void Move(u32 list, const CtlFrameListMoveInfo* move) {
    const u32 child = ChildOrDie(list, move->childId, 655);
    switch (move->kind) {
        case CTL_FRAMELIST_MOVE_AFTER:
            FrameSetSiblingOrder(child, 0, ChildOrDie(list, move->otherId, 659));
            break;
        case CTL_FRAMELIST_MOVE_BEFORE:
            FrameSetSiblingOrder(child, 1, ChildOrDie(list, move->otherId, 665));
            break;
        case CTL_FRAMELIST_MOVE_FRONT:
            FrameSetSiblingOrder(child, 0, 0);
            break;
        case CTL_FRAMELIST_MOVE_BACK:
            FrameSetSiblingOrder(child, 1, 0);
            break;
        default:
            EdErrorAssert("", FILE_LIST, 675);
    }
    FrameInvalidateLayout(list);
}

// Carries out the list's own messages. What value and out hold depends on the code: value may be a
// child id, a procedure or a pointer to an info struct.
u32 Control(const FrameMsg* msg, FrameListData* data, uptr value, uptr out) {
    const u32 list = msg->frameId;
    switch (msg->code) {
        case CTL_FRAMELIST_CLEAR:
            FrameDestroyChildren(list);
            return 0;
        case CTL_FRAMELIST_ADD: {
            const auto* add = reinterpret_cast<const CtlFrameListAddInfo*>(value);
            const u32 child =
                FrameCreate(list, add->style | CHILD_STYLE, add->childId, add->proc, add->param, nullptr);
            // Without a compare procedure the child stays where FrameCreate put it. A failed
            // creation skips placing and is reported as 0 through out.
            if (child && data->compare) Place(list, child, data->compare);
            if (out) *reinterpret_cast<u32*>(out) = child;
            return 0;
        }
        case CTL_FRAMELIST_REMOVE:
            FrameDestroy(ChildOrDie(list, static_cast<u32>(value), 475));
            return 0;
        case CTL_FRAMELIST_WALK:
        case CTL_FRAMELIST_WALK_SHOWN:
            Walk(list, reinterpret_cast<const CtlFrameListWalkInfo*>(value),
                 msg->code == CTL_FRAMELIST_WALK_SHOWN);
            return 0;
        case CTL_FRAMELIST_GET_CHILD:
            if (!out) EdErrorAssert("", FILE_LIST, 590);
            *reinterpret_cast<u32*>(out) = FrameGetChild(list, static_cast<u32>(value));
            return 0;
        case CTL_FRAMELIST_GET_CHILD_RECT: {
            if (!out) EdErrorAssert("", FILE_LIST, 599);
            const u32 child = ChildOrDie(list, static_cast<u32>(value), 602);
            // Both rectangles come in the same coordinates, so subtracting the content's left and
            // bottom makes the result relative to the content's lower left corner. A child at left
            // 110, bottom 220 in content starting at 100, 200 yields 10, 20.
            const FrameRect r = FrameGetFrameRect(child);
            const FrameRect content = FrameGetContentRect(list);
            *reinterpret_cast<FrameRect*>(out) = {r.left - content.left, r.bottom - content.bottom,
                                                  r.right - content.left, r.top - content.bottom};
            return 0;
        }
        case CTL_FRAMELIST_IS_EMPTY:
            if (!out) EdErrorAssert("", FILE_LIST, 627);
            *reinterpret_cast<u32*>(out) = First(list) ? 0 : 1;
            return 0;
        case CTL_FRAMELIST_IS_CHILD_SHOWN:
            if (!out) EdErrorAssert("", FILE_LIST, 638);
            *reinterpret_cast<u32*>(out) =
                FrameIsVisible(ChildOrDie(list, static_cast<u32>(value), 641)) ? 1 : 0;
            return 0;
        case CTL_FRAMELIST_MOVE:
            Move(list, reinterpret_cast<const CtlFrameListMoveInfo*>(value));
            return 0;
        case CTL_FRAMELIST_SORT:
            if (data->compare) SortAll(list, data->compare);
            return 0;
        case CTL_FRAMELIST_RESORT_CHILD: {
            const u32 child = ChildOrDie(list, static_cast<u32>(value), 706);
            if (data->compare) Resort(list, child, data->compare);
            return 0;
        }
        case CTL_FRAMELIST_SET_LAYOUT_PROC: {
            const auto proc = reinterpret_cast<CtlFrameListLayoutProc>(value);
            // Setting the current procedure again costs no layout. Passing null brings the
            // built-in stacking back.
            if (proc == data->layout) return 0;
            data->layout = proc;
            FrameInvalidateLayout(list);
            return 0;
        }
        case CTL_FRAMELIST_SET_MEASURE_PROC: {
            const auto proc = reinterpret_cast<CtlFrameListMeasureProc>(value);
            if (proc == data->measure) return 0;
            data->measure = proc;
            FrameRelayout(list);
            return 0;
        }
        case CTL_FRAMELIST_SET_SORT_PROC: {
            const auto proc = reinterpret_cast<CtlFrameListSortProc>(value);
            if (proc == data->compare) return 0;
            data->compare = proc;
            // A new procedure sorts the whole list at once, because Place and Resort count on the
            // existing order matching it. Null only stops further sorting and leaves the siblings
            // as they are.
            if (proc) SortAll(list, proc);
            return 0;
        }
        case CTL_FRAMELIST_SHOW_CHILD: {
            const auto* show = reinterpret_cast<const CtlFrameListShowInfo*>(value);
            const u32 child = ChildOrDie(list, show->childId, 756);
            const bool was = FrameIsVisible(child);
            FrameShow(child, show->shown ? 1 : 0);
            // Compares real visibility before and after, so repeating a show or hide does no
            // layout work. With KEEP_HIDDEN the child keeps its row either way, and the geometry
            // does not change.
            if (was != FrameIsVisible(child) && !(msg->style & CTL_FRAMELIST_STYLE_KEEP_HIDDEN)) {
                FrameInvalidateLayout(list);
                FrameRelayout(list);
            }
            return 0;
        }
        default:
            return 0;
    }
}

// ---- Selectable list ----------------------------------------------------------------------------------

SelListData* SelOf(const FrameMsg* msg) {
    return reinterpret_cast<SelListData*>(*msg->instance);
}

void SelClear(SelListData* sel) {
    if (!sel->selected) return;
    // The flag drops before any message goes out, so a handler that asks for the selection, or
    // clears it again, already finds none.
    sel->selected = 0;
    // The child must still exist here to receive its deselect message, so the selection has to be
    // cleared before the child is destroyed.
    const u32 child = ChildOrDie(sel->frameId, sel->childId, 956);
    FrameSendMsg(child, CTL_SELLIST_CHILD_DESELECT, 0, 0);
    FrameNotifyParent(sel->frameId, CTL_SELLIST_NOTIFY_CLEARED, sel->childId, 0);
}

void SelSelect(SelListData* sel, u32 childId) {
    // Selecting the current child again is silent: neither the child nor the parent hears of it.
    if (sel->selected && sel->childId == childId) return;
    // The old child is deselected and the parent gets CLEARED before the new child is even looked
    // up. A change of selection therefore reaches the parent as CLEARED followed by SELECTED.
    SelClear(sel);
    const u32 child = ChildOrDie(sel->frameId, childId, 988);
    // Only a visible child may be selected, which is why the neighbour search goes through
    // NextShown and PrevShown.
    if (!FrameIsVisible(child)) EdErrorAssert("", FILE_LIST, 991);
    // Recorded before the messages are sent, so handlers that query the list see the new
    // selection.
    sel->selected = 1;
    sel->childId = childId;
    FrameSendMsg(child, CTL_SELLIST_CHILD_SELECT, 0, 0);
    FrameNotifyParent(sel->frameId, CTL_SELLIST_NOTIFY_SELECTED, childId, 0);
}

// The selected child is going away: a shown neighbour takes the selection when the style asks for it.
void SelMoveAway(const FrameMsg* msg, SelListData* sel) {
    if (!sel->selected) return;
    if (msg->style & CTL_SELLIST_STYLE_MOVE_TO_NEIGHBOUR) {
        const u32 child = ChildOrDie(sel->frameId, sel->childId, 1020);
        // The following sibling is preferred and the preceding one is the fallback. With 1, 2 and
        // 3 shown, losing 2 selects 3 and losing 3 selects 2. The departing child must still be
        // linked in, as both searches start from it.
        u32 other = NextShown(sel->frameId, child);
        if (!other) other = PrevShown(sel->frameId, child);
        if (other) {
            SelSelect(sel, FrameGetChildId(other));
            return;
        }
    }
    SelClear(sel);
}

}  // namespace

u32 CtlFrameListProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            if (*msg->instance) EdErrorAssert("", FILE_LIST, 89);
            auto* data =
                static_cast<FrameListData*>(MemAlloc(sizeof(FrameListData), MEM_FLAG_ZERO, FILE_LIST, 90));
            data->frameId = msg->frameId;
            *msg->instance = reinterpret_cast<uptr>(data);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // Frees only the list's own state and zeroes the slot, so that messages arriving
            // afterwards find no instance and are ignored.
            MemFree(reinterpret_cast<void*>(*msg->instance));
            *msg->instance = 0;
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Notifications below CTL_NOTIFY_MAIN stop here; the rest go to the list's parent
            // wrapped in CTL_FRAMELIST_NOTIFY_CHILD.
            if (n->code < CTL_NOTIFY_MAIN) return 0;
            // The parent receives a pointer to this stack copy, valid only during the call. The
            // parent's answer is passed back to the child's notification.
            FrameNotify copy = *n;
            return FrameNotifyParent(msg->frameId, CTL_FRAMELIST_NOTIFY_CHILD, reinterpret_cast<uptr>(&copy),
                                     0);
        }
        case FRAME_MSG_LAYOUT:
            if (FrameListData* data = ListOf(msg))
                Layout(msg, data, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        case FRAME_MSG_MEASURE:
            if (FrameListData* data = ListOf(msg)) Measure(msg, data, reinterpret_cast<FrameMeasure*>(value));
            return 0;
        default:
            break;
    }
    // The range test counts on the list's message codes being contiguous. A new one must lie
    // between CLEAR and SHOW_CHILD to reach Control.
    if (msg->code >= CTL_FRAMELIST_CLEAR && msg->code <= CTL_FRAMELIST_SHOW_CHILD && msg->instance &&
        *msg->instance)
        return Control(msg, ListOf(msg), value, out);
    return 0;
}

// Adds the selection on top of the frame list. It steps in before the base handles clear, remove
// and hide, while the selected child is still there, and after the base has handled add, once the
// new child exists.
u32 CtlSelListProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            // Naming the frame list as base is what lets FrameDefaultProc carry the messages not
            // finished here on to CtlFrameListProc.
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlFrameListProc;
            return 0;
        case FRAME_MSG_CREATE: {
            if (*msg->instance) EdErrorAssert("", FILE_LIST, 921);
            auto* sel =
                static_cast<SelListData*>(MemAlloc(sizeof(SelListData), MEM_FLAG_ZERO, FILE_LIST, 922));
            sel->frameId = msg->frameId;
            *msg->instance = reinterpret_cast<uptr>(sel);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            MemFree(reinterpret_cast<void*>(*msg->instance));
            *msg->instance = 0;
            return 0;
        default:
            break;
    }
    SelListData* sel = msg->instance ? SelOf(msg) : nullptr;
    // Until create has stored the state, and after destroy has zeroed it, messages go straight to
    // the base.
    if (!sel) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (n->code == CTL_SELLIST_CHILD_NOTIFY_WANTS) {
                SelSelect(sel, n->childId);
                return 0;
            }
            // Only the selected child can lose the selection. The same code from any other child
            // falls through to the base like an ordinary notification.
            if (n->code == CTL_SELLIST_CHILD_NOTIFY_LOST && sel->selected && sel->childId == n->childId) {
                SelMoveAway(msg, sel);
                return 0;
            }
            break;
        }
        case CTL_FRAMELIST_CLEAR:
            SelClear(sel);
            break;
        case CTL_FRAMELIST_ADD: {
            const u32 result = FrameDefaultProc(msg, value, out);
            const u32 list = msg->frameId;
            const u32 first = First(list);
            // First and last being the same frame means the list holds exactly one child. Only an
            // add that leaves a single child selects it, so later adds do not disturb the
            // selection.
            if ((msg->style & CTL_SELLIST_STYLE_SELECT_FIRST) && first && first == Last(list))
                SelSelect(sel, FrameGetChildId(first));
            return result;
        }
        case CTL_FRAMELIST_REMOVE:
            if (sel->selected && sel->childId == static_cast<u32>(value)) SelMoveAway(msg, sel);
            break;
        case CTL_FRAMELIST_SHOW_CHILD: {
            const auto* show = reinterpret_cast<const CtlFrameListShowInfo*>(value);
            // Runs before the base hides the child. Hiding a child that is not selected, or
            // showing any child, leaves the selection alone.
            if (!show->shown && sel->selected && sel->childId == show->childId) SelMoveAway(msg, sel);
            break;
        }
        case CTL_SELLIST_CLEAR:
            SelClear(sel);
            return 0;
        case CTL_SELLIST_GET_SELECTION: {
            auto* got = reinterpret_cast<CtlSelListSelection*>(out);
            got->selected = sel->selected;
            got->childId = sel->childId;
            return 0;
        }
        case CTL_SELLIST_SELECT:
            SelSelect(sel, static_cast<u32>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// ---- Senders --------------------------------------------------------------------------------------------

u32 CtlFrameListAdd(u32 frame, u32 style, u32 childId, FrameProc proc, uptr param) {
    const CtlFrameListAddInfo add = {style, childId, proc, param};
    u32 child = 0;
    FrameSendMsg(frame, CTL_FRAMELIST_ADD, reinterpret_cast<uptr>(&add), reinterpret_cast<uptr>(&child));
    return child;
}

// The outputs are written by the handler and may be null. The step goes over hidden children too,
// unlike CtlFrameListWalkShown.
void CtlFrameListWalk(u32 frame, u32 kind, u32 childId, u32* frameOut, u32* childIdOut) {
    const CtlFrameListWalkInfo walk = {kind, childId, frameOut, childIdOut};
    FrameSendMsg(frame, CTL_FRAMELIST_WALK, reinterpret_cast<uptr>(&walk), 0);
}

void CtlFrameListWalkShown(u32 frame, u32 kind, u32 childId, u32* frameOut, u32* childIdOut) {
    const CtlFrameListWalkInfo walk = {kind, childId, frameOut, childIdOut};
    FrameSendMsg(frame, CTL_FRAMELIST_WALK_SHOWN, reinterpret_cast<uptr>(&walk), 0);
}

// Returns 0 for an unknown id instead of asserting, which makes it the way to test whether a child
// exists.
u32 CtlFrameListGetChild(u32 frame, u32 childId) {
    u32 child = 0;
    FrameSendMsg(frame, CTL_FRAMELIST_GET_CHILD, childId, reinterpret_cast<uptr>(&child));
    return child;
}

void CtlFrameListGetChildRect(u32 frame, u32 childId, FrameRect* rect) {
    if (!rect) EdErrorAssert("", FILE_LIST, 1335);
    *rect = {};
    FrameSendMsg(frame, CTL_FRAMELIST_GET_CHILD_RECT, childId, reinterpret_cast<uptr>(rect));
}

u32 CtlFrameListIsEmpty(u32 frame) {
    u32 empty = 0;
    FrameSendMsg(frame, CTL_FRAMELIST_IS_EMPTY, 0, reinterpret_cast<uptr>(&empty));
    return empty;
}

u32 CtlFrameListIsChildShown(u32 frame, u32 childId) {
    u32 shown = 0;
    FrameSendMsg(frame, CTL_FRAMELIST_IS_CHILD_SHOWN, childId, reinterpret_cast<uptr>(&shown));
    return shown;
}

// otherId matters only for the AFTER and BEFORE kinds; FRONT and BACK ignore it.
void CtlFrameListMove(u32 frame, u32 childId, u32 kind, u32 otherId) {
    const CtlFrameListMoveInfo move = {childId, kind, otherId};
    FrameSendMsg(frame, CTL_FRAMELIST_MOVE, reinterpret_cast<uptr>(&move), 0);
}

// Does nothing on a list without a compare procedure.
void CtlFrameListSort(u32 frame) {
    FrameSendMsg(frame, CTL_FRAMELIST_SORT, 0, 0);
}

// Meant for one child whose sort key changed. If several changed at once, use CtlFrameListSort,
// because the single move assumes the other children are in order.
void CtlFrameListResortChild(u32 frame, u32 childId) {
    FrameSendMsg(frame, CTL_FRAMELIST_RESORT_CHILD, childId, 0);
}

void CtlFrameListSetLayoutProc(u32 frame, CtlFrameListLayoutProc proc) {
    FrameSendMsg(frame, CTL_FRAMELIST_SET_LAYOUT_PROC, reinterpret_cast<uptr>(proc), 0);
}

void CtlFrameListSetMeasureProc(u32 frame, CtlFrameListMeasureProc proc) {
    FrameSendMsg(frame, CTL_FRAMELIST_SET_MEASURE_PROC, reinterpret_cast<uptr>(proc), 0);
}

void CtlFrameListSetSortProc(u32 frame, CtlFrameListSortProc proc) {
    FrameSendMsg(frame, CTL_FRAMELIST_SET_SORT_PROC, reinterpret_cast<uptr>(proc), 0);
}

// Hiding through this message lets a selectable list move or clear its selection first and has the
// list laid out again.
void CtlFrameListShowChild(u32 frame, u32 childId, u32 shown) {
    const CtlFrameListShowInfo show = {childId, shown};
    FrameSendMsg(frame, CTL_FRAMELIST_SHOW_CHILD, reinterpret_cast<uptr>(&show), 0);
}

void CtlSelListClear(u32 frame) {
    FrameSendMsg(frame, CTL_SELLIST_CLEAR, 0, 0);
}

// Returns 1 while a child is selected. On 0 the id written may be that of the last selected child,
// so test the result before using it.
u32 CtlSelListGetSelection(u32 frame, u32* childId) {
    if (!childId) EdErrorAssert("", FILE_LIST, 1511);
    CtlSelListSelection got = {};
    FrameSendMsg(frame, CTL_SELLIST_GET_SELECTION, 0, reinterpret_cast<uptr>(&got));
    *childId = got.childId;
    return got.selected;
}

// The id must belong to a visible child; a missing or hidden one asserts in SelSelect.
void CtlSelListSelect(u32 frame, u32 childId) {
    FrameSendMsg(frame, CTL_SELLIST_SELECT, childId, 0);
}
