// The selectable text item of lists, pop-ups and the candidate window, and the natural order that
// sorts such lists.
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlPaint.h"
#include "Engine/Controls/CtlTextArray.h"

namespace {

// Runs a list item that shows an optional number and a text over a background reflecting selection
// and hover. CtlTextSelectableProc is the frame procedure; it keeps the state in a SelInst and
// hands the control's own message codes to Control. The item never selects itself: it asks the
// parent, and its state changes when SELECT or DESELECT comes back. Coded text is requested first
// and placed when TEXT_READY arrives, while literal text needs no request.
// CtlTextSelectableCompare orders two texts with their digit runs read as numbers, and the sort
// procedure applies it to two items.
constexpr u32 TEXT_LAYER_MASK = 1u << CTL_LAYER_TEXT;
constexpr u32 BACKGROUND_LAYER_MASK = 1u << CTL_LAYER_BACKGROUND;
constexpr u32 COLOR_DISABLED = 0xFF808080u;
constexpr u32 COLOR_SELECTED_HOVER = 0xFF969696u;
constexpr u32 COLOR_SELECTED = 0xFF808080u;
constexpr u32 COLOR_HOVER = 0xFF404040u;
constexpr u32 NUMBER_CHARS = 20;  // "%i" of any i32 fits
constexpr FrameInsets INSETS = {1, 2, 1, 0};

// State of one item, reached through the frame's instance slot. active is 0 or 1 and gates
// presses, hover and the background. number -1 means that no number is drawn, so -1 itself cannot
// be shown. numberWidth is the room kept left of the text and counts only while there is a number.
struct SelInst {
    u32 selected = 0;
    u32 active = 1;
    CtlTextArray text;
    u32 layoutFlags = 0;
    i32 number = -1;
    float numberWidth = 0;
};

// Null when the message carries no slot and once Destroy has zeroed it, so handlers test the
// result before using it.
SelInst* InstOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<SelInst*>(*msg->instance) : nullptr;
}

// Clears the text layer alone, so the background stays as drawn. Pass layout true when the wanted
// size may have changed, false for a mere colour change.
void RepaintText(u32 frame, bool layout) {
    FrameClearContentLayers(frame, TEXT_LAYER_MASK);
    if (layout) FrameRelayout(frame);
}

// Sends each part as a message to the frame itself; Control turns those messages into DrawText and
// DrawBackground. Number and text depend on the text layer being in the mask.
void Paint(u32 frame, const SelInst* s, const FrameRepaintedMsg* paint) {
    if (paint->mask & TEXT_LAYER_MASK) {
        FrameRect textRect = paint->content;
        if (s->number != -1) {
            const FrameRect& r = paint->content;
            // The number's room is cut at the right edge. With content from 0 to 100, a width of
            // 30 gives the number 0 to 30 and the text 30 to 100; a width of 150 leaves the text
            // no room.
            const float right = r.left + s->numberWidth < r.right ? r.left + s->numberWidth : r.right;
            char16_t digits[NUMBER_CHARS + 1];
            StrPrintf(digits, NUMBER_CHARS + 1, u"%i", s->number);
            const CtlTextSelPaint number = {digits, {r.left, r.bottom, right, r.top}, 0, 0};
            FrameSendMsg(frame, CTL_TEXTSEL_DRAW_NUMBER, reinterpret_cast<uptr>(&number), 0);
            // The message may have ended in the frame's destruction, and Destroy frees s, so s
            // must not be touched after that.
            if (!FrameIsValid(frame)) return;
            textRect.left = right;
        }
        const char16_t* shown = CtlTextArrayShown(&s->text);
        if (shown && *shown) {
            const CtlTextSelPaint text = {shown, textRect, s->layoutFlags, 0};
            FrameSendMsg(frame, CTL_TEXTSEL_DRAW_TEXT, reinterpret_cast<uptr>(&text), 0);
            if (!FrameIsValid(frame)) return;
        }
    }
    // Sent on every repaint that gets this far, whatever the mask; DrawBackground tests its own
    // layer bit.
    FrameSendMsg(frame, CTL_TEXTSEL_DRAW_BACKGROUND, reinterpret_cast<uptr>(paint), 0);
}

// Draws both the number and the text. They differ in what the CtlTextSelPaint carries: the number
// comes with layout flags 0, the text with the item's own.
void DrawText(u32 frame, const CtlTextSelPaint* p) {
    // Colour 0: the text style's own.
    const u32 color = FrameIsEnabled(frame) ? 0 : COLOR_DISABLED;
    FrameAddText(frame, p->text, -1, &p->rect, p->layoutFlags, -1, p->styleWord, color, nullptr, nullptr,
                 CTL_LAYER_TEXT);
}

// An inactive item gets no background, even when selected. An active one that is neither selected
// nor under the mouse gets none either.
void DrawBackground(u32 frame, const SelInst* s, const FrameRepaintedMsg* paint) {
    if (!(paint->mask & BACKGROUND_LAYER_MASK) || !s->active) return;
    const bool over = FrameIsMouseOver(frame);
    u32 color = 0;
    if (s->selected) {
        color = over ? COLOR_SELECTED_HOVER : COLOR_SELECTED;
    } else if (over) {
        color = COLOR_HOVER;
    } else {
        return;
    }
    CtlPaintFlat(frame, &paint->content, color, CTL_LAYER_BACKGROUND, nullptr);
}

// Writes the wanted size to m->result. The text is measured against the whole offered width; the
// number's room is added afterwards.
void Measure(const FrameMsg* msg, const SelInst* s, FrameMeasure* m) {
    const u32 frame = msg->frameId;
    const float line = FrameGetTextHeight(frame);
    const char16_t* shown = CtlTextArrayShown(&s->text);
    float size[2] = {0, 0};
    if (shown && *shown) {
        const FrameRect offered = {0, 0, m->width, m->height};
        FrameMeasureText(size, frame, shown, -1, &offered, s->layoutFlags, -1, 0, nullptr);
    } else if (msg->style & CTL_TEXTSEL_STYLE_ONE_LINE) {
        // An empty one-line item still asks for a line's height, limited to the offer, so it does
        // not collapse in a list. Without that style an empty text asks for no height.
        size[1] = line < m->height ? line : m->height;
    }
    if (s->number != -1) {
        // Text 180 wide plus a number of 40 in an offer of 200 gives 220, cut to 200. The number
        // also needs at least one line of height, even beside an empty text.
        size[0] += s->numberWidth;
        if (size[0] > m->width) size[0] = m->width;
        const float least = line < m->height ? line : m->height;
        if (size[1] < least) size[1] = least;
    }
    m->result[0] = size[0];
    m->result[1] = size[1];
}

// Tells the parent that a selected item can no longer hold its selection. selected stays set until
// the parent sends DESELECT.
void NotifyLost(u32 frame, const SelInst* s) {
    if (s->selected) FrameNotifyParent(frame, CTL_TEXTSEL_NOTIFY_LOST, 0, 0);
}

// Checks the answer pointer of a query. line is the number the assertion reports, so it tells
// which query came without a place for its answer.
template <class T>
T* Out(uptr out, u32 line) {
    if (!out) EdErrorAssert("", "CtlTextSelectable", line);
    return reinterpret_cast<T*>(out);
}

void Control(const FrameMsg* msg, SelInst* s, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case CTL_TEXTSEL_DESELECT:
            // DESELECT expects a selected item. SELECT below expects an unselected, active one, so
            // the owner has to track the state or ask for it first.
            if (!s->selected) EdErrorAssert("", "CtlTextSelectable", 421);
            s->selected = 0;
            FrameClearContent(frame);
            break;
        case CTL_TEXTSEL_SELECT:
            if (s->selected) EdErrorAssert("", "CtlTextSelectable", 434);
            if (!s->active) EdErrorAssert("", "CtlTextSelectable", 439);
            s->selected = 1;
            FrameClearContent(frame);
            break;
        case CTL_TEXTSEL_GET_NUMBER:
            *Out<CtlTextSelNumber>(out, 452) = {s->number, s->numberWidth};
            break;
        case CTL_TEXTSEL_GET_ACTIVE:
            *Out<u32>(out, 462) = s->active;
            break;
        case CTL_TEXTSEL_GET_SELECTED:
            *Out<u32>(out, 471) = s->selected;
            break;
        case CTL_TEXTSEL_GET_TEXT:
            CtlTextArrayCopyOut(CtlTextArrayShown(&s->text), Out<Array<char16_t>>(out, 480));
            break;
        case CTL_TEXTSEL_SET_NUMBER: {
            const auto* n = reinterpret_cast<const CtlTextSelNumber*>(value);
            ASSERT(n);
            // Nothing is repainted or laid out again when both values are the same, so an owner
            // may set them repeatedly at little cost.
            if (n->number == s->number && n->width == s->numberWidth) break;
            s->number = n->number;
            s->numberWidth = n->width;
            RepaintText(frame, true);
            break;
        }
        case CTL_TEXTSEL_SET_ACTIVE: {
            // Reduced to 0 or 1 so that the comparison below holds for any non-zero value.
            const u32 active = value ? 1 : 0;
            if (active == s->active) break;
            s->active = active;
            FrameClearContent(frame);
            if (!active) NotifyLost(frame, s);
            break;
        }
        case CTL_TEXTSEL_SET_TEXT: {
            const auto* coded = reinterpret_cast<const char16_t*>(value);
            const char16_t* source = CtlTextArraySource(&s->text);
            if (!coded) {
                // Null takes the text away. Without a source there is nothing to remove, and the
                // relayout is saved.
                if (!source) break;
                CtlTextArraySet(&s->text, nullptr, CTL_MARK_WAITING);
                RepaintText(frame, true);
                break;
            }
            // The same coded text is not requested twice. A literal is excluded: its source is
            // plain text, so equal characters do not mean that the coded text was already asked
            // for.
            if (source && s->text.mark != CTL_MARK_LITERAL && StrCmp(source, coded) == 0) break;
            CtlTextArraySet(&s->text, coded, CTL_MARK_WAITING);
            // No repaint here; that follows in TEXT_READY, when there is something new to show.
            FrameRequestText(frame, coded, 0);
            break;
        }
        case CTL_TEXTSEL_SET_LITERAL: {
            const auto* text = reinterpret_cast<const char16_t*>(value);
            // LITERAL marks the text as final, which keeps a late TEXT_READY from replacing it.
            // Null goes back to the empty waiting state.
            CtlTextArraySet(&s->text, text, text ? CTL_MARK_LITERAL : CTL_MARK_WAITING);
            RepaintText(frame, true);
            break;
        }
        case CTL_TEXTSEL_DRAW_TEXT:
        case CTL_TEXTSEL_DRAW_NUMBER:
            DrawText(frame, reinterpret_cast<const CtlTextSelPaint*>(value));
            break;
        case CTL_TEXTSEL_DRAW_BACKGROUND:
            DrawBackground(frame, s, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        default:
            break;
    }
}

// value points to the creation parameter, which is itself the pointer to the coded text and may be
// null.
void Create(const FrameMsg* msg, uptr value) {
    const auto* coded = reinterpret_cast<const char16_t*>(*reinterpret_cast<const uptr*>(value));
    // The instance is built in raw memory, so Destroy has to run the destructor by hand before
    // MemFree. It goes into the slot before the text is requested, because a TEXT_READY that finds
    // no instance is dropped.
    auto* s = ::new (MEM_ALLOC(sizeof(SelInst), 0)) SelInst();
    *msg->instance = reinterpret_cast<uptr>(s);
    if (msg->style & CTL_TEXTSEL_STYLE_ONE_LINE) s->layoutFlags = FRAME_TEXT_SINGLE_LINE;
    CtlTextArraySet(&s->text, coded, CTL_MARK_WAITING);
    FrameSubscribe(msg->frameId, FRAME_MSG_FONT_SET_CHANGED);
    if (coded) FrameRequestText(msg->frameId, coded, 0);
}

void Destroy(const FrameMsg* msg) {
    SelInst* s = InstOf(msg);
    if (!s) return;
    s->~SelInst();
    MemFree(s);
    *msg->instance = 0;
}

// The parent first hears that the item wants the selection and then that it was clicked, so it can
// select the item before acting on the click. Buttons other than 0 and inactive items do nothing.
void Press(const FrameMsg* msg, const SelInst* s, const FrameMouseMsg* m) {
    const u32 frame = msg->frameId;
    if (m->button != 0 || !s->active) return;
    if (!s->selected) {
        FrameNotifyParent(frame, CTL_TEXTSEL_NOTIFY_WANTS, 0, 0);
        // The owner may have destroyed the item in answer.
        if (!FrameIsValid(frame)) return;
    }
    // With CLICK_ON_RELEASE the click is reported from MOUSE_UP instead, and only if the mouse is
    // still over the item.
    if (!(msg->style & CTL_TEXTSEL_STYLE_CLICK_ON_RELEASE))
        FrameNotifyParent(frame, CTL_TEXTSEL_NOTIFY_CLICKED, reinterpret_cast<uptr>(m), 0);
}

// A digit run: its first significant digit and how many digits follow from there.
struct DigitRun {
    const char16_t* start = nullptr;
    // Leading zeros are not counted, so a run of zeros alone has length 0 and is less than any
    // other number.
    u32 length = 0;
};

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Moves *p past the whole run, including leading zeros: "007x" gives start at "7", length 1, and
// leaves *p at "x". The terminator is not a digit, so the loops stop there.
DigitRun ReadRun(const char16_t** p) {
    const char16_t* c = *p;
    while (*c == u'0') ++c;
    DigitRun run = {c, 0};
    while (IsDigit(*c)) {
        ++c;
        ++run.length;
    }
    *p = c;
    return run;
}

// By value, without a size limit: the longer significant run is larger, then digit by digit.
i32 CompareRuns(const DigitRun& a, const DigitRun& b) {
    // 10 is larger than 9 because it has two significant digits against one. With equal lengths
    // the first differing digit decides, as in 123 < 132. No value is computed, so nothing can
    // overflow.
    if (a.length != b.length) return a.length < b.length ? -1 : 1;
    for (u32 i = 0; i < a.length; ++i)
        if (a.start[i] != b.start[i]) return a.start[i] < b.start[i] ? -1 : 1;
    return 0;
}

}  // namespace

// Returns -1, 0 or 1; neither text may be null. Letters compare by character code, so case counts.
// "a007" and "a7" compare equal, because leading zeros are skipped.
i32 CtlTextSelectableCompare(const char16_t* a, const char16_t* b) {
    if (!a) EdErrorAssert("", "CtlTextSelectable", 984);
    if (!b) EdErrorAssert("", "CtlTextSelectable", 985);
    DigitRun lastA, lastB;
    for (;;) {
        if (IsDigit(*a) && IsDigit(*b)) {
            // The difference between two numbers is held back until the next pair of numbers or
            // the end, so the characters between them are compared first. For "a2x" and "a10b",
            // "x" against "b" decides, not 2 against 10.
            const i32 kept = CompareRuns(lastA, lastB);
            if (kept != 0) return kept;
            lastA = ReadRun(&a);
            lastB = ReadRun(&b);
            continue;
        }
        if (*a != *b) return *a < *b ? -1 : 1;
        // Both texts ended together, so the last pair of numbers decides: "a10" against "a9" gives
        // 1. Texts without digits reach this with two empty runs and give 0.
        if (!*a) return CompareRuns(lastA, lastB);
        ++a;
        ++b;
    }
}

// Takes the ids of two items and returns 1 if the first belongs after the second, else 0; equal
// texts give 0. Both texts are fetched anew for each comparison.
u32 CtlTextSelectableSortProc(u32 a, u32 b) {
    Array<char16_t> textA, textB;
    FrameSendMsg(a, CTL_TEXTSEL_GET_TEXT, 0, reinterpret_cast<uptr>(&textA));
    FrameSendMsg(b, CTL_TEXTSEL_GET_TEXT, 0, reinterpret_cast<uptr>(&textB));
    return CtlTextSelectableCompare(textA.Data(), textB.Data()) > 0 ? 1 : 0;
}

u32 CtlTextSelectableProc(const FrameMsg* msg, uptr value, uptr out) {
    SelInst* s = InstOf(msg);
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
        case FRAME_MSG_REPAINTED:
            if (s) Paint(frame, s, reinterpret_cast<const FrameRepaintedMsg*>(value));
            if (!FrameIsValid(frame)) return 0;
            break;
        case FRAME_MSG_MEASURE: {
            // The default runs first, so that Measure has the last word on the size; the default's
            // return value is kept.
            const u32 result = FrameDefaultProc(msg, value, out);
            if (s) Measure(msg, s, reinterpret_cast<FrameMeasure*>(value));
            return result;
        }
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = INSETS;
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (s) Press(msg, s, reinterpret_cast<const FrameMouseMsg*>(value));
            if (!FrameIsValid(frame)) return 0;
            break;
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (s && m->button == 0 && m->over && s->active &&
                (msg->style & CTL_TEXTSEL_STYLE_CLICK_ON_RELEASE)) {
                FrameNotifyParent(frame, CTL_TEXTSEL_NOTIFY_CLICKED, reinterpret_cast<uptr>(m), 0);
                if (!FrameIsValid(frame)) return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE:
            // Asks again on each move until the parent selects the item, so a parent that refuses
            // must expect repeated requests.
            if (s && s->active && !s->selected && (msg->style & CTL_TEXTSEL_STYLE_HOVER_SELECTS)) {
                FrameNotifyParent(frame, CTL_TEXTSEL_NOTIFY_WANTS, 0, 0);
                if (!FrameIsValid(frame)) return 0;
            }
            break;
        case FRAME_MSG_HOVER:
            // Hover changes the background colour. An inactive item draws no background, so it
            // needs no redraw.
            if (s && s->active) FrameClearContent(frame);
            break;
        case FRAME_MSG_ENABLED:
            if (!s) break;
            // Disabled text is drawn in another colour but at the same size, so no new layout is
            // needed.
            RepaintText(frame, false);
            if (!value) NotifyLost(frame, s);
            if (!FrameIsValid(frame)) return 0;
            break;
        case FRAME_MSG_TEXT_STYLE:
            RepaintText(frame, true);
            break;
        case FRAME_MSG_TEXT_READY: {
            if (!s) break;
            const auto* decoded = reinterpret_cast<const FrameTextDecoded*>(value);
            // An answer to an earlier request may arrive after a literal was set; it must not
            // overwrite the literal. The parent is notified in either case.
            if (s->text.mark != CTL_MARK_LITERAL) CtlTextArrayPlaceDecoded(&s->text, decoded->text);
            RepaintText(frame, true);
            FrameNotifyParent(frame, CTL_TEXTSEL_NOTIFY_DECODED, decoded->cookie, 0);
            if (!FrameIsValid(frame)) return 0;
            break;
        }
        case FRAME_MSG_FONT_SET_CHANGED: {
            // Already decoded text is requested again when the font set changes; other text is
            // left as it is.
            if (!s || !CtlTextArrayIsDecoded(&s->text)) break;
            const auto* change = reinterpret_cast<const FrameFontSetChanged*>(value);
            CtlTextArrayRequestAgain(frame, &s->text, static_cast<u32>(change->flag));
            break;
        }
        default:
            // The control's own codes form one unbroken range from DESELECT to DRAW_BACKGROUND. A
            // new code outside it would never reach Control.
            if (msg->code >= CTL_TEXTSEL_DESELECT && msg->code <= CTL_TEXTSEL_DRAW_BACKGROUND) {
                ASSERT(s);
                Control(msg, s, value, out);
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// answer starts at 0, so a frame that does not handle the message reads as inactive.
u32 CtlTextSelectableGetActive(u32 frame) {
    u32 answer = 0;
    FrameSendMsg(frame, CTL_TEXTSEL_GET_ACTIVE, 0, reinterpret_cast<uptr>(&answer));
    return answer;
}

u32 CtlTextSelectableGetSelected(u32 frame) {
    u32 answer = 0;
    FrameSendMsg(frame, CTL_TEXTSEL_GET_SELECTED, 0, reinterpret_cast<uptr>(&answer));
    return answer;
}

void CtlTextSelectableGetText(u32 frame, Array<char16_t>* out) {
    if (!out) EdErrorAssert("", "CtlTextSelectable", 874);
    CtlTextArrayCopyOut(nullptr, out);
    FrameSendMsg(frame, CTL_TEXTSEL_GET_TEXT, 0, reinterpret_cast<uptr>(out));
}

// A number of -1 takes the number away. The struct lives on this stack frame, and Control copies
// both fields out of it.
void CtlTextSelectableSetNumber(u32 frame, i32 number, float width) {
    const CtlTextSelNumber n = {number, width};
    FrameSendMsg(frame, CTL_TEXTSEL_SET_NUMBER, reinterpret_cast<uptr>(&n), 0);
}
