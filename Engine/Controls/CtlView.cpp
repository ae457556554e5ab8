// The scrolling view: one content frame seen through a clip frame, with scroll bars that come and go
// with each layout as the content outgrows the view, and an optional strip along the top.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"

namespace {

// Shows one content frame through a clip frame and moves it with up to two scroll bars, which
// Layout makes, places and destroys. The bars hold the scroll positions; ApplyOffset reads them
// back and shifts the clip frame. Wheel, line and page steps just ask a bar to scroll, and the
// view follows when the bar reports a position. Notifications from the content climb through the
// clip frame and the view to the parent, while messages the view does not know go down to the
// content. Vertical coordinates grow upwards, but the vertical bar counts downwards from the top.
constexpr i32 DEFAULT_LINE_STEP = 32;
constexpr u32 CLIP_STYLE = 768;
constexpr u32 CHILD_STYLE_BITS = 0x300;
constexpr u32 HBAR_STYLE = 2304;
constexpr u32 VBAR_STYLE = 256;
constexpr float BAR_GAP = 4;
// Content this much larger than the view still fits (layout rounding).
constexpr float FIT_SLACK = 0.1f;

// The clip and content frames can share id 0 because they have different parents. Children are
// looked up by these ids each time instead of being stored, so replacing one leaves no stale
// handle.
enum : u32 {
    CHILD_CLIP = 0,
    CHILD_CONTENT = 0,  // of the clip frame
    CHILD_AUX = 1,
    CHILD_HBAR = 2,
    CHILD_VBAR = 3,
};

// barsShown only sets the bars' visibility: hidden bars are still made, placed and given ranges.
// contentSize is what the next layout compares with to decide whether to report a size change.
struct ViewInst {
    i32 lineStep;
    u32 frame;
    u32 barsShown;
    float contentSize[2];  // as the last layout placed it
};

ViewInst* InstOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<ViewInst*>(*msg->instance) : nullptr;
}

u32 Clip(u32 view) {
    return FrameGetChild(view, CHILD_CLIP);
}
// 0 when the clip frame or the content is missing; callers test for that.
u32 Content(u32 view) {
    const u32 clip = Clip(view);
    return clip ? FrameGetChild(clip, CHILD_CONTENT) : 0;
}

// A missing bar reads as all zeros, so a view without bars counts as scrolled to the start.
CtlViewScrollState StateOf(u32 bar) {
    CtlViewScrollState s = {0, 0, 0, 0};
    if (!bar) return s;
    i32 range[2] = {0, 0};
    FrameSendMsg(bar, CTL_SCROLL_GET_PAGE, 0, reinterpret_cast<uptr>(&s.page));
    FrameSendMsg(bar, CTL_SCROLL_GET_RANGE, 0, reinterpret_cast<uptr>(range));
    FrameSendMsg(bar, CTL_SCROLL_GET_POS, 0, reinterpret_cast<uptr>(&s.pos));
    s.rangeMin = range[0];
    s.rangeMax = range[1];
    return s;
}

// The signs follow from the axes: moving right shifts the content left, and moving down shifts it
// up. Positions 30 and 50 give the offset -30, 50. Without bars the offset is 0, 0, which brings
// the content back to its place.
void ApplyOffset(u32 view) {
    const u32 clip = Clip(view);
    if (!clip) return;
    const CtlViewScrollState h = StateOf(FrameGetChild(view, CHILD_HBAR));
    const CtlViewScrollState v = StateOf(FrameGetChild(view, CHILD_VBAR));
    const float offset[2] = {static_cast<float>(-h.pos), static_cast<float>(v.pos)};
    FrameSetScrollOffset(clip, offset);
}

// Ignored when there is no such bar. The offset is then read back from the bar rather than taken
// from pos, so the bar's own idea of its position counts.
void SetPos(u32 view, u32 childId, i32 pos) {
    const u32 bar = FrameGetChild(view, childId);
    if (!bar) return;
    if (StateOf(bar).pos == pos) return;
    FrameSendMsg(bar, CTL_SCROLL_SET_POS, static_cast<uptr>(pos), 0);
    ApplyOffset(view);
}

u32 MakeChild(u32 parent, u32 childId, const CtlViewContent* c) {
    return FrameCreate(parent, c->style | CHILD_STYLE_BITS, childId, c->proc, c->param, nullptr);
}

// The old content goes first, because the new one takes the same child id. The scroll bars are not
// touched here; their ranges follow with the layout this asks for.
void SetContent(u32 view, const CtlViewContent* c) {
    const u32 clip = Clip(view);
    FrameDestroy(FrameGetChild(clip, CHILD_CONTENT));
    MakeChild(clip, CHILD_CONTENT, c);
    FrameInvalidateLayout(view);
}

void Measure(u32 content, float w, float h, float out[2]) {
    const float offered[2] = {w, h};
    FrameCalcSize(out, content, offered);
}

// Returns the width, so it suits the vertical bar. Layout measures the horizontal bar itself and
// takes the height.
float BarThickness(u32 bar, float w, float h) {
    float size[2] = {0, 0};
    Measure(bar, w, h, size);
    return size[0];
}

// The bar with the child id, made (with the skin's hook) or destroyed as wanted; its thickness.
u32 Bar(const ViewInst* t, u32 childId, u32 style, bool wanted, FrameProc hook) {
    // An existing bar is reused, which keeps its scroll position from one layout to the next.
    // Destroying it loses the position.
    u32 bar = FrameGetChild(t->frame, childId);
    if (!wanted) {
        if (bar) FrameDestroy(bar);
        return 0;
    }
    if (!bar) {
        bar = FrameCreate(t->frame, style, childId, CtlScrollProc, 0, nullptr);
        // Pushed only when the bar is made; doing it on every layout would stack the same handler
        // again and again.
        if (hook) FramePushHandler(bar, hook, 0);
    }
    FrameShow(bar, t->barsShown);
    return bar;
}

// Sizes are held at 0 or more, so a view too small for its bars does not produce negative
// rectangles.
void Place(u32 frame, float x0, float y0, float x1, float y1) {
    const float pos[2] = {x0, y0}, size[2] = {std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
    FrameSetRect(frame, pos, size);
}

// The page is rounded and at least 1; the range end is rounded up so the last fraction can be
// reached. A page of 99.6 and an extent of 250.3 give 100 and 0 to 251.
void SetBar(u32 bar, float page, float extent) {
    if (!bar) return;
    const i32 range[2] = {0, static_cast<i32>(std::ceil(extent))};
    FrameSendMsg(bar, CTL_SCROLL_SET_PAGE, static_cast<uptr>(std::max<i32>(1, std::lround(page))), 0);
    FrameSendMsg(bar, CTL_SCROLL_SET_RANGE, reinterpret_cast<uptr>(range), 0);
}

// Works in two passes: measure in the full space to decide on bars, then take their room away and
// measure again. b is the space still free and shrinks with each part placed; a is its size and c
// the size the content wants. Without content nothing is laid out.
void Layout(const FrameMsg* msg, ViewInst* t, float w, float h) {
    const u32 view = msg->frameId, style = msg->style;
    const u32 content = Content(view);
    if (!content) return;
    const u32 aux = FrameGetChild(view, CHILD_AUX);
    const bool auxShown = aux && FrameIsVisible(aux);
    const bool vAllowed = style & (CTL_VIEW_STYLE_VBAR_LEFT | CTL_VIEW_STYLE_VBAR_RIGHT);
    const bool hAllowed = style & (CTL_VIEW_STYLE_HBAR_BOTTOM | CTL_VIEW_STYLE_HBAR_TOP);
    // 1-2: the space without bars, and the content's wish in it.
    FrameRect b = {0, 0, w, h};
    float auxSize[2] = {0, 0};
    if (auxShown) {
        Measure(aux, w, h, auxSize);
        b.top = std::max(b.bottom, b.top - auxSize[1]);
    }
    float a[2] = {b.right - b.left, b.top - b.bottom};
    float c[2] = {0, 0};
    // A direction that may scroll is offered as 0 instead of the view's size, so the content can
    // state its full wish. A direction without a bar has to fit the view.
    Measure(content, hAllowed ? 0 : a[0], vAllowed ? 0 : a[1], c);
    // 3: what the notification compares against.
    const float oldContent[2] = {t->contentSize[0], t->contentSize[1]};
    // Must be read before Bar runs, since a bar destroyed there would read as zeros.
    const CtlViewScrollState oldH = StateOf(FrameGetChild(view, CHILD_HBAR));
    const CtlViewScrollState oldV = StateOf(FrameGetChild(view, CHILD_VBAR));
    // Asked of the view itself. Control leaves the answer untouched, so the hook stays null and no
    // handler is pushed unless something else fills it in.
    FrameProc hook = nullptr;
    FrameSendMsg(view, CTL_VIEW_GET_SCROLL_HOOK, 0, reinterpret_cast<uptr>(&hook));
    // 4-7: bars and the strip take their room.
    b = {0, 0, w, h};
    const bool always = style & CTL_VIEW_STYLE_ALWAYS_BARS;
    // In a view 100 high, content of 100.05 gets no bar and content of 100.2 does. ALWAYS_BARS
    // skips this test but still needs a style that allows the bar.
    const u32 vbar = Bar(t, CHILD_VBAR, VBAR_STYLE, vAllowed && (always || c[1] > a[1] + FIT_SLACK), hook);
    if (vbar) {
        const float thick = BarThickness(vbar, b.right - b.left, b.top - b.bottom);
        if (style & CTL_VIEW_STYLE_VBAR_LEFT) {
            Place(vbar, b.left, b.bottom, b.left + thick, b.top);
            b.left = std::min(b.right, b.left + thick + BAR_GAP);
        } else {
            Place(vbar, b.right - thick, b.bottom, b.right, b.top);
            b.right = std::max(b.left, b.right - thick - BAR_GAP);
        }
    }
    // Decided on the first pass, so room lost to the vertical bar does not call for this one.
    // Content 95 wide in a view of 100 gets none, even if the vertical bar leaves 80; the second
    // measure then offers it those 80.
    const u32 hbar = Bar(t, CHILD_HBAR, HBAR_STYLE, hAllowed && (always || c[0] > a[0] + FIT_SLACK), hook);
    if (hbar) {
        float size[2] = {0, 0};
        Measure(hbar, b.right - b.left, b.top - b.bottom, size);
        const float thick = size[1];
        if (style & CTL_VIEW_STYLE_HBAR_TOP) {
            Place(hbar, b.left, b.top - thick, b.right, b.top);
            b.top = std::max(b.bottom, b.top - thick - BAR_GAP);
        } else {
            Place(hbar, b.left, b.bottom, b.right, b.bottom + thick);
            b.bottom = std::min(b.top, b.bottom + thick + BAR_GAP);
        }
    }
    // Placed after the bars, so the strip lies beside the vertical bar and below a horizontal bar
    // at the top. Its height is still the one measured at full width.
    if (auxShown) {
        Place(aux, b.left, b.top - auxSize[1], b.right, b.top);
        b.top = std::max(b.bottom, b.top - auxSize[1]);
    }
    // 8: the content measured again in what is left.
    if (b.right - b.left != a[0] || b.top - b.bottom != a[1]) {
        a[0] = b.right - b.left;
        a[1] = b.top - b.bottom;
        // Now 0 is offered only where a bar really exists. Content without a horizontal bar gets
        // the true remaining width and can wrap to it, which may change its height.
        Measure(content, hbar ? 0 : a[0], vbar ? 0 : a[1], c);
    }
    // 9-10: the bars' pages and ranges, the clip frame and the content in it.
    SetBar(vbar, a[1], c[1]);
    SetBar(hbar, a[0], c[0]);
    Place(Clip(view), b.left, b.bottom, b.right, b.top);
    // Right alignment applies only to content narrower than the view; wider content starts at the
    // left edge, where position 0 belongs.
    const float x = (style & CTL_VIEW_STYLE_ALIGN_RIGHT) && c[0] < a[0] ? a[0] - c[0] : 0;
    // The content's top normally meets the view's top: 250 high in a view of 100 gives y = -150,
    // so it reaches from -150 to 100. Bottom alignment of content that is less high than the view
    // puts it at 0.
    const float y = (style & CTL_VIEW_STYLE_ALIGN_BOTTOM) && c[1] < a[1] ? 0 : a[1] - c[1];
    Place(content, x, y, x + c[0], y + c[1]);
    t->contentSize[0] = c[0];
    t->contentSize[1] = c[1];
    ApplyOffset(view);
    // The view takes the wheel only while a bar exists and bars are shown.
    const bool wheel = t->barsShown && (vbar || hbar);
    const u32 wheelFlag = FRAME_MOUSE_WHEEL;
    FrameSetMouseFlags(view, wheel ? wheelFlag : 0, wheel ? 0 : wheelFlag);
    // 11.
    if (oldContent[0] != c[0] || oldContent[1] != c[1]) {
        // Carries size and scroll state from before and after, so the parent can restore a
        // position relative to the content. It goes out last, when the stored size and the offset
        // are already up to date.
        const CtlViewSizeChange change = {oldContent[0], oldContent[1], oldH,          oldV,
                                          c[0],          c[1],          StateOf(hbar), StateOf(vbar)};
        FrameNotifyParent(view, CTL_VIEW_NOTIFY_SIZE, reinterpret_cast<uptr>(&change), 0);
    }
}

// The rectangle is in content coordinates, with the vertical part counted from the content's
// bottom. Edges are rounded outwards so that no part of a pixel is cut off. A direction without a
// bar is left alone.
void ScrollTo(u32 view, const FrameRect* r) {
    if (r->left > r->right || r->bottom > r->top) EdErrorAssert("", "CtlView", 543);
    if (const u32 hbar = FrameGetChild(view, CHILD_HBAR)) {
        const i32 span[2] = {static_cast<i32>(std::floor(r->left)), static_cast<i32>(std::ceil(r->right))};
        FrameSendMsg(hbar, CTL_SCROLL_ENSURE_VISIBLE, reinterpret_cast<uptr>(span), 0);
    }
    if (const u32 vbar = FrameGetChild(view, CHILD_VBAR)) {
        // The range end is the content height, which turns upward coordinates into the bar's
        // downward ones. With 250, a rectangle from 40 to 60 becomes the span 190 to 210.
        const i32 m = StateOf(vbar).rangeMax;
        const i32 span[2] = {m - static_cast<i32>(std::ceil(r->top)),
                             m - static_cast<i32>(std::floor(r->bottom))};
        FrameSendMsg(vbar, CTL_SCROLL_ENSURE_VISIBLE, reinterpret_cast<uptr>(span), 0);
    }
}

// Line and page steps only move the bar. The content follows with the POSITION notification, which
// is where the offset is applied.
void OnBarNotify(u32 view, const ViewInst* t, const FrameNotify* n) {
    const u32 bar = FrameGetChild(view, n->childId);
    if (!bar) return;
    const i32 step = t->lineStep, page = StateOf(bar).page;
    switch (n->code) {
        case CTL_SCROLL_NOTIFY_LINE_INC:
            FrameSendMsg(bar, CTL_SCROLL_SCROLL_BY, static_cast<uptr>(step), 0);
            break;
        case CTL_SCROLL_NOTIFY_LINE_DEC:
            FrameSendMsg(bar, CTL_SCROLL_SCROLL_BY, static_cast<uptr>(-step), 0);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_INC:
            // A page step keeps one line step of the old view in sight: a page of 100 with a step
            // of 32 moves by 68.
            FrameSendMsg(bar, CTL_SCROLL_SCROLL_BY, static_cast<uptr>(page - step), 0);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_DEC:
            FrameSendMsg(bar, CTL_SCROLL_SCROLL_BY, static_cast<uptr>(step - page), 0);
            break;
        case CTL_SCROLL_NOTIFY_POSITION:
            FrameSendMsg(bar, CTL_SCROLL_SET_POS, n->arg, 0);
            ApplyOffset(view);
            break;
        default:
            break;
    }
}

// Scrolls vertically if that bar exists, otherwise horizontally.
void OnWheel(u32 view, const ViewInst* t, const FrameMouseMsg* m) {
    u32 bar = FrameGetChild(view, CHILD_VBAR);
    if (!bar) bar = FrameGetChild(view, CHILD_HBAR);
    if (!bar) return;
    // The wheel delta travels in the button field and is signed. Only its sign counts: a positive
    // delta goes back one line step, anything else goes forward one.
    const i32 delta = static_cast<i32>(m->button);
    const i32 by = delta <= 0 ? t->lineStep : -t->lineStep;
    FrameSendMsg(bar, CTL_SCROLL_SCROLL_BY, static_cast<uptr>(by), 0);
}

template <class T>
T* Out(uptr out, i32 line) {
    if (!out) EdErrorAssert("", "CtlView", line);
    return reinterpret_cast<T*>(out);
}

u32 Control(const FrameMsg* msg, ViewInst* t, uptr value, uptr out) {
    const u32 view = msg->frameId;
    switch (msg->code) {
        case CTL_VIEW_SHOW_AUX: {
            const u32 aux = FrameGetChild(view, CHILD_AUX);
            // The strip has to be set with SET_AUX before it can be shown or hidden. A hidden
            // strip takes no room in the layout.
            if (!aux) EdErrorAssert("", "CtlView", 639);
            FrameShow(aux, value ? 1 : 0);
            FrameInvalidateLayout(view);
            return 0;
        }
        case CTL_VIEW_SET_VPOS:
            // Positions travel as uptr and are cast back to i32, which keeps negative values
            // intact.
            SetPos(view, CHILD_VBAR, static_cast<i32>(value));
            return 0;
        case CTL_VIEW_SET_CONTENT:
            ASSERT(value);
            SetContent(view, reinterpret_cast<const CtlViewContent*>(value));
            return 0;
        case CTL_VIEW_SET_LINE_STEP:
            t->lineStep = static_cast<i32>(value);
            return 0;
        case CTL_VIEW_SET_HPOS:
            SetPos(view, CHILD_HBAR, static_cast<i32>(value));
            return 0;
        case CTL_VIEW_SET_AUX:
            ASSERT(value);
            // The old strip is destroyed first, because its successor uses the same child id.
            FrameDestroy(FrameGetChild(view, CHILD_AUX));
            MakeChild(view, CHILD_AUX, reinterpret_cast<const CtlViewContent*>(value));
            FrameInvalidateLayout(view);
            return 0;
        case CTL_VIEW_SCROLL_TO:
            ASSERT(value);
            ScrollTo(view, reinterpret_cast<const FrameRect*>(value));
            return 0;
        case CTL_VIEW_SHOW_SCROLL_BARS:
            t->barsShown = value ? 1 : 0;
            FrameInvalidateLayout(view);
            return 0;
        case CTL_VIEW_GET_VSCROLL:
            *Out<CtlViewScrollState>(out, 570) = StateOf(FrameGetChild(view, CHILD_VBAR));
            return 0;
        case CTL_VIEW_GET_CONTENT:
            *Out<u32>(out, 519) = Content(view);
            return 0;
        // Needs its own case although it does nothing: the default would pass the question on to
        // the content.
        case CTL_VIEW_GET_SCROLL_HOOK:
            return 0;
        case CTL_VIEW_GET_HSCROLL:
            *Out<CtlViewScrollState>(out, 560) = StateOf(FrameGetChild(view, CHILD_HBAR));
            return 0;
        case CTL_VIEW_GET_AUX:
            *Out<u32>(out, 503) = FrameGetChild(view, CHILD_AUX);
            return 0;
        default: {
            // Any other message is meant for the content, so callers can address the view as if it
            // were the content. Without content the answer is 0.
            const u32 content = Content(view);
            return content ? FrameSendMsg(content, msg->code, value, out) : 0;
        }
    }
}

}  // namespace

// First hop on the way up from the content. Codes below CTL_NOTIFY_MAIN end here; the rest go to
// the view, which passes them to its own parent.
u32 CtlViewClipProc(const FrameMsg* msg, uptr value, uptr) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code >= CTL_NOTIFY_MAIN) FrameNotifyParent(msg->frameId, n->code, n->arg, n->data);
    }
    return 0;
}

u32 CtlViewProc(const FrameMsg* msg, uptr value, uptr out) {
    ViewInst* t = InstOf(msg);
    const u32 view = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            // Each bar has one side at most, so left and right exclude each other, as do top and
            // bottom.
            if ((msg->style & CTL_VIEW_STYLE_VBAR_LEFT) && (msg->style & CTL_VIEW_STYLE_VBAR_RIGHT))
                EdErrorAssert("", "CtlView", 164);
            if ((msg->style & CTL_VIEW_STYLE_HBAR_BOTTOM) && (msg->style & CTL_VIEW_STYLE_HBAR_TOP))
                EdErrorAssert("", "CtlView", 165);
            // Raw memory filled by assignment and later released with a plain MemFree. A member
            // that needs a constructor or destructor would need both called explicitly.
            auto* inst = static_cast<ViewInst*>(MEM_ALLOC(sizeof(ViewInst), 0));
            *inst = {DEFAULT_LINE_STEP, view, 1, {0, 0}};
            *msg->instance = reinterpret_cast<uptr>(inst);
            // The clip frame has to exist before SetContent, which makes the content as its child.
            const u32 clip = FrameCreate(view, CLIP_STYLE, CHILD_CLIP, CtlViewClipProc, 0, nullptr);
            FrameSetMouseFlags(clip, 0, 0xFFFFFFFFu);
            // A null parameter makes an empty view; its content can be set later.
            const uptr param = *reinterpret_cast<const uptr*>(value);
            if (param) SetContent(view, reinterpret_cast<const CtlViewContent*>(param));
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (t) MemFree(t);
            *msg->instance = 0;
            break;
        case FRAME_MSG_LAYOUT:
            if (t) {
                const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
                Layout(msg, t, l->contentWidth, l->contentHeight);
            }
            break;
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            // The view wants what its content wants, but never more than it was offered. Bars and
            // strip are not counted, and an empty view wants nothing.
            m->result[0] = m->result[1] = 0;
            if (const u32 content = Content(view)) {
                Measure(content, m->width, m->height, m->result);
                m->result[0] = std::min(m->result[0], m->width);
                m->result[1] = std::min(m->result[1], m->height);
            }
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Notifications from the bars are used up here. Those from the clip frame come from
            // the content and are passed on.
            if (t && (n->childId == CHILD_HBAR || n->childId == CHILD_VBAR)) {
                OnBarNotify(view, t, n);
            } else if (n->childId == CHILD_CLIP && n->code >= CTL_NOTIFY_MAIN) {
                FrameNotifyParent(view, n->code, n->arg, n->data);
            }
            break;
        }
        case FRAME_MSG_WHEEL:
            if (t) OnWheel(view, t, reinterpret_cast<const FrameMouseMsg*>(value));
            // Reported as handled even when there is no bar to scroll; the default procedure does
            // not see it.
            return 1;
        case FRAME_MSG_FOCUS:
            // The content gets the focus message too, and the view's default handling still
            // follows.
            if (const u32 content = Content(view)) FrameSendMsg(content, msg->code, value, out);
            break;
        default:
            // Control's answer is returned directly, so the default procedure never sees these
            // codes.
            if (msg->code >= FRAME_MSG_USER) {
                ASSERT(t);
                return Control(msg, t, value, out);
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Returns 0 when the view has no strip.
u32 CtlViewGetAuxFrame(u32 frame) {
    u32 aux = 0;
    FrameSendMsg(frame, CTL_VIEW_GET_AUX, 0, reinterpret_cast<uptr>(&aux));
    return aux;
}
// A direction without a bar gives all zeros. state must not be null.
void CtlViewGetHScroll(u32 frame, CtlViewScrollState* state) {
    FrameSendMsg(frame, CTL_VIEW_GET_HSCROLL, 0, reinterpret_cast<uptr>(state));
}
void CtlViewGetVScroll(u32 frame, CtlViewScrollState* state) {
    FrameSendMsg(frame, CTL_VIEW_GET_VSCROLL, 0, reinterpret_cast<uptr>(state));
}
u32 CtlViewGetContent(u32 frame) {
    u32 content = 0;
    FrameSendMsg(frame, CTL_VIEW_GET_CONTENT, 0, reinterpret_cast<uptr>(&content));
    return content;
}
// Takes effect with the next layout, which this asks for.
void CtlViewShowScrollBars(u32 frame, u32 show) {
    FrameSendMsg(frame, CTL_VIEW_SHOW_SCROLL_BARS, show, 0);
}
void CtlViewScrollTo(u32 frame, const FrameRect* rect) {
    FrameSendMsg(frame, CTL_VIEW_SCROLL_TO, reinterpret_cast<uptr>(rect), 0);
}
// c lives on this stack frame; the child is made from it while the message is being handled. param
// goes to the new frame's creation unchanged.
void CtlViewSetAuxFrame(u32 frame, u32 style, FrameProc proc, uptr param) {
    const CtlViewContent c = {style, proc, param};
    FrameSendMsg(frame, CTL_VIEW_SET_AUX, reinterpret_cast<uptr>(&c), 0);
}
void CtlViewSetContent(u32 frame, u32 style, FrameProc proc, uptr param) {
    const CtlViewContent c = {style, proc, param};
    FrameSendMsg(frame, CTL_VIEW_SET_CONTENT, reinterpret_cast<uptr>(&c), 0);
}
// Does nothing while the bar does not exist, so a position set before the first layout is lost.
// The same holds for the vertical one.
void CtlViewSetHScrollPos(u32 frame, i32 pos) {
    FrameSendMsg(frame, CTL_VIEW_SET_HPOS, static_cast<uptr>(pos), 0);
}
void CtlViewSetVScrollPos(u32 frame, i32 pos) {
    FrameSendMsg(frame, CTL_VIEW_SET_VPOS, static_cast<uptr>(pos), 0);
}
// Sets how far one wheel or line step scrolls, and how much of the old page a page step keeps.
// Both bars share the value.
void CtlViewSetLineStep(u32 frame, i32 step) {
    FrameSendMsg(frame, CTL_VIEW_SET_LINE_STEP, static_cast<uptr>(step), 0);
}
void CtlViewShowAux(u32 frame, u32 show) {
    FrameSendMsg(frame, CTL_VIEW_SHOW_AUX, show, 0);
}
