// The input method's reading and candidate windows, drawn inside the interface. Their records come
// from the platform's input method and are read with care: counts capped, strings only within the
// record's byte size.
#include <new>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlPaint.h"
#include "Engine/Gr/GrApi.h"
#include "Os/Ime.h"

namespace {

// Two window procedures show what the input method reports. The reading window copies the strings
// of a record into its instance in ReadingSet and paints them itself when its text layer is
// repainted. The candidate window builds child frames once, and CandSet spreads each new record
// over them. Clicks, page buttons and scrolling are passed on to the input method by CandNotify;
// the page start and highlight kept in CandInst change only when the next record arrives through
// CTL_IMECAND_SET.
constexpr u32 TEXT_LAYER_MASK = 1u << CTL_LAYER_TEXT;
constexpr u32 BACKGROUND_MASK = 1u << CTL_LAYER_BACKGROUND;
constexpr u32 COLOR_BACK = 0x80000000u;
constexpr u32 COLOR_HIGHLIGHT = 0xC8C83232u;
constexpr u32 PART_HIGHLIGHT = 1;
constexpr u32 LAYER_HIGHLIGHT = 4;
// Reading strings side by side are 3 apart, stacked ones 2; a stacked window has room for four lines.
constexpr float SIDE_GAP = 3;
constexpr float STACK_GAP = 2;
constexpr u32 STACK_LINES = 4;
constexpr float STACK_PAD = 6;
constexpr u32 FLAGS_SIDE = FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_MIDDLE;
constexpr u32 FLAGS_STACK = FRAME_TEXT_SINGLE_LINE;
constexpr float UNBOUNDED = 1e6f;
constexpr FrameInsets READING_INSETS = {3, 2, 3, 2};
constexpr u32 TEXT_STEP = 128;
// Device input-method operations of the candidate window.
constexpr u32 IME_OP_CLOSE_CANDIDATES = 2;
constexpr u32 IME_OP_CHOOSE = 3;
constexpr u32 IME_OP_PAGE = 4;
// "n/n" of two u32 values.
constexpr u32 COUNTER_CHARS = 24;

// The next terminated string from the bytes left; a string cut by the end is taken as it is.
bool NextString(const u8** p, const u8* end, Array<char16_t>* out) {
    // Cleared before the length check, so a false return leaves an empty array without even a
    // terminator.
    out->Clear();
    // A unit takes two bytes, so a single odd byte at the end counts as nothing left.
    if (*p + 2 > end) return false;
    const u8* c = *p;
    // The bytes 41 00 42 00 00 00 43 00 give "AB" and leave p at the last two bytes; the next call
    // gives "C", although no terminator follows it.
    while (c + 2 <= end) {
        const char16_t ch = static_cast<char16_t>(LeRead16(c));
        c += 2;
        if (!ch) break;
        out->Push(ch);
    }
    // Added here for both ways out of the loop, which stops before it pushes a zero itself.
    out->Push(0);
    *p = c;
    return true;
}

// ---- Reading window ---------------------------------------------------------------------------------

struct ReadingInst {
    u32 sideBySide = 0;
    // Strings at this index and beyond may still hold text from an earlier record, so loops must
    // stop at count.
    u32 count = 0;
    i32 selected = 0;
    Array<char16_t> strings[CTL_IME_READING_MAX];
};

ReadingInst* ReadingOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<ReadingInst*>(*msg->instance) : nullptr;
}

// The laid-out rectangle of a string in the box.
FrameRect Laid(u32 frame, const char16_t* text, const FrameRect& box, u32 flags) {
    float bounds[4] = {box.left, box.top, box.left, box.top};
    FrameTextOutput output = {FRAME_TEXT_OUT_BOUNDS, bounds, nullptr, nullptr, nullptr};
    float size[2];
    FrameMeasureText(size, frame, text, -1, &box, flags, -1, 0, &output);
    // Text without any size gives an empty rectangle at the box's top left, so the next string
    // still starts one gap further on.
    if (size[0] == 0 && size[1] == 0) return {box.left, box.top, box.left, box.top};
    return {bounds[0], bounds[1], bounds[2], bounds[3]};
}

// Each string is laid out first, and its laid-out rectangle decides where the next one starts. y
// grows upward, so stacked strings begin at the content height and work down: a string whose
// bottom is at 40 puts the top of the next box at 38.
void ReadingPaint(u32 frame, const ReadingInst* r, const FrameRepaintedMsg* paint) {
    if (!(paint->mask & TEXT_LAYER_MASK)) return;
    const float width = paint->contentWidth, height = paint->contentHeight;
    float x = 0, t = height;
    for (u32 i = 0; i < r->count; ++i) {
        const char16_t* s = r->strings[i].Data();
        const u32 flags = r->sideBySide ? FLAGS_SIDE : FLAGS_STACK;
        const FrameRect box = r->sideBySide ? FrameRect{x, 0, width, height} : FrameRect{0, 0, width, t};
        const FrameRect laid = Laid(frame, s, box, flags);
        // The string is not drawn directly: words[0] carries its pointer to the
        // CTL_IMEREADING_DRAW_TEXT case, which adds the text record with the same flags and
        // rectangle.
        uptr words[5] = {reinterpret_cast<uptr>(s), 0, 0, 0, 0};
        FrameSendPaintMsg(frame, CTL_IMEREADING_DRAW_TEXT, flags, 0, &laid, words);
        // Handling the message may destroy the frame, and r is freed with it, so neither may be
        // touched after that.
        if (!FrameIsValid(frame)) return;
        if (r->sideBySide) {
            x = laid.right + SIDE_GAP;
            continue;
        }
        // Only the stacked form shows the selection, as a band across the full width. A selected
        // value outside the list, such as -1, matches no string and gives no band.
        if (static_cast<i32>(i) == r->selected) {
            const FrameRect band = {0, laid.bottom, width, laid.top};
            FrameSendPaint(frame, PART_HIGHLIGHT, 0, &band, LAYER_HIGHLIGHT, nullptr);
        }
        t = laid.bottom - STACK_GAP;
    }
}

void ReadingMeasure(u32 frame, const ReadingInst* r, FrameMeasure* m) {
    const float line = FrameGetTextHeight(frame);
    float w = 0, h = 0;
    for (u32 i = 0; i < r->count; ++i) {
        float size[2] = {0, 0};
        // The width is practically unlimited, so each string reports the width it wants on one
        // line.
        const FrameRect box = {0, 0, UNBOUNDED, m->height};
        FrameMeasureText(size, frame, r->strings[i].Data(), -1, &box, FLAGS_STACK, -1, 0, nullptr);
        if (r->sideBySide) {
            w += size[0];
            if (size[1] > h) h = size[1];
        } else {
            if (size[0] > w) w = size[0];
            h += size[1];
        }
    }
    if (r->sideBySide) {
        // count is unsigned, so the test keeps an empty list from wrapping count - 1 to a huge
        // number. Three strings add two gaps, 6 in all.
        if (r->count > 1) w += SIDE_GAP * static_cast<float>(r->count - 1);
        // Keeps the window one line high even with no strings.
        if (line > h) h = line;
    } else {
        // The stacked window is never narrower than one line is high.
        if (line > w) w = line;
        // Keeps the height steady up to four strings. With lines of 16, two strings give 32 + 2 *
        // 16 + 6 = 70, and four give 64 + 3 * 2 = 70. An empty list takes the first branch, so
        // count - 1 below cannot wrap.
        if (r->count < STACK_LINES) {
            h += static_cast<float>(STACK_LINES - r->count) * line + STACK_PAD;
        } else {
            h += STACK_GAP * static_cast<float>(r->count - 1);
        }
    }
    m->result[0] = w;
    m->result[1] = h;
}

void ReadingSet(u32 frame, ReadingInst* r, const CtlImeReadingInfo* info) {
    ASSERT(info);
    r->sideBySide = info->sideBySide;
    r->selected = info->selected;
    const u32 wanted = info->count < CTL_IME_READING_MAX ? info->count : CTL_IME_READING_MAX;
    const u8* p = reinterpret_cast<const u8*>(info->strings);
    const u8* end = p ? p + info->bytes : nullptr;
    // Counts the strings really read, not those the record claims: one that runs out of bytes
    // early shows only what was found, and one without strings gives 0.
    u32 n = 0;
    while (n < wanted && p && NextString(&p, end, &r->strings[n])) ++n;
    r->count = n;
    // The text has to be painted again, and the window's size depends on the strings, so both the
    // content and the layout are renewed.
    FrameClearContent(frame);
    FrameRelayout(frame);
}

// ---- Candidate window -------------------------------------------------------------------------------

struct CandInst {
    u32 frame = 0;
    // Index in the whole list of the first candidate on the page; a clicked entry's position is
    // added to it.
    u32 pageStart = 0;
    // Position on the page, counted from 0, not the index in the whole list; -1 when no entry is
    // marked.
    i32 highlight = -1;
    // Kept as exactly 0 or 1, so that CandSet can compare it with the next record.
    u32 vertical = 0;
    // Kept for the layout and the scroll bar.
    CtlImeCandParts parts = {};
};

CandInst* CandOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<CandInst*>(*msg->instance) : nullptr;
}

// The defaults are filled in first and then offered to the frame, so whoever answers
// CTL_IMECAND_GET_PARTS need change only some fields. CandSet asks again for each record, but the
// child procedures are used only in CandCreate, so later answers change just the gaps and widths.
CtlImeCandParts AskParts(u32 frame) {
    CtlImeCandParts p = {CtlImeCandNextProc,
                         CtlImeCandPrevProc,
                         CtlImeCandEntryProc,
                         CtlScrollProc,
                         CtlTextProc,
                         2,
                         0,
                         6,
                         16,
                         60,
                         24};
    FrameSendMsg(frame, CTL_IMECAND_GET_PARTS, 0, reinterpret_cast<uptr>(&p));
    return p;
}

// Entry ids run on from CTL_IMECAND_CHILD_ENTRY, so k must stay below CTL_IME_PAGE_MAX. Callers
// take 0 as a missing entry and skip it.
u32 Entry(u32 frame, u32 k) {
    return FrameGetChild(frame, CTL_IMECAND_CHILD_ENTRY + k);
}

void CandCreate(const FrameMsg* msg) {
    if (*msg->instance) EdErrorAssert("", "CtlImeCand", 106);
    const u32 frame = msg->frameId;
    auto* c = ::new (MEM_ALLOC(sizeof(CandInst), 0)) CandInst();
    c->frame = frame;
    *msg->instance = reinterpret_cast<uptr>(c);
    c->parts = AskParts(frame);
    // The instance is already stored at this point, so a layout, measure or notify message that
    // arrives while the children are being made finds it.
    FrameCreate(frame, 0, CTL_IMECAND_CHILD_NEXT, c->parts.next, 0, nullptr);
    FrameCreate(frame, 0, CTL_IMECAND_CHILD_PREV, c->parts.prev, 0, nullptr);
    // A full page of entries is made once; afterwards CandSet only shows, hides and refills them.
    for (u32 k = 0; k < CTL_IME_PAGE_MAX; ++k)
        FrameCreate(frame, 0, CTL_IMECAND_CHILD_ENTRY + k, c->parts.entry, 0, nullptr);
    FrameCreate(frame, 0, CTL_IMECAND_CHILD_SCROLL, c->parts.scroll, 0, nullptr);
    FrameCreate(frame, 0, CTL_IMECAND_CHILD_COUNTER, c->parts.counter, 0, nullptr);
}

void SetSelected(u32 entry, bool selected) {
    // An entry already in the wanted state gets no message.
    if (!entry || CtlTextSelectableGetSelected(entry) == (selected ? 1u : 0u)) return;
    FrameSendMsg(entry, selected ? CTL_TEXTSEL_SELECT : CTL_TEXTSEL_DESELECT, 0, 0);
}

void CandSet(CandInst* c, const CtlImeCandInfo* info) {
    ASSERT(info);
    const u32 frame = c->frame;
    // The input method's counts: at most a page of ten.
    const u32 count = info->count < CTL_IME_PAGE_MAX ? info->count : CTL_IME_PAGE_MAX;
    const u32 pageSize = info->pageSize < CTL_IME_PAGE_MAX ? info->pageSize : CTL_IME_PAGE_MAX;
    // Asked before the entries are filled, since the number widths used below come from it.
    c->parts = AskParts(frame);
    // -1 means that no candidate is selected yet. This decides whether the paging children show
    // and what the counter counts.
    const bool active = info->selected != -1;
    const u8* p = reinterpret_cast<const u8*>(info->strings);
    const u8* end = p ? p + info->bytes : nullptr;
    Array<char16_t> text{TEXT_STEP};
    for (u32 k = 0; k < CTL_IME_PAGE_MAX; ++k) {
        const u32 e = Entry(frame, k);
        if (!e) continue;
        // Entries up to the page size stay visible, but only those with a candidate are enabled.
        // Three candidates on a page of five leave the entries at 3 and 4 shown and disabled, so a
        // short last page keeps its shape.
        FrameShow(e, k < pageSize);
        FrameEnable(e, k < count);
        FrameSendMsg(e, CTL_TEXTSEL_SET_ACTIVE, active ? 1 : 0, 0);
        // Labels follow the number keys: with firstLabel 1 the ten entries read 1 to 9 and then 0.
        const u32 label = info->firstLabel + k;
        CtlTextSelectableSetNumber(e, static_cast<i32>(label == 10 ? 0 : label),
                                   info->vertical ? c->parts.numberWidthList : c->parts.numberWidth);
        // Each call moves p to the following string, so the entries must be filled in order. An
        // entry without a string is sent 0 instead of the text left over from the one before.
        const bool has = k < count && p && NextString(&p, end, &text);
        FrameSendMsg(e, CTL_TEXTSEL_SET_LITERAL, has ? reinterpret_cast<uptr>(text.Data()) : 0, 0);
    }
    const u32 next = FrameGetChild(frame, CTL_IMECAND_CHILD_NEXT),
              prev = FrameGetChild(frame, CTL_IMECAND_CHILD_PREV);
    const u32 bar = FrameGetChild(frame, CTL_IMECAND_CHILD_SCROLL);
    const u32 counter = FrameGetChild(frame, CTL_IMECAND_CHILD_COUNTER);
    // A horizontal list pages with the two buttons, a vertical one with the scroll bar; neither
    // shows while nothing is selected.
    const bool buttons = active && !info->vertical;
    if (next) {
        FrameShow(next, buttons);
        // Added in 64 bits, so a large pageStart cannot wrap. With pageStart 10, 5 candidates and
        // a total of 15, 15 < 15 is false and the button is disabled on the last page.
        FrameEnable(next, static_cast<u64>(info->pageStart) + count < info->total);
    }
    if (prev) {
        FrameShow(prev, buttons);
        FrameEnable(prev, info->pageStart != 0);
    }
    if (bar) {
        FrameShow(bar, active && info->vertical);
        // The range ends at the last index. A total of 0 needs its own case, because total - 1
        // would wrap.
        const i32 range[2] = {0, info->total ? static_cast<i32>(info->total - 1) : 0};
        FrameSendMsg(bar, CTL_SCROLL_SET_RANGE, reinterpret_cast<uptr>(range), 0);
        FrameSendMsg(bar, CTL_SCROLL_SET_PAGE, pageSize, 0);
        FrameSendMsg(bar, CTL_SCROLL_SET_POS, info->pageStart, 0);
    }
    if (counter) {
        FrameShow(counter, !info->vertical);
        // A u32 has at most 10 digits, so two of them, the slash and the terminator take 22 of the
        // 24 characters.
        char16_t words[COUNTER_CHARS];
        // A page size of 0 from the input method counts as 1.
        const u64 size = pageSize ? pageSize : 1;
        // With a selection the counter shows its place: index 6 of 23 reads "7/23". Without one it
        // shows pages: pageStart 10, page size 5 and total 23 read "3/5", from 10 / 5 + 1 and 27 /
        // 5 rounded down.
        if (active) {
            StrPrintf(words, COUNTER_CHARS, u"%u/%u", static_cast<u32>(info->selected) + 1, info->total);
        } else {
            StrPrintf(words, COUNTER_CHARS, u"%u/%u", static_cast<u32>(info->pageStart / size + 1),
                      static_cast<u32>((info->total + size - 1) / size));
        }
        FrameSendMsg(counter, CTL_TEXT_SET_LITERAL, reinterpret_cast<uptr>(words), 0);
    }
    // Turns the index in the whole list into a position on the page: selected 12 with pageStart 10
    // and 5 candidates gives 2. A selection outside the page leaves -1, and no entry is marked.
    i32 highlight = -1;
    if (active && static_cast<u32>(info->selected) >= info->pageStart &&
        static_cast<u64>(static_cast<u32>(info->selected)) < static_cast<u64>(info->pageStart) + count)
        highlight = static_cast<i32>(static_cast<u32>(info->selected) - info->pageStart);
    // When the position is the same as before, even on another page, the same entry simply stays
    // marked.
    if (highlight != c->highlight) {
        if (c->highlight >= 0) SetSelected(Entry(frame, static_cast<u32>(c->highlight)), false);
        if (highlight >= 0) SetSelected(Entry(frame, static_cast<u32>(highlight)), true);
        c->highlight = highlight;
    }
    c->pageStart = info->pageStart;
    // The orientation decides how CandLayout places the entries. The test needs the old value, so
    // it must come before the assignment below.
    if (c->vertical != (info->vertical ? 1u : 0u)) FrameInvalidateLayout(frame);
    c->vertical = info->vertical ? 1 : 0;
}

// The side children from the right edge inward, with the gap each leaves on its left.
struct Side {
    u32 child;
    float gap;
};
// CandLayout and CandMeasure both take the children and gaps from here, so the measured width and
// the placement agree. The next button has no gap, so the previous button sits right against it.
void SideChildren(const CandInst* c, Side out[4]) {
    out[0] = {CTL_IMECAND_CHILD_COUNTER, c->parts.counterGap};
    out[1] = {CTL_IMECAND_CHILD_NEXT, 0};
    out[2] = {CTL_IMECAND_CHILD_PREV, c->parts.prevGap};
    out[3] = {CTL_IMECAND_CHILD_SCROLL, c->parts.scrollGap};
}

void NaturalSize(u32 child, float w, float h, float out[2]) {
    // The room left can be negative, as when CandMeasure subtracts a wide list from the offered
    // width; it is then offered as 0.
    const float offered[2] = {w > 0 ? w : 0, h > 0 ? h : 0};
    FrameCalcSize(out, child, offered);
}

// The side children take their widths from the right edge first, and the entries get what remains.
// In a content width of 300, a child 30 wide with a gap of 6 sits at 270 and leaves right at 264.
// Hidden children take no room.
void CandLayout(const CandInst* c, const FrameLayoutMsg* l) {
    const u32 frame = c->frame;
    const float w = l->contentWidth, h = l->contentHeight;
    float right = w;
    Side sides[4];
    SideChildren(c, sides);
    for (const Side& s : sides) {
        const u32 child = FrameGetChild(frame, s.child);
        if (!child || !FrameIsShown(child)) continue;
        float size[2];
        NaturalSize(child, w, h, size);
        const float pos[2] = {right - size[0], 0}, box[2] = {size[0], h};
        FrameSetRect(child, pos, box);
        right -= size[0] + s.gap;
        // When the side children use up the whole width, the entries get a width of 0, not a
        // negative one.
        if (right < 0) right = 0;
    }
    float x = 0, top = h;
    for (u32 k = 0; k < CTL_IME_PAGE_MAX; ++k) {
        const u32 e = Entry(frame, k);
        if (!e || !FrameIsShown(e)) continue;
        float size[2];
        NaturalSize(e, right, h, size);
        if (c->vertical) {
            // Positions name the lower left corner and y grows upward, so the first entry hangs
            // from the top edge and each later one sits below it.
            const float pos[2] = {0, top - size[1]}, box[2] = {right, size[1]};
            FrameSetRect(e, pos, box);
            top -= size[1];
        } else {
            const float pos[2] = {x, 0}, box[2] = {size[0], h};
            FrameSetRect(e, pos, box);
            x += size[0];
        }
    }
}

// Follows the same rules as CandLayout: entries add up along the list's direction, and hidden
// children are left out. A change to one must be matched in the other.
void CandMeasure(const CandInst* c, FrameMeasure* m) {
    const u32 frame = c->frame;
    // The least width holds for the entries of a vertical list only; the side children are added
    // on top of it.
    float w = c->vertical ? c->parts.leastWidth : 0, h = 0;
    for (u32 k = 0; k < CTL_IME_PAGE_MAX; ++k) {
        const u32 e = Entry(frame, k);
        if (!e || !FrameIsShown(e)) continue;
        float size[2];
        NaturalSize(e, m->width, 0, size);
        if (c->vertical) {
            if (size[0] > w) w = size[0];
            h += size[1];
        } else {
            w += size[0];
            if (size[1] > h) h = size[1];
        }
    }
    Side sides[4];
    SideChildren(c, sides);
    for (const Side& s : sides) {
        const u32 child = FrameGetChild(frame, s.child);
        if (!child || !FrameIsShown(child)) continue;
        float size[2];
        NaturalSize(child, m->width - w, m->height, size);
        // Side children widen the window but do not raise its height, which comes from the entries
        // alone; CandLayout then gives them the full content height.
        w += s.gap + size[0];
    }
    m->result[0] = w;
    m->result[1] = h;
}

// The child's id picks the branch: entries answer only a click, page buttons only their main
// notification, and the rest of the function belongs to the scroll bar.
void CandNotify(const CandInst* c, const FrameNotify* n) {
    if (n->childId >= CTL_IMECAND_CHILD_ENTRY && n->childId < CTL_IMECAND_CHILD_ENTRY + CTL_IME_PAGE_MAX) {
        if (n->code != CTL_TEXTSEL_NOTIFY_CLICKED) return;
        // The input method counts through the whole list: the entry at position 3 on a page that
        // starts at 10 chooses candidate 13. The choice is sent before the list is closed.
        GrDeviceImeControl(nullptr, IME_OP_CHOOSE, c->pageStart + (n->childId - CTL_IMECAND_CHILD_ENTRY), 0);
        GrDeviceImeControl(nullptr, IME_OP_CLOSE_CANDIDATES, 0, 0);
        return;
    }
    if (n->childId == CTL_IMECAND_CHILD_NEXT || n->childId == CTL_IMECAND_CHILD_PREV) {
        if (n->code != CTL_NOTIFY_MAIN) return;
        if (n->childId == CTL_IMECAND_CHILD_NEXT) {
            ImePageDown();
        } else {
            ImePageUp();
        }
        return;
    }
    if (n->childId != CTL_IMECAND_CHILD_SCROLL) return;
    const u32 bar = n->frameId;
    i32 pos = 0, page = 0;
    FrameSendMsg(bar, CTL_SCROLL_GET_POS, 0, reinterpret_cast<uptr>(&pos));
    FrameSendMsg(bar, CTL_SCROLL_GET_PAGE, 0, reinterpret_cast<uptr>(&page));
    // Held in 64 bits so that a step from either end of the i32 range cannot overflow; the result
    // is limited to that range before it is sent.
    i64 wanted = pos;
    switch (n->code) {
        case CTL_SCROLL_NOTIFY_LINE_INC:
            wanted = static_cast<i64>(pos) + 1;
            break;
        case CTL_SCROLL_NOTIFY_LINE_DEC:
            wanted = static_cast<i64>(pos) - 1;
            break;
        case CTL_SCROLL_NOTIFY_PAGE_INC:
            // A page step is one less than the page, so one line stays in view: from 10 with a
            // page of 5 it goes to 14.
            wanted = static_cast<i64>(pos) + page - 1;
            break;
        case CTL_SCROLL_NOTIFY_PAGE_DEC:
            wanted = static_cast<i64>(pos) - page + 1;
            break;
        case CTL_SCROLL_NOTIFY_POSITION:
            wanted = static_cast<i32>(static_cast<u32>(n->arg));
            break;
        default:
            return;
    }
    const i32 limited = static_cast<i32>(wanted < INT32_MIN   ? INT32_MIN
                                         : wanted > INT32_MAX ? INT32_MAX
                                                              : wanted);
    FrameSendMsg(bar, CTL_SCROLL_SET_POS, static_cast<uptr>(static_cast<u32>(limited)), 0);
    // Read back because the bar may settle on another position than the one asked for; the input
    // method gets the one the bar really holds.
    FrameSendMsg(bar, CTL_SCROLL_GET_POS, 0, reinterpret_cast<uptr>(&pos));
    GrDeviceImeControl(nullptr, IME_OP_PAGE, static_cast<u32>(pos), 0);
}

// A page button: a push button that sets its label when it is fully created.
u32 PageButton(const FrameMsg* msg, uptr value, uptr out, const char16_t* label) {
    // The button handles the message first, so its own work on FRAME_MSG_CREATED is done before
    // the label is set.
    const u32 result = CtlBtnProc(msg, value, out);
    if (msg->code == FRAME_MSG_CREATED) CtlBtnSetLiteral(msg->frameId, label);
    return result;
}

}  // namespace

u32 CtlImeReadingProc(const FrameMsg* msg, uptr value, uptr out) {
    ReadingInst* r = ReadingOf(msg);
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            if (part->word0 == CTL_PART_BACKGROUND)
                CtlPaintFlat(frame, &part->rect, COLOR_BACK, part->layer, part->modelOut);
            // This part is requested by ReadingPaint for the selected line of a stacked window.
            if (part->word0 == PART_HIGHLIGHT)
                CtlPaintFlat(frame, &part->rect, COLOR_HIGHLIGHT, part->layer, part->modelOut);
            break;
        }
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlDefProc;
            break;
        case FRAME_MSG_CREATE:
            *msg->instance = reinterpret_cast<uptr>(::new (MEM_ALLOC(sizeof(ReadingInst), 0)) ReadingInst());
            break;
        case FRAME_MSG_DESTROY:
            if (r) {
                // The object was made with placement new, so its destructor has to be called by
                // hand to release the string arrays before the memory is freed.
                r->~ReadingInst();
                MemFree(r);
                *msg->instance = 0;
            }
            break;
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = READING_INSETS;
            return 0;
        case FRAME_MSG_REPAINTED:
            if (r) ReadingPaint(frame, r, reinterpret_cast<const FrameRepaintedMsg*>(value));
            // ReadingPaint stops early when the frame is destroyed while drawing; the default
            // procedure must not run for it then.
            if (!FrameIsValid(frame)) return 0;
            break;
        case FRAME_MSG_MEASURE: {
            // The default runs first, so the size from ReadingMeasure is the one that stays.
            const u32 result = FrameDefaultProc(msg, value, out);
            if (r) ReadingMeasure(frame, r, reinterpret_cast<FrameMeasure*>(value));
            return result;
        }
        case CTL_IMEREADING_SET:
            ASSERT(r);
            ReadingSet(frame, r, reinterpret_cast<const CtlImeReadingInfo*>(value));
            break;
        case CTL_IMEREADING_DRAW_TEXT: {
            const auto* p = reinterpret_cast<const FramePaintMsg*>(value);
            FrameTextRec rec = {};
            // Only the pointer travels, without a length, so the string has to be terminated;
            // NextString sees to that.
            rec.text = reinterpret_cast<const char16_t*>(p->words[0]);
            rec.count = -1;
            rec.rect = p->rect;
            rec.layoutFlags = p->word0;
            FrameAddTextRec(frame, &rec);
            break;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 CtlImeCandProc(const FrameMsg* msg, uptr value, uptr out) {
    CandInst* c = CandOf(msg);
    switch (msg->code) {
        // The instance is made at this message and not at FRAME_MSG_CREATE, so earlier messages
        // find c null; the other cases test for that.
        case FRAME_MSG_CREATED:
            CandCreate(msg);
            break;
        case FRAME_MSG_DESTROY:
            if (c) {
                c->~CandInst();
                MemFree(c);
                *msg->instance = 0;
            }
            break;
        case FRAME_MSG_REPAINTED: {
            const auto* paint = reinterpret_cast<const FrameRepaintedMsg*>(value);
            if (paint->mask & BACKGROUND_MASK)
                CtlPaintFlat(msg->frameId, &paint->content, COLOR_BACK, CTL_LAYER_BACKGROUND, nullptr);
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (c) CandLayout(c, reinterpret_cast<const FrameLayoutMsg*>(value));
            break;
        case FRAME_MSG_MEASURE: {
            // As in the reading window, the default goes first and CandMeasure overwrites its
            // result.
            const u32 result = FrameDefaultProc(msg, value, out);
            if (c) CandMeasure(c, reinterpret_cast<FrameMeasure*>(value));
            return result;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            if (c) CandNotify(c, reinterpret_cast<const FrameNotify*>(value));
            break;
        case CTL_IMECAND_SET:
            if (c) CandSet(c, reinterpret_cast<const CtlImeCandInfo*>(value));
            break;
        default:  // the parts are the skins' to answer
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 CtlImeCandNextProc(const FrameMsg* msg, uptr value, uptr out) {
    return PageButton(msg, value, out, u">");
}

u32 CtlImeCandPrevProc(const FrameMsg* msg, uptr value, uptr out) {
    return PageButton(msg, value, out, u"<");
}

u32 CtlImeCandEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code != CTL_TEXTSEL_DRAW_NUMBER || !value) return CtlTextSelectableProc(msg, value, out);
    // The number is centred in its column.
    CtlTextSelPaint number = *reinterpret_cast<const CtlTextSelPaint*>(value);
    // The flag goes into a copy, so the sender's record stays as it was; the copy has to last only
    // for the call below.
    number.layoutFlags |= FRAME_TEXT_CENTER;
    return CtlTextSelectableProc(msg, reinterpret_cast<uptr>(&number), out);
}
