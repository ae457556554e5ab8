// The slider. Its position is a fraction of the travel; the value is that fraction of the range rounded
// to a whole number, and the thumb is drawn on the value, not on the raw position.
#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlPaint.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr const char* FILE_SLIDER = "CtlSlider";
constexpr u32 LAYER_TRACK = 4;
constexpr u32 LAYER_THUMB = 5;
constexpr u32 COLOR_TRACK = 0xFFC8C8C8u;
constexpr u32 COLOR_THUMB = 0xFF808080u;
constexpr u32 COLOR_THUMB_DISABLED = 0xFFC8C8C8u;
// Written in answer to CTL_SLIDER_GET_METRICS when the message reaches CtlSliderProc.
constexpr CtlSliderMetrics PLAIN_METRICS = {4.0f, 16.0f, 8.0f};
constexpr u32 FLAG_DRAGGING = 0x1;
// Paging waits this long after the first step, then steps once per value so that crossing the whole
// range takes about a second.
constexpr i32 PAGE_TIMER = 0;
constexpr float PAGE_FIRST = 0.25f;
// Key ids.
constexpr u32 KEY_DOWN = 28;
constexpr u32 KEY_LEFT = 29;
constexpr u32 KEY_RIGHT = 30;
constexpr u32 KEY_UP = 31;

// The state between messages. Paint fills in the thumb size and travel that the mouse handlers
// divide by and test against, so those are 0 before the first repaint. SetPosition is the one
// place that changes the position after creation.
struct Slider {
    u32 flags = 0;
    // Signed distance from the thumb's centre to the point where it was pressed.
    float grab = 0;
    u32 frame = 0;
    i32 minimum = 0;
    i32 maximum = 0;
    // Kept within 0..1 by SetPosition. Between values it may hold any fraction, which lets a slow
    // drag add up.
    float position = 0;
    // The fraction that paging heads for; Move shifts it while the button is held.
    float press = 0;
    float thumbWidth = 0;
    float thumbHeight = 0;
    float travelX = 0;
    float travelY = 0;
    // The thumb's model, owned here and closed on a thumb repaint or in Destroy. Null means that
    // the thumb can be moved only by painting its layer again.
    HandleRecord* thumb = nullptr;
    bool vertical = false;

    // Taken in 64 bits: the whole i32 range does not fit an i32. Not above 0 means no travel at all.
    i64 Span() const { return static_cast<i64>(maximum) - minimum; }
    i32 ValueAt(float fraction) const { return CtlSliderValueAt(minimum, maximum, fraction); }
    i32 Value() const { return ValueAt(position); }
    // Approximately the inverse of ValueAt, worked out in double because a float cannot hold every
    // i32. On 0..4 the value 1 gives 0.25.
    float FractionOf(i32 value) const {
        const i64 span = Span();
        return span > 0 ? static_cast<float>(static_cast<double>(static_cast<i64>(value) - minimum) / span) : 0.0f;
    }
    // The fraction that one value takes up: 0.25 on 0..4. It is 0 when there is no travel, which
    // callers use as the sign to do nothing.
    float Step() const {
        const i64 span = Span();
        return span > 0 ? static_cast<float>(1.0 / static_cast<double>(span)) : 0.0f;
    }
    float Travel() const { return vertical ? travelY : travelX; }
    float Axis(float x, float y) const { return vertical ? y : x; }
    // Places the thumb's centre at p: with a thumb of 8 and a travel of 100, a pointer at 54 gives
    // 0.5.
    float PointerFraction(float p) const {
        const float half = (vertical ? thumbHeight : thumbWidth) / 2;
        const float f = (p - half) / Travel();
        // Written as a negation so that the NaN from 0 / 0, when there is no travel, also becomes
        // 0.
        if (!(f > 0)) return 0;
        return f < 1 ? f : 1;
    }
};

Slider* InstOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Slider*>(*msg->instance) : nullptr;
}

// Starts from zeros, so a frame that leaves the message unanswered yields empty parts rather than
// stray sizes.
CtlSliderMetrics Metrics(u32 frame) {
    CtlSliderMetrics m = {0, 0, 0};
    FrameSendMsg(frame, CTL_SLIDER_GET_METRICS, reinterpret_cast<uptr>(&m), 0);
    return m;
}

// Needs a thumb model. The offset goes through the rounded value: on 0..4 with a travel of 100, a
// fraction of 0.3 is value 1 and is drawn at 25, not 30.
void PlaceThumb(const Slider* s, float fraction) {
    const i64 span = s->Span();
    const float offset =
        span > 0 ? static_cast<float>(static_cast<double>(static_cast<i64>(s->ValueAt(fraction)) - s->minimum) *
                                      s->Travel() / static_cast<double>(span))
                 : 0.0f;
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrTransTranslate(GR_TRANS_MODEL, s->vertical ? Vec3{0, offset, 0} : Vec3{offset, 0, 0});
    GrModelSetTransform(s->thumb, 0, GrTransTop(GR_TRANS_MODEL));
}

// Clamps, stores, redraws and then reports. The parent hears only of a change in the whole value,
// not of each small move of the fraction.
void SetPosition(Slider* s, float x, bool notify) {
    // The negated test also turns a NaN into 0.
    if (!(x > 0)) x = 0;
    if (x > 1) x = 1;
    if (x == s->position) return;
    const i32 old = s->Value();
    s->position = x;
    if (s->thumb) {
        PlaceThumb(s, x);
    } else {
        // Without a model to shift, the layer is cleared so that the thumb is painted anew.
        FrameClearContentLayers(s->frame, 1u << LAYER_THUMB);
    }
    const i32 now = s->Value();
    // Last on purpose: the parent's handler may destroy the slider, and nothing here touches it
    // afterwards. The new position is already stored if the handler asks for the value.
    if (notify && now != old) FrameNotifyParent(s->frame, CTL_NOTIFY_SECOND, static_cast<uptr>(static_cast<u32>(now)), 0);
}

void Paint(Slider* s, const FrameRepaintedMsg* r) {
    const float w = r->contentWidth, h = r->contentHeight;
    const CtlSliderMetrics m = Metrics(s->frame);
    s->thumbWidth = m.thumbWidth;
    s->thumbHeight = m.thumbHeight;
    // The thumb stays wholly inside the content, so its start can move only by what its own size
    // leaves over.
    s->travelX = w - m.thumbWidth;
    s->travelY = h - m.thumbHeight;
    if (r->mask & (1u << LAYER_THUMB)) {
        // The old model is closed before the pointer is handed out again, or its handle would be
        // lost.
        if (s->thumb) HandleClose(s->thumb);
        s->thumb = nullptr;
        // Painted at the start of the travel; PlaceThumb then shifts the model, so later moves
        // need no repaint.
        const FrameRect rect = s->vertical ? FrameRect{w / 2 - m.thumbWidth / 2, 0, w / 2 + m.thumbWidth / 2, m.thumbHeight}
                                           : FrameRect{0, h / 2 - m.thumbHeight / 2, m.thumbWidth, h / 2 + m.thumbHeight / 2};
        FrameSendPaint(s->frame, CTL_SLIDER_PART_THUMB, 0, &rect, LAYER_THUMB, &s->thumb);
        if (s->thumb) PlaceThumb(s, s->position);
    }
    if (r->mask & (1u << LAYER_TRACK)) {
        const float t = m.trackThickness;
        const FrameRect rect = s->vertical ? FrameRect{w / 2 - t / 2, 0, w / 2 + t / 2, h}
                                           : FrameRect{0, h / 2 - t / 2, w, h / 2 + t / 2};
        FrameSendPaint(s->frame, CTL_SLIDER_PART_TRACK, 0, &rect, LAYER_TRACK, nullptr);
    }
}

bool PaintPart(u32 frame, const FramePaint* part) {
    u32 color = 0;
    if (part->word0 == CTL_SLIDER_PART_TRACK) {
        color = COLOR_TRACK;
    } else if (part->word0 == CTL_SLIDER_PART_THUMB) {
        // Chosen when the part is painted, so a change of the enabled state shows only once the
        // thumb is painted again.
        color = FrameIsEnabled(frame) ? COLOR_THUMB : COLOR_THUMB_DISABLED;
    } else {
        return false;
    }
    CtlPaintFlat(frame, &part->rect, color, part->layer, part->modelOut);
    return true;
}

// The length asked for grows with the range, at half the thickness per value: a thickness of 16
// and range 0..10 give 80. That is why CTL_SLIDER_SET_RANGE lays the frame out again.
void MeasureSlider(const Slider* s, FrameMeasure* out) {
    const CtlSliderMetrics m = Metrics(s->frame);
    const float thumb = s->vertical ? m.thumbWidth : m.thumbHeight;
    const float across = m.trackThickness > thumb ? m.trackThickness : thumb;
    const i64 span = s->Span();
    const float along = span > 0 ? static_cast<float>(static_cast<double>(across) * static_cast<double>(span) * 0.5) : 0.0f;
    out->result[0] = s->vertical ? across : along;
    out->result[1] = s->vertical ? along : across;
}

// One step toward the press point; false when it would not come closer.
bool PageStep(Slider* s) {
    const float d = s->Step();
    if (d == 0) return false;
    const float candidate = s->press > s->position ? s->position + d : s->position - d;
    // Must come strictly closer, or paging would swing back and forth around the press point. On
    // 0..4 with the press at 0.6, a step from 0.25 to 0.5 is taken, but the next, to 0.75, is
    // refused.
    if (!(std::fabs(candidate - s->press) < std::fabs(s->position - s->press))) return false;
    SetPosition(s, candidate, true);
    return true;
}

// A press on the thumb starts a drag; one beside it takes a single step toward the pointer and
// starts the paging timer.
void Press(Slider* s, const FrameMouseMsg* m) {
    // Kept apart from s, because each notification may destroy the slider; the frame is checked
    // before s is used again.
    const u32 frame = s->frame;
    FrameNotifyParent(frame, CTL_NOTIFY_MAIN, 0, 0);
    if (!FrameIsValid(frame)) return;
    const float p = s->Axis(m->x, m->y);
    const float c = s->position * s->Travel();
    const bool onThumb = s->vertical ? (m->x >= 0 && m->x < s->thumbWidth && m->y >= c && m->y < c + s->thumbHeight)
                                     : (m->x >= c && m->x < c + s->thumbWidth && m->y >= 0 && m->y < s->thumbHeight);
    if (onThumb) {
        // Remembering the distance from the centre keeps the thumb from jumping to the pointer
        // when it is pressed off centre.
        s->grab = p - (c + (s->vertical ? s->thumbHeight : s->thumbWidth) / 2);
        SetPosition(s, s->PointerFraction(p - s->grab), true);
        if (FrameIsValid(frame)) s->flags |= FLAG_DRAGGING;
        return;
    }
    s->press = s->PointerFraction(p);
    // No timer when the first step already brings no gain. The order counts too: the frame is
    // checked after the step has notified the parent.
    if (PageStep(s) && FrameIsValid(frame)) FrameSetTimer(frame, PAGE_TIMER, PAGE_FIRST);
}

void Move(Slider* s, const FrameMouseMsg* m) {
    const float p = s->Axis(m->x, m->y);
    if (s->flags & FLAG_DRAGGING) {
        SetPosition(s, s->PointerFraction(p - s->grab), true);
    } else if (m->captured & 1) {
        // While paging, the pointer only moves the target; the next timer tick steps toward it.
        s->press = s->PointerFraction(p);
    }
}

// Ends either kind of press and sends the final value with CTL_NOTIFY_THIRD, even if it did not
// change.
void Release(Slider* s, const FrameMouseMsg* m) {
    i32 v = 0;
    if (s->flags & FLAG_DRAGGING) {
        v = s->ValueAt(s->PointerFraction(s->Axis(m->x, m->y) - s->grab));
        // Settles on the exact fraction of the value, so 0.3 on 0..4 becomes 0.25. It is silent
        // because the notification below carries the value.
        SetPosition(s, s->FractionOf(v), false);
        s->flags &= ~FLAG_DRAGGING;
    } else {
        v = s->Value();
        FrameKillTimer(s->frame, PAGE_TIMER);
    }
    FrameNotifyParent(s->frame, CTL_NOTIFY_THIRD, static_cast<uptr>(static_cast<u32>(v)), 0);
}

void Key(Slider* s, u32 key) {
    float d = s->Step();
    if (key == KEY_UP || key == KEY_LEFT) {
        d = -d;
    } else if (key != KEY_DOWN && key != KEY_RIGHT) {
        return;
    }
    // SetPosition holds the sum within 0..1, so a key at either end changes nothing.
    if (d != 0) SetPosition(s, s->position + d, true);
}

// None of these messages notifies the parent. Reading the value goes through the value argument,
// which holds the address to write to.
void Control(const FrameMsg* msg, Slider* s, uptr value) {
    switch (msg->code) {
        case CTL_SLIDER_SET_RANGE: {
            const auto* r = reinterpret_cast<const i32*>(value);
            ASSERT(r);
            // The position keeps its fraction, so the value moves with the range: 0.5 is 5 on
            // 0..10 and 50 on 0..100. A caller that wants a given value must set it after the
            // range.
            s->minimum = r[0];
            s->maximum = r[1];
            FrameClearContentLayers(msg->frameId, 1u << LAYER_THUMB);
            FrameRelayout(msg->frameId);
            break;
        }
        case CTL_SLIDER_SET_VALUE: {
            const i32 v = static_cast<i32>(value);
            // Checked against the current range, so the range has to be set first.
            if (v < s->minimum) EdErrorAssert("", FILE_SLIDER, 394);
            if (v > s->maximum) EdErrorAssert("", FILE_SLIDER, 395);
            SetPosition(s, s->FractionOf(v), false);
            break;
        }
        case CTL_SLIDER_GET_VALUE:
            if (!value) EdErrorAssert("", FILE_SLIDER, 385);
            *reinterpret_cast<i32*>(value) = s->Value();
            break;
        default:
            break;
    }
}

void Create(const FrameMsg* msg, uptr value) {
    auto* s = ::new (MEM_ALLOC(sizeof(Slider), 0)) Slider();
    s->frame = msg->frameId;
    s->vertical = (msg->style & CTL_SLIDER_STYLE_VERTICAL) != 0;
    // The creation parameter may point to a minimum and maximum. If it is null both stay 0, and
    // the slider has no travel until a range is set.
    if (const auto* range = reinterpret_cast<const i32*>(*reinterpret_cast<const uptr*>(value))) {
        s->minimum = range[0];
        s->maximum = range[1];
    }
    *msg->instance = reinterpret_cast<uptr>(s);
}

void Destroy(const FrameMsg* msg) {
    Slider* s = InstOf(msg);
    if (!s) return;
    // The destructor does not close the model, so it has to be done here before the memory goes.
    if (s->thumb) HandleClose(s->thumb);
    s->~Slider();
    MemFree(s);
    *msg->instance = 0;
}

}  // namespace

// Any range without travel, a reversed one included, gives the minimum, and so does a NaN. Halves
// go to the even number: 0.5 on 0..5 is 2.5 and gives 2, while on 0..3 it is 1.5 and also gives 2.
i32 CtlSliderValueAt(i32 minimum, i32 maximum, float fraction) {
    const i64 span = static_cast<i64>(maximum) - minimum;
    if (span <= 0 || !(fraction > 0)) return minimum;
    if (fraction >= 1) return maximum;
    // The default rounding mode rounds halves to even.
    return static_cast<i32>(minimum + static_cast<i64>(std::nearbyint(static_cast<double>(span) * fraction)));
}

// Handlers that may notify the parent are followed by a check of the frame; if it is gone, the
// default procedure is not called for it.
u32 CtlSliderProc(const FrameMsg* msg, uptr value, uptr out) {
    Slider* s = InstOf(msg);
    switch (msg->code) {
        case FRAME_MSG_PAINT:
            if (PaintPart(msg->frameId, reinterpret_cast<const FramePaint*>(value))) return 0;
            break;
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlDefProc;
            break;
        case FRAME_MSG_REPAINTED:
            if (s) Paint(s, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_CREATE:
            Create(msg, value);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            break;
        case FRAME_MSG_KEY_DOWN:
            if (s) {
                Key(s, reinterpret_cast<const FrameKeyMsg*>(value)->action);
                if (!FrameIsValid(msg->frameId)) return 0;
            }
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (s && m->button == 0) {
                Press(s, m);
                if (!FrameIsValid(msg->frameId)) return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE:
            if (s) {
                Move(s, reinterpret_cast<const FrameMouseMsg*>(value));
                if (!FrameIsValid(msg->frameId)) return 0;
            }
            break;
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (s && m->button == 0) {
                Release(s, m);
                if (!FrameIsValid(msg->frameId)) return 0;
            }
            break;
        }
        case FRAME_MSG_MEASURE: {
            // The default goes first, since MeasureSlider replaces its result.
            const u32 result = FrameDefaultProc(msg, value, out);
            if (s) MeasureSlider(s, reinterpret_cast<FrameMeasure*>(value));
            return result;
        }
        case FRAME_MSG_TEXT_STYLE:
            FrameRelayout(msg->frameId);
            break;
        case FRAME_MSG_TIMER:
            // PageStep stands last in the condition because it moves the slider. Once it returns
            // false the timer is not set again, and paging ends.
            if (s && reinterpret_cast<const FrameTimerMsg*>(value)->id == PAGE_TIMER && PageStep(s)) {
                if (!FrameIsValid(msg->frameId)) return 0;
                // The step doubles as the delay in seconds: on 0..100 it is 0.01, so 100 steps
                // take about a second.
                FrameSetTimer(msg->frameId, PAGE_TIMER, s->Step());
            }
            break;
        case CTL_SLIDER_GET_METRICS:
            if (value) *reinterpret_cast<CtlSliderMetrics*>(value) = PLAIN_METRICS;
            // Answered here in full and not passed on to the default procedure.
            return 0;
        default:
            if (msg->code >= CTL_SLIDER_SET_RANGE && msg->code <= CTL_SLIDER_GET_VALUE) {
                ASSERT(s);
                Control(msg, s, value);
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
