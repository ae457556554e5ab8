// The progress bar. It draws through its own draw message so that a skin can take over the look, and
// it can run its value toward either end by itself on the time step.
#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlTextArray.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr const char* FILE_PROGRESS = "CtlProgress";
// The layer numbers are also bit positions in the repaint masks: the fill is bit 4 and the text
// bit 6.
constexpr u32 LAYER_FILL = 4;
constexpr u32 LAYER_TEXT = 6;
// Room for any formatted number: two u32 and the separator.
constexpr u32 NUMBER_TEXT_CHARS = 64;
// The text needs this much of a line to be readable.
constexpr float TEXT_LEAST_LINES = 0.85f;
constexpr float MEASURE_LINES = 1.5f;
constexpr u32 TEXT_LAYOUT_FLAGS = FRAME_TEXT_CENTER | FRAME_TEXT_MIDDLE | FRAME_TEXT_SINGLE_LINE;
constexpr u32 TEXT_STYLE_WORD = 16;
// A step never yields more units than a u32 holds; the value stops at its end anyway.
constexpr double LARGEST_STEP = 4294967295.0;

// The label is kept as it was set, so that it can be decoded again; shown holds the decoded label
// or the formatted number, with its terminator. The accumulator is the time not yet turned into
// whole units of value.
struct Progress {
    u32 frame = 0;
    u32 value = 0;
    u32 maximum = 100;
    float rate = 0;
    float accumulator = 0;
    Array<char16_t> label{CTL_TEXT_STEP};
    Array<char16_t> shown{CTL_TEXT_STEP};
};

Progress* InstOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Progress*>(*msg->instance) : nullptr;
}

bool NumberStyle(u32 style) {
    return (style & CTL_PROGRESS_STYLE_NUMBERS) != 0;
}

// Sent as a message rather than a call to Repaint, so that a skin can take it over. With the
// numbers style the text follows the value, so its layer is included.
void ValueRepaint(u32 frame, u32 style) {
    const u32 flags = NumberStyle(style)
                          ? CTL_PROGRESS_REPAINT_VALUE | CTL_PROGRESS_REPAINT_MAX | CTL_PROGRESS_REPAINT_TEXT
                          : CTL_PROGRESS_REPAINT_VALUE | CTL_PROGRESS_REPAINT_MAX;
    FrameSendMsg(frame, CTL_PROGRESS_REPAINT, flags, 0);
}

// For a change of text or text style: redraws both layers and lays out again, as the measured
// height depends on the text height.
void Refresh(u32 frame, u32 style) {
    ValueRepaint(frame, style);
    FrameSendMsg(frame, CTL_PROGRESS_REPAINT, CTL_PROGRESS_REPAINT_TEXT, 0);
    FrameRelayout(frame);
}

// Percent in 64 bits: value x 100 overflows 32 bits from 42,949,673 on.
u32 Percent(u32 value, u32 maximum) {
    if (maximum == 0) return 0;
    const u64 p = u64{value} * 100 / maximum;
    // Reached when the value is far above the maximum: 4294967295 of 1 would be 429496729500
    // percent.
    return p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p);
}

void FormatNumber(Progress* p, u32 style) {
    p->shown.SetCount(NUMBER_TEXT_CHARS);
    if (style & CTL_PROGRESS_STYLE_PERCENT) {
        StrPrintf(p->shown.Data(), NUMBER_TEXT_CHARS, u"%u%%", Percent(p->value, p->maximum));
    } else {
        StrPrintf(p->shown.Data(), NUMBER_TEXT_CHARS, u"%u / %u", p->value, p->maximum);
    }
}

void Paint(Progress* p, u32 style, const FrameRepaintedMsg* r) {
    // Numbers are formatted at paint time, so changes to the value or maximum need only a repaint.
    if (NumberStyle(style)) FormatNumber(p, style);
    CtlProgressDraw draw = {r->mask, r->content, r->frame, p->value, p->maximum, nullptr};
    // The count includes the terminator, so 2 means at least one character.
    if (p->shown.Count() >= 2) draw.text = p->shown.Data();
    FrameSendMsg(p->frame, CTL_PROGRESS_DRAW, reinterpret_cast<uptr>(&draw), 0);
}

// Draws only the layers named in the mask. A bar taller than it is wide fills from the bottom up
// and gets no text.
void Draw(u32 frame, const CtlProgressDraw* d) {
    const FrameRect& f = d->content;
    if (f.left > f.right || f.bottom > f.top) EdErrorAssert("", "RtlMath", 480);
    const bool vertical = f.top - f.bottom > f.right - f.left;
    if (d->mask & (1u << LAYER_FILL)) {
        const float fraction = CtlProgressFraction(d->value, d->maximum);
        // A vertical bar is filled as a horizontal one in turned space, then the model is turned
        // back. A bar 10 wide and 100 high at the origin becomes 100 wide and 10 high; at a
        // fraction of 0.25 the fill is 25 long, which ends up as the lowest 25 of the height.
        const FrameRect turned = vertical ? CtlProgressTurn(f) : f;
        const FrameRect fill = {turned.left, turned.bottom, turned.left + (turned.right - turned.left) * fraction,
                                turned.top};
        HandleRecord* model = nullptr;
        FrameSendPaint(frame, CTL_PROGRESS_PART_FILL, 0, &fill, LAYER_FILL, &model);
        // The model stays null if the paint handler hands none back; otherwise the handle is
        // closed here after its last use.
        if (model) {
            if (vertical) CtlProgressTurnBack(model);
            HandleClose(model);
        }
    }
    if (!(d->mask & (1u << LAYER_TEXT)) || !d->text || vertical) return;
    // With a text height of 20 the bar must be at least 17 high to show text.
    if (f.top - f.bottom < TEXT_LEAST_LINES * FrameGetTextHeight(frame)) return;
    uptr words[5] = {reinterpret_cast<uptr>(d->text), static_cast<uptr>(-1), 0, 0, 0};
    FrameSendPaintMsg(frame, CTL_PROGRESS_DRAW_TEXT, TEXT_LAYOUT_FLAGS, TEXT_STYLE_WORD, &f, words);
}

// Unpacks what Draw packed: the text and its count in the first two words, the layout flags in
// word0 and the style word in word1. Both ends must keep this order.
void DrawText(u32 frame, const FramePaintMsg* m) {
    FrameTextRec rec = {};
    rec.text = reinterpret_cast<const char16_t*>(m->words[0]);
    rec.count = static_cast<i32>(m->words[1]);
    rec.rect = m->rect;
    rec.layoutFlags = m->word0;
    rec.fontFlags = m->word1;
    FrameAddTextRec(frame, &rec);
}

void Repaint(u32 frame, u32 flags) {
    u32 mask = 0;
    if (flags & (CTL_PROGRESS_REPAINT_VALUE | CTL_PROGRESS_REPAINT_MAX)) mask |= 1u << LAYER_FILL;
    if (flags & CTL_PROGRESS_REPAINT_TEXT) mask |= 1u << LAYER_TEXT;
    if (mask) FrameClearContentLayers(frame, mask);
}

// The rate is cleared before the parent is told, so a new rate set from the notice is kept. The
// parent may also destroy the bar, so callers must not touch p afterwards.
void Stop(Progress* p) {
    p->rate = 0;
    FrameNotifyParent(p->frame, CTL_NOTIFY_MAIN, 0, 0);
}

void TimeStep(Progress* p, u32 style, float dt) {
    if (p->rate == 0 || std::isnan(dt)) return;
    // SetNumber does not hold the value to the maximum, so it can lie above it, and the unsigned
    // distance left would then wrap round.
    if (p->value > p->maximum) {
        Stop(p);
        return;
    }
    const double speed = std::fabs(static_cast<double>(p->rate));
    const double elapsed = static_cast<double>(p->accumulator) + dt;
    p->accumulator = static_cast<float>(elapsed);
    // Not capped at the distance left: at the end a rate set there must still stop with 6.
    double d = std::floor(elapsed * speed);
    // Written as a negated test so that a NaN, as from zero time at an infinite rate, also
    // returns.
    if (!(d >= 1)) return;
    // Must come before the cast, as converting a double too large for a u32 is undefined.
    if (d > LARGEST_STEP) d = LARGEST_STEP;
    p->accumulator = static_cast<float>(elapsed - d / speed);
    const u32 units = static_cast<u32>(d);
    if (p->rate > 0) {
        const u32 left = p->maximum - p->value;
        p->value += units < left ? units : left;
    } else {
        p->value -= units < p->value ? units : p->value;
    }
    // The repaint message may run a handler that destroys the bar and p with it, so the frame id
    // is copied first and checked before p is read again.
    const u32 frame = p->frame;
    ValueRepaint(frame, style);
    if (!FrameIsValid(frame)) return;
    if (p->value != 0 && p->value != p->maximum) return;
    Stop(p);
}

void SetLabel(const FrameMsg* msg, Progress* p, const char16_t* coded) {
    if (NumberStyle(msg->style)) EdErrorAssert("", FILE_PROGRESS, 389);
    if (coded) {
        // Setting the same label again asks for no new decoding.
        if (!p->label.IsEmpty() && StrCmp(p->label.Data(), coded) == 0) return;
        p->label.Clear();
        p->label.Append(coded, StrLen(coded) + 1);
        // The old text stays in shown until FRAME_MSG_TEXT_READY brings the new one.
        FrameRequestText(msg->frameId, coded, 0);
        return;
    }
    // A null label clears both texts at once, with nothing to wait for.
    if (p->label.IsEmpty()) return;
    p->label.Clear();
    p->shown.Clear();
    Refresh(msg->frameId, msg->style);
}

// Serves both the value and the maximum; an unchanged number causes no repaint.
void SetNumber(const FrameMsg* msg, u32* field, u32 value) {
    if (*field == value) return;
    *field = value;
    ValueRepaint(msg->frameId, msg->style);
}

template <class T>
void WriteOut(uptr out, u32 line, T value) {
    if (!out) EdErrorAssert("", FILE_PROGRESS, static_cast<i32>(line));
    *reinterpret_cast<T*>(out) = value;
}

void Control(const FrameMsg* msg, Progress* p, uptr value, uptr out) {
    switch (msg->code) {
        case CTL_PROGRESS_GET_VALUE:
            WriteOut<u32>(out, 318, p->value);
            break;
        case CTL_PROGRESS_GET_MAX:
            WriteOut<u32>(out, 327, p->maximum);
            break;
        case CTL_PROGRESS_SET_VALUE:
            SetNumber(msg, &p->value, static_cast<u32>(value));
            break;
        case CTL_PROGRESS_SET_RATE: {
            const auto* rate = reinterpret_cast<const float*>(value);
            if (!rate) EdErrorAssert("", FILE_PROGRESS, 347);
            // A rate from a window's numbers may be NaN: it stands still.
            const float r = std::isnan(*rate) ? 0.0f : *rate;
            // Setting the same rate again keeps the time gathered so far. A real change drops it,
            // since it was gathered at another speed.
            if (r == p->rate) break;
            p->rate = r;
            p->accumulator = 0;
            FrameSubscribe(msg->frameId, FRAME_MSG_TIME_STEP);
            break;
        }
        case CTL_PROGRESS_SET_MAX:
            SetNumber(msg, &p->maximum, static_cast<u32>(value));
            break;
        case CTL_PROGRESS_SET_PERCENT: {
            // Worked in 64 bits and rounded down: 30 percent of 250 is 75, and 33 percent of 10 is
            // 3.
            const u64 v = u64{static_cast<u32>(value)} * p->maximum / 100;
            SetNumber(msg, &p->value, v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(v));
            break;
        }
        case CTL_PROGRESS_SET_LABEL:
            SetLabel(msg, p, reinterpret_cast<const char16_t*>(value));
            break;
        case CTL_PROGRESS_DRAW_TEXT:
            DrawText(msg->frameId, reinterpret_cast<const FramePaintMsg*>(value));
            break;
        case CTL_PROGRESS_DRAW:
            Draw(msg->frameId, reinterpret_cast<const CtlProgressDraw*>(value));
            break;
        case CTL_PROGRESS_REPAINT:
            Repaint(msg->frameId, static_cast<u32>(value));
            break;
        default:
            break;
    }
}

void Create(const FrameMsg* msg) {
    if (*msg->instance) EdErrorAssert("", FILE_PROGRESS, 99);
    // The arrays need their constructor, so the object is built in the raw memory; Destroy runs
    // the destructor by hand before freeing it.
    auto* p = ::new (MEM_ALLOC(sizeof(Progress), 0)) Progress();
    p->frame = msg->frameId;
    *msg->instance = reinterpret_cast<uptr>(p);
    FrameSetMouseFlags(msg->frameId, 0, 0xFFFFFFFFu);
    FrameSubscribe(msg->frameId, FRAME_MSG_FONT_SET_CHANGED);
}

void Destroy(const FrameMsg* msg) {
    Progress* p = InstOf(msg);
    if (!p) return;
    p->~Progress();
    MemFree(p);
    *msg->instance = 0;
}

}  // namespace

// Maps a point (x, y) to (y, -x), so height becomes width. Left and right swap roles and signs,
// which keeps the result's bottom below its top.
FrameRect CtlProgressTurn(const FrameRect& r) {
    return {r.bottom, -r.right, r.top, -r.left};
}

// Undoes CtlProgressTurn on the finished model: (x, y) becomes (-y, x), so (25, -10) goes back to
// (10, 25).
void CtlProgressTurnBack(HandleRecord* model) {
    static constexpr float ROW0[4] = {0, -1, 0, 0};
    static constexpr float ROW1[4] = {1, 0, 0, 0};
    static constexpr float ROW2[4] = {0, 0, 1, 0};
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrTransPushMatrix(GR_TRANS_MODEL, ROW0, ROW1, ROW2);
    GrModelSetTransform(model, 0, GrTransTop(GR_TRANS_MODEL));
}

// A maximum of 0 gives an empty bar instead of a division by zero.
float CtlProgressFraction(u32 value, u32 maximum) {
    return maximum == 0 ? 0.0f : static_cast<float>(value) / static_cast<float>(maximum);
}

u32 CtlProgressProc(const FrameMsg* msg, uptr value, uptr out) {
    Progress* p = InstOf(msg);
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlDefProc;
            return FrameDefaultProc(msg, value, out);
        case FRAME_MSG_REPAINTED:
            if (p) Paint(p, msg->style, reinterpret_cast<const FrameRepaintedMsg*>(value));
            return 0;
        case FRAME_MSG_CREATE:
            Create(msg);
            return 0;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            return 0;
        // Takes the width offered and asks for one and a half lines of height: 30 for a text
        // height of 20.
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            m->result[0] = m->width;
            m->result[1] = MEASURE_LINES * FrameGetTextHeight(msg->frameId);
            return 0;
        }
        case FRAME_MSG_TEXT_STYLE:
            Refresh(msg->frameId, msg->style);
            return 0;
        case FRAME_MSG_TEXT_READY:
            if (p) {
                const char16_t* text = reinterpret_cast<const FrameTextDecoded*>(value)->text;
                p->shown.Clear();
                // A null text leaves shown empty, and Paint then passes no text on.
                if (text) p->shown.Append(text, StrLen(text) + 1);
                Refresh(msg->frameId, msg->style);
            }
            return 0;
        case FRAME_MSG_TIME_STEP:
            if (p) TimeStep(p, msg->style, *reinterpret_cast<const float*>(value));
            return 0;
        case FRAME_MSG_FONT_SET_CHANGED:
            // Decodes the stored label again for the new fonts; the answer arrives as
            // FRAME_MSG_TEXT_READY.
            if (p && !p->label.IsEmpty()) FrameRequestText(msg->frameId, p->label.Data(), 0);
            return 0;
        default:
            // Relies on the control's codes forming one range from CTL_PROGRESS_GET_VALUE to
            // CTL_PROGRESS_REPAINT. All of these need the instance, hence the assertion.
            if (msg->code >= CTL_PROGRESS_GET_VALUE && msg->code <= CTL_PROGRESS_REPAINT) {
                ASSERT(p);
                Control(msg, p, value, out);
                return 0;
            }
            return FrameDefaultProc(msg, value, out);
    }
}

u32 CtlProgressGetValue(u32 frame) {
    // Stays 0 if nothing answers the message.
    u32 v = 0;
    FrameSendMsg(frame, CTL_PROGRESS_GET_VALUE, 0, reinterpret_cast<uptr>(&v));
    return v;
}

u32 CtlProgressGetMax(u32 frame) {
    u32 v = 0;
    FrameSendMsg(frame, CTL_PROGRESS_GET_MAX, 0, reinterpret_cast<uptr>(&v));
    return v;
}

// The rate travels by address, which keeps its fraction; the pointer is good only during the call,
// and Control copies the number out.
void CtlProgressSetRate(u32 frame, float rate) {
    FrameSendMsg(frame, CTL_PROGRESS_SET_RATE, reinterpret_cast<uptr>(&rate), 0);
}
