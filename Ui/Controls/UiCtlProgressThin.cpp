// The thin progress bar of effect durations: a flat bar three pixels high whose fill flashes white and
// settles back with a critically damped spring. Both quads are copies of one class-wide unit quad,
// placed by their transforms, so that neither a value change nor an animation step builds a model.
#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Gives the spring a rate of 2 / 0.5 = 4 per second; a fill that starts fully white is still about
// 40 percent flashed after half a second.
constexpr float SMOOTHING_SECONDS = 0.5f;
constexpr float HEIGHT_PIXELS = 3;
// Keeps a drawn fill from vanishing entirely.
constexpr float FILL_LEAST_PIXELS = 0.001f;
constexpr u32 WHITE = 0xFFFFFFFFu;
constexpr u32 LAYER_BACKGROUND = 0;
constexpr u32 LAYER_FILL = 1;
constexpr u32 DRAW_BACKGROUND = 0x1;
constexpr u32 DRAW_FILL = 0x2;

constexpr u32 COLOR_MATERIAL_FLAGS = 992;
constexpr u32 MODEL_LAYER = 6;  // as the frame system's own quads

// The unit quad every thin bar copies; made when the procedure is registered.
HandleRecord* g_unitQuad = nullptr;

// One bar's state. The two models are the bar's own clones, closed in Destroy, while the quad they
// were copied from belongs to the class.
struct ThinBar {
    u32 frame = 0;
    // 1 is pure white, 0 the bar's own colour. The velocity beside it is the change per second and
    // must persist between time steps.
    float flash = 0;
    float velocity = 0;
    float opacity = 1;
    // The content size of the last layout, kept so that a new value or maximum can place the quads
    // again without a layout pass.
    float width = 0;
    float height = 0;
    u32 color = WHITE;
    HandleRecord* background = nullptr;
    HandleRecord* fill = nullptr;
};

ThinBar* InstOf(const FrameMsg* msg) {
    return UiCtlProgressBarOf<ThinBar>(msg);
}

u32 Channel(u32 c, float flash) {
    const float v = static_cast<float>(c) + (255.0f - static_cast<float>(c)) * flash;
    const i32 r = MathRound(v);
    return r < 0 ? 0 : r > 255 ? 255 : static_cast<u32>(r);
}

// Opacity is squared before scaling, so 0.5 gives 0.25 * 255, rounded to 64, and the result is
// 0x40000000. It is clamped before the shift for the same reason as a colour channel.
u32 Alpha(const ThinBar* b) {
    const i32 a = MathRound(b->opacity * b->opacity * 255.0f);
    return static_cast<u32>(a < 0 ? 0 : a > 255 ? 255 : a) << 24;
}

// The spring only moves the fill's colour.
void FillColour(const ThinBar* b) {
    // The top byte of the stored colour is ignored; transparency comes from the frame's opacity
    // alone, so a flash whitens the fill without making it more solid.
    const u32 fill = Alpha(b) | Channel((b->color >> 16) & 0xFF, b->flash) << 16 |
                     Channel((b->color >> 8) & 0xFF, b->flash) << 8 | Channel(b->color & 0xFF, b->flash);
    GrModelSetColor(b->fill, &fill);
}

// The background is black, with only its alpha set, so it needs new colours when the opacity
// changes but not on a time step.
void Colours(const ThinBar* b) {
    const u32 back = Alpha(b);
    GrModelSetColor(b->background, &back);
    FillColour(b);
}

// Scales the unit quad by w and h and moves it to x and y, so its corner (1, 1) lands on (x + w, y
// + h). The flags must agree with the matrix: a 1 by 1 quad carries none, a 99 by 1 quad carries
// both.
void Place(HandleRecord* model, float x, float y, float w, float h) {
    GrMatrixRecord m = {{w, 0, 0, x, 0, h, 0, y, 0, 0, 1, 0}, 0};
    if (w != 1 || h != 1) m.flags |= GR_MATRIX_SCALE;
    if (w != h) m.flags |= GR_MATRIX_UNEVEN_SCALE;
    GrModelSetTransform(model, 0, m);
}

// Snaps the bar to whole pixels and leaves a one-pixel border of background around the fill. With
// a pixel size of 1, a 200 by 3 bar at half its maximum has 198 pixels inside, so the fill is 99
// by 1 at (1, 1).
void Geometry(ThinBar* b) {
    const float px = FrameGetPixelSize();
    const float w = MathRoundToFloat(b->width / px) * px;
    const float h = MathRoundToFloat(b->height / px) * px;
    Place(b->background, 0, 0, w, h);
    const float inner = w - 2 * px;
    // Value and maximum are read from the base control each time and not cached here, so this must
    // run again whenever either changes.
    const float fraction = CtlProgressFraction(CtlProgressGetValue(b->frame), CtlProgressGetMax(b->frame));
    const float pixels = MathRoundToFloat(fraction * inner / px);
    Place(b->fill, px, px, px * (pixels > FILL_LEAST_PIXELS ? pixels : FILL_LEAST_PIXELS), h - 2 * px);
}

void Spring(ThinBar* b, float dt) {
    UiCtlProgressSpringStep(&b->flash, &b->velocity, dt, SMOOTHING_SECONDS);
    FillColour(b);
}

void Draw(const ThinBar* b, const CtlProgressDraw* d) {
    if (d->mask & DRAW_BACKGROUND) FrameAddModels(b->frame, 1, &b->background, LAYER_BACKGROUND);
    if (d->mask & DRAW_FILL) FrameAddModels(b->frame, 1, &b->fill, LAYER_FILL);
}

// Needs the class quad, so registration has to come first. Only colours are set here; the quads
// get their size at the first layout message.
void Create(const FrameMsg* msg) {
    ThinBar* b = UiCtlProgressBarNew<ThinBar>(msg);
    ASSERT(g_unitQuad);
    b->background = GrModelClone(g_unitQuad);
    b->fill = GrModelClone(g_unitQuad);
    GrModelSetLayer(b->background, MODEL_LAYER);
    GrModelSetLayer(b->fill, MODEL_LAYER);
    FrameSetOpacityNotify(msg->frameId, true);
    Colours(b);
}

void Destroy(const FrameMsg* msg) {
    UiCtlProgressBarDelete<ThinBar>(msg, [](ThinBar* b) {
        HandleClose(b->background);
        HandleClose(b->fill);
    });
}

void Register() {
    // Registering twice without an unregister between is a failed check, since the first quad's
    // handle would be overwritten.
    if (g_unitQuad) EdErrorAssert("", "UiCtlProgress", 700);
    UiProgressStrip unit = {0, 1, 1, {{{0, 0, 1, 1}, 0, 0, 1, 1}, {}}};
    HandleRecord* white = GrBuildColorMaterial(WHITE, COLOR_MATERIAL_FLAGS, 0);
    g_unitQuad = UiCtlProgressStripModel(unit, white);
    // The material handle is needed only while the strip model is built; the quad's handle is the
    // one kept until Unregister.
    HandleClose(white);
}

void Unregister() {
    if (g_unitQuad) HandleClose(g_unitQuad);
    // Cleared so that a later registration passes its check.
    g_unitQuad = nullptr;
}

}  // namespace

// Advances a critically damped spring towards zero, updating both values in place. With smoothing
// 0.5 and dt 0.1, an offset of 1 at rest becomes about 0.939 and the velocity about -1.07. A dt of
// 0 changes nothing; smoothing must not be 0.
void UiCtlProgressSpringStep(float* offset, float* velocity, float dt, float smoothing) {
    const float omega = 2 / smoothing;
    const float x = omega * dt;
    // Approximates e to the power -x by the reciprocal of its series up to the cubic term. For x
    // of 0 or more the divisor is at least 1, so a long frame shrinks the offset instead of making
    // it blow up.
    const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float change = *offset;
    // Taken from the old velocity and offset before either is overwritten; both updates below
    // depend on it.
    const float temp = (*velocity + omega * change) * dt;
    *velocity = (*velocity - omega * temp) * k;
    *offset = (change + temp) * k;
}

u32 UiCtlProgressThinProc(const FrameMsg* msg, uptr value, uptr out) {
    // Looked up for every message, including the class ones that arrive without a bar, hence the
    // null checks in the cases below.
    ThinBar* b = InstOf(msg);
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlProgressProc;
            break;
        case FRAME_MSG_PROC_REGISTERED:
            Register();
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            Unregister();
            return 0;
        case FRAME_MSG_CREATE:
            Create(msg);
            return 0;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            return 0;
        // The default runs first for its result, then its insets are replaced by zeros, so the
        // content covers the whole frame and Geometry alone decides the border.
        case FRAME_MSG_INSETS: {
            const u32 result = FrameDefaultProc(msg, value, out);
            if (out) *reinterpret_cast<FrameInsets*>(out) = {0, 0, 0, 0};
            return result;
        }
        case FRAME_MSG_OPACITY:
            if (b) {
                b->opacity = *reinterpret_cast<const float*>(value);
                Colours(b);
            }
            return 0;
        case FRAME_MSG_LAYOUT:
            if (b) {
                const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
                b->width = l->contentWidth;
                b->height = l->contentHeight;
                Geometry(b);
            }
            break;
        // Takes whatever width is offered and asks for three physical pixels of height: at a pixel
        // size of 0.5 that is 1.5 units.
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            m->result[0] = m->width;
            m->result[1] = HEIGHT_PIXELS * FrameGetPixelSize();
            return 0;
        }
        case FRAME_MSG_TIME_STEP:
            if (b) Spring(b, *reinterpret_cast<const float*>(value));
            return 0;
        case CTL_PROGRESS_DRAW:
            if (b) Draw(b, reinterpret_cast<const CtlProgressDraw*>(value));
            return 0;
        case CTL_PROGRESS_REPAINT:
            // The value is a set of bits; a repaint for any other reason leaves the quads where
            // they are.
            if (b && (value & (CTL_PROGRESS_REPAINT_VALUE | CTL_PROGRESS_REPAINT_MAX))) Geometry(b);
            return 0;
        case CTL_PROGRESS_FLASH:
            if (b) {
                // The fill turns white at once through Colours, and the subscription then brings
                // the time steps that let the spring settle it.
                b->flash = 1;
                Colours(b);
                FrameSubscribe(msg->frameId, FRAME_MSG_TIME_STEP);
            }
            return 0;
        case CTL_PROGRESS_SET_COLOR:
            if (b) {
                b->color = *reinterpret_cast<const u32*>(value);
                Colours(b);
            }
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
