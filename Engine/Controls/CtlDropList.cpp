// The drop-down list: a one-line field that shows the selected item, and a pop-up list control (child 0)
// to choose another, by mouse, arrow keys or, when focusable, by typing an item's first letters.
#include <algorithm>
#include <new>
#include <utility>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlPaint.h"

namespace {

constexpr const char* FILE_DROPLIST = "CtlDropList";
constexpr u32 POPUP_ID = 0;
// A frame-system pop-up (a press outside or Escape destroys it), top level, queuing our layout.
constexpr u32 POPUP_STYLE = FRAME_STYLE_QUEUE_PARENT | FRAME_STYLE_TOP_LEVEL | FRAME_STYLE_POPUP;
constexpr u32 ITEM_STEP = 8;
constexpr u32 TYPE_AHEAD_MAX = 32;  // characters kept, and characters of an item's text compared
constexpr i32 TYPE_AHEAD_TIMER = 0;
constexpr float TYPE_AHEAD_PAUSE = 1.0f;  // seconds without a key that start a new search
constexpr float POPUP_HEIGHT = 2000.0f;
constexpr float ARROW_ROOM = 16;  // right inset, for the arrow button
constexpr u32 KEY_SINK_FLAGS = FRAME_KEY_PRIORITY;
constexpr u32 COLOR_FIELD = 0xFF202020u;
constexpr u32 COLOR_BUTTON = 0xFF404040u;
constexpr u32 COLOR_BUTTON_OPEN = 0xFF8080FFu;
constexpr u32 COLOR_POPUP = 0xFF000000u;
constexpr u32 KEY_ESCAPE = 9;
constexpr u32 KEY_ENTER = 20;
constexpr u32 KEY_SPACE = 21;
constexpr u32 KEY_DOWN = 28;
constexpr u32 KEY_LEFT = 29;
constexpr u32 KEY_RIGHT = 30;
constexpr u32 KEY_UP = 31;
constexpr u32 KEY_PAD_ENTER = 105;
constexpr u32 BUTTON_LEFT = 0;

// A number is taken for each request, not each item, so a cookie also tells an item's latest
// request from its earlier ones.
u32 g_cookies = 0;  // shared by every drop list

// The state of one field, made by Create, reached through the frame's instance slot and freed by
// Destroy. The order of `items` is also the order of the pop-up's rows, so code that reorders one
// must bring the other along.
struct DropList {
    u32 frameId = 0;
    u32 style = 0;
    Array<CtlDropListItem> items{ITEM_STEP};
    // Not zero-terminated; `typedCount` alone says how much of it holds.
    char16_t typed[TYPE_AHEAD_MAX] = {};
    u32 typedCount = 0;
    float popupHeight = POPUP_HEIGHT;
    // An index into `items`, or -1 for none.
    i32 selection = -1;
    CtlDropListSortProc sort = nullptr;
    bool requesting = false;        // texts arriving during a request of them all are sorted once, after it
    bool ordered = true;            // the decoded items are in the sort's order: one arriving is sorted in
    FrameRect rect = {0, 0, 0, 0};  // the frame's rectangle in its content, from the last layout

    u32 Count() const { return items.Count(); }
    // May still return a pop-up that is being destroyed; IsOpen tells the two apart.
    u32 Popup() const { return FrameGetChild(frameId, POPUP_ID); }
    bool Focusable() const { return style & CTL_STYLE_FOCUSABLE; }
};

// Null before Create has run and after Destroy, which is why the message cases test it.
DropList* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<DropList*>(*msg->instance) : nullptr;
}

DropList* Checked(const FrameMsg* msg) {
    DropList* d = Of(msg);
    if (!d) EdErrorAssert("", FILE_DROPLIST, 255);
    return d;
}

// Null while there is no text to show; each caller has to allow for that.
const char16_t* Decoded(const CtlDropListItem& item) {
    return CtlTextArrayShown(&item.text);
}

// Whether item a belongs after item b; an item still decoding is equal to every item.
bool After(const CtlDropListItem& a, const CtlDropListItem& b, CtlDropListSortProc proc) {
    const char16_t* ta = Decoded(a);
    const char16_t* tb = Decoded(b);
    // A waiting item equals both "a" and "z" although these differ, so equality does not carry
    // over from one pair to the next. SortIn and DecodedInOrder therefore compare decoded items
    // only.
    return ta && tb && proc(ta, a.value, tb, b.value);
}

void Repaint(const DropList* d) {
    FrameClearContent(d->frameId);
}

void Request(DropList* d, CtlDropListItem* item) {
    // Set before the request, so that a text delivered during the call already finds its item. A
    // text still under way for an older cookie then matches nothing and is dropped by TextReady.
    item->cookie = g_cookies++;
    CtlTextArrayRequestAgain(d->frameId, &item->text, item->cookie);
}

void AddItem(DropList* d, const char16_t* coded, u32 value, u32 selectable) {
    CtlDropListItem& item = d->items.Add();
    item.value = value;
    item.selectable = selectable;
    // An item whose text can't be decoded stays in the list without one: it keeps its value and
    // its row, and is passed over when measuring and searching.
    if (!CtlTextIsDecodable(coded, FILE_DROPLIST)) return;
    CtlTextArraySet(&item.text, coded, CTL_MARK_WAITING);
    Request(d, &item);
}

void Notify(const DropList* d, u32 code, uptr arg) {
    FrameNotifyParent(d->frameId, code, arg, 0);
}

// The field asks itself, so a handler placed above this class can fill in the answer. Control
// leaves the record alone, and its zeroes then mean the standard pop-up procedure and no offsets.
CtlDropListPopupInfo AskPopupInfo(const DropList* d) {
    CtlDropListPopupInfo info = {};
    FrameSendMsg(d->frameId, CTL_DROPLIST_GET_POPUP_PROC, 0, reinterpret_cast<uptr>(&info));
    return info;
}

// Puts the pop-up under the field, or above it when it would reach below the root's lower edge. It
// works from the rectangle kept by Layout, so it can run between layouts too.
void PlacePopup(const DropList* d) {
    const u32 popup = d->Popup();
    if (!popup || FrameIsClosing(popup)) return;
    const FrameRect& r = d->rect;
    const CtlDropListPopupInfo info = AskPopupInfo(d);
    const float w = r.right - r.left;
    const float offered[2] = {w, d->popupHeight};
    float size[2] = {0, 0};
    FrameCalcSize(size, popup, offered);
    // Measuring runs the pop-up's own handlers, so it is checked again before it is placed.
    if (!FrameIsValid(popup)) return;
    // The y axis points up. For a field from 0 to 20 and a list 150 high the lower edge is at
    // -150; if that maps below 0 in the root, the list starts at 20 instead, on top of the field.
    float pos[2] = {r.left + info.left, r.bottom - size[1] + info.below};
    float root[2];
    FrameMapPoint(root, d->frameId, pos, 0);
    if (root[1] < 0) pos[1] = r.top + info.above;
    // `left` moves the left edge in and `right` moves the right edge out: a field 100 wide with
    // left 5 and right 10 gives a list from 5 to 110, thus 105 wide.
    const float placed[2] = {w - info.left + info.right, size[1]};
    FrameSetRect(popup, pos, placed);
}

void Layout(DropList* d, const FrameLayoutMsg* lay) {
    const FrameRect& r = lay->frame;
    if (r.left > r.right || r.bottom > r.top) EdErrorAssert("", FILE_DROPLIST, 1047);
    d->rect = r;
    PlacePopup(d);
}

// The pop-up is placed again at once; the field is queued too, as its measure follows the widest text.
void RelayoutNow(const DropList* d) {
    PlacePopup(d);
    FrameInvalidateLayout(d->frameId);
}

void SelectInPopup(const DropList* d) {
    const u32 popup = d->Popup();
    // With no selection nothing is sent, so the pop-up keeps the highlight it has.
    if (popup && d->selection >= 0) FrameSendMsg(popup, CTL_LIST_SELECT, static_cast<uptr>(d->selection), 0);
}

// Each item gets a row, even one without a text, since a row's number is later used as the item's
// index.
void AddRows(const DropList* d, u32 popup) {
    const u32 rowStyle =
        (d->style & CTL_DROPLIST_STYLE_ONE_LINE_ROWS) ? static_cast<u32>(CTL_LIST_CELL_STYLE_ONE_LINE) : 0u;
    for (u32 i = 0; i < d->Count(); ++i) {
        const CtlDropListItem& item = d->items[i];
        CtlListCell row = {};
        row.flags = CTL_LIST_CELL_STYLE;
        row.cellStyle = rowStyle | (item.selectable ? 0u : static_cast<u32>(CTL_LIST_CELL_STYLE_DISABLED));
        // The row is given the coded text, not the decoded one, so it can be added while the item
        // is still waiting.
        if (const char16_t* coded = CtlTextArraySource(&item.text)) {
            row.flags |= CTL_LIST_CELL_TEXT;
            row.text = const_cast<char16_t*>(coded);
        }
        FrameSendMsg(popup, CTL_LIST_ADD_ROW, reinterpret_cast<uptr>(&row), 0);
    }
}

bool IsOpen(const DropList* d);

// An open pop-up's rows are the items by index: after the items moved, so do the rows.
void RebuildRows(const DropList* d) {
    if (!IsOpen(d)) return;
    const u32 popup = d->Popup();
    FrameSendMsg(popup, CTL_LIST_CLEAR, 0, 0);
    AddRows(d, popup);
    // Clearing took the highlighted row away with the others, so the highlight is set anew.
    SelectInPopup(d);
}

// Follows a single move in the items without building the rows again, which holds only while rows
// and items match one to one.
void MoveRowInPopup(const DropList* d, u32 from, u32 to) {
    if (!IsOpen(d)) return;
    u32 rows = 0;
    FrameSendMsg(d->Popup(), CTL_LIST_GET_ROW_COUNT, reinterpret_cast<uptr>(&rows), 0);
    // Items added while the list is open have no rows yet: with 5 items and 4 rows the indices
    // can't be trusted to name the same entries, so all rows are made again.
    if (rows != d->Count()) {
        RebuildRows(d);
        return;
    }
    const u32 fromTo[2] = {from, to};
    FrameSendMsg(d->Popup(), CTL_LIST_MOVE_ROW, reinterpret_cast<uptr>(fromTo), 0);
    SelectInPopup(d);
}

// There must be no pop-up child yet. The parent is not told here; Key and MouseDown do that, so
// opening by message sends no opened notification.
void Open(DropList* d) {
    if (d->Popup()) EdErrorAssert("", FILE_DROPLIST, 196);
    const CtlDropListPopupInfo info = AskPopupInfo(d);
    // Kept in a local, because creating the pop-up runs other handlers, after which the field may
    // be gone.
    const u32 frame = d->frameId;
    const u32 popup =
        FrameCreate(frame, POPUP_STYLE, POPUP_ID, info.proc ? info.proc : CtlDropListPopupProc, 0, nullptr);
    if (!FrameIsValid(popup) || !FrameIsValid(frame)) return;
    // Pushed on top of whichever procedure was chosen, so a pop-up supplied by the parent follows
    // the mouse as well.
    FramePushHandler(popup, CtlDropListPopupHoverProc, 0);
    AddRows(d, popup);
    SelectInPopup(d);
    // Keys go to the open list ahead of the focus; every way of closing gives them back.
    if (d->Focusable()) {
        FrameRegisterKeySink(frame, KEY_SINK_FLAGS);
        // The field must hold the focus while the list is open, as losing it is what closes the
        // list.
        FrameSetFocus(frame);
    }
}

// Can be called when nothing is open; a pop-up already on its way out is not destroyed twice.
void Close(const DropList* d) {
    const u32 popup = d->Popup();
    if (popup && !FrameIsClosing(popup)) FrameDestroy(popup);
    if (d->Focusable() && FrameIsValid(d->frameId)) FrameUnregisterKeySink(d->frameId);
}

// A closing pop-up counts as closed, though it is still child 0 until it has gone.
bool IsOpen(const DropList* d) {
    const u32 popup = d->Popup();
    return popup && !FrameIsClosing(popup);
}

// A choice of the user: told to the parent when it changed.
void Choose(DropList* d, i32 index) {
    // Compared before the selection is overwritten. The notification comes last, since the parent
    // may do anything in answer, even change this list.
    const bool changed = index != d->selection;
    d->selection = index;
    Repaint(d);
    if (changed) Notify(d, CTL_DROPLIST_NOTIFY_SELECTED, static_cast<uptr>(index));
}

// Unlike Choose, it leaves the list open and moves the highlight along, so the parent hears of
// each step while the user moves through the items.
void ChooseByKey(DropList* d, i32 index) {
    if (index == d->selection) return;
    d->selection = index;
    Repaint(d);
    Notify(d, CTL_DROPLIST_NOTIFY_SELECTED, static_cast<uptr>(index));
    if (FrameIsValid(d->frameId)) SelectInPopup(d);
}

void Clear(DropList* d) {
    // The pop-up goes first, as its rows stand for items that are about to vanish.
    Close(d);
    d->items.Clear();
    // An empty list counts as sorted, so the first text to arrive can go through SortIn.
    d->ordered = true;
    d->selection = -1;
    Repaint(d);
    RelayoutNow(d);
}

// Only A to Z are folded; other letters, accented ones included, have to match exactly.
char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// The first item whose text begins with what was typed, ASCII letters in either case; -1 when none.
i32 FindTyped(const DropList* d) {
    // The search starts at the top each time, not at the selection, so typing the same letter
    // again does not step through its matches.
    for (u32 i = 0; i < d->Count(); ++i) {
        const char16_t* text = Decoded(d->items[i]);
        if (!text) continue;
        // Texts are compared through a buffer of the same size as the typed one.
        const u32 length = StrLenMax(text, TYPE_AHEAD_MAX - 1);
        if (length < d->typedCount) continue;
        bool same = true;
        for (u32 k = 0; k < d->typedCount && same; ++k) same = AsciiLower(text[k]) == AsciiLower(d->typed[k]);
        if (same) return static_cast<i32>(i);
    }
    return -1;
}

// While the list is open a key is used up even when no item matches, so it does not reach the base
// procedure.
bool TypeAhead(DropList* d, u32 key) {
    if (!d->Focusable() || !IsOpen(d)) return false;
    // When the buffer is full, further keys are dropped but still restart the pause. The key's
    // number is taken as the character, apart from space, which has a number of its own.
    if (d->typedCount < TYPE_AHEAD_MAX)
        d->typed[d->typedCount++] = key == KEY_SPACE ? u' ' : static_cast<char16_t>(key);
    // Each key starts the pause afresh: "b" and "e" typed half a second apart search for "be", but
    // for "e" alone once the timer has run out in between.
    FrameKillTimer(d->frameId, TYPE_AHEAD_TIMER);
    FrameSetTimer(d->frameId, TYPE_AHEAD_TIMER, TYPE_AHEAD_PAUSE);
    const i32 found = FindTyped(d);
    if (found >= 0) ChooseByKey(d, found);
    return true;
}

// False when the key is not handled here.
bool Key(DropList* d, u32 key) {
    // -1 for an empty list, which the arrow cases test before choosing.
    const i32 last = static_cast<i32>(d->Count()) - 1;
    switch (key) {
        case KEY_ESCAPE:
        case KEY_ENTER:
        case KEY_PAD_ENTER:
            // With the list closed these keys are left to the base procedure. Closing here keeps
            // the selection that the arrows have made; Escape does not bring the old one back.
            if (!IsOpen(d)) return false;
            Close(d);
            return true;
        case KEY_DOWN:
        case KEY_RIGHT:
            // The first press only opens the list; the selection moves from the next one on.
            if (!IsOpen(d)) {
                Open(d);
                if (FrameIsValid(d->frameId)) Notify(d, CTL_DROPLIST_NOTIFY_OPENED, 0);
            } else if (last >= 0) {
                // No selection goes to the first item, and the last one stays put: with 3 items,
                // -1 gives 0, 1 gives 2 and 2 gives 2.
                ChooseByKey(d, d->selection < 0 ? 0 : (d->selection < last ? d->selection + 1 : last));
            }
            return true;
        case KEY_UP:
        case KEY_LEFT:
            if (!IsOpen(d)) return false;
            if (last >= 0)
                ChooseByKey(d, d->selection < 0 ? last : (d->selection > 0 ? d->selection - 1 : 0));
            return true;
        default:
            return TypeAhead(d, key);
    }
}

// The pop-up row under a point of the field, -1 when none.
i32 PopupRowAt(const DropList* d, float x, float y) {
    const u32 popup = d->Popup();
    if (!popup) return -1;
    const float point[2] = {x, y};
    float in[2];
    // The hit test expects the point in the pop-up's own coordinates, while mouse messages give it
    // in the field's.
    FrameMapPoint(in, d->frameId, point, popup);
    // The row is preset to -1, so a pop-up that does not answer counts as no hit.
    CtlListHit hit = {in[0], in[1], -1, -1};
    FrameSendMsg(popup, CTL_LIST_HIT_TEST, reinterpret_cast<uptr>(&hit), 0);
    return hit.row;
}

void MouseDown(DropList* d, const FrameMouseMsg* m) {
    if (m->button != BUTTON_LEFT) return;
    if (IsOpen(d)) {
        Close(d);
        return;
    }
    Open(d);
    if (FrameIsValid(d->frameId)) Notify(d, CTL_DROPLIST_NOTIFY_OPENED, 0);
}

// Serves pressing on the field and dragging into the list: the highlight follows the mouse, while
// the selection waits for the release. Moves without a button held are handled by
// CtlDropListPopupHoverProc.
void MouseMove(const DropList* d, const FrameMouseMsg* m) {
    if (!FrameIsButtonDown(BUTTON_LEFT) || !IsOpen(d)) return;
    const i32 row = PopupRowAt(d, m->x, m->y);
    if (row >= 0) FrameSendMsg(d->Popup(), CTL_LIST_SELECT, static_cast<uptr>(row), 0);
}

// Releasing over the field hits no row and leaves the list open, so both a click and a press with
// a drag can open it and choose.
void MouseUp(DropList* d, const FrameMouseMsg* m) {
    if (m->button != BUTTON_LEFT || !IsOpen(d)) return;
    const i32 row = PopupRowAt(d, m->x, m->y);
    // The pop-up's rows are the items; a row past them is ignored.
    if (row < 0 || static_cast<u32>(row) >= d->Count()) return;
    Choose(d, row);
    if (FrameIsValid(d->frameId)) Close(d);
}

// Handles what the pop-up tells its parent, the field. Creation and destruction change the
// button's color, hence the repaint in both; the layout queued on creation also places the new
// pop-up.
void PopupNotify(DropList* d, const FrameNotify* n) {
    switch (n->code) {
        case FRAME_NOTIFY_CREATED:
            Repaint(d);
            FrameInvalidateLayout(d->frameId);
            break;
        case FRAME_NOTIFY_DESTROYED:
            // The frame system closes its pop-ups itself; the keys come back then too.
            if (d->Focusable()) FrameUnregisterKeySink(d->frameId);
            Notify(d, CTL_DROPLIST_NOTIFY_CLOSED, 0);
            if (!FrameIsValid(d->frameId)) return;
            Repaint(d);
            FrameInvalidateLayout(d->frameId);
            break;
        case CTL_LIST_NOTIFY_ACTIVATE:
        case CTL_LIST_NOTIFY_CONTEXT: {
            // Both notifications choose the row they carry.
            const i32 row = reinterpret_cast<const CtlListActivate*>(n->arg)->row;
            if (row < 0 || static_cast<u32>(row) >= d->Count()) return;
            Choose(d, row);
            if (FrameIsValid(d->frameId)) Close(d);
            break;
        }
        default:
            break;
    }
}

// The button is a square as wide as the field is high: for a part 100 by 20 the field is painted
// from 0 to 80 and the button from 80 to 100.
void PaintBackground(const DropList* d, const FramePaint* part) {
    const FrameRect& r = part->rect;
    const float h = r.top - r.bottom;
    const FrameRect field = {r.left, r.bottom, r.right - h, r.top};
    const FrameRect button = {r.right - h, r.bottom, r.right, r.top};
    CtlPaintFlat(d->frameId, &field, COLOR_FIELD, part->layer, nullptr);
    CtlPaintFlat(d->frameId, &button, IsOpen(d) ? COLOR_BUTTON_OPEN : COLOR_BUTTON, part->layer, nullptr);
}

void PaintText(const DropList* d, const FrameRepaintedMsg* m) {
    // Text is added only when its own layer is being redrawn.
    if (!(m->mask & (1u << CTL_LAYER_TEXT))) return;
    if (d->selection < 0 || static_cast<u32>(d->selection) >= d->Count()) return;
    const char16_t* text = Decoded(d->items[static_cast<u32>(d->selection)]);
    if (!text) return;
    FrameTextRec rec = {};
    rec.text = text;
    rec.count = -1;
    rec.rect = {0, 0, m->contentWidth, m->contentHeight};
    rec.layoutFlags = FRAME_TEXT_SINGLE_LINE;
    // Sent as a message to the field itself, so a handler above can draw the item differently;
    // otherwise Control adds the record as it is.
    FrameSendMsg(d->frameId, CTL_DROPLIST_DRAW_TEXT, reinterpret_cast<uptr>(&rec), 0);
}

// The width follows the widest decoded text of all items, not the selected one, so the field keeps
// its size when the selection changes. It is at least one line's height, which is also the width
// of an empty list.
void Measure(const DropList* d, FrameMeasure* m) {
    const float line = FrameGetTextHeight(d->frameId);
    const FrameRect offered = {0, 0, m->width, m->height};
    float widest = line;
    for (const CtlDropListItem& item : d->items) {
        const char16_t* text = Decoded(item);
        if (!text) continue;
        float size[2] = {0, 0};
        FrameMeasureText(size, d->frameId, text, -1, &offered, FRAME_TEXT_SINGLE_LINE, -1, 0, nullptr);
        if (size[0] > widest) widest = size[0];
    }
    m->result[0] = widest;
    m->result[1] = line;
}

// Compares each decoded item with the decoded one before it, stepping over those that wait. Needs
// a sort procedure whenever there are two or more to compare.
bool DecodedInOrder(const DropList* d) {
    const CtlDropListItem* previous = nullptr;
    for (const CtlDropListItem& item : d->items) {
        if (!Decoded(item)) continue;
        if (previous && After(*previous, item, d->sort)) return false;
        previous = &item;
    }
    return true;
}

void SortAll(DropList* d) {
    CtlDropListSortItems(d->items.Data(), d->Count(), d->sort);
    // Tested rather than assumed: a sort procedure whose answers contradict each other can leave
    // the items out of order, and halving would then go astray. Until a later sort passes this
    // test, TextReady sorts the whole list for each text.
    d->ordered = DecodedInOrder(d);
    RebuildRows(d);
}

// The item at `index` has just been decoded and the others that are decoded are in order: it is moved
// (as little as it may) between the last of them that it belongs after and the first that belongs
// after it, found by halving, so a list filling one text at a time is not sorted whole each time.
void SortIn(DropList* d, u32 index) {
    CtlDropListItem* items = d->items.Data();
    const u32 n = d->Count();
    // Places of the other decoded items, counted as if the new one were taken out.
    Array<u32> decoded(ITEM_STEP);
    // With the new item at index 2 and decoded ones at 0, 1, 3 and 5, the places are 0, 1, 2 and
    // 4.
    for (u32 e = 0; e < n; ++e)
        if (e != index && Decoded(items[e])) decoded.Add() = e < index ? e : e - 1;
    const CtlDropListItem& x = items[index];
    // Gives the position in `decoded` of the first item that satisfies `pred`, or the count when
    // none does. This needs `pred` to be false up to some point and true from there on, which the
    // order of the decoded items ensures.
    const auto firstWhere = [&](auto pred) {
        u32 lo = 0, hi = decoded.Count();
        while (lo < hi) {
            const u32 mid = lo + (hi - lo) / 2;
            // A place from the shortened list; indices from the new item's on are one higher in
            // `items`.
            const u32 e = decoded[mid];
            if (pred(items[e < index ? e : e + 1])) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    };
    // Also the number of decoded items that the new one belongs after.
    const u32 before = firstWhere([&](const CtlDropListItem& y) { return !After(x, y, d->sort); });
    // Decoded items between `before` and `after` are equal to the new one, so any place among them
    // will do.
    const u32 after = firstWhere([&](const CtlDropListItem& y) { return After(y, x, d->sort); });
    // Example: "b", "d", a waiting item and the new "c" at index 3. `before` and `after` are both
    // 1, so `lowest` is 0 + 1 and `highest` is the place of "d", also 1. "c" moves to 1, giving
    // "b", "c", "d" and the waiting item.
    const u32 lowest = before ? decoded[before - 1] + 1 : 0;
    const u32 highest = after < decoded.Count() ? decoded[after] : n - 1;
    // An item already within the bounds stays where it is, and the rows need no change.
    const u32 to = index < lowest ? lowest : (index > highest ? highest : index);
    if (to == index) return;
    // Rotating shifts the items in between by one place and keeps their order among themselves.
    // From here on `x` names another item.
    if (to > index) std::rotate(items + index, items + index + 1, items + to + 1);
    else std::rotate(items + to, items + index, items + index + 1);
    MoveRowInPopup(d, index, to);
}

void TextReady(DropList* d, const FrameTextDecoded* t) {
    for (u32 i = 0; i < d->Count(); ++i) {
        CtlDropListItem& item = d->items[i];
        // A text whose cookie no item carries, because its item was cleared or asked for again,
        // falls through the loop without effect.
        if (item.cookie != t->cookie || !CtlTextArrayHasSource(&item.text)) continue;
        if (item.text.mark != CTL_MARK_WAITING) EdErrorAssert("", FILE_DROPLIST, 785);
        // Must come before the sorting, which reads the decoded text; until then the item would
        // equal all others.
        CtlTextArrayPlaceDecoded(&item.text, t->text);
        // Sorting may put another item where `item` points, so it is not used afterwards.
        if (d->sort && !d->requesting) {
            if (d->ordered) SortIn(d, i);
            else SortAll(d);
        }
        Repaint(d);
        // The new text may be the widest, which changes the field's measure.
        RelayoutNow(d);
        return;
    }
}

void RequestAll(DropList* d) {
    // A text arriving within the loop must not be sorted in at once: that would move items under
    // the loop, so that some were asked for twice and others not at all.
    d->requesting = true;
    for (CtlDropListItem& item : d->items)
        if (CtlTextArrayHasSource(&item.text)) Request(d, &item);
    d->requesting = false;
    // Covers the texts that arrived during the loop; later ones are sorted in one by one.
    if (d->sort) SortAll(d);
    Repaint(d);
}

void Create(const FrameMsg* msg, uptr value) {
    // Constructed in memory from MEM_ALLOC, so Destroy calls the destructor itself and then
    // MemFree; a plain delete would not match.
    auto* d = ::new (MEM_ALLOC(sizeof(DropList), 0)) DropList();
    *msg->instance = reinterpret_cast<uptr>(d);
    d->frameId = msg->frameId;
    d->style = msg->style;
    FrameSubscribe(msg->frameId, FRAME_MSG_FONT_SET_CHANGED);
    // The creation value points to a pointer to the first items' texts, or to null for none.
    const auto* texts = reinterpret_cast<const char16_t*>(*reinterpret_cast<const uptr*>(value));
    if (!texts) return;
    // The texts follow one another, each with its zero, and an empty one ends them: "A", 0, "B",
    // 0, 0 makes two items. They get the value 0 and are selectable.
    for (const char16_t* t = texts; *t; t += StrLen(t) + 1) AddItem(d, t, 0, 1);
    // The first item is selected without telling the parent.
    if (d->Count()) d->selection = 0;
}

void Destroy(const FrameMsg* msg) {
    DropList* d = Of(msg);
    if (!d) return;
    d->~DropList();
    MemFree(d);
    *msg->instance = 0;
}

// Index -1 stands for the last item. In an empty list that is still -1 and fails the check like
// any other index out of range.
CtlDropListItem& ItemAt(DropList* d, i32 index, u32 line) {
    if (index == -1) index = static_cast<i32>(d->Count()) - 1;
    if (index < 0 || static_cast<u32>(index) >= d->Count()) EdErrorAssert("", FILE_DROPLIST, line);
    return d->items[static_cast<u32>(index)];
}

// Carries out the list's own messages. Most take a pointer in `value` and write their answer
// through it, so `out` serves only the default case.
u32 Control(const FrameMsg* msg, DropList* d, uptr value, uptr out) {
    switch (msg->code) {
        case CTL_DROPLIST_ADD_ITEM:
        case CTL_DROPLIST_ADD_ITEM_FLAGGED: {
            const auto* add = reinterpret_cast<const CtlDropListAddInfo*>(value);
            // Items added by the flagged message are not selectable and get a disabled row.
            AddItem(d, add->text, add->value, msg->code == CTL_DROPLIST_ADD_ITEM ? 1 : 0);
            Repaint(d);
            break;
        }
        case CTL_DROPLIST_CLEAR:
            Clear(d);
            break;
        case CTL_DROPLIST_CLOSE:
            Close(d);
            break;
        case CTL_DROPLIST_GET_COUNT:
            *reinterpret_cast<u32*>(value) = d->Count();
            break;
        case CTL_DROPLIST_GET_POPUP_PROC:
            // Deliberately no answer: the zeroes set by AskPopupInfo stand.
            break;
        case CTL_DROPLIST_GET_SELECTION:
            *reinterpret_cast<i32*>(value) = d->selection;
            break;
        case CTL_DROPLIST_GET_ITEM_TEXT: {
            const auto* get = reinterpret_cast<const CtlDropListTextInfo*>(value);
            // An index past the items reads as an empty text, like one still decoding.
            const char16_t* text = get->index < d->Count() ? Decoded(d->items[get->index]) : nullptr;
            // Without a buffer or with length 0 there is no room even for the ending zero, so
            // nothing is written.
            if (!get->buffer || !get->length) break;
            u32 n = 0;
            if (text)
                for (; n + 1 < get->length && text[n]; ++n) get->buffer[n] = text[n];
            get->buffer[n] = 0;
            break;
        }
        case CTL_DROPLIST_GET_ITEM_VALUE: {
            auto* get = reinterpret_cast<CtlDropListValueInfo*>(value);
            // Reading refuses -1, which ItemAt would take as the last item; only setting a value
            // allows it.
            if (get->index < 0) EdErrorAssert("", FILE_DROPLIST, 733);
            get->value = ItemAt(d, get->index, 733).value;
            break;
        }
        case CTL_DROPLIST_OPEN:
            if (!IsOpen(d)) Open(d);
            break;
        case CTL_DROPLIST_SET_POPUP_HEIGHT:
            d->popupHeight = *reinterpret_cast<const float*>(value);
            if (IsOpen(d)) FrameInvalidateLayout(d->frameId);
            break;
        case CTL_DROPLIST_SELECT: {
            const i32 index = static_cast<i32>(value);
            // -1 selects the last item, or leaves no selection in an empty list. The parent is not
            // notified, since it is not the user's choice.
            if (index != -1 && (index < 0 || static_cast<u32>(index) >= d->Count()))
                EdErrorAssert("", FILE_DROPLIST, 686);
            d->selection = index == -1 ? static_cast<i32>(d->Count()) - 1 : index;
            Repaint(d);
            SelectInPopup(d);
            break;
        }
        case CTL_DROPLIST_SET_SORT_PROC: {
            const auto proc = reinterpret_cast<CtlDropListSortProc>(value);
            if (proc == d->sort) break;
            d->sort = proc;
            // Taking the sort procedure away leaves the items in the order they have.
            if (proc) {
                SortAll(d);
                Repaint(d);
            }
            break;
        }
        case CTL_DROPLIST_SET_ITEM_VALUE: {
            const auto* set = reinterpret_cast<const CtlDropListValueInfo*>(value);
            ItemAt(d, set->index, 720).value = set->value;
            break;
        }
        case CTL_DROPLIST_DRAW_TEXT: {
            const FrameTextRec rec = *reinterpret_cast<const FrameTextRec*>(value);
            FrameAddTextRec(msg->frameId, &rec);
            break;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
    return 0;
}

}  // namespace

// A quicksort in place with its own stack instead of recursion. Items that compare equal may
// change their order. For "c", "a", "b" the middle "a" becomes the pivot and stays first; the
// range of "c" and "b" waits on the stack and is then sorted to "b", "c".
void CtlDropListSortItems(CtlDropListItem* items, u32 count, CtlDropListSortProc proc) {
    if (count < 2) return;
    // Bounds of the partitions waiting; the smaller one is always done first, so the larger ones
    // waiting halve at least at every level and 64 entries hold any count.
    struct Range {
        u32 lo, hi;
    };
    Range stack[64];
    u32 depth = 0;
    Range r = {0, count - 1};
    for (;;) {
        if (r.lo < r.hi) {
            // Taking the middle item as the pivot splits a list that is already in order evenly.
            std::swap(items[r.lo], items[r.lo + (r.hi - r.lo) / 2]);
            // The reference stays good during the scans, as their swaps start one place further
            // on.
            const CtlDropListItem& pivot = items[r.lo];
            // The scans stop only where an item belongs on the other side of the pivot, so items equal
            // to it (those still decoding among them) are never moved by them.
            u32 i = r.lo + 1, j = r.hi;
            for (;;) {
                while (i <= r.hi && !After(items[i], pivot, proc)) ++i;
                while (j > r.lo && !After(pivot, items[j], proc)) --j;
                if (i >= j) break;
                // Stepping past the pair keeps answers that contradict themselves from looping.
                std::swap(items[i++], items[j--]);
            }
            // The scans end with `j` on an item that does not belong after the pivot, or on the
            // pivot itself, so this is the pivot's final place.
            std::swap(items[r.lo], items[j]);
            // When the pivot stays first, j - 1 could wrap below 0, so a range of one item is made
            // instead, which counts as done.
            const Range left = {r.lo, j > r.lo ? j - 1 : r.lo};
            const Range right = {j + 1, r.hi};
            // `right` is empty when the pivot ends up last; its `lo` is then past `hi`, and an
            // unchecked difference would wrap to a huge size.
            const bool leftSmaller = (left.hi - left.lo) <= (right.hi >= right.lo ? right.hi - right.lo : 0);
            const Range larger = leftSmaller ? right : left;
            r = leftSmaller ? left : right;
            // Ranges of one item or none are not kept.
            if (larger.lo < larger.hi) stack[depth++] = larger;
            continue;
        }
        if (!depth) return;
        r = stack[--depth];
    }
}

// The standard pop-up: a list control that differs only in its plain background.
u32 CtlDropListPopupProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlListProc;
            break;
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            if (part->word0 != CTL_PART_BACKGROUND) break;
            CtlPaintFlat(msg->frameId, &part->rect, COLOR_POPUP, part->layer, part->modelOut);
            // Returning here keeps the list's own background from being painted over this one.
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Lets the highlight follow the mouse while no button is held. Only the highlight changes; the
// field's selection waits until a row is activated.
u32 CtlDropListPopupHoverProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_MOUSE_MOVE) {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
        bool held = false;
        for (u32 b = 0; b < 3; ++b) held = held || FrameIsButtonDown(b);
        if (!held) {
            CtlListHit hit = {m->x, m->y, -1, -1};
            FrameSendMsg(msg->frameId, CTL_LIST_HIT_TEST, reinterpret_cast<uptr>(&hit), 0);
            if (hit.row >= 0) FrameSendMsg(msg->frameId, CTL_LIST_SELECT, static_cast<uptr>(hit.row), 0);
            // Selecting a row runs other handlers, and one of them may have closed the pop-up.
            if (!FrameIsValid(msg->frameId)) return 0;
        }
    }
    return FrameDefaultProc(msg, value, out);
}

// Most cases do the list's part and then pass the message on to the base. Where a handler may have
// led to the field's destruction, the frame is checked first, by the id taken from the message, as
// `d` may be freed by then.
u32 CtlDropListProc(const FrameMsg* msg, uptr value, uptr out) {
    DropList* d = Of(msg);
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlDefProc;
            break;
        case FRAME_MSG_CREATE:
            Create(msg, value);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            break;
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = {0, 0, ARROW_ROOM, 0};
            return 0;
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            if (!d || part->word0 != CTL_PART_BACKGROUND) break;
            PaintBackground(d, part);
            return 0;
        }
        case FRAME_MSG_REPAINTED:
            if (d) PaintText(d, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_LAYOUT:
            if (d) Layout(d, reinterpret_cast<const FrameLayoutMsg*>(value));
            break;
        case FRAME_MSG_MEASURE: {
            // The base answers first, so that the list's own measure replaces its result.
            const u32 result = FrameDefaultProc(msg, value, out);
            if (d) Measure(d, reinterpret_cast<FrameMeasure*>(value));
            return result;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            // The base takes the focus first, so that opening finds it in place.
            const u32 result = FrameDefaultProc(msg, value, out);
            if (d && FrameIsValid(frame)) MouseDown(d, reinterpret_cast<const FrameMouseMsg*>(value));
            return result;
        }
        case FRAME_MSG_MOUSE_MOVE:
            if (d) MouseMove(d, reinterpret_cast<const FrameMouseMsg*>(value));
            break;
        case FRAME_MSG_MOUSE_UP:
            if (d) MouseUp(d, reinterpret_cast<const FrameMouseMsg*>(value));
            if (!FrameIsValid(frame)) return 0;
            break;
        case FRAME_MSG_KEY_DOWN:
            // A key handled here stops; the others reach CtlDefProc, which handles Tab.
            if (d && Key(d, reinterpret_cast<const FrameKeyMsg*>(value)->action)) return 0;
            if (!FrameIsValid(frame)) return 0;
            break;
        case FRAME_MSG_TIMER:
            // Resetting the count is enough, as the characters beyond it are not read.
            if (d && reinterpret_cast<const FrameTimerMsg*>(value)->id == TYPE_AHEAD_TIMER) d->typedCount = 0;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // The frame is compared as well as the child's id, so that a word from another pop-up
            // with the same id is not taken for the present one's.
            if (d && n->childId == POPUP_ID && n->frameId == FrameGetChild(frame, POPUP_ID)) {
                PopupNotify(d, n);
                if (!FrameIsValid(frame)) return 0;
            }
            break;
        }
        case FRAME_MSG_FOCUS:
            // Losing the focus closes the list, so it can't stay open while the user works
            // elsewhere.
            if (d && !value) Close(d);
            if (!FrameIsValid(frame)) return 0;
            if (d) Repaint(d);
            break;
        case FRAME_MSG_SHOWN:
            // The pop-up is top level, so it is closed here when its field is hidden.
            if (d && !value) Close(d);
            if (!FrameIsValid(frame)) return 0;
            break;
        case FRAME_MSG_TEXT_STYLE:
            if (d) {
                Repaint(d);
                RelayoutNow(d);
            }
            break;
        case FRAME_MSG_TEXT_READY:
            if (d) TextReady(d, reinterpret_cast<const FrameTextDecoded*>(value));
            break;
        // Subscribed to in Create; the texts are all requested again.
        case FRAME_MSG_FONT_SET_CHANGED:
            if (d) RequestAll(d);
            break;
        default:
            // Relies on the list's message codes forming one block from the first to the last
            // named here; a new message needs a code in between and a case in Control.
            if (msg->code >= CTL_DROPLIST_ADD_ITEM && msg->code <= CTL_DROPLIST_DRAW_TEXT)
                return Control(msg, Checked(msg), value, out);
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// The text must not be null, but one that can't be decoded is accepted and makes an item without a
// text.
void CtlDropListAddItem(u32 frame, const char16_t* coded, u32 value) {
    if (!coded) EdErrorAssert("", FILE_DROPLIST, 1182);
    const CtlDropListAddInfo add = {coded, value};
    FrameSendMsg(frame, CTL_DROPLIST_ADD_ITEM, reinterpret_cast<uptr>(&add), 0);
}

// Adds an item that is shown with a disabled row.
void CtlDropListAddItemFlagged(u32 frame, const char16_t* coded, u32 value) {
    if (!coded) EdErrorAssert("", FILE_DROPLIST, 1194);
    const CtlDropListAddInfo add = {coded, value};
    FrameSendMsg(frame, CTL_DROPLIST_ADD_ITEM_FLAGGED, reinterpret_cast<uptr>(&add), 0);
}

u32 CtlDropListGetCount(u32 frame) {
    // Stays 0 when the frame does not answer the message.
    u32 count = 0;
    FrameSendMsg(frame, CTL_DROPLIST_GET_COUNT, reinterpret_cast<uptr>(&count), 0);
    return count;
}

i32 CtlDropListGetSelection(u32 frame) {
    i32 selection = -1;
    FrameSendMsg(frame, CTL_DROPLIST_GET_SELECTION, reinterpret_cast<uptr>(&selection), 0);
    return selection;
}

// `length` counts the ending zero; an index past the items gives an empty text.
void CtlDropListGetItemText(u32 frame, u32 index, u32 length, char16_t* buffer) {
    const CtlDropListTextInfo get = {index, length, buffer};
    FrameSendMsg(frame, CTL_DROPLIST_GET_ITEM_TEXT, reinterpret_cast<uptr>(&get), 0);
}

void CtlDropListOpen(u32 frame) {
    FrameSendMsg(frame, CTL_DROPLIST_OPEN, 0, 0);
}

void CtlDropListClose(u32 frame) {
    FrameSendMsg(frame, CTL_DROPLIST_CLOSE, 0, 0);
}

void CtlDropListSetPopupHeight(u32 frame, float height) {
    // The address is sent, as a float would lose its fraction when cast to the message's integer
    // value.
    FrameSendMsg(frame, CTL_DROPLIST_SET_POPUP_HEIGHT, reinterpret_cast<uptr>(&height), 0);
}

// The index must name an existing item; others fail an assertion in Control.
u32 CtlDropListGetItemValue(u32 frame, u32 index) {
    CtlDropListValueInfo get = {static_cast<i32>(index), 0};
    FrameSendMsg(frame, CTL_DROPLIST_GET_ITEM_VALUE, reinterpret_cast<uptr>(&get), 0);
    return get.value;
}

// Accepts -1 for the last item, which makes it easy to set the value of one just added.
void CtlDropListSetItemValue(u32 frame, i32 index, u32 value) {
    const CtlDropListValueInfo set = {index, value};
    FrameSendMsg(frame, CTL_DROPLIST_SET_ITEM_VALUE, reinterpret_cast<uptr>(&set), 0);
}

bool CtlDropListIsOpen(u32 frame) {
    if (!frame) {
        EdErrorAssert("", FILE_DROPLIST, 1231);
        return false;
    }
    // Looks at the child directly, without a message, by the same rule as IsOpen: a closing pop-up
    // counts as closed.
    const u32 popup = FrameGetChild(frame, POPUP_ID);
    return popup && !FrameIsClosing(popup);
}
