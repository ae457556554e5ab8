// The content part: ten layers of render models per frame, their repaint, the frame's opacity and
// its fades, the blinking caret layer and the darkening overlay of modal frames.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrTrans.h"

// Keeps each frame's render models by layer, repaints layers marked dirty, and applies opacity,
// fades, caret blinking and the modal darkening to them. Invalidation collects layer bits and
// queues the frame; FrContentUpdate then runs the repaints, the queued destructions, the caret,
// the fades and the overlays, in that order. FrContentRepaint sends messages whose handlers supply
// models through FrContentAddModels, which accepts just the layers in s_paintMask. Handlers may
// destroy frames, so code that delivers messages keeps the frame's id and tests it before going
// on. Dropping or adding models discards the draw commands, which FrContentAppendLayer helps to
// rebuild.
struct FrModalOverlay {
    float age = 0;
    HandleRecord* model = nullptr;
    bool animating = true;
};

namespace {

constexpr u32 ALL_LAYERS = 0xFFFFFFFFu;
constexpr u32 PARENT_VIEW_LAYERS = 0x20F;  // 0-3 and 9
constexpr u32 OWN_VIEW_LAYERS = 0x1F0;     // 4-8
constexpr u32 CARET_LAYER = 7;
constexpr float CARET_PERIOD = 0.5f;
constexpr float OVERLAY_RISE = 0.25f;
constexpr u32 OVERLAY_COLOR = 0xFF000000u;
constexpr u32 FADE_DESTROY = 1;
constexpr u32 FADE_FOCUS = 2;
constexpr u32 FADE_SET_START = 4;
// A frame painted this often in one update waits for the next one.
constexpr u32 PAINTS_PER_UPDATE = 2;

FrLink& RepaintLink(CFrame* f) {
    return f->content.repaint;
}
FrLink& FadeLink(CFrame* f) {
    return f->content.fade;
}
FrLink& DestroyLink(CFrame* f) {
    return f->content.destroy;
}

// Each queue threads its own link inside the frame, so one frame can wait for repaint, fade and
// destruction at the same time.
FrQueue s_repaint{RepaintLink};
FrQueue s_fades{FadeLink};
FrQueue s_destroy{DestroyLink};
// Holds overlays that are still rising; they leave at full darkness or when destroyed.
std::vector<FrModalOverlay*> s_animating;
u32 s_overlayCount;
HandleRecord* s_overlayMaterial;
// Layers being painted now, one bit each; zero outside a repaint.
u32 s_paintMask;
CFrame* s_caretFrame;
bool s_caretVisible = true;
float s_caretTimer;
u32 s_updateSerial;
// The render step's lists keep their room from one step to the next: a steady frame allocates nothing.
// A step entered again from inside one finds them taken and makes its own.
std::vector<CFrame*> s_deferredRoom;
std::vector<u32> s_fadingRoom;
std::vector<u32> s_childRoom;

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

// Clamps before scaling, so 0.2 gives 51 and values outside 0..1 end at 0 or 255.
u32 OpacityByte(float value) {
    return MathRoundUnsigned(std::clamp(value, 0.0f, 1.0f) * 255);
}

Array<HandleRecord*>* Layer(CFrame* f, u32 layer) {
    Array<Array<HandleRecord*>>& layers = f->content.layers;
    return layer < layers.Count() ? &layers[layer] : nullptr;
}

void SetLayerVisible(CFrame* f, u32 layer, bool visible) {
    if (Array<HandleRecord*>* l = Layer(f, layer))
        for (HandleRecord* m : *l) GrModelSetVisible(m, visible);
}

void OverlayAlpha(FrModalOverlay* o) {
    if (!o->model) return;
    const float x = std::max(0.0f, (OVERLAY_RISE - o->age) * 4);
    GrModelSetAlpha(o->model, MathRoundUnsigned((0.2f - 0.2f * x * x) * 255));
}

void OverlayRebuild(FrModalOverlay* o) {
    CFrame* root = FrameGetRoot();
    const FrameRect& r = root->rect.frame;
    const FrameRect& c = root->rect.content;
    // The quad covers the root's whole frame area, expressed relative to the corner of its content
    // area.
    const FrameRect local = {r.left - c.left, r.bottom - c.bottom, r.right - c.left, r.top - c.bottom};
    const float a[2] = {0, 0}, b[2] = {1, 1};
    if (o->model) {
        FrCacheDiscardCommands();
        HandleClose(o->model);
    }
    o->model = FrModelMakeQuad(&local, a, b, s_overlayMaterial);
    // A new model needs the alpha for the current age at once: an overlay that has finished rising
    // gets no further update.
    OverlayAlpha(o);
}

void OverlayCreate(CFrame* f) {
    // The overlays share one material, made with the first and closed with the last.
    if (s_overlayCount++ == 0) {
        HandleRecord* texture = GrBuildColorTextureDefault(OVERLAY_COLOR);
        const u32 op = 7, stageFlags = 18;
        s_overlayMaterial = GrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, 0x3E0, 10);
        HandleClose(texture);
    }
    auto* o = new FrModalOverlay;
    f->content.modalOverlay = o;
    s_animating.push_back(o);
}

void OverlayDestroy(CFrame* f) {
    FrModalOverlay* o = f->content.modalOverlay;
    if (!o) return;
    f->content.modalOverlay = nullptr;
    // The list holds plain pointers, so an overlay destroyed while rising must leave it before the
    // delete.
    std::erase(s_animating, o);
    if (o->model) {
        FrCacheDiscardCommands();
        HandleClose(o->model);
    }
    delete o;
    ASSERT(s_overlayCount > 0);
    if (--s_overlayCount == 0) {
        HandleClose(s_overlayMaterial);
        s_overlayMaterial = nullptr;
    }
}

// The elapsed time from which a fade goes on at its rate from the current opacity.
float ResumeTime(const FrContentPart& c) {
    // Both cases would divide by zero or have no rate; returning the full duration makes the next
    // step finish the fade.
    if (c.fadeDuration <= 0 || c.fadeStart == c.fadeTarget) return c.fadeDuration;
    // From 0 to 1 in 2 seconds with opacity 0.25, this gives 0.5. An opacity before the start
    // gives a negative time, which lengthens the fade at the same rate; one past the target gives
    // more than the duration, so the next step ends on the target.
    return c.fadeDuration * (c.opacity - c.fadeStart) / (c.fadeTarget - c.fadeStart);
}

void ApplyEffective(CFrame* f) {
    FrContentApplyOpacity(f, FrContentGetEffectiveOpacity(f));
}

void FadeStep(CFrame* f, float seconds) {
    const u32 id = FrIdOf(f);
    FrContentPart& c = f->content;
    c.fadeElapsed += seconds;
    if (c.fadeDuration > 0)
        c.opacity = c.fadeStart + std::min(c.fadeElapsed / c.fadeDuration, 1.0f) * (c.fadeTarget - c.fadeStart);
    else
        c.opacity = c.fadeTarget;
    ApplyEffective(f);
    // Opacity handlers may have destroyed the frame, so the id is tested before f or c is read.
    // They may also have restarted the fade, which shows as an elapsed time below the duration.
    if (!FrameIdIsLive(id) || !FrQueueHas(&s_fades, f) || c.fadeElapsed < c.fadeDuration) return;
    FrQueueRemove(&s_fades, f);
    if (c.fadeFlags & FADE_FOCUS) FrKeyFocusAfterFade(f);
    // Destruction is queued, not done here. FrContentUpdate empties that queue before it steps the
    // fades, so the frame goes in the next update.
    if ((c.fadeFlags & FADE_DESTROY) && FrameIdIsLive(id)) FrQueuePush(&s_destroy, f);
}

}  // namespace

// ---- Hooks ----------------------------------------------------------------------------------------------

void FrContentInit(CFrame* f) {
    f->content.opacity = 1.0f;
    f->content.repaintMask = ALL_LAYERS;
    FrQueuePush(&s_repaint, f);
}

void FrContentOnStyle(CFrame* f) {
    if ((f->style & FRAME_STYLE_MODAL) && !f->content.modalOverlay) OverlayCreate(f);
}

void FrContentDestroy(CFrame* f) {
    FrContentDropLayers(f, ALL_LAYERS);
    OverlayDestroy(f);
    // The queues and s_caretFrame hold plain pointers to the frame, so each must let go of it
    // before it disappears.
    FrQueueRemove(&s_repaint, f);
    FrQueueRemove(&s_fades, f);
    FrQueueRemove(&s_destroy, f);
    if (s_caretFrame == f) s_caretFrame = nullptr;
    f->content.layers.Destroy();
}

void FrContentOnState(CFrame* f, u32 state, u32 changed) {
    if (changed & FRAME_STATE_FOCUS) {
        const bool focused = state & FRAME_STATE_FOCUS;
        SetLayerVisible(f, CARET_LAYER, focused);
        // A focus change restarts the blink with the caret visible, so a newly focused frame shows
        // it for a full period.
        s_caretVisible = true;
        s_caretTimer = 0;
        if (focused)
            s_caretFrame = f;
        else if (s_caretFrame == f)
            s_caretFrame = nullptr;
    }
    // Flipping the changed bits gives back the previous state. The test below compares whether the
    // frame was drawn before and after, so swapping one hiding reason for another repaints
    // nothing. Children are included because their visibility depends on their ancestors.
    const u32 old = state ^ changed;
    if (((old & FRAME_STATE_NOT_DRAWN) != 0) != ((state & FRAME_STATE_NOT_DRAWN) != 0)) FrContentInvalidateTree(f);
}

// ---- Layers ------------------------------------------------------------------------------------------

u32 FrContentAddModels(CFrame* f, u32 count, HandleRecord* const* models, u32 layer, bool adopt) {
    ASSERT_MSG(count && models, "Frame: no models to add");
    ASSERT_MSG(layer < FRAME_LAYER_COUNT, "Frame: layer above 9");
    ASSERT_MSG(s_paintMask & (1u << layer), "Frame: models added to a layer that is not being painted");
    Array<Array<HandleRecord*>>& layers = f->content.layers;
    while (layers.Count() <= layer) layers.Add();
    Array<HandleRecord*>& list = layers[layer];
    const u32 first = list.Count();
    for (u32 i = 0; i < count; ++i) list.Push(adopt ? models[i] : HandleDuplicate(models[i]));
    // Frames with this state get their opacity as a message instead, so their models are left
    // alone.
    if (!(f->state & FRAME_STATE_OPACITY_NOTIFY)) {
        const u32 b = OpacityByte(FrContentGetEffectiveOpacity(f));
        if (b != 255)
            for (u32 i = first; i < list.Count(); ++i) GrModelSetAlpha(list[i], b);
    }
    FrCacheDiscardCommands();
    // Freshly painted caret models start hidden unless this frame holds the caret and the blink is
    // in its visible half.
    if (layer == CARET_LAYER && !(s_caretFrame == f && s_caretVisible))
        for (HandleRecord* m : list) GrModelSetVisible(m, false);
    return layer;
}

void FrContentDropLayers(CFrame* f, u32 mask) {
    Array<Array<HandleRecord*>>& layers = f->content.layers;
    // Cleared layers keep their slots, so the number of layers does not shrink here.
    for (u32 n = 0; n < layers.Count(); ++n) {
        if (!(mask & (1u << n)) || layers[n].IsEmpty()) continue;
        FrCacheDiscardCommands();
        Array<HandleRecord*>& list = layers[n];
        for (u32 i = list.Count(); i-- > 0;) HandleClose(list[i]);
        list.Clear();
    }
}

// Kinds 0 and 2 repaint all layers, 1 and 3 merely attach the existing models to their views
// again, and 4 alone uses the mask.
void FrContentInvalidate(CFrame* f, u32 kind, u32 mask) {
    switch (kind) {
        case 0:
        case 2:
            FrContentInvalidateLayers(f, ALL_LAYERS);
            break;
        case 1:
        case 3:
            FrContentRebindViews(f, ALL_LAYERS);
            break;
        case 4:
            FrContentInvalidateLayers(f, mask);
            break;
        default:
            FATAL("Frame: content invalidation of an unknown kind");
    }
}

void FrContentInvalidateLayers(CFrame* f, u32 mask) {
    ASSERT_MSG(mask, "Frame: an empty layer mask");
    // Bits add up until the repaint: masks 0x01 and 0x80 become 0x81.
    f->content.repaintMask |= mask;
    FrQueuePush(&s_repaint, f);
}

void FrContentInvalidateTree(CFrame* f) {
    f->content.repaintMask = ALL_LAYERS;
    FrQueuePush(&s_repaint, f);
    for (CFrame* c = FrFirstChild(f); c; c = FrNextChild(f, c)) FrContentInvalidateTree(c);
}

void FrContentRepaint(CFrame* f) {
    const FrameRect& cr = f->rect.content;
    const float w = cr.right - cr.left, h = cr.top - cr.bottom;
    ASSERT_MSG(w >= 0 && h >= 0, "Frame: a negative content size");
    const FrameRect content = {0, 0, w, h};
    const FrameRect& fr = f->rect.frame;
    // Frame edges relative to the content's lower left corner: with content starting at 20, a
    // frame from 10 to 110 becomes -10 to 90.
    const FrameRect frame = {fr.left - cr.left, fr.bottom - cr.bottom, fr.right - cr.left, fr.top - cr.bottom};
    // A hidden or empty frame keeps its repaintMask, so the bits are still there when a later
    // invalidation queues it. The negated comparisons also catch edges that are not numbers.
    if (FrIsHiddenInTree(f) || !(frame.right > frame.left) || !(frame.top > frame.bottom)) {
        FrContentDropLayers(f, ALL_LAYERS);
        return;
    }
    const u32 id = FrIdOf(f);
    FrContentPart& c = f->content;
    FrContentDropLayers(f, c.repaintMask);
    const u32 painting = c.repaintMask;
    s_paintMask = painting;
    // Cleared before the handlers run, so any bit found afterwards was set during this very
    // repaint. That is what the cyclical invalidation message below reports.
    c.repaintMask = 0;
    // The paint message belongs to layer 0; repainting other layers sends just the repainted
    // message, which carries the mask.
    if (painting & 1) {
        if (c.modalOverlay) OverlayRebuild(c.modalOverlay);
        FramePaint paint = {0, 0, frame, 0, nullptr};
        FrameDeliver(&f->msg, FRAME_MSG_PAINT, Addr(&paint), 0);
        if (FrameIdIsLive(id)) ++c.paints;
    }
    if (FrameIdIsLive(id)) {
        FrameRepaintedMsg m = {painting, w, h, content, frame, {0, 0}, 0, 0};
        FrNonClientGetMoveOffset(f, m.moveOffset);
        FrNonclientGetState(f, &m.pressedPart, &m.hoverPart);
        FrameDeliver(&f->msg, FRAME_MSG_REPAINTED, Addr(&m), 0);
    }
    if (FrameIdIsLive(id)) {
        FrContentRebindViews(f, painting);
        if (f->content.repaintMask)
            LogPrint(1, u"Frame: Cyclical model invalidation detected (layers:%u)", f->content.repaintMask);
    }
    s_paintMask = 0;
}

namespace {

// Binds the view first, then attaches the models, since the attach call takes no view of its own.
// Nothing is bound when the group has neither models nor an overlay.
void RebindGroup(CFrame* f, u32 mask, bool own) {
    bool any = false;
    for (u32 n = 0; n < FRAME_LAYER_COUNT && !any; ++n)
        if ((mask & (1u << n)) && Layer(f, n) && !Layer(f, n)->IsEmpty()) any = true;
    FrModalOverlay* o = f->content.modalOverlay;
    const bool overlay = !own && (mask & 1) && o && o->model;
    if (!any && !overlay) return;
    if (own)
        FrameRectBindOwnView(&f->rect);
    else
        FrameRectBindParentView(&f->rect);
    for (u32 n = FRAME_LAYER_COUNT; n-- > 0;) {
        if (!(mask & (1u << n))) continue;
        if (Array<HandleRecord*>* l = Layer(f, n)) GrModelAttachViewList(l->Count(), l->Data());
    }
    if (overlay) GrModelAttachViewList(1, &o->model);
}

}  // namespace

void FrContentRebindViews(CFrame* f, u32 mask) {
    if (mask & PARENT_VIEW_LAYERS) RebindGroup(f, mask & PARENT_VIEW_LAYERS, false);
    if (mask & OWN_VIEW_LAYERS) RebindGroup(f, mask & OWN_VIEW_LAYERS, true);
}

// The overlay goes in ahead of layer 0, so the darkening comes before the modal frame's own
// models. The result is 0 when the frame has no slot for this layer; slots are added from 0
// upward, so higher ones are missing too. The handles are lent, not duplicated.
u32 FrContentAppendLayer(CFrame* f, u32 layer, Array<HandleRecord*>* list) {
    FrModalOverlay* o = f->content.modalOverlay;
    if (layer == 0 && o && o->model) list->Push(o->model);
    Array<HandleRecord*>* l = Layer(f, layer);
    if (!l) return 0;
    list->Append(l->Data(), l->Count());
    return 1;
}

u32 FrContentGetPaintMaskForTest() {
    return s_paintMask;
}

// ---- Opacity -------------------------------------------------------------------------------------------

float FrContentGetEffectiveOpacity(CFrame* f) {
    float value = 1.0f;
    for (; f; f = FrParentOf(f)) {
        value *= f->content.opacity;
        if (f->style & FRAME_STYLE_TOP_LEVEL) break;
    }
    return std::clamp(value, 0.0f, 1.0f);
}

// The value is the effective opacity, already multiplied by the ancestors; each child gets it
// times its own.
void FrContentApplyOpacity(CFrame* f, float value) {
    const u32 id = FrIdOf(f);
    const u32 b = OpacityByte(value);
    // The faded state follows the rounded byte, not the float: 0.001 rounds to 0 and counts as
    // faded. The state changes only when it disagrees.
    if ((b == 0) != ((f->state & FRAME_STATE_FADED) != 0)) FrameChangeState(f, 0, 0, FRAME_STATE_FADED);
    if (f->state & FRAME_STATE_OPACITY_NOTIFY) {
        float v = value;
        FrameDeliver(&f->msg, FRAME_MSG_OPACITY, Addr(&v), 0);
        if (!FrameIdIsLive(id)) return;
    } else {
        for (Array<HandleRecord*>& l : f->content.layers)
            for (HandleRecord* m : l) GrModelSetAlpha(m, b);
    }
    // The children's ids go on one stack that every level of the walk shares and leaves as it found
    // it: a fade step allocates nothing once the stack has its room.
    const size_t base = s_childRoom.size();
    for (CFrame* c = FrFirstChild(f); c; c = FrNextChild(f, c)) s_childRoom.push_back(FrIdOf(c));
    const size_t end = s_childRoom.size();
    // Indices are used because deeper levels push to the same vector and may move its storage.
    // Earlier handlers may have destroyed or moved a child, hence the checks on ids and parent.
    for (size_t i = base; i < end; ++i) {
        const u32 child = s_childRoom[i];
        if (!FrameIdIsLive(child) || !FrameIdIsLive(id)) continue;
        CFrame* c = FrameFromId(child);
        if (FrParentOf(c) != f || (c->style & FRAME_STYLE_TOP_LEVEL)) continue;
        FrContentApplyOpacity(c, value * c->content.opacity);
    }
    s_childRoom.resize(base);
}

void FrameFade(u32 frame, u32 flags, float start, float target, float duration) {
    ASSERT_MSG(duration >= 0, "Frame: a negative fade duration");
    ASSERT_MSG(start >= 0 && start <= 1 && target >= 0 && target <= 1, "Frame: fade values outside 0..1");
    CFrame* f = FrameFromId(frame);
    FrContentPart& c = f->content;
    // Must precede ResumeTime: with the opacity set to the start, the elapsed time becomes 0.
    // Without the flag the fade goes on from the current opacity.
    if (flags & FADE_SET_START) c.opacity = start;
    c.fadeFlags = flags;
    c.fadeStart = start;
    c.fadeTarget = target;
    c.fadeDuration = duration;
    c.fadeElapsed = ResumeTime(c);
    FrQueuePush(&s_fades, f);
}

void FrameSetOpacity(u32 frame, float value) {
    ASSERT_MSG(value >= 0 && value <= 1, "Frame: opacity outside 0..1");
    CFrame* f = FrameFromId(frame);
    FrContentPart& c = f->content;
    if (value == c.opacity) return;
    c.opacity = value;
    // A running fade continues from the new value at its old rate instead of jumping back on the
    // next step.
    if (FrQueueHas(&s_fades, f)) c.fadeElapsed = ResumeTime(c);
    ApplyEffective(f);
}

float FrameGetOpacity(u32 frame) {
    return FrameFromId(frame)->content.opacity;
}

// ---- The render step's update ------------------------------------------------------------------------

void FrContentUpdate(float seconds) {
    ++s_updateSerial;
    std::vector<CFrame*> deferred = std::move(s_deferredRoom);
    deferred.clear();
    // Handlers can queue more frames while this runs, and those are painted in the same update.
    // Frames over the limit return to the queue after the loop; pushing them back inside it would
    // keep it from ending.
    while (CFrame* f = FrQueuePop(&s_repaint)) {
        FrContentPart& c = f->content;
        // The count belongs to one update; a different serial resets it without a pass over all
        // frames.
        if (c.paintSerial != s_updateSerial) {
            c.paintSerial = s_updateSerial;
            c.paintCount = 0;
        }
        if (c.paintCount >= PAINTS_PER_UPDATE) {
            deferred.push_back(f);
            continue;
        }
        ++c.paintCount;
        FrContentRepaint(f);
    }
    for (CFrame* f : deferred) FrQueuePush(&s_repaint, f);
    deferred.clear();
    s_deferredRoom = std::move(deferred);

    while (CFrame* f = FrQueuePop(&s_destroy)) FrameRecordDestroy(f);

    s_caretTimer += seconds;
    if (s_caretTimer > CARET_PERIOD) {
        if (s_caretFrame) SetLayerVisible(s_caretFrame, CARET_LAYER, !s_caretVisible);
        s_caretVisible = !s_caretVisible;
        // The excess is not carried over: with steps of 0.2 seconds the caret flips on every third
        // step, at 0.6.
        s_caretTimer = 0;
    }

    std::vector<u32> fading = std::move(s_fadingRoom);
    fading.clear();
    // Ids are copied first because a step can remove its frame from the queue or run handlers that
    // change it; both are tested again below.
    for (CFrame* f = s_fades.head; f; f = f->content.fade.next) fading.push_back(FrIdOf(f));
    for (u32 id : fading) {
        if (!FrameIdIsLive(id)) continue;
        CFrame* f = FrameFromId(id);
        if (FrQueueHas(&s_fades, f)) FadeStep(f, seconds);
    }
    fading.clear();
    s_fadingRoom = std::move(fading);

    // The index advances only when nothing is erased, since erasing moves the next overlay into
    // the same place. The final alpha is already set by then.
    for (size_t i = 0; i < s_animating.size();) {
        FrModalOverlay* o = s_animating[i];
        o->age += seconds;
        OverlayAlpha(o);
        if (o->age >= OVERLAY_RISE)
            s_animating.erase(s_animating.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}
