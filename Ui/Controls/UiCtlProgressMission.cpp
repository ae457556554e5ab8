// The mission progress bar: a tinted fill over a background strip, a tinted frame, and pip marks. A new
// tint cross-fades over half a second by recolouring the kept models.
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Controls/UiCtl.h"

namespace {

constexpr const char* FILE_MISSION = "UiCtlProgress";
constexpr u32 FILL_FILE = 198581, BACK_FILE = 198582, FRAME_FILE = 198583;
constexpr float CELL_SIZE = 16;
// The head's columns run backwards: its edges swap.
constexpr float HEAD_START = 6, HEAD_END = 5;
// The strips' own words: operation 7 over the first source's colour and alpha (0x19A), and textures of
// one level with no back-end mips.
constexpr UiProgressTextureWords STRIP_WORDS = {7, 410, 48};
constexpr float FADE_SECONDS = 0.5f;
constexpr u32 WHITE = 0xFFFFFFFFu;
constexpr u32 LAYER_FILL = 4, LAYER_BACK = 5, LAYER_PIPS = 6, LAYER_FRAME = 8;
// The pips are listed too, because this bar keeps their handles.
constexpr u32 OWN_LAYERS[] = {LAYER_FILL, LAYER_BACK, LAYER_PIPS, LAYER_FRAME};
constexpr float FRAME_GROWTH = 3;
constexpr u32 FRAME_OPERATION = 7;
constexpr FrameInsets INSETS = {2, 2, 2, 2};

// Shared by the bars of this class. `loaded` also records whether this class holds a user count on
// the pip images.
struct MissionArt {
    UiProgressArtFile fill, back;
    bool loaded;
};
MissionArt g_art = {};

// One tint in motion. `timer` is the time left; at 0 Shown returns `to` exactly, so a settled tint
// needs no separate state.
struct Fade {
    float timer = 0;
    u32 from = WHITE;
    u32 to = WHITE;
    u32 Shown() const { return UiCtlProgressFadeColor(from, to, timer, FADE_SECONDS); }
};

// `pips` keeps its sign, which picks the end the marks start from. The handles in `models` are
// closed by Release.
struct MissionBar {
    u32 frame = 0;
    i32 pips = 0;
    Fade frameTint;
    Fade fillTint;
    Array<HandleRecord*> models[FRAME_LAYER_COUNT];
};

MissionBar* InstOf(const FrameMsg* msg) {
    return UiCtlProgressBarOf<MissionBar>(msg);
}

// Has to be balanced by Free before it runs again, as the pip images are counted.
void Load() {
    if (g_art.loaded) EdErrorAssert("", FILE_MISSION, 720);
    g_art.fill = UiCtlProgressLoadTextureArt(FILL_FILE, STRIP_WORDS, CELL_SIZE, HEAD_START, HEAD_END);
    g_art.back = UiCtlProgressLoadTextureArt(BACK_FILE, STRIP_WORDS, CELL_SIZE, HEAD_START, HEAD_END);
    UiCtlProgressPipsAcquire();
    g_art.loaded = true;
}

void Free() {
    UiCtlProgressFreeArt(&g_art.fill);
    UiCtlProgressFreeArt(&g_art.back);
    // The pip count is shared with other bar classes, so it is given back only if Load took it.
    // The test has to come before the reset below, which clears the flag.
    if (g_art.loaded) UiCtlProgressPipsRelease();
    g_art = {};
}

// Recolours the kept models in place, so a fade needs no redraw. Back strip and pips are left
// untinted.
void Tint(const MissionBar* b) {
    const u32 fill = b->fillTint.Shown();
    const u32 frame = b->frameTint.Shown();
    for (HandleRecord* m : b->models[LAYER_FILL]) GrModelSetColor(m, &fill);
    for (HandleRecord* m : b->models[LAYER_FRAME]) GrModelSetColor(m, &frame);
}

void Release(MissionBar* b, u32 layer) {
    for (HandleRecord* m : b->models[layer]) HandleClose(m);
    b->models[layer].Clear();
}

// The handle is stored after the model joins the frame, so that Tint and Release can reach it. An
// empty strip adds nothing.
void AddStrip(MissionBar* b, const UiProgressArtFile& a, const FrameRect& bar, float f, u32 layer) {
    const UiProgressArt& art = a.art;
    HandleRecord* model = UiCtlProgressStripModel(UiCtlProgressStripAt(bar, f, art), art.material);
    if (!model) return;
    FrameAddModels(b->frame, 1, &model, layer);
    b->models[layer].Push(model);
}

// Layers in the mask are released and rebuilt; the rest keep their models. Tall content is laid
// out lying down and turned at the end.
void Draw(MissionBar* b, const CtlProgressDraw* d) {
    const FrameRect& r = d->content;
    const bool vertical = r.top - r.bottom > r.right - r.left;
    const FrameRect bar = vertical ? CtlProgressTurn(r) : r;
    const float f = CtlProgressFraction(d->value, d->maximum);
    for (u32 layer : OWN_LAYERS)
        if (d->mask & (1u << layer)) Release(b, layer);
    if (d->mask & (1u << LAYER_FILL)) AddStrip(b, g_art.fill, bar, f, LAYER_FILL);
    // The back strip is placed at the same fraction as the fill, so both have to be redrawn when
    // the value moves.
    if (d->mask & (1u << LAYER_BACK)) AddStrip(b, g_art.back, bar, f, LAYER_BACK);
    if ((d->mask & (1u << LAYER_PIPS)) && b->pips)
        UiCtlProgressDrawPips(b->frame, bar, b->pips, FrameGetTextHeight(b->frame), LAYER_PIPS, &b->models[LAYER_PIPS]);
    if (d->mask & (1u << LAYER_FRAME)) {
        // Growth is applied to the turned bar, before the model is turned upright: 0..200 by 0..16
        // becomes -3..203 by -3..19.
        const FrameRect grown = {bar.left - FRAME_GROWTH, bar.bottom - FRAME_GROWTH, bar.right + FRAME_GROWTH,
                                 bar.top + FRAME_GROWTH};
        HandleRecord* model = UiCtlProgressAddFrameArt(b->frame, grown, FRAME_FILE, CELL_SIZE, FRAME_OPERATION, LAYER_FRAME);
        if (model) b->models[LAYER_FRAME].Push(model);
    }
    // Turning a layer that was not rebuilt would turn its models twice.
    for (u32 layer : OWN_LAYERS)
        if (vertical && (d->mask & (1u << layer))) UiCtlProgressTurnBackAll(b->models[layer]);
    // New models need the current tint, which may be partway through a fade.
    Tint(b);
}

// Starts from the colour on screen, so a change during a fade does not jump. White going to
// 0xFF000000 shows 0xFF7F7F7F at 0.25 seconds; a new colour then sets out from that.
void FadeTo(MissionBar* b, Fade* fade, const u32* color) {
    ASSERT(color);
    // Shown reads `to` and `timer`, so it has to run before they are overwritten.
    fade->from = fade->Shown();
    fade->to = *color;
    fade->timer = FADE_SECONDS;
    Tint(b);
}

void TimeStep(MissionBar* b, float dt) {
    // Settled tints need no new colour.
    if (!(b->frameTint.timer > 0) && !(b->fillTint.timer > 0)) return;
    // Both timers move together. One that has already settled goes below 0 and is put straight
    // back to 0.
    for (Fade* f : {&b->frameTint, &b->fillTint}) {
        f->timer -= dt;
        if (!(f->timer > 0)) f->timer = 0;
    }
    Tint(b);
}

void Destroy(const FrameMsg* msg) {
    UiCtlProgressBarDelete<MissionBar>(msg, [](MissionBar* b) {
        for (u32 layer : OWN_LAYERS) Release(b, layer);
    });
}

}  // namespace

// Tint changes recolour models at once, while value and pip changes clear layers to be drawn
// again.
u32 UiCtlProgressMissionProc(const FrameMsg* msg, uptr value, uptr out) {
    MissionBar* b = InstOf(msg);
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
            UiCtlProgressBarNew<MissionBar>(msg);
            // Subscribed from creation on, so FadeTo need not ask for time steps; TimeStep returns
            // early when both tints are settled.
            FrameSubscribe(msg->frameId, FRAME_MSG_TIME_STEP);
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
            if (b) Draw(b, reinterpret_cast<const CtlProgressDraw*>(value));
            return 0;
        // Text changes are ignored, as this bar draws no text. Frame and pips do not depend on the
        // value.
        case CTL_PROGRESS_REPAINT:
            if (value & (CTL_PROGRESS_REPAINT_VALUE | CTL_PROGRESS_REPAINT_MAX))
                FrameClearContentLayers(msg->frameId, 1u << LAYER_FILL | 1u << LAYER_BACK);
            return 0;
        // The value of both colour messages is a pointer to the colour, which is copied during the
        // call.
        case CTL_PROGRESS_SET_FRAME_COLOR:
            if (b) FadeTo(b, &b->frameTint, reinterpret_cast<const u32*>(value));
            return 0;
        case CTL_PROGRESS_SET_FILL_COLOR:
            if (b) FadeTo(b, &b->fillTint, reinterpret_cast<const u32*>(value));
            return 0;
        case CTL_PROGRESS_SET_PIPS:
            // Compared as signed, since 3 and -3 are the same number of pips from opposite ends.
            if (b && static_cast<i32>(value) != b->pips) {
                b->pips = static_cast<i32>(value);
                FrameClearContentLayers(msg->frameId, 1u << LAYER_PIPS);
            }
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
