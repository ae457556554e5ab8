// The animation monitor: a developer window listing the sequence and animation each agent plays, one
// row per agent keyed by its id. Closing it only hides it until the next row arrives.
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Hud/GmHud.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Turns animation messages into rows of a four-column table. GmAnimOnEntry finds or makes the
// monitor as child 0 of the view and sends it the entry; the monitor then looks the agent up in
// its list and either adds a row, which fills itself from the entry while being created, or passes
// the entry on to the existing row. The window's state is a heap Monitor kept in the frame's user
// data, made on create and deleted on destroy. Rows reach it by climbing their parents, because
// they share one row height through it.
constexpr u32 HEADER_STYLE = 0x20300;
constexpr u32 HEADER_COLOUR = 0xFFFFFF80u;  // (255, 255, 128, 255)
constexpr u32 ROW_COLOUR = 0xFFFFFFFFu;
constexpr u32 DIVIDER_STYLE = 768;
constexpr u32 VIEW_STYLE = 0x8300;
constexpr u32 ROW_STYLE = 768;
constexpr u32 DIALOG_FLAGS = 25;
// Ids 0 to 3 belong to the header texts, whose id is their column index, so a fifth column would
// collide with the divider unless these ids move up.
constexpr u32 CHILD_DIVIDER = 4;
constexpr u32 CHILD_VIEW = 5;
constexpr u32 COLUMNS = 4;
constexpr u32 TEXT_NUMBER = 4;
constexpr u32 NAME_FORMAT = 8;
constexpr const char16_t* HEADERS[COLUMNS] = {u"Agent", u"Name", u"Sequence", u"Animation"};
// Text 8 shows its first text argument as it is: the window's literal label.
constexpr u32 TEXT_PLAIN = 8;
constexpr const char16_t* LABEL = u"Animation Monitor";
constexpr float COLUMN_X[COLUMNS] = {0, 0.1f, 0.45f, 0.625f};
constexpr float COLUMN_W[COLUMNS - 1] = {0.085f, 0.335f, 0.16f};

struct Monitor {
    u32 frame;
    // Tallest row measured so far. It starts at 0 and only grows, which lets short rows answer
    // with the same height as tall ones.
    float rowHeight;
};

// The handler test comes first because user data is cast blindly: on any other kind of frame it
// would not point at a Monitor. Null also results once destroy has cleared the user data.
Monitor* MonitorOf(u32 frame) {
    return FrameHasHandler(frame, GmAnimProc) ? reinterpret_cast<Monitor*>(FrameGetUserData(frame)) : nullptr;
}

u32 ListOf(u32 monitor) {
    const u32 view = FrameGetChild(monitor, CHILD_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

// Scales the column fractions to a width of w. With w = 800, column 1 starts at 80 and is 268
// wide, so it ends at 348 and leaves a gap of 12 before column 2 at 360.
void ColumnBox(u32 column, float w, float* x, float* width) {
    *x = COLUMN_X[column] * w;
    float cw = column + 1 < COLUMNS ? COLUMN_W[column] * w : w - 0.61f * w;
    // A negative w would otherwise give a negative width.
    if (cw < 0) cw = 0;
    *width = cw;
}

void NoMouse(u32 frame) { FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu); }

void MakeMonitor(u32 frame) {
    auto* m = new Monitor{frame, 0};
    FrameSetUserData(frame, reinterpret_cast<uptr>(m));
    FrameSetLabel(frame, TextMakeArgs(TEXT_PLAIN, TEXT_ARG_STR1, LABEL, TEXT_ARG_END));
    for (u32 i = 0; i < COLUMNS; ++i) {
        const u32 header = FrameCreate(frame, HEADER_STYLE, i, CtlTextProc, 0, nullptr);
        if (!header) continue;
        CtlTextSetLiteral(header, HEADERS[i]);
        FrameSendMsg(header, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&HEADER_COLOUR), 0);
    }
    FrameCreate(frame, DIVIDER_STYLE, CHILD_DIVIDER, FrameDefaultProc, 0, nullptr);
    if (const u32 view = FrameCreate(frame, VIEW_STYLE, CHILD_VIEW, UiCtlViewProc, 0, nullptr)) {
        NoMouse(view);
        CtlViewSetContent(view, 0, CtlFrameListProc, 0);
    }
    FramePushHandler(frame, UiCtlDlgProc, DIALOG_FLAGS);
    FrameSubscribe(frame, GM_MSG_ANIM_ENTRY);
    FrameSubscribe(frame, GM_MSG_ANIM_REMOVE);
    // Starts hidden; OnEntry shows the window when it adds a row.
    FrameShow(frame, 0);
}

void OnEntry(u32 monitor, const GmAnimEntry* e) {
    if (!e) return;
    const u32 list = ListOf(monitor);
    if (!list) return;
    u32 row = CtlFrameListGetChild(list, e->agent);
    if (!row) {
        // The entry travels as the create parameter and MakeRow writes its texts, so a new row
        // needs no entry message afterwards.
        row = CtlFrameListAdd(list, ROW_STYLE, e->agent, GmAnimRowProc, reinterpret_cast<uptr>(e));
        // Adding a row brings the window up. An update to an existing row leaves visibility alone,
        // so a closed window stays closed while known agents merely change animation.
        FrameShow(monitor, 1);
        return;
    }
    FrameSendMsg(row, GM_MSG_ANIM_ENTRY, reinterpret_cast<uptr>(e), 0);
}

void OnRemove(u32 monitor, u32 agent) {
    const u32 list = ListOf(monitor);
    if (!list) return;
    if (CtlFrameListGetChild(list, agent)) FrameSendMsg(list, CTL_FRAMELIST_REMOVE, agent, 0);
    // Visibility follows the list: the window hides once the last row is gone and shows while
    // others remain.
    FrameShow(monitor, !CtlFrameListIsEmpty(list));
}

void Place(u32 child, float x, float y, float w, float h) {
    const float pos[2] = {x, y}, size[2] = {w, h};
    FrameSetRect(child, pos, size);
}

void LayoutMonitor(u32 frame, float w, float h) {
    const u32 first = FrameGetChild(frame, 0);
    // The first header's text height serves for the whole header line. Without that child it is 0
    // and the view gets the full height.
    const float header = first ? FrameGetTextHeight(first) : 0;
    for (u32 i = 0; i < COLUMNS; ++i) {
        const u32 child = FrameGetChild(frame, i);
        if (!child) continue;
        float x = 0, cw = 0;
        ColumnBox(i, w, &x, &cw);
        // Headers reach to the start of the next column, or to the window's edge for the last, so
        // they leave no gaps, whereas row cells use the narrower ColumnBox width. At w = 800 the
        // Agent header is 80 wide and the cell below it 68.
        const float next = i + 1 < COLUMNS ? COLUMN_X[i + 1] * w : w;
        // Y counts upwards from the bottom edge, so h - header puts the headers along the top.
        Place(child, x, h - header, next - x, header);
    }
    FrameRect box = {0, 0, w, h};
    MarginsShrinkRect(MARGINS_TOP, &box, header);
    MarginsRequest request = {};
    if (const u32 divider = FrameGetChild(frame, CHILD_DIVIDER))
        MarginsPlaceFrame(divider, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y, &box, &request);
    // Cleared so that nothing from the divider's placement carries over into the view's.
    request = {};
    if (const u32 view = FrameGetChild(frame, CHILD_VIEW))
        MarginsPlaceFrame(view, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, &request);
}

// ---- Rows ----
Monitor* MonitorOfRow(u32 row) {
    // The search starts at the parent and climbs, since the list and its view lie between a row
    // and the monitor.
    for (u32 f = FrameGetParent(row); f; f = FrameGetParent(f))
        if (Monitor* m = MonitorOf(f)) return m;
    return nullptr;
}

// Used both for the first fill and for later updates. Each of the four texts is rewritten, and a
// null one becomes empty, so nothing from the previous entry lingers.
void SetRow(u32 row, const GmAnimEntry* e) {
    const TextWord* texts[COLUMNS] = {TextMakeArgs(TEXT_NUMBER, TEXT_ARG_NUM1, e->agent, TEXT_ARG_END), e->name,
                                      e->sequence, e->animation};
    for (u32 i = 0; i < COLUMNS; ++i) {
        const u32 child = FrameGetChild(row, i);
        if (!child) continue;
        // The name column is a different control from the others and takes its text through its
        // own call; MakeRow makes the same choice, and the two must agree.
        if (i == 1)
            CtlTextMlSetText(child, texts[i] ? texts[i] : u"");
        else
            CtlTextSetText(child, texts[i] ? texts[i] : u"");
    }
}

void MakeRow(u32 row, const GmAnimEntry* e) {
    for (u32 i = 0; i < COLUMNS; ++i) {
        const u32 child = FrameCreate(row, 0, i, i == 1 ? CtlTextMlProc : CtlTextProc, 0, nullptr);
        if (!child) continue;
        NoMouse(child);
        if (i == 1) {
            CtlTextMlSetFormat(child, NAME_FORMAT);
            CtlTextMlSetColor3(child, ROW_COLOUR);
        } else {
            FrameSendMsg(child, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&ROW_COLOUR), 0);
        }
    }
    NoMouse(row);
    if (e) SetRow(row, e);
}

void LayoutRow(u32 row, float w, float h) {
    for (u32 i = 0; i < COLUMNS; ++i) {
        float x = 0, cw = 0;
        ColumnBox(i, w, &x, &cw);
        if (const u32 child = FrameGetChild(row, i)) Place(child, x, 0, cw, h);
    }
}

// Offers each cell its column width and takes the tallest answer, then raises the monitor's shared
// height to it. If the shared height is 14 and this row needs 18, it becomes 18, and a later row
// needing 12 also reports 18.
void MeasureRow(u32 row, const FrameMeasure* m) {
    float tallest = 0;
    for (u32 i = 0; i < COLUMNS; ++i) {
        float x = 0, cw = 0;
        ColumnBox(i, m->width, &x, &cw);
        const u32 child = FrameGetChild(row, i);
        if (!child) continue;
        float size[2] = {0, 0};
        const float offered[2] = {cw, m->height};
        FrameCalcSize(size, child, offered);
        if (size[1] > tallest) tallest = size[1];
    }
    Monitor* monitor = MonitorOfRow(row);
    if (monitor && tallest > monitor->rowHeight) monitor->rowHeight = tallest;
    m->result[0] = m->width;
    // A row outside any monitor falls back on its own height.
    m->result[1] = monitor ? monitor->rowHeight : tallest;
}

}  // namespace

u32 GmAnimProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            FrameClassStyleTopLevel(value);
            break;
        case FRAME_MSG_CLOSE_QUERY:
            FrameShow(frame, 0);
            if (out) *reinterpret_cast<u32*>(out) = 1;
            return 0;
        case FRAME_MSG_CREATE:
            MakeMonitor(frame);
            return 0;
        case FRAME_MSG_DESTROY:
            delete reinterpret_cast<Monitor*>(FrameGetUserData(frame));
            // Cleared so that MonitorOf gives null instead of a deleted record.
            FrameSetUserData(frame, 0);
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value))
                LayoutMonitor(frame, l->contentWidth, l->contentHeight);
            return 0;
        case GM_MSG_ANIM_ENTRY:
            OnEntry(frame, reinterpret_cast<const GmAnimEntry*>(value));
            return 0;
        case GM_MSG_ANIM_REMOVE:
            OnRemove(frame, static_cast<u32>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmAnimRowProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 row = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            // On create, value points at the slot that holds the create parameter, hence the extra
            // dereference. A null entry leaves the cells without text.
            MakeRow(row, reinterpret_cast<const GmAnimEntry*>(*reinterpret_cast<const uptr*>(value)));
            return 0;
        case FRAME_MSG_DESTROY:
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value))
                LayoutRow(row, l->contentWidth, l->contentHeight);
            return 0;
        case FRAME_MSG_MEASURE:
            if (value) MeasureRow(row, reinterpret_cast<const FrameMeasure*>(value));
            return 0;
        case GM_MSG_ANIM_ENTRY:
            if (value) SetRow(row, reinterpret_cast<const GmAnimEntry*>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

void GmAnimOnEntry(u32 view, const GmAnimEntry* entry) {
    u32 monitor = FrameGetChild(view, 0);
    if (!monitor) {
        monitor = FrameCreate(view, 0, 0, GmAnimProc, 0, u"AnimMonitor");
        if (!monitor) return;
        FrameApplyForm(monitor, u"GmView");
    }
    // Child 0 may be a frame of another kind that was already there; the entry is then dropped.
    if (MonitorOf(monitor)) FrameSendMsg(monitor, GM_MSG_ANIM_ENTRY, reinterpret_cast<uptr>(entry), 0);
}

u32 GmAnimRowOf(u32 monitor, u32 agent) {
    const u32 list = MonitorOf(monitor) ? ListOf(monitor) : 0;
    return list ? CtlFrameListGetChild(list, agent) : 0;
}

float GmAnimRowHeight(u32 monitor) {
    const Monitor* m = MonitorOf(monitor);
    return m ? m->rowHeight : 0;
}
