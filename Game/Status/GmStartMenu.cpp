// The start button of the game view and the menu it opens: one row per listed entry in menu order,
// grouped by dividers. A row performs its entry when chosen, or is dragged out onto the screen.
#include "Game/Status/GmStartMenu.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Skill/GmCtlSelection.h"
#include "Text/ConstKey.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// ---- Shared ----
constexpr u32 LEFT_BUTTON = 0;
// A button has at most one menu, created as its child under this id. Its presence is the open
// state: Menu finds it by this id, and no separate flag is kept.
constexpr u32 MENU_CHILD = 0;
constexpr u32 MENU_STYLE = 768;
constexpr float MENU_GAP = 15;
// Compared with dx * dx + dy * dy, which avoids a square root. A move of (3, 3) gives 18 and
// starts a drag, while (2, 3) gives 13 and still counts as a click. Rows and the button share this
// limit.
constexpr float MOVE_SQUARED = 16;  // 4 units

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}
// The object's address lies in the frame's instance slot. Without a slot, or before creation and
// after FreeObject, this returns null, and the procedures below then pass the message to
// FrameDefaultProc.
template <class T>
T* ObjectOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}
template <class T>
T* NewObject(const FrameMsg* msg) {
    ASSERT_MSG(!ObjectOf<T>(msg), "GmStartMenu: a second object for the frame");
    // The empty braces zero these plain structs, so flags, counters and press points start at 0
    // and only other starting values need to be set. MEM_ALLOC with placement new is matched in
    // FreeObject by an explicit destructor call and MemFree; plain delete would not pair with it.
    T* o = ::new (MEM_ALLOC(sizeof(T), 0)) T{};
    *msg->instance = Addr(o);
    return o;
}
template <class T>
void FreeObject(const FrameMsg* msg) {
    if (T* o = ObjectOf<T>(msg)) {
        o->~T();
        MemFree(o);
        *msg->instance = 0;
    }
}

// The lower left corner and the size, in the parent's coordinates. The vertical axis points up: a
// larger y is higher on the screen, and all the placing code below depends on that.
struct Box {
    float x, y, w, h;
};
Box BoxOf(u32 frame) {
    float pos[2] = {0, 0}, size[2] = {0, 0};
    FrameGetGeometry(frame, pos, size, nullptr, nullptr);
    return {pos[0], pos[1], size[0], size[1]};
}
void Place(u32 frame, float x, float y, float w, float h) {
    const float pos[2] = {x, y}, size[2] = {w, h};
    FrameSetRect(frame, pos, size);
}
// The side of the parent's centre a frame's centre lies on: right of it, below it.
void SideOf(u32 frame, bool* right, bool* below) {
    // Centres are compared, so a frame exactly in the middle counts as neither right nor below.
    // For the menu list the parent is the button, so this tells which way the menu hangs from it.
    // A frame without a parent is judged against the size reported for frame 0.
    const Box b = BoxOf(frame);
    float parent[2] = {0, 0};
    if (const u32 p = FrameGetParent(frame)) {
        const Box pb = BoxOf(p);
        parent[0] = pb.w;
        parent[1] = pb.h;
    } else {
        FrameGetGeometry(0, nullptr, nullptr, parent, nullptr);
    }
    *right = b.x + b.w * 0.5f > parent[0] * 0.5f;
    *below = b.y + b.h * 0.5f < parent[1] * 0.5f;
}

// ---- Rows ----
constexpr u32 ROW_ICON = 0, ROW_HIGHLIGHT = 1, ROW_TITLE = 2, ROW_KEY = 3;
constexpr u32 ROW_ICON_STYLE = 0x600300, ROW_HIGHLIGHT_STYLE = 128, ROW_TITLE_STYLE = 0x8B00,
              ROW_KEY_STYLE = 0x9300;
constexpr u32 ROW_TEXT_STYLE = 7, ROW_STYLE_WORD = 16;
constexpr u32 COLOUR_USABLE = 0xFFFFEAB8u, COLOUR_GREY = 0xFFA0A0A0u;
constexpr float ROW_HEIGHT = 24, ROW_ICON_SIZE = 21, ROW_TITLE_X = 28, KEY_ROOM = 26, KEY_INSET = 4;
constexpr u32 MAX_NAMED_KEY = 116;
constexpr u32 CURSOR_REFUSED = 8957, CURSOR_REFUSED_NAMED = 89820, CURSOR_ACCEPT = 9075;

// State of one menu row. The press point is in the row's own coordinates. The dragging flag is set
// by RowStartDrag and cleared only by the next left press, so the release that ends a drag is not
// also taken as a choice.
struct Row {
    float down[2];
    bool dragging;
    u32 frame;
    u32 entry;
};

// A label that was not created has id 0 and counts as width 0, so RowMeasure needs no special case
// for rows without a key name.
float TextWidth(u32 label) {
    if (!label) return 0;
    float size[2] = {0, 0};
    const float offered[2] = {0, 0};
    FrameCalcSize(size, label, offered);
    return size[0];
}

u32 Label(u32 row, u32 id, u32 style, const TextWord* text, u32 colour) {
    const u32 l = FrameCreate(row, style, id, CtlTextProc, 0, nullptr);
    if (!l) return 0;
    FrameSetTextStyle(l, ROW_TEXT_STYLE);
    FrameSendMsg(l, CTL_TEXT_SET_STYLE_WORD, ROW_STYLE_WORD, 0);
    CtlTextSetText(l, text);
    FrameSendMsg(l, CTL_TEXT_SET_COLOR, Addr(&colour), 0);
    // Adds no mouse flag and clears all of them, so that the label stays out of mouse handling and
    // a press on the text belongs to the row.
    FrameSetMouseFlags(l, 0, 0xFFFFFFFFu);
    return l;
}

// Builds the row's children. The caller must have set the frame field first, since each child is
// created under it. The key label is optional, and both RowLayout and RowMeasure allow for its
// absence.
void RowCreate(Row* r, u32 entry) {
    ASSERT_MSG(entry < GM_START_MENU_ENTRIES, "GmStartMenuEntry: no such entry");
    r->entry = entry;
    const uptr param = entry;
    if (const u32 icon = FrameCreate(r->frame, ROW_ICON_STYLE, ROW_ICON, GmStartMenuIconProc, param, nullptr))
        FrameSetMouseFlags(icon, FRAME_MOUSE_HOVER, 0);
    // Layer -1 puts the highlight behind the icon and the labels, so it does not cover them.
    if (const u32 h =
            FrameCreate(r->frame, ROW_HIGHLIGHT_STYLE, ROW_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr))
        FrameSetLayer(h, -1);
    // Read once, when the row is made. OpenMenu builds a new list each time, so the colours are
    // renewed at the next opening and not while the menu is up. OnMenuNotify asks again before it
    // performs the entry.
    const bool usable = GmStartMenuIsEntryUsable(entry);
    Label(r->frame, ROW_TITLE, ROW_TITLE_STYLE, GmStartMenuGetTitle(entry),
          usable ? COLOUR_USABLE : COLOUR_GREY);
    // Starts as no key in case the call leaves it unset. Only keys up to MAX_NAMED_KEY are looked
    // up, and one without a name gets no label.
    u32 key = GM_START_MENU_NO_KEY;
    GmStartMenuGetAction(entry, nullptr, &key);
    if (key <= MAX_NAMED_KEY)
        if (const TextWord* name = ConstKeyGetName(key))
            Label(r->frame, ROW_KEY, ROW_KEY_STYLE, name, usable ? COLOUR_USABLE : COLOUR_GREY);
}

// Keeps the highlight and the icon in step. It is reached in three ways: the row's own hover
// message, the list's GM_START_ROW_SET_HOVER, and the icon's notice when the pointer is over the
// icon.
void RowHover(const Row* r, uptr on) {
    if (const u32 h = FrameGetChild(r->frame, ROW_HIGHLIGHT)) FrameSendMsg(h, CTL_SELECTION_SET_HOVER, on, 0);
    if (const u32 i = FrameGetChild(r->frame, ROW_ICON)) FrameSendMsg(i, GM_START_ICON_SET_HOVER, on, 0);
}

void RowLayout(const Row* r, const FrameLayoutMsg* l) {
    const float w = l->contentWidth, h = l->contentHeight;
    if (const u32 icon = FrameGetChild(r->frame, ROW_ICON))
        Place(icon, 0, (h - ROW_ICON_SIZE) * 0.5f, ROW_ICON_SIZE, ROW_ICON_SIZE);
    if (const u32 t = FrameGetChild(r->frame, ROW_TITLE))
        Place(t, ROW_TITLE_X, (h - ROW_HEIGHT) * 0.5f, TextWidth(t), ROW_HEIGHT);
    if (const u32 k = FrameGetChild(r->frame, ROW_KEY)) {
        const float kw = TextWidth(k);
        // A short key name is centred in a column 26 wide at the right edge, so short names line
        // up from row to row; a longer one is set 4 from that edge. In a row 200 wide, a name 10
        // wide starts at 200 - 26 + 8 = 182, and one 40 wide at 200 - 4 - 40 = 156.
        const float x = kw <= KEY_ROOM ? w - KEY_ROOM + (KEY_ROOM - kw) * 0.5f : w - KEY_INSET - kw;
        Place(k, x, (h - ROW_HEIGHT) * 0.5f, kw, ROW_HEIGHT);
    }
}

void RowMeasure(const Row* r, const FrameMeasure* m) {
    if (!m || !m->result) return;
    const float title = TextWidth(FrameGetChild(r->frame, ROW_TITLE));
    const float key = TextWidth(FrameGetChild(r->frame, ROW_KEY));
    // Must agree with RowLayout. ROW_HEIGHT plus 4 is the 28 where the title starts. With a title
    // of 100 and a key of 10 the width is 24 + 100 + 4 + 30 = 158: the title ends at 128 and the
    // key column starts at 132. With a key of 40 it is 176, and the key again starts at 132.
    // Either way a gap of 4 remains.
    m->result[0] = ROW_HEIGHT + title + 4 + (key > KEY_ROOM ? key + 8 : 30);
    m->result[1] = ROW_HEIGHT;
}

// Puts the icon's model under the pointer as a cursor frame of 24 by 24, held at its middle, then
// starts a drag that carries the entry number. Without an icon the model stays null and the drag
// still starts.
void RowStartDrag(Row* r) {
    const u32 icon = FrameGetChild(r->frame, ROW_ICON);
    HGrModel model = nullptr;
    const float box[4] = {24, 24, 12, 12};
    if (icon) FrameSendMsg(icon, GM_START_ICON_GET_DRAG_MODEL, Addr(box), Addr(&model));
    const float size[2] = {24, 24}, hot[2] = {12, 12};
    FrameCreateCursorFrame(0, CtlDragModelProc, Addr(&model), size, hot);
    // The handle received from the icon is this function's to close, and that must wait until the
    // cursor frame has been created from it.
    if (model) HandleClose(model);
    const u32 entry = r->entry;
    FrameBeginDrag(r->frame, LEFT_BUTTON, 0, GM_START_DRAG_ROW, &entry, sizeof entry);
    r->dragging = true;
}

void SetCursor(u32 frame, u32 file) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(file, name);
    const u32 spot[2] = {0, 0};
    FrameSetCursorImage(frame, name, spot);
}

// The drop point less half an icon, in the row's parent.
struct DropRecord {
    // Travels up with the notification, and each level maps the point into its own parent before
    // passing it on: the row into the list, the list into the button, the button into the frame
    // that holds it. Leaving out one step would shift the drop point.
    u32 entry;
    float point[2];
};

u32 RowProc(Row* r, const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_MOUSE_DOWN:
            if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
                m && m->button == LEFT_BUTTON) {
                r->down[0] = m->x;
                r->down[1] = m->y;
                r->dragging = false;
            }
            break;
        case FRAME_MSG_HOVER:
        case GM_START_ROW_SET_HOVER:
            RowHover(r, value);
            // The list's message ends here, whereas the frame's own hover message goes on to the
            // default procedure.
            if (msg->code == GM_START_ROW_SET_HOVER) return 0;
            break;
        case FRAME_MSG_DRAG_END: {
            // Comes before the accept test, so the cursor frame also goes away when the drop is
            // refused. A refused drop sends no notification, and the menu stays open.
            FrameDestroyCursorFrame();
            const auto* m = reinterpret_cast<const FrameDragMsg*>(value);
            if (!m || !m->accept) return 0;
            // Half of the 24 unit drag icon is taken off each axis, turning the pointer position
            // into the icon's lower left corner: a drop at (50, 40) is reported as (38, 28).
            const float local[2] = {m->x - 12, m->y - 12};
            DropRecord d = {r->entry, {local[0], local[1]}};
            if (const u32 parent = FrameGetParent(r->frame)) FrameMapPoint(d.point, r->frame, local, parent);
            FrameNotifyParent(r->frame, GM_START_NOTIFY_ROW_DROPPED, r->entry, Addr(&d));
            return 0;
        }
        case FRAME_MSG_DRAG_MOVE:
            if (const auto* m = reinterpret_cast<const FrameDragMsg*>(value)) {
                // Here accept is the answer the target gave, with 0 for refused. In the button's
                // drag-over case the same field holds the address to which the answer is written.
                if (m->accept == 0) {
                    SetCursor(r->frame, CURSOR_REFUSED);
                    char16_t name[FILE_ID_NAME_CHARS];
                    FileIdToName(CURSOR_REFUSED_NAMED, name);
                    FrameSetCursorByName(r->frame, name);
                } else if (m->accept == GM_START_DROP_BUTTON) {
                    SetCursor(r->frame, CURSOR_ACCEPT);
                }
            }
            return 0;
        case FRAME_MSG_MOUSE_MOVE:
            if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
                m && !r->dragging && FrameIsButtonDown(LEFT_BUTTON)) {
                const float dx = m->x - r->down[0], dy = m->y - r->down[1];
                if (dx * dx + dy * dy >= MOVE_SQUARED) RowStartDrag(r);
            }
            break;
        case FRAME_MSG_MOUSE_UP:
            if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
                m && m->button == LEFT_BUTTON && !r->dragging)
                FrameNotifyParent(r->frame, GM_START_NOTIFY_CHOSEN, r->entry, 0);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrameNotify*>(value);
                n && n->childId == ROW_ICON && n->code == GM_START_NOTIFY_HOVER)
                RowHover(r, n->arg);
            break;
        case FRAME_MSG_LAYOUT:
            if (value) RowLayout(r, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        case FRAME_MSG_MEASURE:
            RowMeasure(r, reinterpret_cast<const FrameMeasure*>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// ---- The menu list ----
constexpr u32 LIST_STYLE_ADDED = 0x28;
// Top to bottom. A number equal to GM_START_MENU_NONE stands for a divider and may repeat. The
// others must occur once only, because the entry number is also the row's child id.
constexpr u32 MENU_ORDER[] = {3, 12, 6, 17, 16, 13, 14, 5, 4, 17, 10, 11, 9, 8, 17, 15, 2, 0, 7, 1};
constexpr u32 DIVIDER_STYLE = 768;
// Divider ids count up from here and must stay at or above GM_START_MENU_ENTRIES, or IsRow would
// take a divider for a row.
constexpr u32 DIVIDER_FIRST_ID = 100;
constexpr u32 BACKGROUND_FILE = 143778;
constexpr float BACKGROUND_SIZE[2] = {128, 128};
constexpr float BACKGROUND_BORDERS[4] = {32, 32, 32, 32};
constexpr u32 BACKGROUND_OPTIONS[2] = {7, 0};  // the material's blend and flags
constexpr float MENU_MIN_WIDTH = 180;

struct List {
    u32 frame;
    u32 hovered;
    u32 dividers;
};

bool IsRow(u32 frame) {
    return FrameGetChildId(frame) < GM_START_MENU_ENTRIES;
}

void ListCreate(List* l) {
    // Zero would not do as the empty value, since 0 is an entry in MENU_ORDER: ListHover would
    // think that row already lit and skip it.
    l->hovered = GM_START_MENU_NONE;
    for (u32 entry : MENU_ORDER) {
        if (entry == GM_START_MENU_NONE) {
            FrameCreate(l->frame, DIVIDER_STYLE, DIVIDER_FIRST_ID + l->dividers++, UiCtlDividerProc, 0,
                        nullptr);
            continue;
        }
        // An entry that is not listed gets no row at all, whereas one that is listed but not
        // usable gets a grey row.
        if (!GmStartMenuIsEntryListed(entry)) continue;
        const uptr param = entry;
        FrameCreate(l->frame, 0, entry, GmStartMenuEntryProc, param, nullptr);
    }
}

float MeasuredHeight(u32 child, float width) {
    float size[2] = {0, 0};
    const float offered[2] = {width, 0};
    FrameCalcSize(size, child, offered);
    return size[1];
}

void ListLayout(const List* l, const FrameLayoutMsg* m) {
    // Works down from the top edge in creation order, which is menu order. With a content height
    // of 100, a first child 24 high lies at y 76 and a next one 10 high at y 66. Hidden children
    // take no room, as in ListMeasure.
    float top = m->contentHeight;
    for (u32 c = FrameGetRelative(l->frame, FRAME_REL_FIRST_CREATED, 0); c;
         c = FrameGetRelative(l->frame, FRAME_REL_NEXT_CREATED, c)) {
        if (!FrameIsShown(c)) continue;
        const float h = MeasuredHeight(c, m->contentWidth);
        top -= h;
        Place(c, 0, top, m->contentWidth, h);
    }
}

void ListMeasure(const List* l, const FrameMeasure* m) {
    if (!m || !m->result) return;
    // Starts at the least width, so a menu with short titles, or with no rows, is still 180 wide.
    // Heights are summed over rows and dividers alike.
    float width = MENU_MIN_WIDTH, height = 0;
    for (u32 c = FrameGetRelative(l->frame, FRAME_REL_FIRST_CREATED, 0); c;
         c = FrameGetRelative(l->frame, FRAME_REL_NEXT_CREATED, c)) {
        if (!FrameIsShown(c)) continue;
        float size[2] = {0, 0};
        const float offered[2] = {0, 0};
        FrameCalcSize(size, c, offered);
        // A divider takes whatever width it is offered: only rows set the menu's.
        if (IsRow(c)) width = std::max(width, size[0]);
        height += size[1];
    }
    m->result[0] = width;
    m->result[1] = height;
}

// The row under a point of the list's content; dividers are no rows.
u32 RowAt(const List* l, const float* p) {
    if (!p) return 0;
    for (u32 c = FrameGetRelative(l->frame, FRAME_REL_FIRST_CREATED, 0); c;
         c = FrameGetRelative(l->frame, FRAME_REL_NEXT_CREATED, c)) {
        if (!FrameIsShown(c) || !IsRow(c)) continue;
        const Box b = BoxOf(c);
        // The low edges are inside and the high edges outside, so a point on the border of two
        // touching rows belongs to the upper one only.
        if (p[0] >= b.x && p[0] < b.x + b.w && p[1] >= b.y && p[1] < b.y + b.h) return c;
    }
    return 0;
}

// Moves the highlight while the mouse is held from the button. A point over no row, such as a
// divider, puts the old row out and lights none. Nothing is sent while the pointer stays on the
// same row.
void ListHover(List* l, const float* p) {
    const u32 row = RowAt(l, p);
    const u32 entry = row ? FrameGetChildId(row) : GM_START_MENU_NONE;
    if (entry == l->hovered) return;
    if (l->hovered < GM_START_MENU_ENTRIES)
        if (const u32 old = FrameGetChild(l->frame, l->hovered))
            FrameSendMsg(old, GM_START_ROW_SET_HOVER, 0, 0);
    if (row) FrameSendMsg(row, GM_START_ROW_SET_HOVER, 1, 0);
    l->hovered = entry;
}

// One axis of the background from p0 to p1 (p1 < p0 draws it mirrored), the art's borders at its low
// and high edge: the four grid lines and, at each, the fraction of the art from its low edge; half a
// texel in at the outer edges, as the frame system's own nine-slice.
UiSliceAxis Slices(float p0, float p1, float low, float high, float size) {
    const float span = std::fabs(p1 - p0), dir = p1 < p0 ? -1.0f : 1.0f, half = 0.5f / size;
    // When both borders do not fit they shrink alike and the middle piece gets no width. With
    // borders of 32 and a span of 40, fit is 0.625 and the lines from 0 are 0, 20, 20, 40. With a
    // span of 100 they are 0, 32, 68, 100, or 100, 68, 32, 0 when mirrored. The fractions for art
    // of 128 are 1/256, 0.25, 0.75 and 255/256 in each case.
    const float fit = low + high > span ? span / (low + high) : 1;
    return {{p0, p0 + dir * low * fit, p1 - dir * high * fit, p1}, {half, low / size, 1 - high / size, 1 - half}};
}

void PaintMirrored(u32 frame, const FrameRect& r, bool flipX, bool flipY, const char16_t* name) {
    const float* b = BACKGROUND_BORDERS;
    const float* size = BACKGROUND_SIZE;
    // Flipping only swaps the two ends passed to Slices. The border order is left, bottom, right,
    // top, so columns use 0 and 2 and rows use 1 and 3.
    const UiSliceAxis cols =
        flipX ? Slices(r.right, r.left, b[0], b[2], size[0]) : Slices(r.left, r.right, b[0], b[2], size[0]);
    const UiSliceAxis rows =
        flipY ? Slices(r.top, r.bottom, b[1], b[3], size[1]) : Slices(r.bottom, r.top, b[1], b[3], size[1]);
    UiArtPaintNinePieces(frame, cols, rows, size, name, BACKGROUND_OPTIONS[0], BACKGROUND_OPTIONS[1]);
}

void ListPaint(const List* l, const FrameRepaintedMsg* p) {
    if (!p || !(p->mask & 1)) return;
    bool right = false, below = false;
    SideOf(l->frame, &right, &below);
    // The art's corners face the button.
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(BACKGROUND_FILE, name);
    if (right || below)
        PaintMirrored(l->frame, p->frame, right, below, name);
    else
        FrameAddNineSlice(l->frame, &p->frame, BACKGROUND_BORDERS, name, BACKGROUND_SIZE, BACKGROUND_OPTIONS[0],
                          BACKGROUND_OPTIONS[1], 0, nullptr);
}

u32 ListProc(List* l, const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_REPAINTED:
            ListPaint(l, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_INSETS:
            if (auto* in = reinterpret_cast<float*>(out)) {
                bool right = false, below = false;
                // The wider side inset of 10 is on the edge in line with the button, and the 24 is
                // on the edge away from it. Both choices add up to 14 across and 34 down, so the
                // side the list hangs on shifts its content without changing the room the insets
                // take.
                SideOf(l->frame, &right, &below);
                // Left, bottom, right, top.
                in[0] = right ? 10.f : 4.f;
                in[2] = right ? 4.f : 10.f;
                in[3] = below ? 10.f : 24.f;
                in[1] = below ? 24.f : 10.f;
            }
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrameNotify*>(value)) {
                if (n->code == GM_START_NOTIFY_CHOSEN) {
                    FrameNotifyParent(l->frame, GM_START_NOTIFY_CHOSEN, n->arg, 0);
                } else if (n->code == GM_START_NOTIFY_ROW_DROPPED && n->data) {
                    // Copied because the sender's record is const here and the point has to be
                    // rewritten for the next level.
                    DropRecord d = *reinterpret_cast<const DropRecord*>(n->data);
                    const float local[2] = {d.point[0], d.point[1]};
                    if (const u32 parent = FrameGetParent(l->frame))
                        FrameMapPoint(d.point, l->frame, local, parent);
                    FrameNotifyParent(l->frame, GM_START_NOTIFY_ROW_DROPPED, d.entry, Addr(&d));
                }
            }
            return 0;
        case FRAME_MSG_LAYOUT:
            if (value) ListLayout(l, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        case FRAME_MSG_MEASURE:
            ListMeasure(l, reinterpret_cast<const FrameMeasure*>(value));
            return 0;
        case GM_START_LIST_CHOOSE:
            // Sent by the button when a held drag is released. It raises the same notification as
            // a click on a row; a release over a divider or outside the rows does nothing and
            // leaves the menu open.
            if (const u32 row = RowAt(l, reinterpret_cast<const float*>(value)))
                FrameNotifyParent(l->frame, GM_START_NOTIFY_CHOSEN, FrameGetChildId(row), 0);
            return 0;
        case GM_START_LIST_HOVER:
            ListHover(l, reinterpret_cast<const float*>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// ---- The button ----
constexpr UiSkinListSpec BUTTON_ART = {143780, {128, 27}, {128, 128}, 4, {3, 1, 0}};
constexpr u32 BUTTON_LABEL = 842;
constexpr u32 BUTTON_STYLE_ADDED = 0xE000;
constexpr float BUTTON_UNITS_HIGH = 21, ART_UNITS_HIGH = 27, ART_UNITS_WIDE = 128, ART_ABOVE = 3;
constexpr float BUTTON_SIZE[2] = {84, 21};
constexpr u32 LABEL_TEXT_STYLE = 7, LABEL_FORMAT = 64;
constexpr u32 LABEL_COLOUR = 0xFFF0F0F0u;
constexpr float LABEL_INSET = 9;

// Shared by all start buttons. Made when the button procedure is registered and freed when it is
// unregistered, so it does not depend on how many buttons exist.
UiSkinList s_buttonArt = {};
TextWordArray* s_buttonLabel = nullptr;

// The left flag starts false and is settled by the first FRAME_MSG_RECT_CHANGED. The dragging flag
// marks a press on the button that has turned into a drag over the menu.
struct Button {
    u32 frame;
    bool left;  // the button lies in the left half of its parent: art and label from its left edge
    float down[2];
    bool dragging;
};

void ButtonArtCreate() {
    ASSERT_MSG(!s_buttonArt.list, "GmStartMenu: the button's art exists already");
    UiSkinListCreate(&s_buttonArt, BUTTON_ART, nullptr, 0);
    s_buttonLabel = ::new (MEM_ALLOC(sizeof(TextWordArray), 0)) TextWordArray{};
}

void ButtonArtRelease() {
    ASSERT_MSG(s_buttonArt.list, "GmStartMenu: the button's art is missing");
    UiSkinListClose(&s_buttonArt);
    s_buttonLabel->~TextWordArray();
    MemFree(s_buttonLabel);
    s_buttonLabel = nullptr;
}

// Fills the shared array on first use and returns the same text afterwards. The class query hands
// this pointer to the base button, so the array has to live until ButtonArtRelease.
const TextWord* ButtonLabel() {
    if (!s_buttonLabel) return nullptr;
    if (s_buttonLabel->IsEmpty()) {
        const TextWord* t = TextMake(BUTTON_LABEL);
        s_buttonLabel->Append(t, TextGetLength(t));
    }
    return s_buttonLabel->Data();
}

u32 Menu(const Button* b) {
    return FrameGetChild(b->frame, MENU_CHILD);
}

void CloseMenu(const Button* b) {
    if (const u32 m = Menu(b)) FrameDestroy(m);
}

// Creates the list, asks for its size and places it. The position comes last because hanging below
// the button or from its right edge needs the measured size.
void OpenMenu(const Button* b) {
    const u32 menu = FrameCreate(b->frame, MENU_STYLE, MENU_CHILD, GmStartMenuListProc, 0, nullptr);
    if (!menu) return;
    float size[2] = {0, 0};
    const float offered[2] = {0, 0};
    FrameCalcSize(size, menu, offered);
    const Box me = BoxOf(b->frame);
    float parent[2] = {0, 0};
    if (const u32 p = FrameGetParent(b->frame)) {
        const Box pb = BoxOf(p);
        parent[0] = pb.w;
        parent[1] = pb.h;
    }
    // In the button's own coordinates: above it from the lower half, else below it.
    const bool lower = me.y + me.h * 0.5f < parent[1] * 0.5f;
    // The menu overlaps the button by 15. For a button 21 high and a menu 300 high, the menu's
    // bottom is at 21 - 15 = 6 when it opens upwards; when it opens downwards its bottom is at 15
    // - 300 = -285, so its top is at 15.
    const float y = lower ? me.h - MENU_GAP : MENU_GAP - size[1];
    const float x = b->left ? 0 : me.w - size[0];
    Place(menu, x, y, size[0], size[1]);
}

void PaintButton(const Button* b, const FramePaint* p) {
    if (!p || !s_buttonArt.list) return;
    const Box me = BoxOf(b->frame);
    u32 checked = 0, pressed = 0;
    FrameSendMsg(b->frame, CTL_BTN_IS_CHECKED, 0, Addr(&checked));
    FrameSendMsg(b->frame, CTL_BTN_IS_PRESSED, 0, Addr(&pressed));
    const bool lit = FrameIsMouseOver(b->frame) || FrameGetFocus() == b->frame;
    // Cell 0 is plain, 1 lit, 2 held or checked, 3 both. Keyboard focus lights the button just as
    // the mouse does.
    const u32 cell = (lit ? 1 : 0) + 2 * ((checked || pressed) ? 1 : 0);
    const float unit = me.h / BUTTON_UNITS_HIGH;
    // The art is taller than the button: 27 units against 21, so 3 stick out above and 3 below. At
    // a height of 42 a unit is 2, and the art runs from 48 down to -6.
    const float top = me.h + ART_ABOVE * unit, bottom = top - ART_UNITS_HIGH * unit;
    const float width = ART_UNITS_WIDE * unit;
    // The art is also wider, 128 units against 84. It is held to the edge on the button's side of
    // its parent, so at the usual size it covers 0 to 128 on the left and -44 to 84 on the right.
    const FrameRect r =
        b->left ? FrameRect{0, bottom, width, top} : FrameRect{me.w - width, bottom, me.w, top};
    UiSkinCell(b->frame, &r, s_buttonArt, cell, 0, nullptr);
}

void DrawLabel(const Button* b, const FramePaintMsg* p) {
    // Only the message for phase 0 with a text draws; other phases would draw the label again.
    if (p->words[CTL_BTN_LABEL_PHASE] || !p->words[CTL_BTN_LABEL_TEXT]) return;
    FrameRect r = p->rect;
    const float unit = BoxOf(b->frame).h / BUTTON_UNITS_HIGH;
    if (b->left)
        r.left += LABEL_INSET * unit;
    else
        r.right -= LABEL_INSET * unit;
    UiSkinText(b->frame, reinterpret_cast<const char16_t*>(p->words[CTL_BTN_LABEL_TEXT]),
               static_cast<i32>(p->words[CTL_BTN_LABEL_LENGTH]), &r, LABEL_FORMAT, p->word1, LABEL_COLOUR,
               CTL_LAYER_TEXT, nullptr, nullptr, LABEL_TEXT_STYLE);
}

// Points of the button's mouse records in the menu's content.
void ToMenu(const Button* b, const FrameMouseMsg* m, float out[2]) {
    // Needs an open menu, so callers test Menu first.
    const float p[2] = {m->x, m->y};
    FrameMapPoint(out, b->frame, p, Menu(b));
}

void OnMenuNotify(Button* b, const FrameNotify* n) {
    switch (n->code) {
        case FRAME_NOTIFY_DESTROYED:
            // Whichever way the menu goes, by a choice, a drop or another press, this clears the
            // checked state that PaintButton reads.
            FrameSendMsg(b->frame, CTL_BTN_SET_CHECKED, 0, 0);
            return;
        case GM_START_NOTIFY_ROW_DROPPED: {
            if (!n->data) return;
            const auto* d = reinterpret_cast<const DropRecord*>(n->data);
            float point[2] = {d->point[0], d->point[1]};
            if (const u32 parent = FrameGetParent(b->frame)) FrameMapPoint(point, b->frame, d->point, parent);
            FrameNotifyParent(b->frame, GM_START_NOTIFY_DROPPED, d->entry, Addr(point));
            CloseMenu(b);
            return;
        }
        case GM_START_NOTIFY_CHOSEN: {
            const u32 entry = static_cast<u32>(n->arg);
            // The number is checked before it is used. A grey entry is ignored and the menu stays
            // open.
            if (entry >= GM_START_MENU_ENTRIES || !GmStartMenuIsEntryUsable(entry)) return;
            FrameNotifyParent(b->frame, GM_START_NOTIFY_PERFORM, entry, 0);
            CloseMenu(b);
            return;
        }
        default:
            return;
    }
}

u32 ButtonProc(Button* b, const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_PAINT:
            PaintButton(b, reinterpret_cast<const FramePaint*>(value));
            return 0;
        case FRAME_MSG_INSETS:
            if (auto* in = reinterpret_cast<float*>(out)) in[0] = in[1] = in[2] = in[3] = 0;
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            // The base button handles the press first, and its result is kept to be returned after
            // the menu has been toggled.
            const u32 r = FrameDefaultProc(msg, value, out);
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (!m || m->button != LEFT_BUTTON) return r;
            if (Menu(b))
                CloseMenu(b);
            else
                OpenMenu(b);
            b->down[0] = m->x;
            b->down[1] = m->y;
            b->dragging = false;
            return r;
        }
        case FRAME_MSG_DRAG_OVER:
            if (const auto* m = reinterpret_cast<const FrameDragMsg*>(value);
                m && m->kind == GM_START_DRAG_ICON && m->accept)
                *reinterpret_cast<i32*>(m->accept) = GM_START_DROP_BUTTON;
            return 0;
        case FRAME_MSG_MOUSE_MOVE:
            if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
                m && Menu(b) && FrameIsButtonDown(LEFT_BUTTON)) {
                const float dx = m->x - b->down[0], dy = m->y - b->down[1];
                // Once the limit is passed the flag keeps hovering active, even if the pointer
                // comes back near the press point.
                if (b->dragging || dx * dx + dy * dy >= MOVE_SQUARED) {
                    float p[2];
                    ToMenu(b, m, p);
                    FrameSendMsg(Menu(b), GM_START_LIST_HOVER, Addr(p), 0);
                    b->dragging = true;
                }
            }
            break;
        case FRAME_MSG_MOUSE_UP: {
            const u32 r = FrameDefaultProc(msg, value, out);
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            // Completes press, drag and release as one gesture. After a plain click dragging is
            // still false, so the menu stays open for a second click. The menu is looked up again
            // since it may have closed during the drag.
            if (m && m->button == LEFT_BUTTON && b->dragging && Menu(b)) {
                float p[2];
                ToMenu(b, m, p);
                FrameSendMsg(Menu(b), GM_START_LIST_CHOOSE, Addr(p), 0);
            }
            return r;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrameNotify*>(value); n && n->childId == MENU_CHILD) {
                OnMenuNotify(b, n);
                return 0;
            }
            break;
        case FRAME_MSG_RECT_CHANGED: {
            const Box me = BoxOf(b->frame);
            float parent[2] = {0, 0};
            if (const u32 p = FrameGetParent(b->frame)) {
                const Box pb = BoxOf(p);
                parent[0] = pb.w;
                parent[1] = pb.h;
            }
            // The left edge decides here, not the centre: in a parent 800 wide, a button 84 wide
            // at x 380 counts as left although its centre is at 422.
            const bool left = parent[0] * 0.5f > me.x;
            if (left != b->left) {
                b->left = left;
                // Art and label are drawn from the other edge after a change of side, so the old
                // content has to be dropped.
                FrameClearContent(b->frame);
            }
            break;
        }
        case FRAME_MSG_MEASURE:
            if (const auto* m = reinterpret_cast<const FrameMeasure*>(value); m && m->result) {
                m->result[0] = BUTTON_SIZE[0];
                m->result[1] = BUTTON_SIZE[1];
            }
            return 0;
        case CTL_BTN_DRAW_LABEL:
            // Drawn here: the skinned button would draw its own colour.
            if (const auto* p = reinterpret_cast<const FramePaintMsg*>(value)) DrawLabel(b, p);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

}  // namespace

u32 GmStartMenuButtonProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            if (auto* q = reinterpret_cast<FrameClassQuery*>(value)) {
                q->base = UiCtlBtnProc;
                if (q->style) *q->style |= BUTTON_STYLE_ADDED;
                // A label given by the creator is kept; the shared one only fills the gap.
                if (!q->baseParam) q->baseParam = Addr(ButtonLabel());
            }
            return 0;
        case FRAME_MSG_PROC_REGISTERED:
            ButtonArtCreate();
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            ButtonArtRelease();
            return 0;
        case FRAME_MSG_CREATE: {
            Button* b = NewObject<Button>(msg);
            b->frame = msg->frameId;
            FrameSetMouseFlags(b->frame, FRAME_MOUSE_DROP, 0);
            FrameSetTextStyle(b->frame, LABEL_TEXT_STYLE);
            // Goes on to the default procedure so that the base button also gets its create
            // message. The list and the row have no base set here and return at once.
            break;
        }
        case FRAME_MSG_DESTROY:
            FreeObject<Button>(msg);
            break;
        default:
            if (Button* b = ObjectOf<Button>(msg)) return ButtonProc(b, msg, value, out);
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmStartMenuListProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            if (auto* q = reinterpret_cast<FrameClassQuery*>(value); q && q->style)
                *q->style |= LIST_STYLE_ADDED;
            return 0;
        case FRAME_MSG_CREATE: {
            List* l = NewObject<List>(msg);
            // Set before ListCreate, which creates the rows and dividers under this frame.
            l->frame = msg->frameId;
            ListCreate(l);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            FreeObject<List>(msg);
            return 0;
        default:
            if (List* l = ObjectOf<List>(msg)) return ListProc(l, msg, value, out);
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmStartMenuEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            Row* r = NewObject<Row>(msg);
            r->frame = msg->frameId;
            // On creation value points to the parameter given to FrameCreate, so the entry is read
            // through it; ListCreate passes the entry number itself as that parameter.
            const uptr entry = value ? *reinterpret_cast<const uptr*>(value) : GM_START_MENU_NONE;
            RowCreate(r, static_cast<u32>(entry));
            return 0;
        }
        case FRAME_MSG_DESTROY:
            FreeObject<Row>(msg);
            return 0;
        default:
            if (Row* r = ObjectOf<Row>(msg)) return RowProc(r, msg, value, out);
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
