// The rectangle part: anchors and their setters, the layout queue and pass, sizing to content,
// insets, clipping, point conversions, pixel snapping, hit testing and the drawing views.
#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Works out where frames lie and which part of them can be seen. Setters store anchors and queue
// the frame; FrLayoutPass later takes frames off the queue, computes the rectangle, applies it,
// tells the handlers and queues the children when they are affected. Parents must be laid out
// before their children, whose anchors are measured against the parent's content. Rectangles are
// in screen units with y growing upward. Measuring and layout messages may destroy the frame, so
// its id is tested after them. The other functions read the stored rectangles for hit tests,
// conversions and views.
constexpr float EQUAL_EPSILON = 0.1f;
// Stands in for a dimension that was offered without a limit.
constexpr float UNBOUNDED = 100000.0f;

// There is one link per record, so a frame sits in the layout queue at most once and queuing it
// again moves it to the end.
FrLink& QueueLink(CFrame* f) {
    return f->rect.queue;
}
FrQueue s_layout{QueueLink};

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

float Width(const FrameRect& r) {
    return r.right - r.left;
}
float Height(const FrameRect& r) {
    return r.top - r.bottom;
}

bool Near(float a, float b) {
    return std::fabs(a - b) < EQUAL_EPSILON;
}
bool RectsEqual(const FrameRect& a, const FrameRect& b) {
    return Near(a.left, b.left) && Near(a.bottom, b.bottom) && Near(a.right, b.right) && Near(a.top, b.top);
}
bool SizesEqual(const FrameRect& a, const FrameRect& b) {
    return Near(Width(a), Width(b)) && Near(Height(a), Height(b));
}

FrameRect Screen() {
    float w, h;
    FrGetScreenSize(&w, &h);
    return {0, 0, w, h};
}

// Grows the rectangle to whole pixels. The 0.01 keeps rounding noise from adding a pixel: with a
// pixel size of 1, a left of 10.995 becomes 11 and a right of 20.005 becomes 20, while a left of
// 10.5 still goes to 10.
FrameRect WidenToPixels(const FrameRect& r) {
    const float p = FrameGetPixelSize();
    return {std::floor(r.left / p + 0.01f) * p, std::floor(r.bottom / p + 0.01f) * p,
            std::ceil(r.right / p - 0.01f) * p, std::ceil(r.top / p - 0.01f) * p};
}

void Queue(CFrame* f, bool changed) {
    // The mark makes ApplyRect send the layout message even if the content size turns out the
    // same.
    if (changed) FrameChangeState(f, FRAME_STATE_RECT_CHANGED, 0, 0);
    FrQueuePush(&s_layout, f);
}

void QueueChildren(CFrame* f) {
    for (CFrame* c = FrFirstChild(f); c; c = FrNextChild(f, c)) Queue(c, false);
}

// The parent's content size, (0, 0) without a parent.
void ParentContentSize(CFrame* f, float* w, float* h) {
    CFrame* p = FrParentOf(f);
    *w = p ? Width(p->rect.content) : 0;
    *h = p ? Height(p->rect.content) : 0;
}

// Turns the anchors into a rectangle relative to the parent's content. What the four numbers mean
// depends on the flags; FrameSetRectAnchored is the inverse and must change together with this. A
// zero width or height asks ComputeRect to find that size elsewhere.
FrameRect AnchorRect(CFrame* f) {
    if (!FrParentOf(f)) return {0, 0, 0, 0};
    float W, H;
    ParentContentSize(f, &W, &H);
    const FrameAnchors& a = f->rect.anchors;
    const bool l = a.flags & FRAME_ANCHOR_LEFT, r = a.flags & FRAME_ANCHOR_RIGHT;
    const bool b = a.flags & FRAME_ANCHOR_BOTTOM, t = a.flags & FRAME_ANCHOR_TOP;
    float x0, x1, y0, y1;
    // Both sides anchored: each value is a distance from its own side. With W 400, left 10 and
    // right 20 give 10..380, and a parent that is too narrow gives width 0.
    if (l && r) {
        x0 = a.left;
        x1 = std::max(a.left, W - a.right);
    } else if (l) {
        x0 = a.left;
        x1 = a.right;
    } else if (r) {
        // Both values are distances from the right side: with W 400, left 120 and right 20 give
        // 280..380.
        x0 = W - a.left;
        x1 = W - a.right;
    } else {
        // Distances outward from the middle: with W 400, left 50 and right 50 give 150..250.
        x0 = W / 2 - a.left;
        x1 = W / 2 + a.right;
    }
    if (b && t) {
        y0 = a.bottom;
        y1 = std::max(a.bottom, H - a.top);
    } else if (b) {
        y0 = a.bottom;
        y1 = a.top;
    } else if (t) {
        y0 = H - a.bottom;
        y1 = H - a.top;
    } else {
        y0 = H / 2 - a.bottom;
        y1 = H / 2 + a.top;
    }
    // Values in the wrong order collapse to zero size at the right or top side, which leaves the
    // size to be worked out.
    return {std::min(x0, x1), std::min(y0, y1), x1, y1};
}

FrameInsets Insets(CFrame* f) {
    // Starts at zero, so a frame whose handlers do not answer has no insets.
    FrameInsets in{};
    FrameDeliver(&f->msg, FRAME_MSG_INSETS, 0, Addr(&in));
    return in;
}

void DefaultSize(CFrame* f, float out[2]) {
    out[0] = f->rect.defaultSize[0];
    out[1] = f->rect.defaultSize[1];
    // The form is asked only when a dimension of the frame's own is missing, and it fills in just
    // that one.
    if (out[0] != 0 && out[1] != 0) return;
    float form[2] = {0, 0};
    FrFormGetDefaultSize(f, form);
    if (out[0] == 0) out[0] = form[0];
    if (out[1] == 0) out[1] = form[1];
}

// Finds the size a frame wants, asking in turn its handler, the form's default size, the form's
// design size and the layout items; each source fills only what is still zero. An offer of 0 or
// less means no limit. Offered (200, 0) with no default size and insets of 5 on each side, the
// handler sees 190 by 99990; its answer of 100 by 20 comes out as 110 by 30.
void CalcSize(CFrame* f, const float offered[2], float out[2]) {
    const u32 id = FrIdOf(f);
    float def[2];
    DefaultSize(f, def);
    float w = offered[0] > 0 ? std::max(offered[0], def[0]) : UNBOUNDED;
    float h = offered[1] > 0 ? std::max(offered[1], def[1]) : UNBOUNDED;
    const FrameInsets in = Insets(f);
    // Set before the test, so the caller gets zeros and not garbage if the frame has died.
    out[0] = out[1] = 0;
    if (!FrameIdIsLive(id)) return;
    const float avail[2] = {std::max(0.0f, w - in.left - in.right), std::max(0.0f, h - in.bottom - in.top)};
    float result[2] = {0, 0};
    FrameMeasure m{avail[0], avail[1], result};
    FrameDeliver(&f->msg, FRAME_MSG_MEASURE, Addr(&m), 0);
    if (!FrameIdIsLive(id)) return;
    if (result[0] == 0 || result[1] == 0) {
        float form[2] = {0, 0};
        FrFormGetDefaultSize(f, form);
        for (int i = 0; i < 2; ++i)
            if (result[i] == 0) result[i] = std::min(form[i], avail[i]);
    }
    // A control that lays its children out by a form of its own and has no measure (list rows,
    // group headers) takes the size that form was designed at.
    if (result[0] == 0 || result[1] == 0) {
        float design[2] = {0, 0};
        if (FrFormGetDesignSize(f, design))
            for (int i = 0; i < 2; ++i)
                if (result[i] == 0) result[i] = std::min(design[i], avail[i]);
    }
    if (result[0] == 0 || result[1] == 0) {
        float need[2] = {0, 0};
        FrLayoutMeasure(f, avail, need);
        // The need of the layout items is taken as it is, without the cut to the available space
        // that the form sizes get.
        for (int i = 0; i < 2; ++i)
            if (result[i] == 0) result[i] = need[i];
    }
    out[0] = result[0] + in.left + in.right;
    out[1] = result[1] + in.bottom + in.top;
}

// False when a measuring handler destroyed the frame.
bool ComputeRect(CFrame* f, FrameRect* out) {
    const FrameRect screen = Screen();
    CFrame* p = FrParentOf(f);
    if (!p) {
        *out = screen;
        return true;
    }
    // The frame takes the parent's content as it stands; anchors, sizes and scrolling play no
    // part.
    if (f->style & FRAME_STYLE_FILL_PARENT) {
        *out = p->rect.content;
        return true;
    }
    const u32 id = FrIdOf(f);
    const FrameRect a = AnchorRect(f);
    float W, H;
    ParentContentSize(f, &W, &H);
    // Each dimension comes from the anchors if they give one, then from the form, then from
    // measuring. The default size is a lower bound on the result.
    float size[2] = {Width(a), Height(a)};
    if (size[0] == 0 || size[1] == 0) {
        float form[2] = {0, 0};
        FrFormGetSize(f, MathRound(W), MathRound(H), form);
        for (int i = 0; i < 2; ++i)
            if (size[i] == 0) size[i] = form[i];
    }
    if (size[0] == 0 || size[1] == 0) {
        // A known dimension is passed on as a limit, so a frame with a fixed width can find the
        // height it needs at that width. An unknown one is limited by the screen.
        const float offered[2] = {size[0] != 0 ? size[0] : Width(screen), size[1] != 0 ? size[1] : Height(screen)};
        float got[2];
        CalcSize(f, offered, got);
        if (!FrameIdIsLive(id)) return false;
        for (int i = 0; i < 2; ++i)
            if (size[i] == 0) size[i] = got[i];
    }
    float def[2];
    DefaultSize(f, def);
    const float w = std::max(size[0], def[0]);
    const float h = std::max(size[1], def[1]);
    float x, y;
    const u32 flags = f->rect.anchors.flags;
    if (!(flags & FRAME_ANCHOR_FORM)) {
        x = a.left;
        y = a.bottom;
        // Anchored to the top without a height of its own, the frame hangs down from the anchor:
        // with the anchor at 260 and a measured height of 50 the bottom is 210.
        if ((flags & FRAME_ANCHOR_TOP) && a.top == a.bottom) y = a.bottom - h;
    } else {
        float pos[2] = {0, 0};
        const float parentPos[2] = {p->rect.content.left, screen.top - p->rect.content.top};
        if (FrFormGetPosition(f, parentPos, MathRound(W), MathRound(H), MathRound(w), MathRound(h), pos)) {
            x = pos[0];
            // The form's y runs down from the top of the parent, so it is flipped: H 300, position
            // 40 and height 50 give 210.
            y = H - pos[1] - h;
        } else {
            x = y = 0;
        }
    }
    // A modal top-level frame is centred on the screen, whatever its anchors or form say.
    if ((f->style & (FRAME_STYLE_MODAL | FRAME_STYLE_TOP_LEVEL)) == (FRAME_STYLE_MODAL | FRAME_STYLE_TOP_LEVEL)) {
        x = Width(screen) / 2 - w / 2;
        y = Height(screen) / 2 - h / 2;
    } else {
        // Up to here the position was relative to the parent's content. The parent's scroll offset
        // is added now, which is how scrolling moves the children.
        x += p->rect.content.left + p->rect.scroll[0];
        y += p->rect.content.bottom + p->rect.scroll[1];
    }
    *out = {std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
    return true;
}

FrameRect Intersect(const FrameRect& a, const FrameRect& b) {
    return {std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right),
            std::min(a.top, b.top)};
}

void LimitOrder(FrameRect* r) {
    // An inverted rectangle collapses onto its right or top side, so users of the result can rely
    // on the order.
    r->left = std::min(r->left, r->right);
    r->bottom = std::min(r->bottom, r->top);
}

// False when a handler destroyed the frame.
bool ApplyRect(CFrame* f, FrameRect R) {
    ASSERT_MSG(R.left <= R.right && R.bottom <= R.top, "Frame: an unordered frame rectangle");
    const u32 id = FrIdOf(f);
    const FrameRect screen = Screen();
    CFrame* parent = FrParentOf(f);
    const bool topLevel = f->style & FRAME_STYLE_TOP_LEVEL;
    if (topLevel) {
        // Shifts a top-level frame back onto the screen without resizing it: on a screen 800 wide,
        // 700..900 becomes 600..800. A frame larger than the screen is then cut to it.
        const float dx = R.left < 0 ? -R.left : R.right > screen.right ? screen.right - R.right : 0;
        const float dy = R.bottom < 0 ? -R.bottom : R.top > screen.top ? screen.top - R.top : 0;
        R = {std::max(R.left + dx, 0.0f), std::max(R.bottom + dy, 0.0f), std::min(R.right + dx, screen.right),
             std::min(R.top + dy, screen.top)};
    }
    FrRectPart& rp = f->rect;
    // Compared with the stored rectangle, which stays as it is when the difference is under 0.1.
    // Small steps therefore add up until they count.
    const bool moved = !RectsEqual(R, rp.frame);
    bool resized = false;
    if (moved) {
        resized = !SizesEqual(R, rp.frame);
        rp.frame = R;
    }
    const FrameRect granted = Intersect(FrRectParentArea(f), R);
    const bool clipped = granted.left >= granted.right || granted.bottom >= granted.top;
    // Toggled only when the answer differs from the bit, so the parts do not hear of it on every
    // pass. A frame with no area counts as clipped.
    if (clipped != ((f->state & FRAME_STATE_CLIPPED) != 0)) FrameChangeState(f, 0, 0, FRAME_STATE_CLIPPED);

    const FrameInsets in = Insets(f);
    if (!FrameIdIsLive(id)) return false;
    FrameRect content = {R.left + in.left, R.bottom + in.bottom, R.right - in.right, R.top - in.top};
    // Insets larger than the frame would turn the content inside out: 0..10 with 8 on both sides
    // gives 8..2, which becomes 2..2.
    LimitOrder(&content);
    const bool contentChanged = !RectsEqual(content, rp.content);
    bool contentResized = false;
    if (contentChanged) {
        contentResized = !SizesEqual(content, rp.content);
        rp.content = content;
    }
    FrameRect clip;
    // By default a frame inherits the parent's clip whole, so children may be drawn outside the
    // parent's content. Top-level frames start again from the screen.
    if (!parent || topLevel)
        clip = screen;
    else
        clip = parent->rect.clip;
    if (parent && ((f->style & FRAME_STYLE_UNIT_MOUSE) || (f->state & FRAME_STATE_SCROLLED)))
        clip = Intersect(parent->rect.clip, content);
    LimitOrder(&clip);
    const bool clipChanged = !RectsEqual(clip, rp.clip);
    rp.clip = clip;

    FrContentInvalidate(f, resized ? 2 : 3, 0);
    if (contentResized)
        FrContentInvalidate(f, 0, 0);
    else if (contentChanged || clipChanged)
        FrContentInvalidate(f, 1, 0);
    // A child dropped before this frame's first layout waits for it here, even when nothing changed.
    if (contentChanged || clipChanged || !(f->state & FRAME_STATE_LAID_OUT)) QueueChildren(f);

    if (contentResized || (f->state & FRAME_STATE_RECT_CHANGED)) {
        // Cleared before the message, so a handler that asks for another layout is not forgotten.
        FrameChangeState(f, 0, FRAME_STATE_RECT_CHANGED, 0);
        // Carries the content size and the frame's rectangle measured from the content's lower
        // left corner, so left and bottom are negative where there are insets.
        const FrameLayoutMsg m = {Width(content), Height(content),
                                  {R.left - content.left, R.bottom - content.bottom, R.right - content.left,
                                   R.top - content.bottom}};
        FrameDeliver(&f->msg, FRAME_MSG_LAYOUT, Addr(&m), 0);
        if (!FrameIdIsLive(id)) return false;
    }
    // The first layout is reported even if the rectangle did not change; the laid-out bit is still
    // clear then, as FrLayoutPass sets it after this call. The root has no parent to report
    // against.
    if ((!moved && (f->state & FRAME_STATE_LAID_OUT)) || !parent) return true;
    const FrameRect& pc = parent->rect.content;
    const FrameRectMsg m = {R.left - pc.left, R.bottom - pc.bottom, Width(R), Height(R), Width(pc), Height(pc)};
    FrameDeliver(&f->msg, FRAME_MSG_RECT_CHANGED, Addr(&m), 0);
    return FrameIdIsLive(id);
}

// The re-layout rule of a frame's style on its parent (creation, destruction).
void RelayoutParentRule(CFrame* f) {
    CFrame* p = FrParentOf(f);
    // A closing parent is about to go, so laying it out again would be wasted work.
    if (!p || (p->state & FRAME_STATE_CLOSING)) return;
    // FrameRelayout applies this rule to the parent in turn, so the request climbs for as long as
    // the ancestors carry the style.
    if (f->style & FRAME_STYLE_SIZE_PARENT) FrameRelayout(FrIdOf(p));
    if (f->style & FRAME_STYLE_QUEUE_PARENT) Queue(p, true);
}

// Zeroes the stored rectangles so that the next pass compares against nothing. Parents are queued
// before their children, which the pass needs.
void RelayoutAll(CFrame* f) {
    FrameChangeState(f, 0, FRAME_STATE_LAID_OUT, 0);
    f->rect.frame = f->rect.content = f->rect.clip = FrameRect{};
    Queue(f, false);
    for (CFrame* c = FrFirstChild(f); c; c = FrNextChild(f, c)) RelayoutAll(c);
}

// Null for the root: its rectangle is the screen, so the setters that go through here leave it
// alone.
CFrame* Anchored(u32 frame) {
    CFrame* f = FrameFromId(frame);
    return FrParentOf(f) ? f : nullptr;
}

i16 ToI16(float v) {
    // Sizes are stored in 16 bits, so the value is rounded and held within range: 40000 becomes
    // 32767.
    return static_cast<i16>(std::clamp(MathRound(v), -32768, 32767));
}

void CheckSize(float v) {
    ASSERT_MSG(!std::isnan(v), "Frame: a size that is not a number");
}

}  // namespace

// ---- Shared helpers ---------------------------------------------------------------------------------

CFrame* FrFirstChild(CFrame* f) {
    FrRelation* r = FrameRelationGet(&f->relation, FRAME_REL_FIRST_CREATED, nullptr);
    return r ? r->frame : nullptr;
}

CFrame* FrNextChild(CFrame* f, CFrame* child) {
    FrRelation* r = FrameRelationGet(&f->relation, FRAME_REL_NEXT_CREATED, &child->relation);
    return r ? r->frame : nullptr;
}

// The area in which the frame can show at all, widened to whole pixels. ApplyRect, hit testing and
// the parent view share it, so they agree on the border.
FrameRect FrRectParentArea(CFrame* f) {
    CFrame* p = FrParentOf(f);
    if (!p || (f->style & FRAME_STYLE_TOP_LEVEL)) return Screen();
    return WidenToPixels(p->rect.clip);
}

FrameRect FrRectOwnArea(CFrame* f) {
    return WidenToPixels(f->rect.clip);
}

bool FrIsHiddenInTree(CFrame* f) {
    for (; f; f = FrParentOf(f))
        if (f->state & FRAME_STATE_NOT_DRAWN) return true;
    return false;
}

CFrame* FrFrameOfRect(FrRectPart* rect) {
    return rect->owner;
}

// ---- Hooks ----------------------------------------------------------------------------------------------

void FrRectInit(CFrame* f, CFrame*) {
    f->rect.owner = f;
    // The new frame waits in the queue at once; anchors set before the next pass simply take
    // effect there.
    FrQueuePush(&s_layout, f);
}

void FrRectOnStyle(CFrame* f) {
    RelayoutParentRule(f);
}

void FrRectDestroy(CFrame* f) {
    // Must happen before the record is freed, because the queue is linked through it.
    FrQueueRemove(&s_layout, f);
    RelayoutParentRule(f);
}

// Runs until the queue is empty, including frames that handlers queue meanwhile, so a handler that
// queues its frame again on each layout keeps the pass going.
void FrLayoutPass() {
    while (CFrame* f = FrQueuePop(&s_layout)) {
        CFrame* p = FrParentOf(f);
        // Dropped rather than put back: ApplyRect queues the children when the parent gets its
        // first layout.
        if (p && !(p->state & FRAME_STATE_LAID_OUT)) continue;
        const u32 id = FrIdOf(f);
        FrameRect r;
        if (!ComputeRect(f, &r)) continue;
        if (!ApplyRect(f, r)) continue;
        FrLayoutArrange(f, Width(f->rect.content), Height(f->rect.content));
        if (!FrameIdIsLive(id)) continue;
        // Set last, because ApplyRect uses the clear bit to recognise the first layout. The
        // children it queued are reached after this point and find their parent ready.
        if (!(f->state & FRAME_STATE_LAID_OUT)) FrameChangeState(f, FRAME_STATE_LAID_OUT, 0, 0);
    }
}

void FrLayoutRelayoutAll() {
    if (FrRootExists()) RelayoutAll(FrameGetRoot());
}

// ---- Public operations ----------------------------------------------------------------------------

void FrameLayoutPass() {
    FrCheckThread();
    FrLayoutPass();
}

void FrameRelayoutAll() {
    FrCheckThread();
    FrLayoutRelayoutAll();
}

// Takes a position from the lower left of the parent's content and stores it in the form the flags
// call for. The distances are worked out from the parent's size at the time of the call, and a
// later change of that size moves or stretches the frame accordingly.
void FrameSetRectAnchored(u32 frame, const float pos[2], const float size[2], u32 flags) {
    CFrame* f = Anchored(frame);
    if (!f) return;
    CheckSize(size[0]);
    CheckSize(size[1]);
    float W, H;
    ParentContentSize(f, &W, &H);
    const float x = pos[0], y = pos[1], w = size[0], h = size[1];
    FrameAnchors& a = f->rect.anchors;
    a.flags = flags;
    const bool l = flags & FRAME_ANCHOR_LEFT, r = flags & FRAME_ANCHOR_RIGHT;
    const bool b = flags & FRAME_ANCHOR_BOTTOM, t = flags & FRAME_ANCHOR_TOP;
    if (l && r) {
        a.left = x;
        // With W 400, x 10 and w 370 the distance to the right side is 20.
        a.right = W - x - w;
    } else if (l) {
        a.left = x;
        a.right = x + w;
    } else if (r) {
        a.left = W - x;
        a.right = W - x - w;
    } else {
        // With W 400, x 150 and w 100 both values become 50.
        a.left = W / 2 - x;
        a.right = x + w - W / 2;
    }
    if (b && t) {
        a.bottom = y;
        a.top = H - y - h;
    } else if (b) {
        a.bottom = y;
        a.top = y + h;
    } else if (t) {
        a.bottom = H - y;
        a.top = H - y - h;
    } else {
        a.bottom = H / 2 - y;
        a.top = y + h - H / 2;
    }
    Queue(f, false);
}

void FrameSetRect(u32 frame, const float pos[2], const float size[2]) {
    FrameSetRectAnchored(frame, pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

void FrameSetPos(u32 frame, const float pos[2]) {
    CFrame* f = Anchored(frame);
    if (!f) return;
    const FrameRect ar = AnchorRect(f);
    FrameAnchors& a = f->rect.anchors;
    // Replaces the former anchoring, including a placement by the form. The anchored size is kept,
    // so a zero size is still found by the layout.
    a = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, pos[0], pos[1], pos[0] + Width(ar), pos[1] + Height(ar)};
    Queue(f, false);
}

void FrameRectSetPosTopLeft(FrRectPart* rect, const float pos[2]) {
    CFrame* f = rect->owner;
    if (!FrParentOf(f)) return;
    const FrameRect ar = AnchorRect(f);
    // For a top anchor both vertical values run down from the parent's top: position (10, 40) and
    // size 100 by 50 give left 10, right 110, top 40 and bottom 90.
    rect->anchors = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, pos[0], pos[1] + Height(ar), pos[0] + Width(ar), pos[1]};
    Queue(f, false);
}

void FrameRectGetPosTopLeft(FrRectPart* rect, float out[2]) {
    CFrame* p = FrParentOf(rect->owner);
    if (!p) {
        out[0] = out[1] = 0;
        return;
    }
    // Reads the rectangle of the last layout, not the anchors, so a position set since then does
    // not show yet.
    out[0] = rect->frame.left - p->rect.content.left;
    out[1] = p->rect.content.top - rect->frame.top;
}

void FrameSetWidth(u32 frame, float w) {
    CFrame* f = Anchored(frame);
    if (!f) return;
    CheckSize(w);
    // Zero is let through, because a zero width means the layout finds it; a negative width
    // becomes 1.
    if (w < 0) w = 1.0f;
    FrameAnchors& a = f->rect.anchors;
    const bool l = a.flags & FRAME_ANCHOR_LEFT, r = a.flags & FRAME_ANCHOR_RIGHT;
    // Anchored on both sides, the width follows the parent and cannot be set.
    if (l && r) return;
    if (l) {
        a.right = a.left + w;
    } else if (r) {
        a.left = a.right + w;
    } else {
        // Half the difference is how far the centre lies from the parent's middle, and it is kept:
        // left 50 and right 70 give 10, so a width of 200 gives left 90 and right 110.
        const float c = (a.right - a.left) / 2;
        a.left = w / 2 - c;
        a.right = c + w / 2;
    }
    Queue(f, false);
}

void FrameSetHeight(u32 frame, float h) {
    CFrame* f = Anchored(frame);
    if (!f) return;
    CheckSize(h);
    if (h < 0) h = 1.0f;
    FrameAnchors& a = f->rect.anchors;
    const bool b = a.flags & FRAME_ANCHOR_BOTTOM, t = a.flags & FRAME_ANCHOR_TOP;
    // The same rules as for the width: a height stretched between two anchors is not changed here.
    if (b && t) return;
    if (b) {
        a.top = a.bottom + h;
    } else if (t) {
        a.bottom = a.top + h;
    } else {
        const float c = (a.top - a.bottom) / 2;
        a.bottom = h / 2 - c;
        a.top = c + h / 2;
    }
    Queue(f, false);
}

void FrameSetSize(u32 frame, const float size[2]) {
    FrameSetWidth(frame, size[0]);
    FrameSetHeight(frame, size[1]);
}

void FrameSetAnchors(u32 frame, const FrameAnchors* anchors) {
    ASSERT(anchors);
    CFrame* f = Anchored(frame);
    if (!f) return;
    f->rect.anchors = *anchors;
    Queue(f, false);
}

void FrameGetAnchors(u32 frame, FrameAnchors* out) {
    ASSERT(out);
    *out = FrameFromId(frame)->rect.anchors;
}

void FrameSetDefaultSize(u32 frame, float width, float height) {
    CheckSize(width);
    CheckSize(height);
    CFrame* f = FrameFromId(frame);
    const i16 w = ToI16(width), h = ToI16(height);
    // Compared after rounding, so a change too small to be stored causes no new layout.
    if (w == f->rect.defaultSize[0] && h == f->rect.defaultSize[1]) return;
    f->rect.defaultSize[0] = w;
    f->rect.defaultSize[1] = h;
    Queue(f, false);
}

void FrameGetDefaultSize(u32 frame, float out[2]) {
    DefaultSize(FrameFromId(frame), out);
}

// ComputeRect does not apply these limits; resizing with the mouse reads them through
// FrameRectGetMaxSize. Zero means no limit.
void FrameSetMaxSize(u32 frame, float width, float height) {
    CheckSize(width);
    CheckSize(height);
    CFrame* f = FrameFromId(frame);
    const i16 w = ToI16(width), h = ToI16(height);
    if (w == f->rect.maxSize[0] && h == f->rect.maxSize[1]) return;
    f->rect.maxSize[0] = w;
    f->rect.maxSize[1] = h;
    Queue(f, false);
}

void FrameRectGetMaxSize(FrRectPart* rect, float out[2]) {
    out[0] = rect->maxSize[0];
    out[1] = rect->maxSize[1];
}

void FrameSetScrollOffset(u32 frame, const float offset[2]) {
    CFrame* f = FrameFromId(frame);
    const i16 x = ToI16(offset[0]), y = ToI16(offset[1]);
    const bool first = !(f->state & FRAME_STATE_SCROLLED);
    if (!first && x == f->rect.scroll[0] && y == f->rect.scroll[1]) return;
    f->rect.scroll[0] = x;
    f->rect.scroll[1] = y;
    // The first call, even with a zero offset, makes this a scrolled frame whose clip is cut to
    // its content, so it needs a layout itself. Later calls only move the children.
    if (first) {
        FrameChangeState(f, FRAME_STATE_SCROLLED, 0, 0);
        Queue(f, false);
    }
    QueueChildren(f);
}

void FrameRectInvalidate(FrRectPart* rect, bool changed) {
    Queue(rect->owner, changed);
}

void FrameInvalidateLayout(u32 frame) {
    Queue(FrameFromId(frame), true);
}

void FrameRelayout(u32 frame) {
    CFrame* f = FrameFromId(frame);
    const u32 id = FrIdOf(f);
    RelayoutParentRule(f);
    FrameRaiseNotify(&f->msg, FRAME_NOTIFY_SIZE, 0, 0);
    // The notification may have destroyed the frame. The root takes its size from the screen and
    // needs nothing more.
    if (!FrameIdIsLive(id) || !FrParentOf(f)) return;
    const FrameRect a = AnchorRect(f);
    float W, H;
    ParentContentSize(f, &W, &H);
    float form[2] = {0, 0};
    if (Width(a) == 0 || Height(a) == 0) FrFormGetSize(f, MathRound(W), MathRound(H), form);
    // Queued only if a dimension comes from neither the anchors nor the form, since only a
    // measured size can have changed.
    if ((Width(a) == 0 && form[0] == 0) || (Height(a) == 0 && form[1] == 0)) Queue(f, false);
}

void FrameCalcSize(float out[2], u32 frame, const float offered[2]) {
    CalcSize(FrameFromId(frame), offered, out);
}

FrameInsets FrameGetInsets(u32 frame) {
    return Insets(FrameFromId(frame));
}

FrameRect FrameGetClipRect(u32 frame) {
    return FrameFromIdOrRoot(frame)->rect.clip;
}

FrameRect FrameGetFrameRect(u32 frame) {
    return FrameFromIdOrRoot(frame)->rect.frame;
}

FrameRect FrameGetContentRect(u32 frame) {
    return FrameFromIdOrRoot(frame)->rect.content;
}

// Outs may be null. Position is from the lower left of the parent's content; the root reports (0,
// 0) and the screen as its parent size.
void FrameGetGeometry(u32 frame, float pos[2], float size[2], float parentSize[2], u32* flags) {
    CFrame* f = FrameFromIdOrRoot(frame);
    CFrame* p = FrParentOf(f);
    const FrameRect screen = Screen();
    if (pos) {
        pos[0] = p ? f->rect.frame.left - p->rect.content.left : 0;
        pos[1] = p ? f->rect.frame.bottom - p->rect.content.bottom : 0;
    }
    if (size) {
        size[0] = Width(f->rect.frame);
        size[1] = Height(f->rect.frame);
    }
    if (parentSize) {
        parentSize[0] = p ? Width(p->rect.content) : screen.right;
        parentSize[1] = p ? Height(p->rect.content) : screen.top;
    }
    if (flags) *flags = f->rect.anchors.flags;
}

void FrameMapPoint(float out[2], u32 from, const float point[2], u32 to) {
    ASSERT_MSG(from != to, "Frame: a point mapped onto its own frame");
    const FrameRect& a = FrameFromIdOrRoot(from)->rect.content;
    const FrameRect& b = FrameFromIdOrRoot(to)->rect.content;
    // Goes through screen coordinates: 5 in a content starting at 100 is 105, which is 65 in one
    // starting at 40.
    out[0] = point[0] + a.left - b.left;
    out[1] = point[1] + a.bottom - b.bottom;
}

void FrameNormalizedToLocal(float out[2], u32 frame, const float point[2]) {
    const FrameRect& c = FrameFromIdOrRoot(frame)->rect.content;
    // Maps -1..1 onto the content, so -1 is the left side and 0 the middle.
    out[0] = (point[0] + 1) * 0.5f * Width(c);
    out[1] = (point[1] + 1) * 0.5f * Height(c);
}

// The inverse of FrameNormalizedToLocal. The content must have a width and a height, as both are
// divided by.
void FrameLocalToNormalized(FrRectPart* rect, const float point[2], float out[2]) {
    out[0] = point[0] / Width(rect->content) * 2 - 1;
    out[1] = point[1] / Height(rect->content) * 2 - 1;
}

void FrameSnapToPixel(float out[2], const float point[2]) {
    const float p = FrameGetPixelSize();
    out[0] = MathRoundToFloat(point[0] / p) * p;
    out[1] = MathRoundToFloat(point[1] / p) * p;
}

float FrameCeilToPixel(float length) {
    const float p = FrameGetPixelSize();
    // The tolerance works as in WidenToPixels: with a pixel size of 1, a length of 10.004 stays 10
    // and 10.02 becomes 11.
    return std::ceil(length / p - 0.01f) * p;
}

// P is in screen coordinates. The result starts as 1 inside the frame and 0 outside, and handlers
// may overwrite it through the pointer in the message.
u32 FrameHitTest(FrRectPart* rect, const float P[2]) {
    CFrame* f = rect->owner;
    const u32 id = FrIdOf(f);
    const FrameRect area = FrRectParentArea(f);
    // The right and top sides are left out, so a point on the border between two neighbours
    // belongs to one of them.
    if (!(P[0] >= area.left && P[0] < area.right && P[1] >= area.bottom && P[1] < area.top)) return 0;
    const FrameRect& r = rect->frame;
    u32 hit = P[0] >= r.left && P[0] < r.right && P[1] >= r.bottom && P[1] < r.top ? 1 : 0;
    const FrameHitMsg m15 = {P[0] - r.left, P[1] - r.bottom, Width(r), Height(r), &hit};
    FrameDeliver(&f->msg, FRAME_MSG_HIT_FRAME, Addr(&m15), 0);
    // Another value than 1 means the frame's handler has decided, and the content is not asked.
    if (hit != 1 || !FrameIdIsLive(id)) return hit;
    const FrameRect& c = rect->content;
    const FrameHitMsg m14 = {P[0] - c.left, P[1] - c.bottom, Width(c), Height(c), &hit};
    FrameDeliver(&f->msg, FRAME_MSG_HIT_CONTENT, Addr(&m14), 0);
    return hit;
}

namespace {

void BindView(CFrame* f, const FrameRect& r) {
    if (!(r.left < r.right && r.bottom < r.top)) return;
    // Scale (2 / width, 2 / height, 1) about the centre, marked orthographic so that the view
    // snapshot culls with a box and not with a pyramid from the centre. The pushes multiply: the
    // view replaces whatever projection was there.
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushOrtho(GR_TRANS_PROJECTION, Vec4{r.left, r.bottom, r.right, r.top}, 1);
    float corner[2];
    // The origin becomes the content's lower left corner, snapped so that local (0, 0) falls on a
    // pixel.
    const float at[2] = {f->rect.content.left, f->rect.content.bottom};
    FrameSnapToPixel(corner, at);
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransTranslate(GR_TRANS_VIEW, Vec3{corner[0], corner[1], 0});
}

}  // namespace

void FrameRectBindOwnView(FrRectPart* rect) {
    // Uses the frame's own clip, which for a scrolled frame ends at its content; the parent view
    // reaches as far as the parent's clip.
    BindView(rect->owner, FrRectOwnArea(rect->owner));
}

void FrameRectBindParentView(FrRectPart* rect) {
    BindView(rect->owner, FrRectParentArea(rect->owner));
}

void FrameSetPerspective(u32 frame, float fov, float d) {
    const FrameRect& c = FrameFromId(frame)->rect.clip;
    // An empty clip has no aspect ratio to work with, so the projection is left as it was.
    if (!(c.left < c.right && c.bottom < c.top)) return;
    const float a = Width(c) / Height(c);
    // The angle spans the diagonal, in radians. For a 4:3 clip with tan(fov / 2) * d equal to 1, h
    // is 0.6 and the half width 0.8, which puts the corner at distance 1.
    const float h = std::tan(fov / 2) * d / std::sqrt(a * a + 1);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushFrustum(GR_TRANS_PROJECTION, Vec4{-a * h, -h, a * h, h}, d);
}
