// The progress bar of the loading screen and skill progress: one of four coloured fills whose change
// leaves a fading ghost of the old fill, a frame, and a glow pulse. Animation steps only change alphas.
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Controls/UiCtl.h"

namespace {

constexpr const char* FILE_LABEL = "UiCtlProgress";
constexpr u32 VARIANTS = 4;
constexpr u32 VARIANT_FILES[VARIANTS] = {205419, 205420, 205421, 205422};
constexpr u32 FRAME_FILE = 205424;
// Indexed by the glow state, 0 or 1.
constexpr u32 GLOW_FILES[2] = {205423, 205425};
constexpr float CELL_WIDTH = 256, CELL_HEIGHT = 16;
constexpr float HEAD_START = 180, HEAD_END = 186;
constexpr float GHOST_SECONDS = 0.3f;
constexpr float GLOW_RISE = 0.2f, GLOW_FALL = 1.0f;
// One past the last index of GLOW_FILES, so the state has to be tested against it before a file is
// looked up.
constexpr u32 GLOW_OFF = 2;
// Each number serves as a bit position in the draw and repaint masks and as an index into
// LabelBar::models.
constexpr u32 LAYER_FILL = 4, LAYER_GHOST = 5, LAYER_TEXT = 6, LAYER_FRAME = 8, LAYER_GLOW = 9;
// The text layer is left out because Draw keeps no handles for its text; there is nothing of it to
// release or turn.
constexpr u32 OWN_LAYERS[] = {LAYER_FILL, LAYER_GHOST, LAYER_FRAME, LAYER_GLOW};
constexpr u32 TEXT_FLAGS = 21;
constexpr u32 TEXT_STYLE_WORD = 16;
constexpr u32 TEXT_COLOR = 0xFFF0F0F0u;
// Text is left out when the content is lower than this share of a text line.
constexpr float TEXT_LEAST_LINES = 0.85f;
// The frame and glow art reach past the bar: 3 left and below, 4 right, 2 above.
constexpr FrameRect ART_GROWTH = {3, 3, 4, 2};
constexpr float NINE_CELL = 32;
constexpr u32 FRAME_OPERATION = 7, GLOW_OPERATION = 4;
constexpr FrameInsets INSETS = {4, 2, 4, 2};

// Class art, loaded when the procedure is registered.
struct LabelArt {
    UiProgressArtFile variants[VARIANTS];
    bool loaded;
};
LabelArt g_art = {};

// The state of one bar. `models` holds the handles this bar has to close, by layer; `ghost` and
// `glow` point at entries of it and are not closed separately.
struct LabelBar {
    u32 frame = 0;
    Array<HandleRecord*> models[FRAME_LAYER_COUNT];
    // Time left for the ghost. On a new bar `previous` and `current` are both 0, so a ghost drawn
    // at this point shows the same art as the fill.
    float ghostTimer = GHOST_SECONDS;
    u32 previous = 0;
    u32 current = 0;
    float opacity = 1;
    HandleRecord* ghost = nullptr;
    HandleRecord* glow = nullptr;
    u32 glowState = GLOW_OFF;
    float glowClock = 0;
    float glowLevel = 0;
};

LabelBar* InstOf(const FrameMsg* msg) {
    return UiCtlProgressBarOf<LabelBar>(msg);
}

// The art is shared by the bars of this class, so a second load without Free between them is an
// error.
void Load() {
    if (g_art.loaded) EdErrorAssert("", FILE_LABEL, 710);
    for (u32 v = 0; v < VARIANTS; ++v)
        g_art.variants[v] = UiCtlProgressLoadArt(VARIANT_FILES[v], CELL_WIDTH, CELL_HEIGHT, HEAD_START, HEAD_END);
    g_art.loaded = true;
}

void Free() {
    for (UiProgressArtFile& a : g_art.variants) UiCtlProgressFreeArt(&a);
    g_art.loaded = false;
}

// Turns a share and the frame's opacity into a byte: 0.5 of 0.5 gives 64. The clamp keeps inputs
// outside 0..1 from wrapping.
u32 AlphaOf(float share, float opacity) {
    const i32 a = MathRound(share * opacity * 255);
    return static_cast<u32>(a < 0 ? 0 : a > 255 ? 255 : a);
}

// Only the ghost and the glow change with time; the rest follows the opacity.
void UpdateAnimatedAlphas(const LabelBar* b) {
    // The curve rises as the timer runs down, so the ghost takes its complement: solid at 0.3
    // seconds left, half at 0.15, gone at 0.
    if (b->ghost) GrModelSetAlpha(b->ghost, AlphaOf(1 - UiCtlProgressFade(b->ghostTimer, GHOST_SECONDS), b->opacity));
    if (b->glow) GrModelSetAlpha(b->glow, AlphaOf(b->glowLevel, b->opacity));
}

// The plain alpha goes to all models first, ghost and glow among them; the animated pass then has
// to follow and overwrite those two.
void UpdateAlphas(const LabelBar* b) {
    const u32 plain = AlphaOf(1, b->opacity);
    for (const Array<HandleRecord*>& layer : b->models)
        for (HandleRecord* m : layer) GrModelSetAlpha(m, plain);
    UpdateAnimatedAlphas(b);
}

// Drops the ghost and glow pointers along with the handles they name, so that a later time step
// does not set alpha on a closed model.
void Release(LabelBar* b, u32 layer) {
    for (HandleRecord* m : b->models[layer]) {
        if (m == b->ghost) b->ghost = nullptr;
        if (m == b->glow) b->glow = nullptr;
        HandleClose(m);
    }
    b->models[layer].Clear();
}

// Puts a model in the frame and stores its handle for later alpha changes and closing. Null is
// accepted because an empty strip yields no model.
void Keep(LabelBar* b, HandleRecord* model, u32 layer) {
    if (!model) return;
    FrameAddModels(b->frame, 1, &model, layer);
    b->models[layer].Push(model);
}

void AddStrip(LabelBar* b, const FrameRect& bar, float f, u32 variant, u32 layer) {
    // A variant with no art, such as CTL_PROGRESS_VARIANT_NONE when it lies past the table, draws
    // nothing.
    if (variant >= VARIANTS) return;
    const UiProgressArt& art = g_art.variants[variant].art;
    Keep(b, UiCtlProgressStripModel(UiCtlProgressStripAt(bar, f, art), art.material), layer);
}

// The rect grows before the art is laid: a bar 0..200 by 0..16 gets art over -3..204 by -3..18.
// The model is already in the frame, so it is stored directly and not through Keep.
HandleRecord* AddNine(LabelBar* b, const FrameRect& bar, u32 file, u32 operation, u32 layer) {
    const FrameRect r = {bar.left - ART_GROWTH.left, bar.bottom - ART_GROWTH.bottom, bar.right + ART_GROWTH.right,
                         bar.top + ART_GROWTH.top};
    HandleRecord* model = UiCtlProgressAddFrameArt(b->frame, r, file, NINE_CELL, operation, layer);
    if (model) b->models[layer].Push(model);
    return model;
}

// Rebuilds the layers named in the mask and leaves the others' models in place. A bar taller than
// wide is laid out as a horizontal one and its new models are turned at the end.
void Draw(LabelBar* b, const CtlProgressDraw* d) {
    const FrameRect& f = d->content;
    const bool vertical = f.top - f.bottom > f.right - f.left;
    const FrameRect bar = vertical ? CtlProgressTurn(f) : f;
    const float fraction = CtlProgressFraction(d->value, d->maximum);
    // Old models go before new ones are made; otherwise a layer's array would mix both and entry 0
    // would not be the new ghost.
    for (u32 layer : OWN_LAYERS)
        if (d->mask & (1u << layer)) Release(b, layer);
    if (d->mask & (1u << LAYER_FILL)) AddStrip(b, bar, fraction, b->current, LAYER_FILL);
    // The old art sits at the same value as the new fill. Once the timer is 0 a redraw leaves this
    // layer empty, which is how the ghost goes away.
    if ((d->mask & (1u << LAYER_GHOST)) && b->ghostTimer > 0) {
        AddStrip(b, bar, fraction, b->previous, LAYER_GHOST);
        if (!b->models[LAYER_GHOST].IsEmpty()) b->ghost = b->models[LAYER_GHOST][0];
    }
    if ((d->mask & (1u << LAYER_TEXT)) && d->text && !vertical &&
        f.top - f.bottom >= TEXT_LEAST_LINES * FrameGetTextHeight(b->frame)) {
        const FrameRect r = {f.left, f.bottom + 1, f.right, f.top + 1};
        FrameAddText(b->frame, d->text, -1, &r, TEXT_FLAGS, -1, TEXT_STYLE_WORD, TEXT_COLOR, nullptr, nullptr,
                     LAYER_TEXT);
    }
    if (d->mask & (1u << LAYER_FRAME)) AddNine(b, bar, FRAME_FILE, FRAME_OPERATION, LAYER_FRAME);
    // The state test also guards the index: GLOW_OFF would read past the two files.
    if ((d->mask & (1u << LAYER_GLOW)) && b->glowState != GLOW_OFF)
        b->glow = AddNine(b, bar, GLOW_FILES[b->glowState], GLOW_OPERATION, LAYER_GLOW);
    // Limited to the layers rebuilt above, as models kept from an earlier draw have been turned
    // already.
    for (u32 layer : OWN_LAYERS)
        if (vertical && (d->mask & (1u << layer))) UiCtlProgressTurnBackAll(b->models[layer]);
    // The models just made have not had the opacity or the animated alphas applied yet.
    UpdateAlphas(b);
}

void Repaint(u32 frame, u32 mask) {
    FrameClearContentLayers(frame, mask);
}

// Advances both animations by dt seconds. In between it merely sets alphas; layers are cleared
// just once, when an animation ends.
void TimeStep(LabelBar* b, float dt) {
    if (b->ghostTimer > 0) {
        b->ghostTimer -= dt;
        if (!(b->ghostTimer > 0)) {
            b->ghostTimer = 0;
            Repaint(b->frame, 1u << LAYER_FILL | 1u << LAYER_GHOST);
        }
    }
    if (b->glowState != GLOW_OFF) {
        b->glowClock += dt;
        // The pulse lasts 1.2 seconds in all. The level drops to 0 here so that the model still
        // held is invisible until its layer is redrawn.
        if (b->glowClock >= GLOW_RISE + GLOW_FALL) {
            b->glowState = GLOW_OFF;
            b->glowLevel = 0;
            Repaint(b->frame, 1u << LAYER_GLOW);
        } else {
            b->glowLevel = UiCtlProgressGlowLevel(b->glowClock);
        }
    }
    UpdateAnimatedAlphas(b);
}

// The art being replaced becomes the ghost. A change during a fade starts over from the latest
// art, and the one before it is forgotten.
void SetVariant(LabelBar* b, uptr value) {
    if (value > CTL_PROGRESS_VARIANT_NONE) EdErrorAssert("", FILE_LABEL, 731);
    b->previous = b->current;
    b->current = static_cast<u32>(value);
    // With no art on one side there is nothing to fade between, so the change shows at once.
    if (b->previous == CTL_PROGRESS_VARIANT_NONE || b->current == CTL_PROGRESS_VARIANT_NONE) {
        b->ghostTimer = 0;
    } else {
        b->ghostTimer = GHOST_SECONDS;
        FrameSubscribe(b->frame, FRAME_MSG_TIME_STEP);
    }
    Repaint(b->frame, 1u << LAYER_FILL | 1u << LAYER_GHOST);
}

// A new pulse starts from dark even if one is running. The clock moves with time steps, hence the
// subscription.
void Glow(LabelBar* b, u32 state) {
    b->glowState = state;
    b->glowClock = 0;
    b->glowLevel = 0;
    FrameSubscribe(b->frame, FRAME_MSG_TIME_STEP);
    Repaint(b->frame, 1u << LAYER_GLOW);
}

void Destroy(const FrameMsg* msg) {
    UiCtlProgressBarDelete<LabelBar>(msg, [](LabelBar* b) {
        for (u32 layer : OWN_LAYERS) Release(b, layer);
    });
}

}  // namespace

float UiCtlProgressGlowLevel(float clock) {
    if (clock < GLOW_RISE) return UiCtlProgressFade(GLOW_RISE - clock, GLOW_RISE);
    return UiCtlProgressFade(clock - GLOW_RISE, GLOW_FALL);
}

// The bar pointer may be null, so the cases that use it test it first. Messages without a case of
// their own go on to FrameDefaultProc.
u32 UiCtlProgressProc(const FrameMsg* msg, uptr value, uptr out) {
    LabelBar* b = InstOf(msg);
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlProgressProc;
            break;
        case FRAME_MSG_PROC_REGISTERED:
            Load();
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            Free();
            return 0;
        case FRAME_MSG_CREATE: {
            UiCtlProgressBarNew<LabelBar>(msg);
            // This class sets alphas on its own models, so it has to hear of opacity changes and
            // multiply them in.
            FrameSetOpacityNotify(msg->frameId, true);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            return 0;
        case FRAME_MSG_INSETS: {
            // The default runs first and its insets are then overwritten; the other way round it
            // could undo this class's values.
            const u32 result = FrameDefaultProc(msg, value, out);
            if (out) *reinterpret_cast<FrameInsets*>(out) = INSETS;
            return result;
        }
        case FRAME_MSG_OPACITY:
            if (b) {
                b->opacity = *reinterpret_cast<const float*>(value);
                UpdateAlphas(b);
            }
            return 0;
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            m->result[0] = m->width;
            m->result[1] = FrameGetTextHeight(msg->frameId) + 2;
            return 0;
        }
        case FRAME_MSG_TIME_STEP:
            if (b) TimeStep(b, *reinterpret_cast<const float*>(value));
            // The frame takes each step once: the base's rate runs on the same one.
            return FrameDefaultProc(msg, value, out);
        case CTL_PROGRESS_DRAW:
            if (b) Draw(b, reinterpret_cast<const CtlProgressDraw*>(value));
            return 0;
        // Frame and glow depend on neither value nor text, so they are not cleared here.
        case CTL_PROGRESS_REPAINT: {
            u32 mask = 0;
            if (value & (CTL_PROGRESS_REPAINT_VALUE | CTL_PROGRESS_REPAINT_MAX)) mask |= 1u << LAYER_FILL | 1u << LAYER_GHOST;
            if (value & CTL_PROGRESS_REPAINT_TEXT) mask |= 1u << LAYER_TEXT;
            if (mask) Repaint(msg->frameId, mask);
            return 0;
        }
        // The two glow messages have consecutive codes; the difference is the state that picks the
        // file.
        case CTL_PROGRESS_GLOW:
        case CTL_PROGRESS_GLOW + 1:
            if (b) Glow(b, msg->code - CTL_PROGRESS_GLOW);
            return 0;
        case CTL_PROGRESS_SET_VARIANT:
            if (b) SetVariant(b, value);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
