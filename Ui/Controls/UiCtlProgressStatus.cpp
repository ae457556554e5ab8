// The status progress bar (agent status, level, titles, factions, attributes): a fill art chosen by kind
// and sub-kind that fades from the old art on a change, a second value, a label with pip marks clear of
// it, and two overlay marks.
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrModel.h"
#include "Text/ConstColor.h"
#include "Ui/Controls/UiCtl.h"

namespace {

constexpr const char* FILE_STATUS = "UiCtlProgress";
constexpr u32 ARTS = 18;
// Equal to ARTS and to what UiCtlProgressStatusArt returns for no art. AddStrip sends it to the
// plain two-colour bar.
constexpr u32 ART_NONE = 18;
// Arts 10..17 are one file, each tinted with a named colour.
constexpr u32 ART_FILES[ARTS] = {205426, 205427, 205428, 205429, 205430, 205431, 205432, 205433, 205434,
                                 205436, 205435, 205435, 205435, 205435, 205435, 205435, 205435, 205435};
constexpr u32 ART_TINTED_FIRST = 10;
// Indexed by art minus 10 and handed to ConstColorGet: art 10 takes 7, art 11 takes 1, and art 17
// takes 7 again.
constexpr u32 ART_TINTS[ARTS - ART_TINTED_FIRST] = {7, 1, 2, 3, 4, 5, 6, 7};
// The image-list words the untinted arts use: blend 1 over the first source, one editable level.
constexpr UiProgressTextureWords TINTED_WORDS = {1, 0x180, 112};
constexpr float CELL = 16;
constexpr float HEAD_START = 5, HEAD_END = 4;
// The second value is drawn with this art whatever the bar's kind.
constexpr u32 ART_SECOND = 1;
constexpr u32 FRAME_WIDE_FILE = 205437, FRAME_FILE = 205438;
constexpr u32 OVERLAY_FILES[4] = {0, 205439, 205440, 205441};  // by the overlay bits
constexpr float FADE_SECONDS = 0.2f;
constexpr u32 FAINT_ALPHA = 60;
constexpr u32 KIND_NONE = 9, SUBKIND_ANY = 8;
constexpr u32 LAYER_FILL = 4, LAYER_SECOND = 5, LAYER_FRAME = 6, LAYER_LABEL = 8, LAYER_OVERLAY = 9;
// The label layer is included because this bar keeps its text and pip handles.
constexpr u32 OWN_LAYERS[] = {LAYER_FILL, LAYER_SECOND, LAYER_FRAME, LAYER_LABEL, LAYER_OVERLAY};
constexpr u32 FRAME_OPERATION = 7;
constexpr float WIDE_FRAME_CELL = 32;
constexpr FrameRect WIDE_FRAME_GROWTH = {7, 2, 7, 2};
constexpr float FRAME_GROWTH = 2;
constexpr u32 TEXT_FLAGS = 21;
constexpr u32 TEXT_STYLE_WORD = 16;
constexpr u32 TEXT_COLOR = 0xFFF0F0F0u;
constexpr float TEXT_LEAST_LINES = 0.85f;
constexpr float WIDE_LABEL_REACH = 5000;
constexpr u32 OVERLAY_1 = 1, OVERLAY_2 = 2;
constexpr FrameInsets INSETS = {2, 2, 2, 2};

struct StatusArt {
    UiProgressArtFile arts[ARTS];
    bool loaded;
};
StatusArt g_art = {};

// The state of one bar. `current` follows from `kind` and `subKind` through ChangeArt. `models`
// holds the handles to close, and `fading` points at an entry in its second layer.
struct StatusBar {
    u32 frame = 0;
    float fadeTimer = 0;
    u32 previous = ART_NONE;
    u32 current = ART_NONE;
    HandleRecord* fading = nullptr;
    // The largest u32 is below no maximum, so it stands for no second value.
    u32 second = 0xFFFFFFFFu;
    i32 pips = 0;
    u32 kind = KIND_NONE;
    u32 subKind = SUBKIND_ANY;
    u32 overlays = 0;
    // The widest label measured so far. It never shrinks, so a shorter text does not let the pips
    // move inward.
    float labelWidth = 0;
    Array<HandleRecord*> models[FRAME_LAYER_COUNT];
};

StatusBar* InstOf(const FrameMsg* msg) {
    return UiCtlProgressBarOf<StatusBar>(msg);
}

// Arts 0..9 come from image lists. Arts 10..17 share one file, loaded once per art so that each
// copy can carry its own tint.
void Load() {
    if (g_art.loaded) EdErrorAssert("", FILE_STATUS, 740);
    for (u32 a = 0; a < ARTS; ++a)
        g_art.arts[a] = a < ART_TINTED_FIRST
                            ? UiCtlProgressLoadArt(ART_FILES[a], CELL, CELL, HEAD_START, HEAD_END)
                            : UiCtlProgressLoadTextureArt(ART_FILES[a], TINTED_WORDS, CELL, HEAD_START, HEAD_END,
                                                          ConstColorGet(ART_TINTS[a - ART_TINTED_FIRST]));
    UiCtlProgressPipsAcquire();
    g_art.loaded = true;
}

void Free() {
    for (UiProgressArtFile& a : g_art.arts) UiCtlProgressFreeArt(&a);
    // Tested while the flag still stands, so the shared pip count is given back only if Load took
    // it.
    if (g_art.loaded) UiCtlProgressPipsRelease();
    g_art.loaded = false;
}

// Clears `fading` when its model is closed, so that a later time step does not touch it.
void Release(StatusBar* b, u32 layer) {
    for (HandleRecord* m : b->models[layer]) {
        if (m == b->fading) b->fading = nullptr;
        HandleClose(m);
    }
    b->models[layer].Clear();
}

// For models not yet in a frame. Null is let through because a strip can come out empty.
void Keep(StatusBar* b, HandleRecord* model, u32 layer) {
    if (!model) return;
    FrameAddModels(b->frame, 1, &model, layer);
    b->models[layer].Push(model);
}

// The plain bar adds its models to the frame itself, so they are just stored; a strip goes through
// Keep. A layer may thus hold two models or one.
void AddStrip(StatusBar* b, const FrameRect& bar, float f, u32 art, u32 layer) {
    if (art >= ARTS) {
        HandleRecord* plain[2] = {};
        UiCtlProgressDrawPlain(b->frame, bar, f, layer, plain);
        for (HandleRecord* m : plain)
            if (m) b->models[layer].Push(m);
        return;
    }
    const UiProgressArt& a = g_art.arts[art].art;
    Keep(b, UiCtlProgressStripModel(UiCtlProgressStripAt(bar, f, a), a.material), layer);
}

// The art is already in the frame when its handle comes back, hence no FrameAddModels here.
void KeepFrameArt(StatusBar* b, const FrameRect& r, u32 file, float cell, u32 layer) {
    if (HandleRecord* m = UiCtlProgressAddFrameArt(b->frame, r, file, cell, FRAME_OPERATION, layer))
        b->models[layer].Push(m);
}

// `by` is not a place but four margins, one for each side.
FrameRect Grown(const FrameRect& r, const FrameRect& by) {
    return {r.left - by.left, r.bottom - by.bottom, r.right + by.right, r.top + by.top};
}

// Draws the text and then the pips beside it. Without the wide style, a tall or low bar returns
// early and so gets neither.
void DrawLabel(StatusBar* b, u32 style, const FrameRect& f, const CtlProgressDraw* d, bool vertical) {
    const float line = FrameGetTextHeight(b->frame);
    const bool wide = style & UI_PROGRESS_STYLE_WIDE_LABEL;
    if (!wide && (vertical || f.top - f.bottom < TEXT_LEAST_LINES * line)) return;
    if (d->text) {
        FrameRect r = f;
        // Equal reach on both sides leaves the centre where it was, so a text longer than the bar
        // keeps its place without being held to the bar's width.
        if (wide) {
            r.left -= WIDE_LABEL_REACH;
            r.right += WIDE_LABEL_REACH;
        }
        float size[2] = {0, 0};
        FrameMeasureText(size, b->frame, d->text, -1, &r, TEXT_FLAGS, -1, TEXT_STYLE_WORD, nullptr);
        // Has to come before the pip row is worked out, which uses the width.
        if (size[0] > b->labelWidth) b->labelWidth = size[0];
        // The handles go into the layer's array so that the text can be turned, made faint and
        // released with the rest.
        FrameAddText(b->frame, d->text, -1, &r, TEXT_FLAGS, -1, TEXT_STYLE_WORD, TEXT_COLOR, nullptr,
                     &b->models[LAYER_LABEL], LAYER_LABEL);
    }
    // The pips keep clear of the centred label.
    const float centre = (f.left + f.right) / 2;
    FrameRect row = f;
    // Pips from the right stop at the label's right edge, those from the left at its left edge.
    // With a bar 0..200, a label 40 wide and a line of 16, the row is 120..200 and holds three
    // pips, at 190, 160 and 130. A label wider than the bar leaves room for none.
    if (b->pips > 0 && centre + b->labelWidth / 2 > row.left) row.left = centre + b->labelWidth / 2;
    if (b->pips < 0 && centre - b->labelWidth / 2 < row.right) row.right = centre - b->labelWidth / 2;
    UiCtlProgressDrawPips(b->frame, row, b->pips, line, LAYER_LABEL, &b->models[LAYER_LABEL]);
}

// The old art's alpha: 255 when the change starts and 0 when the timer runs out.
u32 FadeAlpha(const StatusBar* b) {
    const i32 a = MathRound((1 - UiCtlProgressFade(b->fadeTimer, FADE_SECONDS)) * 255);
    return static_cast<u32>(a < 0 ? 0 : a > 255 ? 255 : a);
}

// Rebuilds the layers in the mask, leaves the others alone, and turns the new models if the
// content is taller than wide. Alphas come last, when the models exist.
void Draw(StatusBar* b, u32 style, const CtlProgressDraw* d) {
    const FrameRect& r = d->content;
    const bool vertical = r.top - r.bottom > r.right - r.left;
    const FrameRect bar = vertical ? CtlProgressTurn(r) : r;
    const float f = CtlProgressFraction(d->value, d->maximum);
    // Emptying the layer first is what makes entry 0 of the second layer the fading strip further
    // down.
    for (u32 layer : OWN_LAYERS)
        if (d->mask & (1u << layer)) Release(b, layer);
    if (d->mask & (1u << LAYER_FILL)) AddStrip(b, bar, f, b->current, LAYER_FILL);
    if (d->mask & (1u << LAYER_SECOND)) {
        // One layer serves two purposes, and a second value below the maximum wins. While it is
        // shown, a change of art appears at once, without the old art fading over it.
        if (b->second < d->maximum) {
            AddStrip(b, bar, CtlProgressFraction(b->second, d->maximum), ART_SECOND, LAYER_SECOND);
        } else if (b->fadeTimer > 0) {
            AddStrip(b, bar, f, b->previous, LAYER_SECOND);
            if (!b->models[LAYER_SECOND].IsEmpty()) b->fading = b->models[LAYER_SECOND][0];
        }
    }
    if (d->mask & (1u << LAYER_FRAME)) {
        if (style & UI_PROGRESS_STYLE_WIDE_FRAME) {
            KeepFrameArt(b, Grown(bar, WIDE_FRAME_GROWTH), FRAME_WIDE_FILE, WIDE_FRAME_CELL, LAYER_FRAME);
        } else {
            KeepFrameArt(b, Grown(bar, {FRAME_GROWTH, FRAME_GROWTH, FRAME_GROWTH, FRAME_GROWTH}), FRAME_FILE, CELL,
                         LAYER_FRAME);
        }
    }
    if (d->mask & (1u << LAYER_LABEL)) DrawLabel(b, style, bar, d, vertical);
    // The test for zero keeps entry 0, which names no file, from being loaded. With both bits set
    // the index is 3, a single file for the pair.
    if ((d->mask & (1u << LAYER_OVERLAY)) && b->overlays)
        KeepFrameArt(b, Grown(bar, {FRAME_GROWTH, FRAME_GROWTH, FRAME_GROWTH, FRAME_GROWTH}), OVERLAY_FILES[b->overlays],
                     CELL, LAYER_OVERLAY);
    // Models in layers outside the mask were turned when they were built.
    for (u32 layer : OWN_LAYERS)
        if (vertical && (d->mask & (1u << layer))) UiCtlProgressTurnBackAll(b->models[layer]);
    // Faint covers the models of all layers. Otherwise a fading strip made partway through the
    // fade needs its alpha now, without waiting for the next time step.
    if (style & UI_PROGRESS_STYLE_FAINT) {
        for (const Array<HandleRecord*>& layer : b->models)
            for (HandleRecord* m : layer) GrModelSetAlpha(m, FAINT_ALPHA);
    } else if (b->fading) {
        GrModelSetAlpha(b->fading, FadeAlpha(b));
    }
}

void Repaint(u32 frame, u32 mask) {
    FrameClearContentLayers(frame, mask);
}

// Call it after `kind` or `subKind` is stored. Going from sub-kind 2 to 3 under kind 5 moves the
// art from 12 to 13 and fades.
void ChangeArt(StatusBar* b, u32 style) {
    b->previous = b->current;
    b->current = UiCtlProgressStatusArt(b->kind, b->subKind);
    // No fade from or to the plain bar, and none in the faint style, whose fixed alpha would
    // override it.
    if (b->previous == ART_NONE || b->current == ART_NONE || (style & UI_PROGRESS_STYLE_FAINT)) {
        b->fadeTimer = 0;
    } else {
        b->fadeTimer = FADE_SECONDS;
        FrameSubscribe(b->frame, FRAME_MSG_TIME_STEP);
    }
    // The fill takes the new art while the second layer takes the old, or is emptied when there is
    // no fade.
    Repaint(b->frame, 1u << LAYER_FILL | 1u << LAYER_SECOND);
}

// While the fade runs only the old art's alpha changes. When it ends, the layers are cleared once,
// and the redraw leaves the old art out.
void TimeStep(StatusBar* b, float dt) {
    if (!(b->fadeTimer > 0)) return;
    b->fadeTimer -= dt;
    if (!(b->fadeTimer > 0)) {
        b->fadeTimer = 0;
        Repaint(b->frame, 1u << LAYER_FILL | 1u << LAYER_SECOND);
    } else if (b->fading) {
        GrModelSetAlpha(b->fading, FadeAlpha(b));
    }
}

// Any nonzero value sets the bit. An unchanged set returns early and spares the redraw.
void SetOverlay(StatusBar* b, u32 bit, uptr on) {
    const u32 overlays = on ? b->overlays | bit : b->overlays & ~bit;
    if (overlays == b->overlays) return;
    b->overlays = overlays;
    Repaint(b->frame, 1u << LAYER_OVERLAY);
}

// Setters that receive the value already held do nothing, so repeating one neither redraws nor
// restarts a fade.
void Control(const FrameMsg* msg, StatusBar* b, uptr value) {
    switch (msg->code) {
        case CTL_PROGRESS_SET_OVERLAY1:
            SetOverlay(b, OVERLAY_1, value);
            break;
        case CTL_PROGRESS_SET_OVERLAY2:
            SetOverlay(b, OVERLAY_2, value);
            break;
        case CTL_PROGRESS_SET_SECOND:
            if (static_cast<u32>(value) == b->second) break;
            b->second = static_cast<u32>(value);
            Repaint(b->frame, 1u << LAYER_SECOND);
            break;
        case CTL_PROGRESS_SET_PIPS:
            if (static_cast<i32>(value) == b->pips) break;
            b->pips = static_cast<i32>(value);
            Repaint(b->frame, 1u << LAYER_LABEL);
            break;
        case CTL_PROGRESS_SET_KIND:
            // Checked at full width, before the cast could cut a large value down to a valid one.
            if (value > KIND_NONE) EdErrorAssert("", FILE_STATUS, 751);
            if (static_cast<u32>(value) == b->kind) break;
            b->kind = static_cast<u32>(value);
            // Kind and sub-kind arrive as separate messages and take effect separately: kind 5
            // with sub-kind 8 shows art 5, and sub-kind 2 after it moves on to art 12.
            ChangeArt(b, msg->style);
            break;
        case CTL_PROGRESS_SET_SUBKIND:
            if (value > SUBKIND_ANY) EdErrorAssert("", FILE_STATUS, 752);
            if (static_cast<u32>(value) == b->subKind) break;
            b->subKind = static_cast<u32>(value);
            ChangeArt(b, msg->style);
            break;
        default:
            break;
    }
}

// The callback closes the kept models while the bar's arrays still exist.
void Destroy(const FrameMsg* msg) {
    UiCtlProgressBarDelete<StatusBar>(msg, [](StatusBar* b) {
        for (u32 layer : OWN_LAYERS) Release(b, layer);
    });
}

}  // namespace

// Messages that touch the bar's state test the pointer first. Time steps are subscribed to in
// ChangeArt, when a fade begins, and not at creation.
u32 UiCtlProgressStatusProc(const FrameMsg* msg, uptr value, uptr out) {
    StatusBar* b = InstOf(msg);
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
            UiCtlProgressBarNew<StatusBar>(msg);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            return 0;
        case FRAME_MSG_INSETS: {
            const u32 result = FrameDefaultProc(msg, value, out);
            if (out) *reinterpret_cast<FrameInsets*>(out) = INSETS;
            return result;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            m->result[0] = m->width;
            m->result[1] = FrameGetTextHeight(msg->frameId) + 2;
            return 0;
        }
        case FRAME_MSG_TIME_STEP:
            if (b) TimeStep(b, *reinterpret_cast<const float*>(value));
            return 0;
        case CTL_PROGRESS_DRAW:
            // The style comes with the message and is not stored, so each draw uses the one it was
            // sent with.
            if (b) Draw(b, msg->style, reinterpret_cast<const CtlProgressDraw*>(value));
            return 0;
        case CTL_PROGRESS_REPAINT: {
            u32 mask = 0;
            // A new maximum rescales the second value as well as the fill. A new value alone
            // leaves the second one's share unchanged, so the fill is enough.
            if (value & CTL_PROGRESS_REPAINT_MAX) {
                mask |= 1u << LAYER_FILL | 1u << LAYER_SECOND;
            } else if (value & CTL_PROGRESS_REPAINT_VALUE) {
                mask |= 1u << LAYER_FILL;
            }
            if (value & CTL_PROGRESS_REPAINT_TEXT) mask |= 1u << LAYER_LABEL;
            if (mask) Repaint(msg->frameId, mask);
            return 0;
        }
        default:
            // Relies on the codes from SET_OVERLAY1 to SET_SUBKIND being consecutive. A code in
            // that range which Control does not know is swallowed and does not reach the default
            // procedure.
            if (b && msg->code >= CTL_PROGRESS_SET_OVERLAY1 && msg->code <= CTL_PROGRESS_SET_SUBKIND) {
                Control(msg, b, value);
                return 0;
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
