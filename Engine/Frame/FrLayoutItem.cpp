// Layout items: each places one child of a frame, anchored to one of nine cells of the frame or
// beside an item placed before it, and tells how much room the children need.
#include <algorithm>
#include <array>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrInternal.h"

namespace {

// Item flags are tested in groups: SIDES holds the four directions from a reference, BESIDE the
// two horizontal ones. With no PAIRS flag set, pairA is a fixed size.
constexpr u32 SIDES = FRAME_ITEM_ABOVE | FRAME_ITEM_RIGHT_OF | FRAME_ITEM_LEFT_OF | FRAME_ITEM_BELOW;
constexpr u32 BESIDE = FRAME_ITEM_RIGHT_OF | FRAME_ITEM_LEFT_OF;
constexpr u32 PAIRS = FRAME_ITEM_MAX_PAIR | FRAME_ITEM_MIN_PAIR | FRAME_ITEM_MARGIN_PAIR;
constexpr u32 ITEM_CHUNK = 64;

}  // namespace

// One entry per item that Place did not skip. Later items look it up as their reference and
// inherit groupFlags, so a whole chain of neighbours counts towards the cell of the anchored item
// it began with.
struct FrLayoutPlaced {
    i32 childId;
    FrameRect rect;
    u32 groupFlags;
};

// Working state of a single pass over the items. Arranging and measuring each build a fresh one,
// and every Place call reads what earlier calls left in `placed` and `cells`, so items must run in
// list order.
struct FrLayoutContext {
    CFrame* container;
    float width;
    float height;
    // Indexed row * 3 + column, with row 0 at the bottom and columns ordered centre, left, right.
    FrameRect cells[9];
    Array<FrLayoutPlaced> placed{16};
    float spacing;
};

class CFrLayoutItemBase {
public:
    virtual ~CFrLayoutItemBase() = default;
    // Raises the needed size; `entry` is the item's own placed entry, -1 when it was skipped.
    virtual void Measure(const FrLayoutContext*, i32 /*entry*/, float /*need*/[2]) const {}
    // Returns the index of the entry it appended, -1 when skipped.
    virtual i32 Place(FrLayoutContext* context, bool arranging) const = 0;
    virtual bool Matches(i32) const { return false; }
};

class CFrLayoutItem final : public CFrLayoutItemBase {
public:
    CFrLayoutItem(i32 child, u32 itemFlags, i32 ref) : childId(child), flags(itemFlags), refId(ref) {}
    void Measure(const FrLayoutContext* context, i32 entry, float need[2]) const override;
    i32 Place(FrLayoutContext* context, bool arranging) const override;
    bool Matches(i32 id) const override { return childId == id; }

    i32 childId;
    u32 flags;
    i32 refId;
    // Meaning depends on the flags: a fixed size without any PAIRS flag, an offset with
    // MARGIN_PAIR, the least size with MIN_PAIR, the greatest with MAX_PAIR alone. When both
    // limits are set, pairA is the minimum and pairB the maximum.
    float pairA[2] = {0, 0};
    float pairB[2] = {0, 0};
};

namespace {

// BOTTOM wins over TOP and LEFT over RIGHT; with neither of a pair the item is centred on that
// axis. BOTTOM and RIGHT give 0 * 3 + 2 = 2, TOP alone gives 6.
u32 CellOf(u32 flags) {
    const u32 row = (flags & FRAME_ITEM_BOTTOM) ? 0 : (flags & FRAME_ITEM_TOP) ? 2 : 1;
    const u32 col = (flags & FRAME_ITEM_LEFT) ? 1 : (flags & FRAME_ITEM_RIGHT) ? 2 : 0;
    return row * 3 + col;
}
bool CentreColumn(u32 cell) {
    return cell % 3 == 0;
}
bool MiddleRow(u32 cell) {
    return cell / 3 == 1;
}
bool NonEmpty(const FrameRect& r) {
    return r.right > r.left && r.top > r.bottom;
}

// Each cell starts as a point of no area on its own anchor, so the min and max in Place grow it
// outwards from there. For w = 200 the columns start at x = 100, 0 and 200.
void InitContext(FrLayoutContext* c, CFrame* container, float w, float h) {
    c->container = container;
    c->width = w;
    c->height = h;
    c->spacing = FrameGetFontHeight(0);
    for (u32 cell = 0; cell < 9; ++cell) {
        const u32 col = cell % 3, row = cell / 3;
        const float x = col == 0 ? w / 2 : col == 1 ? 0 : w;
        const float y = row == 0 ? 0 : row == 1 ? h / 2 : h;
        c->cells[cell] = {x, y, x, y};
    }
}

float CellWidth(const FrLayoutContext* c, u32 cell) {
    const FrameRect& r = c->cells[cell];
    if (!NonEmpty(r)) return 0;
    // Centred content needs equal room on both sides of the centre line, so the longer reach
    // counts twice. In a width of 200, a cell from 70 to 150 reaches 30 and 50 and needs 100.
    if (CentreColumn(cell)) return 2 * std::max(c->width / 2 - r.left, r.right - c->width / 2);
    return r.right - r.left;
}
float CellHeight(const FrLayoutContext* c, u32 cell) {
    const FrameRect& r = c->cells[cell];
    if (!NonEmpty(r)) return 0;
    if (MiddleRow(cell)) return 2 * std::max(c->height / 2 - r.bottom, r.top - c->height / 2);
    return r.top - r.bottom;
}

// Room for three cells in a line. A filled middle cell must stay centred, so the larger outer cell
// is reserved on both sides: outer 40 and 10, middle 100 and spacing 8 need 100 + 80 + 16 = 196.
// Without the middle they need 40 + 10 + 8 = 58.
float LineExtent(const FrLayoutContext* c, float (*extent)(const FrLayoutContext*, u32), u32 first, u32 middle,
                 u32 last) {
    const u32 n = u32{NonEmpty(c->cells[first])} + u32{NonEmpty(c->cells[last])};
    if (NonEmpty(c->cells[middle]))
        return extent(c, middle) + 2 * std::max(extent(c, first), extent(c, last)) + n * c->spacing;
    // The test on n also keeps the unsigned n - 1 from wrapping when both outer cells are empty.
    if (n > 0) return extent(c, first) + extent(c, last) + (n - 1) * c->spacing;
    return 0;
}

// The box spanned by the cells of a group's column and row.
FrameRect GroupBox(const FrLayoutContext* c, u32 group) {
    const u32 col = (group & FRAME_ITEM_LEFT) ? 1 : (group & FRAME_ITEM_RIGHT) ? 2 : 0;
    const u32 row = (group & FRAME_ITEM_BOTTOM) ? 0 : (group & FRAME_ITEM_TOP) ? 2 : 1;
    FrameRect g{};
    float minL = c->width, maxR = 0, minB = c->height, maxT = 0;
    for (u32 r = 0; r < 3; ++r) {
        minL = std::min(minL, c->cells[r * 3 + col].left);
        maxR = std::max(maxR, c->cells[r * 3 + col].right);
    }
    for (u32 k = 0; k < 3; ++k) {
        minB = std::min(minB, c->cells[row * 3 + k].bottom);
        maxT = std::max(maxT, c->cells[row * 3 + k].top);
    }
    // An outer column or row reaches to the frame's own edge whatever its cells hold; the
    // remaining sides come from the cells.
    g.left = col == 1 ? 0 : minL;
    g.right = col == 2 ? c->width : maxR;
    g.bottom = row == 0 ? 0 : minB;
    g.top = row == 2 ? c->height : maxT;
    return g;
}

// A refId of -1 means the entry just before `before`. Other ids are searched backwards, so the
// latest of several entries for one child wins. The result is -1 when nothing matches.
i32 FindEntry(const FrLayoutContext* c, i32 refId, i32 before) {
    if (refId == -1) return before - 1;
    for (i32 i = before - 1; i >= 0; --i)
        if (c->placed.Data()[i].childId == refId) return i;
    return -1;
}

}  // namespace

// Settles the reference, then the size, then the position, and finally grows the group's cell and
// records the entry. The measuring pass runs the same steps but leaves out fills and never sets
// the child's rectangle. A child that is not found still gets an entry, with no size.
i32 CFrLayoutItem::Place(FrLayoutContext* c, bool arranging) const {
    const float W = c->width, H = c->height;
    CFrame* child = FrameFindChild(&c->container->relation, static_cast<u32>(childId));
    const bool topLevel = child && (child->style & FRAME_STYLE_TOP_LEVEL);
    // A top-level child needs no room in its container. No entry is made for it while measuring,
    // so items that name it as reference find none.
    if (!arranging && topLevel) return -1;
    const float mx = (flags & FRAME_ITEM_MARGIN_PAIR) ? pairA[0] : 0;
    const float my = (flags & FRAME_ITEM_MARGIN_PAIR) ? pairA[1] : 0;
    const float gap = (flags & FRAME_ITEM_SPACED) ? c->spacing : 0;

    const i32 refIndex = FindEntry(c, refId, static_cast<i32>(c->placed.Count()));
    // Without a reference these zeros stand: the item is laid out against an empty rectangle at
    // the origin and joins group 0, the middle cell.
    FrameRect R{};
    u32 refGroup = 0;
    if (refIndex >= 0) {
        R = c->placed.Data()[refIndex].rect;
        refGroup = c->placed.Data()[refIndex].groupFlags;
        // Moves only the edge the item will sit against out to the edge of the whole group. The
        // item then clears everything in that column or row, while the other axis still lines up
        // with the reference itself.
        if (flags & FRAME_ITEM_GROUP) {
            const FrameRect G = GroupBox(c, refGroup);
            if (flags & FRAME_ITEM_RIGHT_OF) R.right = G.right;
            else if (flags & FRAME_ITEM_LEFT_OF) R.left = G.left;
            if (flags & FRAME_ITEM_ABOVE) R.top = G.top;
            else if (flags & FRAME_ITEM_BELOW) R.bottom = G.bottom;
        }
    }
    const float cx = (R.left + R.right) / 2, cy = (R.bottom + R.top) / 2;
    const float rw = R.right - R.left, rh = R.top - R.bottom;
    const bool beside = flags & BESIDE;
    const bool aboveBelow = flags & (FRAME_ITEM_ABOVE | FRAME_ITEM_BELOW);

    float w = 0, h = 0;
    const bool drawn = child && !(child->state & FRAME_STATE_NOT_DRAWN);
    // A child that is not drawn and carries HIDDEN_NO_ROOM keeps zero size, but its entry is still
    // made, so later items can refer to it.
    if (child && (drawn || !(flags & FRAME_ITEM_HIDDEN_NO_ROOM))) {
        if (!(flags & PAIRS)) {
            w = pairA[0];
            h = pairA[1];
        }
        // The room left for the child between its reference and the frame's edge. In a width of
        // 300, RIGHT_OF a reference ending at 100 with margin 5 and gap 8 leaves 187; CENTER on cx
        // = 100 leaves twice the shorter distance, 200.
        float aw, ah;
        if (flags & FRAME_ITEM_ANCHORED) aw = W;
        else if (flags & FRAME_ITEM_RIGHT_OF) aw = W - R.right - mx - gap;
        else if (flags & FRAME_ITEM_LEFT_OF) aw = R.left + mx - gap;
        else if (flags & FRAME_ITEM_LEFT) aw = W - R.left - mx;
        else if (flags & FRAME_ITEM_CENTER) aw = 2 * std::min(cx + mx, W - cx - mx);
        else if (flags & FRAME_ITEM_RIGHT) aw = R.right + mx;
        else aw = W;
        aw = std::min(aw, W);
        if (flags & FRAME_ITEM_ANCHORED) ah = H;
        else if (flags & FRAME_ITEM_ABOVE) ah = H - R.top - my - gap;
        else if (flags & FRAME_ITEM_BELOW) ah = R.bottom + my - gap;
        else if (flags & FRAME_ITEM_BOTTOM) ah = H - R.bottom - my;
        else if (flags & FRAME_ITEM_CENTER) ah = 2 * std::min(cy + my, H - cy - my);
        else if (flags & FRAME_ITEM_TOP) ah = R.top + my;
        else ah = H;
        ah = std::min(ah, H);
        if (topLevel) aw = ah = 1;
        // Filling applies only while arranging; when measuring, the child reports its own size, or
        // the frame would ask for all the room it was offered.
        if (arranging && (flags & FRAME_ITEM_FILL_WIDTH)) w = aw;
        if (arranging && (flags & FRAME_ITEM_FILL_HEIGHT)) h = ah;
        if (flags & FRAME_ITEM_MAX_PAIR) {
            const float* m = (flags & FRAME_ITEM_MIN_PAIR) ? pairB : pairA;
            // A zero in the pair means no limit on that axis.
            if (m[0] != 0) aw = std::min(aw, m[0]);
            if (m[1] != 0) ah = std::min(ah, m[1]);
        }
        if (flags & FRAME_ITEM_REF_MAX) {
            if (beside) ah = std::min(ah, rh);
            else if (aboveBelow) aw = std::min(aw, rw);
        }
        // Applied after the maximum, so the minimum wins when they conflict: a maximum of 50 with
        // a minimum of 80 offers 80.
        if (flags & FRAME_ITEM_MIN_PAIR) {
            aw = std::max(aw, pairA[0]);
            ah = std::max(ah, pairA[1]);
        }
        if (flags & FRAME_ITEM_REF_MIN) {
            if (beside) ah = std::max(ah, rh);
            else if (aboveBelow) aw = std::max(aw, rw);
        }
        if (flags & FRAME_ITEM_REF_EXTENT) {
            if (beside) h = rh;
            else if (aboveBelow) w = rw;
        }
        // Zero marks a side that is still open. The child is asked once for both, with the settled
        // side offered as it stands and the open side offered the room worked out above.
        if (w == 0 || h == 0) {
            const u32 id = FrIdOf(child);
            const float offered[2] = {w != 0 ? w : aw, h != 0 ? h : ah};
            float got[2] = {0, 0};
            FrameCalcSize(got, id, offered);
            // Measuring can destroy the child, which is why its id is taken beforehand. The
            // pointer is cleared so that nothing below touches it, and the entry is still
            // recorded.
            if (!FrameIdIsLive(id)) {
                child = nullptr;
            } else {
                if (w == 0) w = got[0];
                if (h == 0) h = got[1];
                child->style |= FRAME_STYLE_QUEUE_PARENT | FRAME_STYLE_SIZE_PARENT;
            }
        }
        // Repeated on the result because a child may answer with less than it was offered: with a
        // minimum of 80, an answer of 60 becomes 80.
        if (flags & FRAME_ITEM_MIN_PAIR) {
            w = std::max(w, pairA[0]);
            h = std::max(h, pairA[1]);
        }
        if (flags & FRAME_ITEM_REF_MIN) {
            if (beside) h = std::max(h, rh);
            else if (aboveBelow) w = std::max(w, rw);
        }
        if (!arranging && (flags & FRAME_ITEM_NO_WIDTH)) w = 0;
        if (!arranging && (flags & FRAME_ITEM_NO_HEIGHT)) h = 0;
        w = std::max(w, 0.0f);
        h = std::max(h, 0.0f);
    }
    // An anchored item starts a group from its own flags; any other item joins its reference's
    // group, even when it sits outside that group's cell.
    const u32 group = (flags & FRAME_ITEM_ANCHORED) ? flags : refGroup;

    // Side flags are tested before alignment flags, so RIGHT_OF with LEFT still goes to the right.
    // With neither, the item lines up in the frame as its group does.
    float x, y;
    if (flags & FRAME_ITEM_ANCHORED) {
        x = (flags & FRAME_ITEM_LEFT) ? 0 : (flags & FRAME_ITEM_RIGHT) ? W - w : (W - w) / 2;
    } else if (flags & FRAME_ITEM_RIGHT_OF) x = R.right + gap;
    else if (flags & FRAME_ITEM_LEFT_OF) x = R.left - w - gap;
    else if (flags & FRAME_ITEM_LEFT) x = R.left;
    else if (flags & FRAME_ITEM_CENTER) x = cx - w / 2;
    else if (flags & FRAME_ITEM_RIGHT) x = R.right - w;
    else if (group & FRAME_ITEM_LEFT) x = 0;
    else x = (group & FRAME_ITEM_RIGHT) ? W - w : (W - w) / 2;
    if (flags & FRAME_ITEM_ANCHORED) {
        y = (flags & FRAME_ITEM_BOTTOM) ? 0 : (flags & FRAME_ITEM_TOP) ? H - h : (H - h) / 2;
    } else if (flags & FRAME_ITEM_ABOVE) y = R.top + gap;
    else if (flags & FRAME_ITEM_BELOW) y = R.bottom - h - gap;
    else if (flags & FRAME_ITEM_BOTTOM) y = R.bottom;
    else if (flags & FRAME_ITEM_CENTER) y = cy - h / 2;
    else if (flags & FRAME_ITEM_TOP) y = R.top - h;
    else if (group & FRAME_ITEM_BOTTOM) y = 0;
    else y = (group & FRAME_ITEM_TOP) ? H - h : (H - h) / 2;
    x += mx;
    y += my;
    if (child && !topLevel) {
        // The lower bound is applied last, so a child too large for the frame starts at 0 and
        // overflows to the right or top: W = 100 and w = 120 give x = 0.
        x = std::max(std::min(x, W - w), 0.0f);
        y = std::max(std::min(y, H - h), 0.0f);
    }

    FrameRect& cell = c->cells[CellOf(group)];
    cell.left = std::min(cell.left, x);
    cell.bottom = std::min(cell.bottom, y);
    cell.right = std::max(cell.right, x + w);
    cell.top = std::max(cell.top, y + h);
    c->placed.Push({childId, {x, y, x + w, y + h}, group});
    if (arranging && child) {
        const float pos[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(FrIdOf(child), pos, size);
    }
    return static_cast<i32>(c->placed.Count()) - 1;
}

// Runs once every item is placed, when the cells are final. An anchored item takes its position
// from the frame, not from the reference its side flags name, so the pair could overlap unless
// both cells are given room here.
void CFrLayoutItem::Measure(const FrLayoutContext* c, i32 entry, float need[2]) const {
    if (!(flags & FRAME_ITEM_ANCHORED) || !(flags & SIDES) || entry < 0) return;
    // Passing the item's own entry index finds the same reference as Place did, because the count
    // then was this index.
    const i32 ref = FindEntry(c, refId, entry);
    if (ref < 0) return;
    const u32 e = CellOf(c->placed.Data()[ref].groupFlags);
    const u32 f = CellOf(flags);
    const float s = c->spacing;
    if (flags & BESIDE) {
        const float own = CellWidth(c, f), other = CellWidth(c, e);
        // A cell in the centre column needs its neighbour's room on both sides to stay centred.
        // With own = 100, other = 40 and s = 8 that is 196; between two outer columns it is 148.
        const float w = CentreColumn(f) ? own + 2 * (other + s) : CentreColumn(e) ? other + 2 * (own + s) : own + other + s;
        need[0] = std::max(need[0], w);
    }
    if (flags & (FRAME_ITEM_ABOVE | FRAME_ITEM_BELOW)) {
        const float own = CellHeight(c, f), other = CellHeight(c, e);
        const float h = MiddleRow(f) ? own + 2 * (other + s) : MiddleRow(e) ? other + 2 * (own + s) : own + other + s;
        need[1] = std::max(need[1], h);
    }
}

void FrLayoutItemsInit(CFrame* frame) {
    frame->layoutItems.SetStep(ITEM_CHUNK);
}

// The list owns its items. They were built with placement new in MEM_ALLOC memory, so each needs
// an explicit destructor call and MemFree rather than delete.
void FrLayoutDestroyItems(FrLayoutItemList* items) {
    for (u32 i = items->Count(); i-- > 0;) {
        CFrLayoutItemBase* item = items->Data()[i];
        item->~CFrLayoutItemBase();
        MemFree(item);
    }
    items->Free();
}

void FrLayoutItemsDestroy(CFrame* frame) {
    FrLayoutDestroyItems(&frame->layoutItems);
}

void FrLayoutAddItem(CFrame* frame, i32 childId, u32 flags, i32 refId) {
    // The first item has nothing before it to refer to, so it is anchored whatever the caller
    // passed.
    if (frame->layoutItems.Count() == 0) flags |= FRAME_ITEM_ANCHORED;
    auto* item = new (MEM_ALLOC(sizeof(CFrLayoutItem), 0)) CFrLayoutItem(childId, flags, refId);
    frame->layoutItems.Push(item);
}

void FrameAddLayoutItem(u32 frame, i32 childId, u32 flags, i32 refId) {
    FrCheckThread();
    FrLayoutAddItem(FrameFromId(frame), childId, flags, refId);
    FrameInvalidateLayout(frame);
}

// Walks the list in order because references only look back.
void FrLayoutArrange(CFrame* frame, float width, float height) {
    if (frame->layoutItems.Count() == 0) return;
    FrLayoutContext c;
    InitContext(&c, frame, width, height);
    const u32 id = FrIdOf(frame);
    for (u32 i = 0; i < frame->layoutItems.Count(); ++i) {
        frame->layoutItems.Data()[i]->Place(&c, true);
        if (!FrameIdIsLive(id)) return;  // a child's measure took the frame away
    }
}

void FrLayoutMeasure(CFrame* frame, const float available[2], float size[2]) {
    size[0] = size[1] = 0;
    const u32 count = frame->layoutItems.Count();
    if (count == 0) return;
    FrLayoutContext c;
    InitContext(&c, frame, available[0], available[1]);
    // Holds each item's index in `placed`, or -1. The two lists drift apart as soon as a top-level
    // child is skipped.
    Array<i32> entries{ITEM_CHUNK};
    const u32 id = FrIdOf(frame);
    for (u32 i = 0; i < count; ++i) {
        entries.Push(frame->layoutItems.Data()[i]->Place(&c, false));
        // The size is still 0 by 0 at this point, and that is what the caller gets.
        if (!FrameIdIsLive(id)) return;
    }
    // Columns are listed left, centre, right, which is why the numbers are not ascending. The
    // widest row decides the width, and the tallest column below decides the height.
    for (const auto& row : {std::array<u32, 3>{1, 0, 2}, {4, 3, 5}, {7, 6, 8}})
        size[0] = std::max(size[0], LineExtent(&c, CellWidth, row[0], row[1], row[2]));
    for (const auto& col : {std::array<u32, 3>{1, 4, 7}, {0, 3, 6}, {2, 5, 8}})
        size[1] = std::max(size[1], LineExtent(&c, CellHeight, col[0], col[1], col[2]));
    // Needs the finished cells, so it cannot be merged into the placing loop; it can only raise
    // the size.
    for (u32 i = 0; i < count; ++i) frame->layoutItems.Data()[i]->Measure(&c, entries.Data()[i], size);
}
