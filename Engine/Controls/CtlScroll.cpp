// The scroll bar: two arrows, a track and a thumb whose length follows the page. It reports what the
// user does and shows the position its parent sets; it also eases wheel and arrow steps.
#include <cstdint>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlPaint.h"

namespace {

// Key ids.
constexpr u32 KEY_PAGE_DOWN = 26;
constexpr u32 KEY_PAGE_UP = 27;
constexpr u32 KEY_DOWN = 28;
constexpr u32 KEY_LEFT = 29;
constexpr u32 KEY_RIGHT = 30;
constexpr u32 KEY_UP = 31;

constexpr u32 LAYER_TRACK = 4;
constexpr u32 LAYER_THUMB = 5;
constexpr u32 COLOR_ARROW = 0xFF606060u;
constexpr u32 COLOR_TRACK = 0xFFC8C8C8u;
constexpr u32 COLOR_THUMB = 0xFF808080u;
// A thumb never gets shorter than this, unless it would take more than half the track.
constexpr float THUMB_LEAST = 32;
// Without skin metrics: the thickness, and the arrow length of a bar of two arrows.
constexpr float PLAIN_THICKNESS = 12;
constexpr float PLAIN_LENGTH = 24;
// Press repeat: the first repeat after half a second, then ten a second.
constexpr i32 REPEAT_TIMER = 0;
constexpr float REPEAT_FIRST = 0.5f;
constexpr float REPEAT_NEXT = 0.1f;
// The eased scroll covers its delta in this time.
constexpr float EASE_SECONDS = 0.25f;

struct Ease {
    i32 delta;
    float elapsed;
};

// The vertical bar; the horizontal one overrides the operations that depend on the axis. Coordinates
// along the axis are bar coordinates (y grows upward); the decrement end is the top or the left.
struct ScrollBar {
    // Set by Press and held until button 0 goes up. While it is the thumb, the thumb is drawn from
    // pointer and grab instead of pos.
    u32 pressed = CTL_SCROLL_PART_NONE;
    u32 frame = 0;
    // The content size stored by the last Paint. Hit tests and drags measure against it, so they
    // see a bar of size 0 until the first repaint.
    float width = 0;
    float height = 0;
    // The last pointer coordinate along the axis, kept so that Repeat can test it on a timer tick,
    // which carries no mouse data.
    float pointer = 0;
    i32 page = 0;
    // Changed only by the set messages in Control. User input reports a wanted position to the
    // parent and leaves this field alone until the parent answers with CTL_SCROLL_SET_POS.
    i32 pos = 0;
    // Lowest and highest position, both included: 0 and 99 make 100 positions.
    i32 range[2] = {0, 0};
    u32 axis = 1;
    // Owned by the bar; null while no eased scroll is running.
    Ease* ease = nullptr;
    // Distance along the track from the thumb's start to the point where it was pressed.
    // Subtracting it keeps that point under the pointer during a drag.
    float grab = 0;

    virtual ~ScrollBar() { MemFree(ease); }
    virtual FrameRect IncArrowRect(float e) const { return {0, 0, width, e}; }
    virtual FrameRect DecArrowRect(float e) const { return {0, e, width, height}; }
    // The span between two coordinates, c1 on the increment side.
    virtual FrameRect SpanRect(float c1, float c2) const { return {0, c1, width, c2}; }
    virtual bool TowardDecrement(float c1, float c2) const { return c1 > c2; }
    // An arrow gets at most half the bar, so the two never overlap on a short one. With length 100
    // and arrow 12 the inner edges are 12 and 88, and the horizontal bar has them the other way
    // round.
    virtual float IncInnerEdge(float a) const { return Min(a, Length() / 2); }
    // Takes the increment arrow's inner edge, not an arrow length, and mirrors it about the middle
    // of the bar. The same formula therefore serves both axes.
    virtual float DecInnerEdge(float v) const { return Length() - v; }
    virtual float ThumbEnd(float s, float t) const { return s - t; }
    virtual float ThumbStart(float offset) const { return DecInnerEdge(IncInnerEdge(Arrow())) - offset; }
    // The coordinate's distance from the track's decrement end.
    virtual float TrackOffset(float c) const { return DecInnerEdge(IncInnerEdge(Arrow())) - c; }
    virtual float Length() const { return height; }
    virtual float Thickness() const { return width; }
    virtual float AxisOf(float x, float y) const {
        (void)x;
        return y;
    }

    static float Min(float a, float b) { return a < b ? a : b; }

    // Asks the frame itself, so a skin can answer. The array starts at zero, and a zero that comes
    // back means that no metric was given.
    float Metric(u32 index) const {
        float metrics[2] = {0, 0};
        FrameSendMsg(frame, CTL_SCROLL_GET_METRICS, reinterpret_cast<uptr>(metrics), 0);
        return metrics[index];
    }
    float Arrow() const {
        const float a = Metric(1);
        // Without a metric the arrow is as long as the bar is thick, which makes it square.
        return a != 0 ? a : Thickness();
    }
    // The same limit of half the bar as in IncInnerEdge, so the track shrinks to 0 and does not
    // turn negative.
    float Track() const { return Length() - 2 * Min(Arrow(), Length() / 2); }
};

// Here the increment end is the right, where coordinates are largest, so each comparison and sign
// along the axis is the reverse of the vertical one. It adds no fields, and Create relies on the
// two classes fitting the same allocation.
struct HorizontalBar : ScrollBar {
    FrameRect IncArrowRect(float e) const override { return {e, 0, width, height}; }
    FrameRect DecArrowRect(float e) const override { return {0, 0, e, height}; }
    FrameRect SpanRect(float c1, float c2) const override { return {c2, 0, c1, height}; }
    bool TowardDecrement(float c1, float c2) const override { return c1 < c2; }
    float IncInnerEdge(float a) const override { return Length() - Min(a, Length() / 2); }
    float ThumbEnd(float s, float t) const override { return s + t; }
    float ThumbStart(float offset) const override { return DecInnerEdge(IncInnerEdge(Arrow())) + offset; }
    float TrackOffset(float c) const override { return c - DecInnerEdge(IncInnerEdge(Arrow())); }
    float Length() const override { return width; }
    float Thickness() const override { return height; }
    float AxisOf(float x, float y) const override {
        (void)y;
        return x;
    }
};

// Null before Create has stored the object and after Destroy has cleared the slot, so handlers
// must test the result.
ScrollBar* InstOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<ScrollBar*>(*msg->instance) : nullptr;
}

// In 64 bits, because the full i32 range holds 2^32 positions.
i64 PositionCount(const ScrollBar* b) {
    return static_cast<i64>(b->range[1]) - b->range[0] + 1;
}

i32 Clamped(const ScrollBar* b, i32 pos) {
    return CtlScrollClamp(pos, b->page, b->range[0], b->range[1]);
}

// Thumb length t and units per position u along a track of length D.
struct ThumbSize {
    float length;
    float unit;
};
ThumbSize SizeThumb(const ScrollBar* b, float track) {
    const i64 n = PositionCount(b);
    // Everything fits on one page: the thumb fills the track, and the unit of 0 tells PositionAt
    // that there is nothing to divide by.
    if (b->page >= n) return {track, 0};
    float t = track * static_cast<float>(b->page) / static_cast<float>(n);
    // With 100 positions, a page of 10 and a track of 212, the share would be 21.2, so the thumb
    // becomes 32 and the unit (212 - 32) / 90 = 2. The unit must come from the final length, or
    // the last position would not end at the track's end.
    if (t < THUMB_LEAST) t = ScrollBar::Min(THUMB_LEAST, track / 2);
    return {t, (track - t) / static_cast<float>(n - b->page)};
}

// The thumb's offset from the track's decrement end.
float ThumbOffset(const ScrollBar* b, u32 style, float track, const ThumbSize& size) {
    // During a drag the thumb follows the pointer smoothly, held inside the track, rather than
    // jumping between whole positions or waiting for the parent to set pos.
    if (b->pressed == CTL_SCROLL_PART_THUMB) {
        const float room = track - size.length;
        float off = b->TrackOffset(b->pointer) - b->grab;
        if (off > room) off = room;
        if (off < 0) off = 0;
        return off;
    }
    // From the range's minimum, so that a range not starting at 0 keeps the thumb inside the track.
    const i64 steps = style & CTL_SCROLL_STYLE_INVERTED ? static_cast<i64>(b->range[1]) - b->pos - b->page + 1
                                                        : static_cast<i64>(b->pos) - b->range[0];
    // With range 0..99 and page 10, position 90 is 90 steps from the decrement end. Inverted, it
    // is 99 - 90 - 10 + 1 = 0 steps.
    return size.unit * static_cast<float>(steps);
}

struct Geometry {
    float inc;  // inner edge of the increment arrow
    float dec;  // inner edge of the decrement arrow
    float thumbStart;
    float thumbEnd;
    float track;
    ThumbSize thumb;
};
// Gathers the edges for one style and size so that Paint and HitTest agree on them. The order
// matters: the decrement edge derives from the increment edge, and the thumb's offset from the
// track and thumb size.
Geometry Measure(const ScrollBar* b, u32 style) {
    Geometry g;
    g.inc = b->IncInnerEdge(b->Arrow());
    g.dec = b->DecInnerEdge(g.inc);
    g.track = b->Track();
    g.thumb = SizeThumb(b, g.track);
    g.thumbStart = b->ThumbStart(ThumbOffset(b, style, g.track, g.thumb));
    g.thumbEnd = b->ThumbEnd(g.thumbStart, g.thumb.length);
    return g;
}

// Tests from the outside in: arrows first, then the track on either side of the thumb, and what
// remains is the thumb. The comparisons are strict, so a coordinate exactly on an arrow's inner
// edge counts as track or thumb.
u32 HitTest(ScrollBar* b, u32 style, float c, bool keepGrab) {
    if (c < 0 || c > b->Length()) return CTL_SCROLL_PART_NONE;
    const Geometry g = Measure(b, style);
    if (b->TowardDecrement(c, g.dec)) return CTL_SCROLL_PART_DEC_ARROW;
    if (b->TowardDecrement(g.inc, c)) return CTL_SCROLL_PART_INC_ARROW;
    if (b->TowardDecrement(c, g.thumbStart)) return CTL_SCROLL_PART_PAGE_DEC;
    if (b->TowardDecrement(g.thumbEnd, c)) return CTL_SCROLL_PART_PAGE_INC;
    // Only a new press may set this. Repeat passes false, since it merely asks what lies under the
    // pointer.
    if (keepGrab) b->grab = b->TrackOffset(c) - b->TrackOffset(g.thumbStart);
    return CTL_SCROLL_PART_THUMB;
}

// The inverse of ThumbOffset: turns a pointer coordinate into the position the dragged thumb
// stands for. With unit 2, grab 5 and a track offset of 45 it moves 20 steps, giving 20 on range
// 0..99, or 99 - 10 + 1 - 20 = 70 when inverted with page 10.
i32 PositionAt(const ScrollBar* b, u32 style, float c) {
    const ThumbSize size = SizeThumb(b, b->Track());
    const i64 d = size.unit != 0 ? MathRound((b->TrackOffset(c) - b->grab) / size.unit) : 0;
    const i64 pos = style & CTL_SCROLL_STYLE_INVERTED ? static_cast<i64>(b->range[1]) - b->page + 1 - d
                                                      : static_cast<i64>(b->range[0]) + d;
    // Limited before narrowing: a pointer far outside the bar could otherwise wrap to the opposite
    // end before Clamped sees it.
    const i64 limited = pos < INT32_MIN ? INT32_MIN : pos > INT32_MAX ? INT32_MAX : pos;
    return Clamped(b, static_cast<i32>(limited));
}

u32 NotifyOf(u32 part, u32 style) {
    u32 code = 0;
    switch (part) {
        case CTL_SCROLL_PART_INC_ARROW:
            code = CTL_SCROLL_NOTIFY_LINE_INC;
            break;
        case CTL_SCROLL_PART_DEC_ARROW:
            code = CTL_SCROLL_NOTIFY_LINE_DEC;
            break;
        case CTL_SCROLL_PART_PAGE_INC:
            code = CTL_SCROLL_NOTIFY_PAGE_INC;
            break;
        case CTL_SCROLL_PART_PAGE_DEC:
            code = CTL_SCROLL_NOTIFY_PAGE_DEC;
            break;
        default:
            // The thumb and no part at all have no step code; callers read 0 as nothing to send.
            return 0;
    }
    // 6 and 7 swap, and 8 and 9.
    if (style & CTL_SCROLL_STYLE_INVERTED) code ^= 1;
    return code;
}

void NotifyPosition(u32 frame, i32 pos) {
    // Through u32 first, so that a negative position is not sign-extended into the upper half of a
    // 64-bit uptr.
    FrameNotifyParent(frame, CTL_SCROLL_NOTIFY_POSITION, static_cast<uptr>(static_cast<u32>(pos)), 0);
}

void RepaintThumb(u32 frame) {
    // The arrows and the track lie on the other layer and need no repaint when only the thumb
    // moves.
    FrameClearContentLayers(frame, 1u << LAYER_THUMB);
}

void Paint(ScrollBar* b, u32 style, const FrameRepaintedMsg* paint) {
    // Stored before Measure, which reads the size through Length and Thickness.
    b->width = paint->contentWidth;
    b->height = paint->contentHeight;
    const Geometry g = Measure(b, style);
    const auto send = [b](u32 part, const FrameRect& r, u32 layer) {
        // Empty parts are not sent, for example the track when the arrows take up the whole bar.
        if (r.right > r.left && r.top > r.bottom) FrameSendPaint(b->frame, part, 0, &r, layer, nullptr);
    };
    const bool spin = style & CTL_SCROLL_STYLE_SPIN;
    // A spin bar consists of its two arrows alone, so both the thumb and the track are left out.
    if (!spin && (paint->mask & (1u << LAYER_THUMB)))
        send(CTL_SCROLL_PAINT_THUMB, b->SpanRect(g.thumbEnd, g.thumbStart), LAYER_THUMB);
    if (!(paint->mask & (1u << LAYER_TRACK))) return;
    if (!spin) send(CTL_SCROLL_PAINT_TRACK, b->SpanRect(g.inc, g.dec), LAYER_TRACK);
    send(CTL_SCROLL_PAINT_DEC_ARROW, b->DecArrowRect(g.dec), LAYER_TRACK);
    send(CTL_SCROLL_PAINT_INC_ARROW, b->IncArrowRect(g.inc), LAYER_TRACK);
}

// The plain look, in flat colours. False means the part is not one of the bar's, and CtlScrollProc
// then passes the message on.
bool PaintPart(u32 frame, const FramePaint* part) {
    u32 color = 0;
    switch (part->word0) {
        case CTL_SCROLL_PAINT_INC_ARROW:
        case CTL_SCROLL_PAINT_DEC_ARROW:
            color = COLOR_ARROW;
            break;
        case CTL_SCROLL_PAINT_TRACK:
            color = COLOR_TRACK;
            break;
        case CTL_SCROLL_PAINT_THUMB:
            color = COLOR_THUMB;
            break;
        default:
            return false;
    }
    CtlPaintFlat(frame, &part->rect, color, part->layer, part->modelOut);
    return true;
}

// Without metrics, a vertical bar offered a height of 200 measures 12 by 200, and a spin bar 12 by
// 24. The bar stretches to the offered length but does not go below its two arrows.
void MeasureBar(const ScrollBar* b, u32 style, FrameMeasure* m) {
    float metrics[2] = {0, 0};
    FrameSendMsg(b->frame, CTL_SCROLL_GET_METRICS, reinterpret_cast<uptr>(metrics), 0);
    const float thickness = metrics[0] != 0 ? metrics[0] : PLAIN_THICKNESS;
    float length = metrics[1] != 0 ? 2 * metrics[1] : PLAIN_LENGTH;
    const bool vertical = b->axis == 1;
    const float offered = vertical ? m->height : m->width;
    if (!(style & CTL_SCROLL_STYLE_SPIN) && offered > length) length = offered;
    m->result[0] = vertical ? thickness : length;
    m->result[1] = vertical ? length : thickness;
}

void Press(ScrollBar* b, u32 style, const FrameMouseMsg* m) {
    if (m->captured != 1) return;
    // A press stops a running eased scroll, which would otherwise go on moving the content under
    // the pointer. TimeStep drops its subscription when it finds no ease.
    MemFree(b->ease);
    b->ease = nullptr;
    b->pointer = b->AxisOf(m->x, m->y);
    // The hit test must precede NotifyOf, and for a thumb it also records the grab that MoveTo
    // needs.
    b->pressed = HitTest(b, style, b->pointer, true);
    FrameClearContent(b->frame);
    const u32 code = NotifyOf(b->pressed, style);
    // A press on the thumb, or outside the bar, sends no step and starts no repeat.
    if (!code) return;
    FrameNotifyParent(b->frame, code, 0, 0);
    if (FrameIsValid(b->frame)) FrameSetTimer(b->frame, REPEAT_TIMER, REPEAT_FIRST);
}

// Repeats the step only while the pointer is still over the pressed part. Paging thus halts when
// the thumb arrives under the pointer, because the hit test then returns the thumb.
void Repeat(ScrollBar* b, u32 style) {
    if (b->pressed != CTL_SCROLL_PART_NONE && HitTest(b, style, b->pointer, false) == b->pressed) {
        // Copied first: the parent may destroy the bar while handling the notification, and b
        // would go with it.
        const u32 frame = b->frame;
        if (const u32 code = NotifyOf(b->pressed, style)) FrameNotifyParent(frame, code, 0, 0);
        if (!FrameIsValid(frame)) return;
    }
    // Armed again even when no step was sent, so repeating resumes if the pointer returns to the
    // part.
    FrameSetTimer(b->frame, REPEAT_TIMER, REPEAT_NEXT);
}

void MoveTo(ScrollBar* b, u32 style, const FrameMouseMsg* m) {
    if (!(m->captured & 1)) return;
    const float c = b->AxisOf(m->x, m->y);
    if (b->pressed != CTL_SCROLL_PART_THUMB) {
        // No notification here; the next timer tick tests this coordinate.
        b->pointer = c;
        return;
    }
    // Both positions use the same grab, so they differ only by the pointer's movement. Small moves
    // within one position send nothing.
    const i32 before = PositionAt(b, style, b->pointer);
    const i32 after = PositionAt(b, style, c);
    b->pointer = c;
    if (before != after) NotifyPosition(b->frame, after);
    // Repainted even when the position is unchanged, since the drawn thumb follows the pointer and
    // not the position.
    if (FrameIsValid(b->frame)) RepaintThumb(b->frame);
}

// The keys of both axes work on either bar. The inverted style swaps the directions just as in
// NotifyOf.
void Key(ScrollBar* b, u32 style, u32 key) {
    u32 code = 0;
    switch (key) {
        case KEY_PAGE_DOWN:
            code = CTL_SCROLL_NOTIFY_PAGE_INC;
            break;
        case KEY_PAGE_UP:
            code = CTL_SCROLL_NOTIFY_PAGE_DEC;
            break;
        case KEY_DOWN:
        case KEY_RIGHT:
            code = CTL_SCROLL_NOTIFY_LINE_INC;
            break;
        case KEY_UP:
        case KEY_LEFT:
            code = CTL_SCROLL_NOTIFY_LINE_DEC;
            break;
        default:
            return;
    }
    if (style & CTL_SCROLL_STYLE_INVERTED) code ^= 1;
    FrameNotifyParent(b->frame, code, 0, 0);
}

// Rises from 0 at x = 0 to 1 at x = 0.25, quickly at first: half the time, 0.125, already gives
// 0.75. The factor 4 is 1 / EASE_SECONDS, so the two must change together.
float EaseCurve(float x) {
    const float r = 1 - 4 * x;
    return 1 - r * r;
}

// Sends the share of the delta that falls into this time step. It adds to pos, so the scroll
// advances only if the parent sets each reported position.
void TimeStep(ScrollBar* b, float dt) {
    if (!b->ease) {
        FrameUnsubscribe(b->frame, FRAME_MSG_TIME_STEP);
        return;
    }
    const float t0 = b->ease->elapsed;
    float t = t0 + dt;
    if (t > EASE_SECONDS) t = EASE_SECONDS;
    // For a delta of 100, a step from 0 to 0.125 seconds gives 75, and one from there to 0.25
    // gives 25.
    const i32 step = MathRound(static_cast<float>(b->ease->delta) * (EaseCurve(t) - EaseCurve(t0)));
    b->ease->elapsed = t;
    if (t >= EASE_SECONDS) {
        // Released before the parent is told, so that an eased scroll started from its handler is
        // a new one and is not freed here.
        MemFree(b->ease);
        b->ease = nullptr;
    }
    // The parent clamps what it accepts; the sum is not limited here.
    NotifyPosition(b->frame, static_cast<i32>(static_cast<u32>(Clamped(b, b->pos)) + static_cast<u32>(step)));
}

void ScrollBy(ScrollBar* b, i32 delta) {
    // A scroll already running is reused and restarted: whatever was left of its delta is dropped,
    // not added.
    if (!b->ease) b->ease = static_cast<Ease*>(MEM_ALLOC(sizeof(Ease), 0));
    *b->ease = {delta, 0};
    FrameSubscribe(b->frame, FRAME_MSG_TIME_STEP);
}

// Takes a first position and an end one past the last, and asks the parent for the smallest move
// that shows the span. Its own pos stays as it is.
void EnsureVisible(ScrollBar* b, const i32* span) {
    if (!span) EdErrorAssert("", "CtlScroll", 553);
    const i64 f = span[0], l = span[1], p = b->pos, g = b->page;
    if (l < f) EdErrorAssert("", "CtlScroll", 554);
    const bool before = f < p;
    const bool after = l > p + g;
    // Equal flags mean that the span is already in view, or that it sticks out at both ends and
    // fills the page; neither calls for a move.
    if (before == after) return;
    // At pos 20 with page 10, the span 25..35 sticks out behind and fits, so its end is aligned:
    // 35 - 10 = 25. The longer span 25..45 is aligned at its start, 25, because aligning its end
    // would skip past its beginning.
    const i64 wanted = before != (g < l - f) ? f : l - g;
    const i64 limited = wanted < INT32_MIN ? INT32_MIN : wanted > INT32_MAX ? INT32_MAX : wanted;
    NotifyPosition(b->frame, Clamped(b, static_cast<i32>(limited)));
}

// The caller names T, which fixes how many bytes are written to the address.
template <class T>
void WriteOut(uptr out, u32 line, T value) {
    if (!out) EdErrorAssert("", "CtlScroll", line);
    *reinterpret_cast<T*>(out) = value;
}

// The set messages repaint the thumb but do not notify the parent, so a parent may answer a
// position notification with CTL_SCROLL_SET_POS without starting a loop.
void Control(const FrameMsg* msg, ScrollBar* b, uptr value, uptr out) {
    switch (msg->code) {
        case CTL_SCROLL_GET_PRESSED_PART:
            WriteOut<u32>(out, 504, b->pressed);
            break;
        case CTL_SCROLL_GET_PAGE:
            WriteOut<i32>(out, 511, b->page);
            break;
        case CTL_SCROLL_GET_POS:
            WriteOut<i32>(out, 520, b->pos);
            break;
        case CTL_SCROLL_GET_RANGE:
            if (!out) EdErrorAssert("", "CtlScroll", 529);
            reinterpret_cast<i32*>(out)[0] = b->range[0];
            reinterpret_cast<i32*>(out)[1] = b->range[1];
            break;
        case CTL_SCROLL_SCROLL_BY:
            ScrollBy(b, static_cast<i32>(value));
            break;
        case CTL_SCROLL_ENSURE_VISIBLE:
            EnsureVisible(b, reinterpret_cast<const i32*>(value));
            break;
        case CTL_SCROLL_SET_PAGE: {
            const i32 page = static_cast<i32>(value);
            // At least 1, which keeps the largest position at or below the top of the range.
            b->page = page < 1 ? 1 : page;
            b->pos = Clamped(b, b->pos);
            RepaintThumb(b->frame);
            break;
        }
        case CTL_SCROLL_SET_POS:
            // Clamped against the page and range held now, so those should be set first. With
            // range 0..9 and page 5, a position of 50 becomes 5, and a wider range set later does
            // not bring 50 back.
            b->pos = Clamped(b, static_cast<i32>(value));
            RepaintThumb(b->frame);
            break;
        case CTL_SCROLL_SET_RANGE: {
            const auto* r = reinterpret_cast<const i32*>(value);
            if (!r) EdErrorAssert("", "CtlScroll", 609);
            if (r[1] < r[0]) EdErrorAssert("", "CtlScroll", 610);
            b->range[0] = r[0];
            b->range[1] = r[1];
            b->pos = Clamped(b, b->pos);
            RepaintThumb(b->frame);
            break;
        }
        default:  // the metrics are the skins' to answer
            break;
    }
}

void Create(const FrameMsg* msg) {
    // One size serves both classes, so the block is allocated before the style decides which to
    // construct.
    void* memory = MEM_ALLOC(sizeof(HorizontalBar), MEM_FLAG_ZERO);
    ScrollBar* b = nullptr;
    if (msg->style & CTL_SCROLL_STYLE_HORIZONTAL) {
        b = ::new (memory) HorizontalBar();
        b->axis = 0;
    } else {
        b = ::new (memory) ScrollBar();
    }
    b->frame = msg->frameId;
    *msg->instance = reinterpret_cast<uptr>(b);
}

void Destroy(const FrameMsg* msg) {
    ScrollBar* b = InstOf(msg);
    if (!b) return;
    // Placement new needs an explicit destructor call, which also frees a running ease; the block
    // itself goes back through MemFree.
    b->~ScrollBar();
    MemFree(b);
    *msg->instance = 0;
}

}  // namespace

i32 CtlScrollClamp(i32 pos, i32 page, i32 lo, i32 hi) {
    // In 64 bits: the whole i32 range has more positions than an i32 holds.
    const i64 count = static_cast<i64>(hi) - lo + 1;
    // Nothing to scroll, so the lowest position is the only one.
    if (page >= count) return lo;
    // The last position still shows a full page: for 0..99 and page 10 it is 90, showing 90 to 99.
    const i32 largest = static_cast<i32>(static_cast<i64>(hi) - page + 1);
    if (pos < lo) return lo;
    if (pos > largest) return largest;
    return pos;
}

u32 CtlScrollProc(const FrameMsg* msg, uptr value, uptr out) {
    ScrollBar* b = InstOf(msg);
    switch (msg->code) {
        case FRAME_MSG_PAINT:
            if (PaintPart(msg->frameId, reinterpret_cast<const FramePaint*>(value))) return 0;
            break;
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlDefProc;
            break;
        case FRAME_MSG_REPAINTED:
            if (b) Paint(b, msg->style, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_CREATE:
            Create(msg);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            break;
        case FRAME_MSG_MEASURE: {
            // The default runs first, because MeasureBar overwrites its result.
            const u32 result = FrameDefaultProc(msg, value, out);
            if (b) MeasureBar(b, msg->style, reinterpret_cast<FrameMeasure*>(value));
            return result;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (b && m->button == 0) Press(b, msg->style, m);
            break;
        }
        case FRAME_MSG_MOUSE_MOVE:
            if (b) MoveTo(b, msg->style, reinterpret_cast<const FrameMouseMsg*>(value));
            break;
        case FRAME_MSG_MOUSE_UP:
            if (b && reinterpret_cast<const FrameMouseMsg*>(value)->button == 0) {
                // With no part pressed the thumb is drawn from pos again, so a drag that the
                // parent did not accept springs back on this repaint.
                b->pressed = CTL_SCROLL_PART_NONE;
                FrameClearContent(msg->frameId);
                FrameKillTimer(msg->frameId, REPEAT_TIMER);
            }
            break;
        case FRAME_MSG_TIMER:
            if (b && reinterpret_cast<const FrameTimerMsg*>(value)->id == REPEAT_TIMER) {
                Repeat(b, msg->style);
                if (!FrameIsValid(msg->frameId)) return 0;
            }
            break;
        case FRAME_MSG_KEY_DOWN:
            if (b) {
                Key(b, msg->style, reinterpret_cast<const FrameKeyMsg*>(value)->action);
                if (!FrameIsValid(msg->frameId)) return 0;
            }
            break;
        case FRAME_MSG_TIME_STEP:
            if (b) TimeStep(b, *reinterpret_cast<const float*>(value));
            break;
        default:
            // The bar's own messages form one run of codes, so a new one must lie between these
            // two to reach Control.
            if (msg->code >= CTL_SCROLL_GET_METRICS && msg->code <= CTL_SCROLL_SET_RANGE) {
                ASSERT(b);
                Control(msg, b, value, out);
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

void CtlScrollGetRange(u32 frame, i32 out[2]) {
    FrameSendMsg(frame, CTL_SCROLL_GET_RANGE, 0, reinterpret_cast<uptr>(out));
}

bool CtlScrollCanScroll(u32 frame) {
    i32 range[2] = {0, 0};
    i32 page = 0;
    CtlScrollGetRange(frame, range);
    FrameSendMsg(frame, CTL_SCROLL_GET_PAGE, 0, reinterpret_cast<uptr>(&page));
    // A page as long as the range shows everything: 0..99 with page 100 cannot scroll, with page
    // 99 it can.
    return page < static_cast<i64>(range[1]) - range[0] + 1;
}
