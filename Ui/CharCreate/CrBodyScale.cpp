// The body step's height slider: a vertical slider that follows the preview character on screen, from
// its head to its feet, and sets the height field.
#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Text/TextApi.h"
#include "Ui/CharCreate/CharCreate.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/UiPregame.h"

namespace {

constexpr u32 TEXT_HEIGHT_LABEL = 418;
constexpr u32 LABEL_STYLE = 0x9000;
constexpr u32 LABEL_TEXT_STYLE = 8, LABEL_STYLE_WORD = 16;
constexpr u32 LABEL_COLOUR = 0xFFB8EAFF;  // red 184, green 234, blue 255
constexpr u32 SLIDER_CLASS_STYLE = 0x800;
constexpr float MARKER_ART = 32;
constexpr FrameInsets MARKER_INSETS = {1, 3, 1, 3};
constexpr float FADE_SECONDS = 1;
constexpr u32 FADE_FROM_START = 4;
// The first is a relative change: the controls are placed again when the feet move by more than a
// tenth of their stored value. The second is the slider opacity below which they are placed again
// regardless.
constexpr float REPLACE_CHANGE = 0.1f, OPAQUE_ENOUGH = 0.2f;
constexpr float SLIDER_RAISE = 48, SLIDER_EXTRA = 32, MARKER_W = 32, MARKER_RAISE = 32;
constexpr float LABEL_LEFT = 144, LABEL_DROP = 82;
// The height field is a signed 4-bit number, so it can hold -8 to 7.
constexpr u32 HEIGHT_BITS = 4;
// The track picture: the backdrop quad and the marker strip across the slider are cut from it.
constexpr float TRACK_ART = 32;
// The frame system's image quads already carry material flags 992, as the backdrop asks.
constexpr u32 TRACK_BLEND = 7, TRACK_LAYER = 0;
// The strip's texture sways sideways, slowly and by about a hundredth of its width.
constexpr float WOBBLE_RATE = 5.737337f, WOBBLE_REACH = 0.011021f;

struct BodyScale {
    CrContext* c = nullptr;
    u32 frame = 0;
    // The extent at the last placing, or 1 and 1 after creation or a layout. Follow measures
    // movement against the bottom value.
    float top = 1, bottom = 1;
    HandleRecord* marker = nullptr;  // the slider's strip model, one reference of our own
    float markerTime = 0;
};

// Takes over the caller's reference and closes the one held before. Passing null just lets go of
// the current model.
void SetMarker(BodyScale* b, HandleRecord* model) {
    if (b->marker) HandleClose(b->marker);
    b->marker = model;
}

void Wobble(const BodyScale* b) {
    if (!b->marker) return;
    GrTransPushIdentity(GR_TRANS_TEXTURE);
    GrTransTranslate(GR_TRANS_TEXTURE, Vec3{std::sin(b->markerTime * WOBBLE_RATE) * WOBBLE_REACH, 0, 0});
    GrModelSetTexTransform(b->marker, 0);
}

BodyScale* Object(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<BodyScale*>(*msg->instance) : nullptr;
}

// The value goes through intptr_t so that a negative height keeps its sign in the message word.
// Without a slider child nothing is sent.
void SetSlider(const BodyScale* b) {
    if (const u32 slider = FrameGetChild(b->frame, CR_BODY_SLIDER))
        FrameSendMsg(slider, CTL_SLIDER_SET_VALUE, static_cast<uptr>(static_cast<intptr_t>(CrHeightSliderValue(b->c))),
                     0);
}

// The scene's answer, in -1..1; anything else means no character.
bool SceneExtent(const BodyScale* b, float* top, float* bottom) {
    // Zeroed first, so a missing scene frame or an unanswered query ends as 0 and 0, which the
    // test below reads as no character.
    float extent[2] = {0, 0};
    if (b->c->sceneFrame && FrameIsValid(b->c->sceneFrame))
        FrameSendMsg(b->c->sceneFrame, UI_PREGAME_GET_HEAD_RANGE, 0, reinterpret_cast<uptr>(extent));
    *top = extent[0];
    *bottom = extent[1];
    const bool finite = std::isfinite(extent[0]) && std::isfinite(extent[1]);
    return finite && (extent[0] != 0 || extent[1] != 0) && extent[0] >= -1 && extent[0] <= 1 && extent[1] >= -1 &&
           extent[1] <= 1;
}

// The width is that of the given frame's parent, which callers here use as the screen.
float ScreenWidth(u32 frame) {
    float pos[2], size[2], parent[2];
    FrameGetGeometry(FrameGetParent(frame), pos, size, parent, nullptr);
    return size[0];
}

// Lines up slider, marker and label with the character. With width 1600, head at 200 and feet at
// 700, the span is 500: the slider goes to (0, 152) sized 800 by 532, the marker to (768, 168)
// sized 32 by 500, the label to (656, 282).
void PlaceSlider(BodyScale* b) {
    float top, bottom;
    const u32 slider = FrameGetChild(b->frame, CR_BODY_SLIDER);
    if (!slider) return;
    // With no character the slider fades out and the controls keep their last places.
    if (!SceneExtent(b, &top, &bottom)) {
        FrameFade(slider, 0, 1, 0, FADE_SECONDS);
        return;
    }
    // Fades in only from below full opacity, so placing a fully visible slider again does not make
    // it blink.
    if (FrameGetOpacity(slider) < 1) FrameFade(slider, 0, 0, 1, FADE_SECONDS);
    const u32 parent = FrameGetParent(b->frame);
    const float topPoint[2] = {0, top}, bottomPoint[2] = {0, bottom};
    float t[2], bt[2];
    FrameNormalizedToLocal(t, parent, topPoint);
    FrameNormalizedToLocal(bt, parent, bottomPoint);
    const float w = ScreenWidth(b->frame);
    const float span = bt[1] - t[1];
    // Feet that convert to a point before the head would give a negative height, so the old
    // rectangles stay.
    if (span < 0) return;
    const float sliderPos[2] = {0, t[1] - SLIDER_RAISE}, sliderSize[2] = {w / 2, span + SLIDER_EXTRA};
    FrameSetRect(slider, sliderPos, sliderSize);
    // The track backdrop lies under the slider: paint it again where the slider went.
    FrameClearContent(b->frame);
    if (const u32 marker = FrameGetChild(b->frame, CR_BODY_MARKER)) {
        const float pos[2] = {w / 2 - MARKER_W, t[1] - MARKER_RAISE}, size[2] = {MARKER_W, span};
        FrameSetRect(marker, pos, size);
    }
    if (const u32 label = FrameGetChild(b->frame, CR_BODY_LABEL)) {
        const float pos[2] = {w / 2 - LABEL_LEFT, t[1] + LABEL_DROP};
        FrameSetPos(label, pos);
    }
}

// Runs at the start of each draw. Placing also clears the frame's content, so it is skipped for
// small movements; the marker's sway advances either way.
void Follow(BodyScale* b, float dt) {
    float top, bottom;
    const u32 slider = FrameGetChild(b->frame, CR_BODY_SLIDER);
    if (SceneExtent(b, &top, &bottom)) {
        // A stored 0 cannot be divided by and counts as a full change. From -0.5 to -0.56 the
        // change is 0.12, so the controls are placed again; from -0.5 to -0.54 it is 0.08 and they
        // stay.
        const float change = b->bottom != 0 ? (bottom - b->bottom) / b->bottom : 1;
        if (change > REPLACE_CHANGE || change < -REPLACE_CHANGE || (slider && FrameGetOpacity(slider) < OPAQUE_ENOUGH)) {
            b->top = top;
            b->bottom = bottom;
            PlaceSlider(b);
        }
    } else {
        SetSlider(b);
        PlaceSlider(b);
    }
    // One NaN or infinite step added here would spoil the sum for good, so such a step is skipped.
    if (std::isfinite(dt)) b->markerTime += dt;
    Wobble(b);
}

// The track backdrop: the track picture under the slider's rectangle.
void PaintBackdrop(const BodyScale* b, const FrameRepaintedMsg* m) {
    // The mask has one bit per repainted layer; the backdrop is drawn only when its own layer 0 is
    // among them.
    if (!(m->mask & (1u << TRACK_LAYER))) return;
    const u32 slider = FrameGetChild(b->frame, CR_BODY_SLIDER);
    if (!slider || !FrameIsShown(slider)) return;
    float pos[2], size[2], parent[2];
    FrameGetGeometry(slider, pos, size, parent, nullptr);
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes.
    if (!(size[0] > 0) || !(size[1] > 0)) return;
    // The slider's position is relative to the content area, so the area's origin is added to get
    // the rectangle to paint.
    const float x = m->content.left + pos[0], y = m->content.bottom + pos[1];
    const FrameRect r = {x, y, x + size[0], y + size[1]};
    const float origin[2] = {0, 0}, art[2] = {TRACK_ART, TRACK_ART};
    UiSkinImage(b->frame, &r, UI_ART_CR_SLIDER_TRACK, TRACK_ART, TRACK_ART, origin, art, TRACK_BLEND, 0,
                TRACK_LAYER, nullptr);
}

u32 MarkerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED && value) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        // Clears layer 0 before drawing, so that repeated repaints do not pile up slices.
        FrameClearContentLayers(msg->frameId, 0x1);
        UiSkinNineSlice(msg->frameId, &m->frame, UI_ART_CR_SLIDER_MARKER, MARKER_ART, MARKER_ART, 0, nullptr);
    }
    // Returns at once, so the default procedure does not get to replace these insets.
    if (msg->code == FRAME_MSG_INSETS && out) {
        *reinterpret_cast<FrameInsets*>(out) = MARKER_INSETS;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Builds the children, then the form and subscriptions. SetSlider has to follow the slider's
// creation because it looks the child up and does nothing if it is absent.
void Create(BodyScale* b) {
    const u32 f = b->frame;
    const u32 label = FrameCreate(f, LABEL_STYLE, CR_BODY_LABEL, CtlTextProc,
                                  reinterpret_cast<uptr>(TextMake(TEXT_HEIGHT_LABEL)), u"Label");
    if (label) {
        FrameSetTextStyle(label, LABEL_TEXT_STYLE);
        const u32 colour = LABEL_COLOUR;
        FrameSendMsg(label, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&colour), 0);
        FrameSendMsg(label, CTL_TEXT_SET_STYLE_WORD, LABEL_STYLE_WORD, 0);
    }
    const i32 range[2] = {CR_HEIGHT_MIN, CR_HEIGHT_MAX};
    FrameCreate(f, 0, CR_BODY_SLIDER, CrBodyScaleSliderProc, reinterpret_cast<uptr>(range), u"ScaleSlider");
    FrameCreate(f, 0, CR_BODY_MARKER, MarkerProc, 0, u"SliderMarker");
    SetSlider(b);
    FrameApplyForm(f, u"CharCreate-AppearanceBodyScale");
    FrameSubscribe(f, FRAME_MSG_DRAW_BEGIN);
    FrameSubscribe(f, CR_MSG_FIELD_CHANGED);
    FrameSubscribe(f, CR_MSG_SEX_CHANGED);
    FrameSubscribe(f, CR_MSG_PROFESSION_CHANGED);
}

}  // namespace

// Reads the 4-bit field as a signed number by shifting its top bit into the sign position and
// back. Raw 13 becomes 0xD0000000, and shifting right by 28 gives -3; raw 5 stays 5.
i32 CrHeightSliderValue(const CrContext* c) {
    const u32 raw = CrGetAppearanceField(c, CR_FIELD_HEIGHT) & ((1u << HEIGHT_BITS) - 1);
    return static_cast<i32>(raw << (32 - HEIGHT_BITS)) >> (32 - HEIGHT_BITS);
}

// The output is emptied first, so a false return leaves no stale handle in it. The marker is lent:
// no reference is added, and the caller must not close it.
bool CrBodyScaleGetMarker(u32 frame, CrBodyScaleMarker* out) {
    *out = {};
    if (!FrameIsValid(frame) || !FrameHasHandler(frame, CrBodyScaleProc)) return false;
    const auto* b = reinterpret_cast<const BodyScale*>(FrameGetUserData(frame));
    if (!b) return false;
    *out = {b->marker, b->markerTime};
    return true;
}

// Gives the stored extent, which can lag behind the scene by up to the replace threshold. On false
// the output is left untouched.
bool CrBodyScaleGetExtent(u32 frame, float out[2]) {
    if (!FrameIsValid(frame) || !FrameHasHandler(frame, CrBodyScaleProc)) return false;
    const auto* b = reinterpret_cast<const BodyScale*>(FrameGetUserData(frame));
    if (!b) return false;
    out[0] = b->top;
    out[1] = b->bottom;
    return true;
}

void CrBodyScaleSliderMetrics(u32 slider, CtlSliderMetrics* out) {
    // The thumb is the marker strip: as wide as the slider, which takes half the screen.
    float pos[2], size[2] = {0, 0}, parent[2];
    // Goes up two levels, slider to body to the body's parent, to reach the same width PlaceSlider
    // halves. A parent 1600 wide gives a thumb of 800.
    const u32 body = FrameGetParent(slider);
    FrameGetGeometry(body ? FrameGetParent(body) : 0, pos, size, parent, nullptr);
    *out = {TRACK_ART, TRACK_ART, size[0] / 2};
}

u32 CrBodyScaleSliderProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            // Messages not handled here fall through to the standard slider, which this class
            // builds on.
            q->base = UiCtlSliderProc;
            if (q->style) *q->style |= SLIDER_CLASS_STYLE;
            break;
        }
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            if (!part || part->word0 != CTL_SLIDER_PART_THUMB) break;
            // The thumb is the track's marker strip; the height frame sways its texture.
            HandleRecord* model = nullptr;
            // If the painter wants the model, it is written to the painter's slot and stays the
            // painter's. Otherwise the local receives it and is closed below.
            HandleRecord** made = part->modelOut ? part->modelOut : &model;
            const float origin[2] = {0, 0}, art[2] = {TRACK_ART, TRACK_ART};
            UiSkinImage(msg->frameId, &part->rect, UI_ART_CR_SLIDER_TRACK, TRACK_ART, TRACK_ART, origin, art,
                        TRACK_BLEND, 0, part->layer, made);
            if (*made) {
                // The body gets a reference of its own, separate from the painter's. If the parent
                // is not a body frame, nobody would take it over, so it is closed here.
                HandleRecord* kept = HandleDuplicate(*made);
                const u32 body = FrameGetParent(msg->frameId);
                if (body && FrameHasHandler(body, CrBodyScaleProc))
                    FrameSendMsg(body, CR_BODY_SET_MARKER, reinterpret_cast<uptr>(kept), 0);
                else
                    HandleClose(kept);
            }
            if (model) HandleClose(model);
            return 0;
        }
        case CTL_SLIDER_GET_METRICS:
            if (value) CrBodyScaleSliderMetrics(msg->frameId, reinterpret_cast<CtlSliderMetrics*>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 CrBodyScaleProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    BodyScale* b = Object(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            CrContext* c = value ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
            ASSERT_MSG(c, "CharCreate: a step without the creation state");
            b = ::new (MemAlloc(sizeof(BodyScale), 0, "CrBodyScale", __LINE__)) BodyScale();
            *msg->instance = reinterpret_cast<uptr>(b);
            b->c = c;
            b->frame = f;
            FrameSetUserData(f, reinterpret_cast<uptr>(b));
            Create(b);
            break;
        }
        case FRAME_MSG_DESTROY:
            FrameSetUserData(f, 0);
            if (b) {
                // Drops the marker reference before the object goes; the plain destructor would
                // not close the handle.
                SetMarker(b, nullptr);
                b->~BodyScale();
                MemFree(b);
            }
            *msg->instance = 0;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Only codes 7 and 8 from the slider child change the height; other notifications go
            // to the default procedure.
            if (!b || !n || n->childId != CR_BODY_SLIDER || (n->code != 7 && n->code != 8)) break;
            i32 v = static_cast<i32>(static_cast<intptr_t>(n->arg));
            // Clamped while still signed, then cut to 4 bits for the field: -3 is stored as 13,
            // which CrHeightSliderValue turns back into -3.
            v = v < CR_HEIGHT_MIN ? CR_HEIGHT_MIN : (v > CR_HEIGHT_MAX ? CR_HEIGHT_MAX : v);
            CrSetAppearanceField(b->c, CR_FIELD_HEIGHT, static_cast<u32>(v) & ((1u << HEIGHT_BITS) - 1));
            UiPlayClick();
            return 0;
        }
        case FRAME_MSG_SHOWN:
            if (b && value) {
                FrameFade(f, FADE_FROM_START, 0, 1, FADE_SECONDS);
                SetSlider(b);
            }
            break;
        case FRAME_MSG_LAYOUT:
            if (b) {
                // Forgets the last placing so that the next draw will normally place the controls
                // again: feet at -0.8 against a stored 1 give a change of -1.8, well past the
                // threshold.
                b->top = b->bottom = 1;
                SetSlider(b);
            }
            break;
        case FRAME_MSG_DRAW_BEGIN:
            if (b) Follow(b, value ? *reinterpret_cast<const float*>(value) : 0);
            break;
        case FRAME_MSG_REPAINTED:
            if (b && value) PaintBackdrop(b, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case CR_BODY_SET_MARKER: {
            auto* model = reinterpret_cast<HandleRecord*>(value);
            // The message hands over a reference. SetMarker keeps it, and without an object it is
            // closed here so that it does not leak.
            if (b) {
                SetMarker(b, model);
                // Applied at once, so a freshly painted strip takes up the current sway without
                // waiting for the next draw.
                Wobble(b);
            } else if (model) {
                HandleClose(model);
            }
            return 0;
        }
        case CR_MSG_FIELD_CHANGED:
        case CR_MSG_SEX_CHANGED:
        case CR_MSG_PROFESSION_CHANGED:
            // Brings the slider back in step when the height may have changed elsewhere.
            if (b) SetSlider(b);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
