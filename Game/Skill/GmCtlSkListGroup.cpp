// The skill list's groups (a header over a selectable list of entries) and its entries (one copy of
// one skill, shown as a large or small icon or as a detail row).
#include <algorithm>
#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Game/Skill/GmCtlSelection.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/GmCtlSkList.h"
#include "Game/Skill/GmCtlSkStat.h"
#include "Game/Skill/GmSkBar.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Both window procedures answer this code, each with its own state record, so the two state
// readers at the end of the file can share it.
constexpr u32 STATE_FOR_TEST = 0xFFF1;
// Answered by an entry with a pointer into its own name buffer. Nothing is copied, so the pointer
// holds only until the entry's name changes or the entry goes.
constexpr u32 NAME_FOR_SORT = 0xFFF2;
constexpr u32 HEADER_STYLE = 768;
constexpr u32 LIST_STYLE = 8960;
constexpr u32 FLAG_ELITE = 0x4;
constexpr u32 STAT_STYLE = 256;
constexpr u32 NAME_STYLE = 0x20100, NAME_TEXT_STYLE = 0;
constexpr u32 TAG_STYLE = 0x22100, TAG_TEXT_STYLE = 2;
constexpr float ICON_INSET = 2;
constexpr float ROW_STRIP = 1, ROW_ICON_LESS = 3, ROW_ICON_LEFT = 1, ROW_RIGHT = 2;
constexpr float TAG_TOP = 8, NAME_LEFT = 3, NAME_RIGHT = 5, NAME_TOP = 8;
constexpr u32 TIP_MODE_AGENT = 0, TIP_MODE_RANGE = 1;
constexpr u32 ANCHOR_ICON = 12, PLACE_ICON = 3;
constexpr u32 ANCHOR_RIGHT_HALF = 3, PLACE_RIGHT_HALF = 12;
constexpr u32 ANCHOR_LEFT_HALF = 5, PLACE_LEFT_HALF = 10;
constexpr const char16_t EMPTY_NAME[1] = {0};

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}
// The creation value points to a slot that holds the address of the caller's record, so it takes
// one more read to reach the record. A null value gives 0, which the create handlers then assert
// on.
uptr CreateParam(uptr value) {
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}
// First and Next walk the list by its creation relation and return 0 at the end, which is what
// stops the loops over entries.
u32 First(u32 list) {
    return FrameGetRelative(list, FRAME_REL_FIRST_CREATED, 0);
}
u32 Next(u32 list, u32 child) {
    return FrameGetRelative(list, FRAME_REL_NEXT_CREATED, child);
}

// ---- Entry ----

struct Entry {
    u32 frame;
    u32 skill;
    u32 flags;
    // 0 until the group sends its agent; the tooltip then uses the range mode instead of the agent
    // mode.
    u32 agent;
    Array<char16_t> name;  // decoded, terminated; empty until the text arrives
    // Starts as GM_SKLIST_DISPLAY_NONE, which has no child frames; SetDisplay builds the children
    // for any other mode.
    u32 display;
    // Kept here and not only in the child that shows it, because a change of display destroys the
    // children.
    u32 selected;
};

// Null while no object is stored for the frame, so handlers that can run before creation or after
// destruction must test the result.
Entry* EntryOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Entry*>(*msg->instance) : nullptr;
}

// Never null: until the decoded text arrives it answers the shared empty string, so callers may
// measure, compare or print it at once.
const char16_t* NameOf(const Entry* e) {
    return e->name.Count() ? e->name.Data() : EMPTY_NAME;
}

u32 TagOf(const Entry* e) {
    return GmCtlSkCardTagText(e->flags);
}

// A tag replaces the statistic lines only on a dimmed entry.
bool TagInsteadOfLines(const Entry* e) {
    return TagOf(e) && (e->flags & GM_SKENTRY_DIMMED);
}

// The tooltip record is built from the skill and agent as they are now, so a changed agent shows
// only after another call.
void SetTip(Entry* e) {
    const GmTipSkillParam p = e->agent ? GmTipSkillParam{e->skill, 0, TIP_MODE_AGENT, e->agent, 0}
                                       : GmTipSkillParam{e->skill, 0, TIP_MODE_RANGE, 0, 0};
    FrameSetTooltip(e->frame, 0, GmTipSkillProc, Addr(&p), sizeof(p));
}

// An icon has a fixed anchor. A row picks its side by where its centre falls on the screen: on a
// screen 1000 wide a centre at 600 takes the right-half anchor, while 500 exactly takes the
// left-half one. The answer depends on the position, so it is worked out again whenever the
// rectangle changes.
void SetAnchor(Entry* e) {
    const float none[2] = {0, 0};
    if (e->display != GM_SKLIST_DISPLAY_ROWS) {
        FrameSetTooltipAnchor(e->frame, ANCHOR_ICON, PLACE_ICON, none);
        return;
    }
    float pos[2], size[2], screen[2];
    FrameGetGeometry(e->frame, pos, size, nullptr, nullptr);
    const float centre[2] = {size[0] / 2, size[1] / 2};
    float mapped[2];
    FrameMapPoint(mapped, e->frame, centre, 0);
    // Frame 0 stands for the whole screen here; only its size is wanted.
    FrameGetGeometry(0, nullptr, screen, nullptr, nullptr);
    if (mapped[0] > screen[0] / 2) FrameSetTooltipAnchor(e->frame, ANCHOR_RIGHT_HALF, PLACE_RIGHT_HALF, none);
    else FrameSetTooltipAnchor(e->frame, ANCHOR_LEFT_HALF, PLACE_LEFT_HALF, none);
}

// Runs both when the row is built and when the name arrives, since either can come first;
// whichever is second fills the line. Without a name line, as in the icon displays, it does
// nothing.
void WriteNameLine(Entry* e) {
    const u32 line = FrameGetChild(e->frame, GM_SKENTRY_NAME);
    if (!line) return;
    const u32 tag = TagOf(e);
    // A tag joins the name only on an entry that is not dimmed. A dimmed one shows the tag in a
    // frame of its own, so the tag appears once in either case.
    if (tag && !(e->flags & GM_SKENTRY_DIMMED)) {
        const TextWord* tagText = TextMake(tag);
        CtlTextSetText(line, TextMakeArgs(GM_TEXT_NAME_WITH_TAG, TEXT_ARG_STR1, TextUserText(NameOf(e)),
                                          TEXT_ARG_CODED2, tagText, TEXT_ARG_END));
    } else {
        CtlTextSetLiteral(line, TextUserText(NameOf(e)));
    }
}

// Rows show the selection with the highlight frame, icons with the image's drop target look. It
// only passes on the stored value, so it can be repeated after a rebuild.
void ShowSelected(Entry* e) {
    const u32 on = e->selected;
    if (e->display == GM_SKLIST_DISPLAY_ROWS) {
        if (const u32 h = FrameGetChild(e->frame, GM_SKENTRY_SELECTION)) FrameSendMsg(h, CTL_SELECTION_SET_SELECTED, on, 0);
    } else if (const u32 image = FrameGetChild(e->frame, GM_SKENTRY_IMAGE)) {
        FrameSendMsg(image, CTL_SKIMAGE_SET_DROP_TARGET, on, 0);
    }
}

// Shared by the entry's own image and the image under the cursor during a drag, so both look
// alike. The dimmed message carries the masked bit itself, not 0 or 1.
void SendImageState(u32 image, u32 skill, u32 flags) {
    FrameSendMsg(image, CTL_SKIMAGE_SET_UNAVAILABLE, GmSkIsSkillAvailable(skill) ? 0 : 1, 0);
    FrameSendMsg(image, CTL_SKIMAGE_SET_DIMMED, flags & GM_SKENTRY_DIMMED, 0);
    FrameSendMsg(image, CTL_SKIMAGE_SET_SKILL, skill, 0);
}

// Kind 0 means the skill has no such line and makes no frame; LayoutRow copes with the gap.
void MakeStat(u32 frame, u32 id, u32 skill, u32 kind) {
    if (!kind) return;
    const GmCtlSkStatParam p = {skill, kind};
    if (const u32 f = FrameCreate(frame, STAT_STYLE, id, GmCtlSkStatProc, Addr(&p), nullptr)) GmCtlIgnoreMouse(f);
}

// Changes the look by destroying every child and building the new set, so ids of children must not
// be kept across a call. The same mode returns early, which is why an entry has to start at
// GM_SKLIST_DISPLAY_NONE for its first real mode to build anything.
void SetDisplay(Entry* e, u32 mode) {
    if (mode == e->display) return;
    ASSERT_MSG(mode <= GM_SKLIST_DISPLAY_NONE, "GmCtlSkListEntry: no such display mode");
    e->display = mode;
    const u32 frame = e->frame;
    FrameDestroyChildren(frame);
    // May be null for an unknown skill. The row is still built, without the elite colour and, as
    // the line kinds stay 0, without statistics.
    const ConstSkill* s = GmSkWorldNow().skill(e->skill);
    if (mode != GM_SKLIST_DISPLAY_NONE) {
        if (const u32 image = FrameCreate(frame, 0, GM_SKENTRY_IMAGE, GmCtlSkImageProc, 0, nullptr)) GmCtlIgnoreMouse(image);
    }
    if (mode == GM_SKLIST_DISPLAY_ROWS) {
        // Layer -1 puts the highlight behind its siblings, so the icon and texts stay readable
        // over it.
        if (const u32 h = FrameCreate(frame, 0, GM_SKENTRY_SELECTION, GmCtlSelectionProc, 0, nullptr)) FrameSetLayer(h, -1);
        if (const u32 line = FrameCreate(frame, NAME_STYLE, GM_SKENTRY_NAME, CtlTextProc, 0, nullptr)) {
            FrameSetTextStyle(line, NAME_TEXT_STYLE);
            if (s && (s->flags & FLAG_ELITE)) {
                static constexpr u8 ELITE[4] = {50, 185, 230, 255};
                FrameSendMsg(line, CTL_TEXT_SET_COLOR, Addr(ELITE), 0);
            }
        }
        WriteNameLine(e);
        if (!TagInsteadOfLines(e)) {
            GmSkCardLines lines = {};
            if (s) ASSERT_MSG(GmCtlSkCardLines(s, &lines), "GmCtlSkListEntry: a skill whose statistic lines contradict");
            MakeStat(frame, GM_SKENTRY_COST, e->skill, lines.cost);
            MakeStat(frame, GM_SKENTRY_ACTIVATION, e->skill, lines.activation);
            MakeStat(frame, GM_SKENTRY_RECHARGE, e->skill, lines.recharge);
            MakeStat(frame, GM_SKENTRY_SPECIAL, e->skill, lines.special);
        } else if (const u32 tag =
                       FrameCreate(frame, TAG_STYLE, GM_SKENTRY_TAG, CtlTextProc, Addr(TextMake(TagOf(e))), nullptr)) {
            FrameSetTextStyle(tag, TAG_TEXT_STYLE);
        }
    }
    // The image was created without a parameter, so its skill and flags have to be sent once it
    // exists.
    if (const u32 image = FrameGetChild(frame, GM_SKENTRY_IMAGE)) SendImageState(image, e->skill, e->flags);
    // A rebuilt look keeps showing the selection.
    if (e->selected) ShowSelected(e);
    // Rows and icons anchor their tooltips differently, so a new mode needs a new anchor even if
    // the entry does not move.
    SetAnchor(e);
    FrameInvalidateLayout(frame);
}

// Negative sizes become 0, so callers can subtract margins freely: an icon entry 3 wide less two
// insets of 2 would give -1 and is placed with width 0.
void Place(u32 f, float x, float y, float w, float h) {
    const float pos[2] = {x, y}, size[2] = {std::max(w, 0.0f), std::max(h, 0.0f)};
    FrameSetRect(f, pos, size);
}

float Measured(u32 f, float width, float height) {
    float size[2] = {0, 0};
    const float offered[2] = {width, height};
    FrameCalcSize(size, f, offered);
    return size[0];
}

// Heights count up from the bottom edge. For a row 200 by 30 the icon is 27 square at x 1, y 2,
// and the name starts at x 31 (1 + 27 + 3). The right side is filled inward from x 198, and the
// name takes what is left, ending 5 before the innermost column. The tagged argument must match
// the choice SetDisplay made when it built the children.
void LayoutRow(u32 frame, bool tagged, float w, float h) {
    if (const u32 hl = FrameGetChild(frame, GM_SKENTRY_SELECTION)) Place(hl, 0, ROW_STRIP, w, h - ROW_STRIP);
    const float bottom = ROW_STRIP, height = std::max(h - ROW_STRIP, 0.0f);
    const float side = std::max(h - ROW_ICON_LESS, 0.0f);
    float left = ROW_ICON_LEFT;
    if (const u32 image = FrameGetChild(frame, GM_SKENTRY_IMAGE)) {
        Place(image, left, bottom + (height - side) / 2, side, side);
        left += side;
    }
    float right = w - ROW_RIGHT;
    const float lineY = bottom, lineH = height;
    if (!tagged) {
        // Placed from the right edge inward, so recharge is outermost. A missing line still takes
        // up a column of the minimum width, which keeps the other columns aligned from row to row;
        // a wider text pushes only its own row's inner columns.
        for (u32 id : {GM_SKENTRY_RECHARGE, GM_SKENTRY_ACTIVATION, GM_SKENTRY_COST}) {
            const u32 line = FrameGetChild(frame, id);
            const float cw = line ? std::max(Measured(line, 0, lineH), GM_SKENTRY_COLUMN) : GM_SKENTRY_COLUMN;
            right -= cw;
            if (line) Place(line, right, lineY, cw, lineH);
        }
        // Unlike the three before it, this column takes room only when it exists, so rows without
        // it leave more to the name.
        if (const u32 special = FrameGetChild(frame, GM_SKENTRY_SPECIAL)) {
            const float cw = std::max(Measured(special, 0, lineH), GM_SKENTRY_COLUMN);
            right -= cw;
            Place(special, right, lineY, cw, lineH);
        }
    } else if (const u32 tag = FrameGetChild(frame, GM_SKENTRY_TAG)) {
        float size[2] = {0, 0};
        const float offered[2] = {std::max(right - left, 0.0f), height};
        FrameCalcSize(size, tag, offered);
        right -= size[0];
        // The position is the lower left corner, so the tag's own height is subtracted to put its
        // top edge 8 below the row's top.
        Place(tag, right, h - TAG_TOP - size[1], size[0], size[1]);
    }
    if (const u32 name = FrameGetChild(frame, GM_SKENTRY_NAME)) {
        const float x = left + NAME_LEFT, top = h - NAME_TOP;
        Place(name, x, bottom, right - NAME_RIGHT - x, top - bottom);
    }
}

void LayoutEntry(Entry* e, const FrameLayoutMsg* l) {
    const float w = l->contentWidth, h = l->contentHeight;
    if (e->display == GM_SKLIST_DISPLAY_ROWS) {
        LayoutRow(e->frame, TagInsteadOfLines(e), w, h);
    } else if (const u32 image = FrameGetChild(e->frame, GM_SKENTRY_IMAGE)) {
        Place(image, ICON_INSET, ICON_INSET, w - 2 * ICON_INSET, h - 2 * ICON_INSET);
    }
}

// Any notification can make the owner destroy this entry. The frame id is therefore copied first,
// and the frame is tested after each call before the entry is read again.
void EntryDrag(Entry* e, const FrameMouseMsg* m) {
    if (!m || m->button != 0) return;
    const u32 frame = e->frame;
    FrameNotifyParent(frame, GM_SKENTRY_NOTIFY_SELECT, 0, 0);
    if (!FrameIsValid(frame)) return;
    // The owner must write a nonzero value to allow the drag; with no answer it stays 0 and the
    // press only selects.
    u32 may = 0;
    FrameNotifyParent(frame, GM_SKENTRY_NOTIFY_MAY_DRAG, 0, Addr(&may));
    if (!may || !FrameIsValid(frame)) return;
    // The default size, which the owner may overwrite through the pointer. The hot spot is taken
    // from the final size, so the picture hangs centred on the cursor: 40 by 40 gives 20, 20.
    float size[2] = {GM_SKCARD_DRAG_SIZE, GM_SKCARD_DRAG_SIZE};
    FrameNotifyParent(frame, GM_SKENTRY_NOTIFY_DRAG_SIZE, 0, Addr(size));
    if (!FrameIsValid(frame)) return;
    const float hot[2] = {size[0] / 2, size[1] / 2};
    if (const u32 cursor = FrameCreateCursorFrame(0, GmCtlSkImageProc, 0, size, hot)) SendImageState(cursor, e->skill, e->flags);
    const GmSkDrag d = {e->skill, e->agent, GM_SKBAR_FROM_OUTSIDE};
    FrameBeginDrag(frame, 0, 0, GM_SKBAR_DRAG_KIND, &d, sizeof(d));
}

// Copies the skill and flags out of the record. The entry has no children, size or agent yet;
// GroupAdd sends the agent and display right after.
void EntryCreate(const FrameMsg* msg, uptr value) {
    ASSERT_MSG(!*msg->instance, "GmCtlSkListEntry: a second object for the frame");
    const auto* p = reinterpret_cast<const GmSkListEntry*>(CreateParam(value));
    ASSERT_MSG(p && p->skill, "GmCtlSkListEntry: no skill");
    auto* e = ::new (MEM_ALLOC(sizeof(Entry), 0)) Entry{};
    e->frame = msg->frameId;
    e->skill = p->skill;
    e->flags = p->flags;
    e->display = GM_SKLIST_DISPLAY_NONE;
    *msg->instance = Addr(e);
    // The object is already stored on the frame at this point, so a text that arrives during the
    // request still finds its entry.
    if (const ConstSkill* s = GmSkWorldNow().skill(e->skill)) FrameRequestText(e->frame, TextMake(s->nameTextId), 0);
    SetTip(e);
    FrameSubscribe(e->frame, FRAME_MSG_FONT_SET_CHANGED);
}

// Stores the text with its terminator: four characters give a count of 5 with element 4 zero, and
// a missing text gives a count of 1. The entry was sorted under its old or empty name, so it then
// asks to be sorted again; GroupChildNotify carries that out.
void EntryNameArrived(Entry* e, const FrameTextDecoded* d) {
    const u32 n = d && d->text ? StrLen(d->text) : 0;
    e->name.SetCount(n + 1, false);
    for (u32 i = 0; i < n; ++i) e->name[i] = d->text[i];
    e->name[n] = 0;
    WriteNameLine(e);
    FrameNotifyParent(e->frame, GM_SKENTRY_NOTIFY_RESORT, 0, 0);
}

// ---- Group ----

struct Group {
    u32 frame;
    u32 agent;
    TextWord* header;  // a heap copy; null without one
    // Entries held, with each copy of a skill counted: three copies of one skill make 3. GroupAdd
    // and GroupRemove keep it and relabel the header after each change.
    u32 count;
    // 0 or 1, and must agree with whether the list is shown, because GroupSetExpanded skips a
    // state it already has.
    u32 expanded;
    // Given by the creator and only handed back on request; the group itself makes no use of it.
    u32 category;
    // Also applied to entries added later, so all entries of a group share one display.
    u32 display;
};

Group* GroupOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Group*>(*msg->instance) : nullptr;
}

u32 ListOf(const Group* g) {
    return FrameGetChild(g->frame, GM_SKGROUP_LIST);
}

// Builds the title from the header text and the count. A group without a header frame has nothing
// to relabel and a null header text, so it leaves first.
void Relabel(Group* g) {
    const u32 header = FrameGetChild(g->frame, GM_SKGROUP_HEADER);
    if (!header) return;
    FrameSendMsg(header, CTL_GROUPHEADER_SET_TITLE,
                 Addr(TextMakeArgs(GM_TEXT_GROUP_HEADER, TEXT_ARG_CODED1, g->header, TEXT_ARG_NUM1, g->count,
                                   TEXT_ARG_END)),
                 0);
}

// Probes copy 0, 1, 2 and so on until an id is missing: with copies 0 and 1 present it stops at 2
// and answers 2. This counts correctly only while copy numbers have no gaps, which GroupAdd and
// GroupRemove keep up. The bound stops it before the id would be out of range.
u32 CopiesOf(u32 list, u32 skill) {
    u32 n = 0;
    while (n <= GM_SKENTRY_PART_MAX && FrameGetChild(list, GmSkListEntryId(skill, n))) ++n;
    return n;
}

GmSkListEntry RecordOf(u32 entry) {
    GmSkListEntry r = {};
    FrameSendMsg(entry, CTL_SKENTRY_GET_RECORD, 0, Addr(&r));
    return r;
}

// The next child is looked up from the current one after the message, so a code sent this way must
// not remove the entry.
void EachEntry(Group* g, u32 code, uptr value) {
    const u32 list = ListOf(g);
    for (u32 c = First(list); c; c = Next(list, c)) FrameSendMsg(c, code, value, 0);
}

// Tells the owner first that a selection was made here, then sends the selected record. The owner
// may destroy the group or change the selection in the first call, so the frame is tested and the
// selection read only afterwards. The record lives on the stack, so a receiver that keeps it must
// copy it.
void ReportSelection(Group* g) {
    const u32 frame = g->frame;
    FrameNotifyParent(frame, GM_SKGROUP_NOTIFY_SELECT, 0, 0);
    if (!FrameIsValid(frame)) return;
    u32 id = 0;
    const u32 list = ListOf(g);
    if (!list || !CtlSelListGetSelection(list, &id)) return;
    const GmSkListEntry r = RecordOf(FrameGetChild(list, id));
    FrameNotifyParent(frame, GM_SKGROUP_NOTIFY_SELECTED, 0, Addr(&r));
}

void GroupChildNotify(Group* g, const FrameNotify* n) {
    if (n->childId == GM_SKGROUP_HEADER) {
        // The group does not open or close by itself here. It passes the request up, and the state
        // changes only when CTL_SKGROUP_SET_EXPANDED comes back.
        if (n->code == UI_GROUPHEADER_NOTIFY_OPEN) FrameNotifyParent(g->frame, GM_SKGROUP_NOTIFY_TOGGLE, 0, 0);
        else if (n->code == UI_GROUPHEADER_NOTIFY_TITLE && n->arg == 0)
            FrameNotifyParent(g->frame, GM_SKGROUP_NOTIFY_RESORT, 0, 0);
        return;
    }
    if (n->childId != GM_SKGROUP_LIST) return;
    switch (n->code) {
        // The list wraps an entry's notification, so the argument points to the inner record. The
        // inner argument and data go up unchanged, which lets the owner write its answer straight
        // into the variables of EntryDrag.
        case CTL_FRAMELIST_NOTIFY_CHILD: {
            const auto* e = reinterpret_cast<const FrameNotify*>(n->arg);
            if (!e) return;
            if (e->code == GM_SKENTRY_NOTIFY_DRAG_SIZE)
                FrameNotifyParent(g->frame, GM_SKGROUP_NOTIFY_DRAG_SIZE, e->arg, e->data);
            else if (e->code == GM_SKENTRY_NOTIFY_MAY_DRAG)
                FrameNotifyParent(g->frame, GM_SKGROUP_NOTIFY_MAY_DRAG, e->arg, e->data);
            else if (e->code == GM_SKENTRY_NOTIFY_RESORT)
                CtlFrameListResortChild(ListOf(g), e->childId);
            return;
        }
        case CTL_SELLIST_NOTIFY_CLEARED:
            FrameNotifyParent(g->frame, GM_SKGROUP_NOTIFY_CLEARED, 0, 0);
            return;
        case CTL_SELLIST_NOTIFY_SELECTED:
            ReportSelection(g);
            return;
        default:
            return;
    }
}

// One routine both places (apply) and measures, so the two cannot disagree on the order or indent.
// The header takes its height off the box and the list gets the rest. A hidden list adds nothing,
// so a collapsed group measures as its header alone, and the indent applies only below a header.
void GroupBoxes(Group* g, float w, float h, float total[2], bool apply) {
    FrameRect box = {0, 0, w, h};
    const u32 header = FrameGetChild(g->frame, GM_SKGROUP_HEADER);
    constexpr u32 TOP_ROW = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y;
    if (header) {
        if (apply) MarginsPlaceFrame(header, TOP_ROW, &box, nullptr);
        else MarginsMeasureFrame(header, TOP_ROW, &box, total, nullptr);
    }
    const u32 list = ListOf(g);
    if (!list || !FrameIsVisible(list)) return;
    if (header) MarginsInsetRect(MARGINS_LEFT, &box, GM_SKGROUP_INDENT, total);
    if (apply) MarginsPlaceFrame(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, nullptr);
    else MarginsMeasureFrame(list, TOP_ROW, &box, total, nullptr);
}

void GroupCreate(const FrameMsg* msg, uptr value) {
    ASSERT_MSG(!*msg->instance, "GmCtlSkListGroup: a second object for the frame");
    const auto* p = reinterpret_cast<const GmSkListGroupParam*>(CreateParam(value));
    ASSERT_MSG(p, "GmCtlSkListGroup: no group record");
    auto* g = ::new (MEM_ALLOC(sizeof(Group), 0)) Group{};
    g->frame = msg->frameId;
    g->category = p->category;
    g->display = GM_SKLIST_DISPLAY_NONE;
    *msg->instance = Addr(g);
    if (p->header && p->header[0]) {
        g->header = TextDup(p->header);
        // The title passed here is replaced by the Relabel call at the end, once the list exists
        // as well.
        FrameCreate(g->frame, HEADER_STYLE, GM_SKGROUP_HEADER, UiCtlGroupHeaderProc, Addr(TextMake(1)), nullptr);
    }
    const u32 list = FrameCreate(g->frame, LIST_STYLE, GM_SKGROUP_LIST, CtlSelListProc, 0, nullptr);
    if (list) {
        CtlFrameListSetSortProc(list, p->compare);
        // Hidden to match expanded being 0. This holds for a group without a header too, so its
        // owner must expand it before any entry shows.
        FrameShow(list, 0);
    }
    Relabel(g);
}

// The number of copies present is also the next free copy number: with copies 0 and 1 held, the
// new entry becomes copy 2.
void GroupAdd(Group* g, const GmSkListEntry* r) {
    ASSERT_MSG(r && r->skill, "GmCtlSkListGroup: no entry record");
    const u32 list = ListOf(g);
    const u32 copy = CopiesOf(list, r->skill);
    const u32 style = FrameTestStyle(g->frame, GM_SKLIST_STYLE_PLAIN);
    const u32 entry = CtlFrameListAdd(list, style, GmSkListEntryId(r->skill, copy), GmCtlSkListEntryProc, Addr(r));
    if (entry) {
        // A new entry starts with agent 0 and no display, so it is brought to the group's current
        // state here; EachEntry only reaches entries that exist at the time of a change.
        FrameSendMsg(entry, CTL_SKENTRY_SET_AGENT, g->agent, 0);
        FrameSendMsg(entry, CTL_SKENTRY_SET_DISPLAY, g->display, 0);
    }
    ++g->count;
    Relabel(g);
}

// Takes away the copy with the highest number. Of copies 0, 1 and 2 it removes 2, and CopiesOf
// then answers 2; removing copy 0 instead would make CopiesOf answer 0 with two entries still
// there.
void GroupRemove(Group* g, u32 skill) {
    const u32 list = ListOf(g);
    const u32 copies = CopiesOf(list, skill);
    ASSERT_MSG(copies, "GmCtlSkListGroup: removing a skill it does not hold");
    FrameSendMsg(list, CTL_FRAMELIST_REMOVE, GmSkListEntryId(skill, copies - 1), 0);
    --g->count;
    Relabel(g);
}

void GroupSetDisplay(Group* g, u32 mode) {
    if (mode == g->display) return;
    g->display = mode;
    EachEntry(g, CTL_SKENTRY_SET_DISPLAY, mode);
    const u32 list = ListOf(g);
    const bool grid = mode == GM_SKLIST_DISPLAY_LARGE || mode == GM_SKLIST_DISPLAY_SMALL;
    // Icons use the grid procedures; null hands layout and measuring back to the list's own way
    // for rows. Both must be switched together, or the measured height would not fit the
    // placement.
    CtlFrameListSetLayoutProc(list, grid ? GmSkListGridLayout : nullptr);
    CtlFrameListSetMeasureProc(list, grid ? GmSkListGridMeasure : nullptr);
}

void GroupSetExpanded(Group* g, u32 state) {
    // Made 0 or 1 first, so that the comparison below treats any two nonzero values as the same
    // state.
    state = state ? 1 : 0;
    if (state == g->expanded) return;
    g->expanded = state;
    if (const u32 header = FrameGetChild(g->frame, GM_SKGROUP_HEADER)) FrameSendMsg(header, CTL_GROUPHEADER_SET_OPEN, state, 0);
    if (const u32 list = ListOf(g)) FrameShow(list, state);
    FrameInvalidateLayout(g->frame);
    FrameRelayout(g->frame);
}

u32 GroupMessage(Group* g, u32 code, uptr value, uptr out) {
    const u32 list = ListOf(g);
    switch (code) {
        case CTL_SKGROUP_CLEAR_SELECTION:
            CtlSelListClear(list);
            return 0;
        // Keeps a selection that exists, and does nothing on an empty list. First here is the
        // first by creation, which need not be the one sorted to the top.
        case CTL_SKGROUP_SELECT_FIRST: {
            u32 id = 0;
            if (CtlSelListGetSelection(list, &id)) return 0;
            if (const u32 first = First(list)) CtlSelListSelect(list, FrameGetChildId(first));
            return 0;
        }
        case CTL_SKGROUP_ADD:
            GroupAdd(g, reinterpret_cast<const GmSkListEntry*>(value));
            return 0;
        case CTL_SKGROUP_REMOVE:
            GroupRemove(g, static_cast<u32>(value));
            return 0;
        case CTL_SKGROUP_IS_EMPTY:
            ASSERT(out);
            *reinterpret_cast<u32*>(out) = g->count == 0;
            return 0;
        case CTL_SKGROUP_GET_HEADER_TEXT: {
            ASSERT(out);
            auto* text = reinterpret_cast<Array<char16_t>*>(out);
            if (const u32 header = FrameGetChild(g->frame, GM_SKGROUP_HEADER)) {
                FrameSendMsg(header, CTL_GROUPHEADER_GET_TITLE, 0, out);
            } else {
                // Without a header the answer is still a terminated string, a count of 1 holding
                // only the zero, so callers need no special case.
                text->SetCount(1, false);
                (*text)[0] = 0;
            }
            return 0;
        }
        // With no selection the record is all zero. Skill 0 marks this clearly, because an entry
        // with skill 0 is refused when it is added.
        case CTL_SKGROUP_GET_SELECTION: {
            ASSERT(out);
            u32 id = 0;
            *reinterpret_cast<GmSkListEntry*>(out) =
                CtlSelListGetSelection(list, &id) ? RecordOf(FrameGetChild(list, id)) : GmSkListEntry{};
            return 0;
        }
        case CTL_SKGROUP_COUNT:
            ASSERT(out);
            *reinterpret_cast<u32*>(out) = CopiesOf(list, static_cast<u32>(value));
            return 0;
        // Appends without emptying the array first, so one array can gather the records of several
        // groups in turn.
        case CTL_SKGROUP_COLLECT: {
            auto* records = reinterpret_cast<Array<GmSkListEntry>*>(value);
            ASSERT(records);
            for (u32 c = First(list); c; c = Next(list, c)) records->Push(RecordOf(c));
            return 0;
        }
        case CTL_SKGROUP_GET_CATEGORY:
            ASSERT(out);
            *reinterpret_cast<u32*>(out) = g->category;
            return 0;
        case CTL_SKGROUP_SELECT_SKILL: {
            // Copy 0 exists whenever any copy does, since removal starts from the highest, so
            // testing this one id is enough to know whether the skill is held.
            const u32 id = GmSkListEntryId(static_cast<u32>(value), 0);
            if (!FrameGetChild(list, id)) return 0;
            CtlSelListSelect(list, id);
            if (FrameIsValid(g->frame)) FrameNotifyParent(g->frame, GM_SKGROUP_NOTIFY_SELECT, 0, 0);
            return 0;
        }
        case CTL_SKGROUP_SET_AGENT:
            if (static_cast<u32>(value) == g->agent) return 0;
            g->agent = static_cast<u32>(value);
            EachEntry(g, CTL_SKENTRY_SET_AGENT, value);
            return 0;
        case CTL_SKGROUP_SET_DISPLAY:
            GroupSetDisplay(g, static_cast<u32>(value));
            return 0;
        case CTL_SKGROUP_SET_EXPANDED:
            GroupSetExpanded(g, static_cast<u32>(value));
            return 0;
        case STATE_FOR_TEST:
            if (out) *reinterpret_cast<GmCtlSkGroupState*>(out) = {g->count, g->expanded, g->category, g->display, g->agent};
            return 0;
        default:
            return 0;
    }
}

}  // namespace

// Packs the skill and copy number into one child id: skill 100, copy 2 is 100 plus two copy steps.
// Pairs stay distinct as long as the step is larger than GM_SKENTRY_PART_MAX, the limit asserted
// for both parts.
u32 GmSkListEntryId(u32 skill, u32 copy) {
    ASSERT_MSG(skill <= GM_SKENTRY_PART_MAX && copy <= GM_SKENTRY_PART_MAX, "GmCtlSkListGroup: entry id out of range");
    return skill + copy * GM_SKENTRY_COPY_STEP;
}

// Answers 1 only when a belongs after b; equal names give 0. A frame that does not answer keeps
// the empty name, and an entry still waiting for its text sorts ahead of the named ones until it
// asks to be sorted again.
u32 GmSkListCompareNames(u32 a, u32 b) {
    const char16_t* na = EMPTY_NAME;
    const char16_t* nb = EMPTY_NAME;
    FrameSendMsg(a, NAME_FOR_SORT, 0, Addr(&na));
    FrameSendMsg(b, NAME_FOR_SORT, 0, Addr(&nb));
    return StrCmp(na, nb) > 0 ? 1 : 0;
}

// Every cell takes the size of the first child, which works because a group gives all entries one
// display. With a width of 230 and cells of 50 there are 4 columns and a left margin of 15; child
// 5 lands in row 1, column 1, at x 65 and 100 below the top.
void GmSkListGridLayout(const Array<u32>* children, const FrameLayoutMsg* layout) {
    if (!children || !layout || !children->Count()) return;
    float cell[2] = {0, 0};
    const float offered[2] = {0, 0};
    FrameCalcSize(cell, (*children)[0], offered);
    // Entries without a display measure 0, which would divide by zero in the column count.
    if (cell[0] <= 0 || cell[1] <= 0) return;
    // At least one column, even when the width is less than a cell; a width of 40 with cells of 50
    // then gives a left margin of -5, centring the overhang.
    const u32 columns = std::max(1u, static_cast<u32>(std::floor(layout->contentWidth / cell[0])));
    const float left = (layout->contentWidth - static_cast<float>(columns) * cell[0]) / 2;
    for (u32 i = 0; i < children->Count(); ++i) {
        const u32 row = i / columns, column = i % columns;
        const float pos[2] = {left + static_cast<float>(column) * cell[0],
                              layout->contentHeight - static_cast<float>(row + 1) * cell[1]};
        FrameSetRect((*children)[i], pos, cell);
    }
}

// Must count columns as GmSkListGridLayout does, or the rows would not fit the height. Rows round
// up: 9 children in 4 columns give (9 + 3) / 4 = 3. The width covers only the columns in use, so 3
// cells of 50 measure 150.
void GmSkListGridMeasure(const Array<u32>* children, FrameMeasure* measure) {
    if (!measure || !measure->result) return;
    measure->result[0] = measure->result[1] = 0;
    if (!children || !children->Count()) return;
    float cell[2] = {0, 0};
    const float offered[2] = {0, 0};
    FrameCalcSize(cell, (*children)[0], offered);
    if (cell[0] <= 0 || cell[1] <= 0) return;
    const u32 n = children->Count();
    const u32 columns = std::max(1u, static_cast<u32>(std::floor(measure->width / cell[0])));
    const u32 rows = (n + columns - 1) / columns;
    measure->result[0] = static_cast<float>(std::min(columns, n)) * cell[0];
    measure->result[1] = static_cast<float>(rows) * cell[1];
}

// Answers an all-zero record for a frame that is not valid.
GmCtlSkGroupState GmCtlSkGroupStateOf(u32 frame) {
    GmCtlSkGroupState s = {};
    if (FrameIsValid(frame)) FrameSendMsg(frame, STATE_FOR_TEST, 0, Addr(&s));
    return s;
}

GmCtlSkEntryState GmCtlSkEntryStateOf(u32 frame) {
    GmCtlSkEntryState s = {};
    if (FrameIsValid(frame)) FrameSendMsg(frame, STATE_FOR_TEST, 0, Addr(&s));
    return s;
}

u32 GmCtlSkListGroupProc(const FrameMsg* msg, uptr value, uptr out) {
    Group* g = GroupOf(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            GroupCreate(msg, value);
            return 0;
        case FRAME_MSG_DESTROY:
            // The group holds the header text as a plain pointer, so it has to be freed before the
            // object that knows it is destroyed.
            if (g && g->header) MemFree(g->header);
            FrameObjectDestroy<Group>(msg);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (g && value) GroupChildNotify(g, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            float total[2] = {0, 0};
            if (g && l) GroupBoxes(g, l->contentWidth, l->contentHeight, total, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            if (!g || !m || !m->result) return 0;
            float total[2] = {0, 0};
            GroupBoxes(g, m->width, m->height, total, false);
            m->result[0] = total[0];
            m->result[1] = total[1];
            return 0;
        }
        default:
            break;
    }
    // Group messages are recognised by their range, so a new code must lie between these two
    // bounds to reach GroupMessage. Without a group object they fall through to the default
    // procedure.
    if (g && msg->code >= CTL_SKGROUP_CLEAR_SELECTION && (msg->code <= CTL_SKGROUP_SET_EXPANDED || msg->code == STATE_FOR_TEST))
        return GroupMessage(g, msg->code, value, out);
    return FrameDefaultProc(msg, value, out);
}

u32 GmCtlSkListEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    Entry* e = EntryOf(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            EntryCreate(msg, value);
            return 0;
        case FRAME_MSG_DESTROY:
            FrameObjectDestroy<Entry>(msg);
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (e) EntryDrag(e, reinterpret_cast<const FrameMouseMsg*>(value));
            return 0;
        case FRAME_MSG_HOVER:
            if (!e) return 0;
            if (e->display == GM_SKLIST_DISPLAY_ROWS) {
                if (const u32 h = FrameGetChild(e->frame, GM_SKENTRY_SELECTION)) FrameSendMsg(h, CTL_SELECTION_SET_HOVER, value != 0, 0);
            } else if (const u32 image = FrameGetChild(e->frame, GM_SKENTRY_IMAGE)) {
                FrameSendMsg(image, CTL_SKIMAGE_SET_HOVER, value != 0, 0);
            }
            return 0;
        case FRAME_MSG_DRAG_END:
            GmCtlEndCursorDrag(msg->frameId);
            return 0;
        case FRAME_MSG_RECT_CHANGED:
            // The tooltip side of a row depends on its place on the screen. The message then goes
            // on to the default procedure as well.
            if (e) SetAnchor(e);
            break;
        case FRAME_MSG_LAYOUT:
            if (e && value) LayoutEntry(e, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            if (!e || !m || !m->result) return 0;
            switch (e->display) {
                case GM_SKLIST_DISPLAY_LARGE: m->result[0] = m->result[1] = GM_SKENTRY_LARGE; break;
                case GM_SKLIST_DISPLAY_SMALL: m->result[0] = m->result[1] = GM_SKENTRY_SMALL; break;
                case GM_SKLIST_DISPLAY_ROWS:
                    // A row takes whatever width it is offered and fixes only its height; icons
                    // are square and ignore the offer.
                    m->result[0] = m->width;
                    m->result[1] = GM_SKENTRY_ROW;
                    break;
                default: m->result[0] = m->result[1] = 0; break;
            }
            return 0;
        }
        case FRAME_MSG_TEXT_READY:
            if (e) EntryNameArrived(e, reinterpret_cast<const FrameTextDecoded*>(value));
            return 0;
        case FRAME_MSG_FONT_SET_CHANGED:
            // Asks for the name again; the answer comes back as FRAME_MSG_TEXT_READY and replaces
            // the stored name.
            if (const ConstSkill* s = e ? GmSkWorldNow().skill(e->skill) : nullptr)
                FrameRequestText(e->frame, TextMake(s->nameTextId), 0);
            return 0;
        case CTL_SKENTRY_DESELECT:
        case CTL_SKENTRY_SELECT:
            if (!e) return 0;
            // A plain entry ignores being selected, but a deselect still gets through and clears
            // the state.
            if (msg->code == CTL_SKENTRY_SELECT && FrameTestStyle(e->frame, GM_SKLIST_STYLE_PLAIN)) return 0;
            e->selected = msg->code == CTL_SKENTRY_SELECT;
            ShowSelected(e);
            return 0;
        case CTL_SKENTRY_GET_NAME: {
            auto* text = reinterpret_cast<Array<char16_t>*>(out);
            if (!e || !text) return 0;
            const char16_t* name = NameOf(e);
            const u32 n = StrLen(name);
            text->SetCount(n + 1, false);
            // Runs up to and including n, so the terminator is copied too.
            for (u32 i = 0; i <= n; ++i) (*text)[i] = name[i];
            return 0;
        }
        case CTL_SKENTRY_GET_RECORD:
            if (e && out) *reinterpret_cast<GmSkListEntry*>(out) = {e->skill, e->flags};
            return 0;
        case CTL_SKENTRY_SET_AGENT:
            if (e && static_cast<u32>(value) != e->agent) {
                e->agent = static_cast<u32>(value);
                SetTip(e);
            }
            return 0;
        case CTL_SKENTRY_SET_DISPLAY:
            if (e) SetDisplay(e, static_cast<u32>(value));
            return 0;
        case NAME_FOR_SORT:
            if (e && out) *reinterpret_cast<const char16_t**>(out) = NameOf(e);
            return 0;
        case STATE_FOR_TEST:
            if (e && out) *reinterpret_cast<GmCtlSkEntryState*>(out) = {e->skill, e->flags, e->agent, e->display, e->selected};
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
