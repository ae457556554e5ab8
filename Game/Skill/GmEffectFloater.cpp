// The effect floater: three key tracks over one model, painted on content layer 5.
#include "Game/Skill/GmEffectFloater.h"

#include <cmath>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrMatrix.h"

namespace {

// Animates one render model for a short time. The create message copies the record into a Floater
// kept in the frame's instance slot, each time step moves its clock and evaluates the three
// tracks, and a repaint of the content layer turns the stored result into a transform and a
// colour. Step and Paint meet only in that stored result, so Evaluate must run before the first
// paint, which Create sees to. Reaching the end of the longest track ends the time steps and
// notifies the parent.
constexpr u32 CONTENT_LAYER = 5;
constexpr u32 CONTENT_BIT = 1u << CONTENT_LAYER;
constexpr u32 ICON_STYLE_SMALL = 0x400;
// Contains 0x400, which the floater reads as GM_FLOATER_STYLE_RELATIVE, so the base size 1 x 1 and
// the position 0.5, 0.5 are fractions of the icon.
constexpr u32 MONITOR_FLOATER_STYLE = 0x480;
constexpr u32 STATE_FOR_TEST = 0xFFF2;

struct Floater {
    u32 frame;
    float time;
    float duration;
    HGrModel model;
    float rect[4];
    float base[2];
    Array<GmFloaterKey> opacity;
    Array<GmFloaterPointKey> position;
    Array<GmFloaterKey> scale;
    float alpha;
    float x, y;
    float size;
    u32 finished;
};

// The copy keeps key times, not steps: the first key at 0 with no kind, each later one at the sum of
// the steps up to it.
template <class K>
float CopyTrack(Array<K>* track, const K* keys, u32 count) {
    ASSERT_MSG(keys && count, "GmEffectFloater: an empty track");
    track->Append(keys, count);
    (*track)[0].step = 0;
    (*track)[0].kind = GM_FLOATER_HOLD;
    // Must run upwards, as each sum builds on the one before: the steps 0, 0.2, 0.3 become the
    // times 0, 0.2, 0.5.
    for (u32 i = 1; i < count; ++i) (*track)[i].step += (*track)[i - 1].step;
    return (*track)[count - 1].step;
}

// The first key whose time is past t, or the count when there is none.
template <class K>
u32 KeyAfter(const Array<K>& track, float t) {
    // A key whose time equals t counts as passed, so at exactly 0.2 the next segment has already
    // begun.
    u32 i = 0;
    while (i < track.Count() && !(track[i].step > t)) ++i;
    return i;
}

float EvalTrack(const Array<GmFloaterKey>& track, float t) {
    const u32 i = KeyAfter(track, t);
    // A track shorter than the others holds its last value: the pop-in's opacity ends at 0.2 s
    // while its scale runs on to 0.5 s.
    if (i >= track.Count()) return track.Last().value;
    if (i == 0) return track[0].value;
    const GmFloaterKey& a = track[i - 1];
    const GmFloaterKey& b = track[i];
    // For the small scale track at t = 0.35 the pair is 1.6 at 0.2 and 1.0 at 0.5, so f = 0.5, its
    // cube is 0.125 and the result is 1.6 - 0.6 * 0.125 = 1.525.
    return GmEffectFloaterEval(b.kind, t, a.step, a.value, b.step, b.value);
}

void EvalPoint(const Array<GmFloaterPointKey>& track, float t, float* x, float* y) {
    const u32 i = KeyAfter(track, t);
    if (i >= track.Count()) {
        *x = track.Last().x;
        *y = track.Last().y;
        return;
    }
    if (i == 0) {
        *x = track[0].x;
        *y = track[0].y;
        return;
    }
    const GmFloaterPointKey& a = track[i - 1];
    const GmFloaterPointKey& b = track[i];
    *x = GmEffectFloaterEval(b.kind, t, a.step, a.x, b.step, b.x);
    *y = GmEffectFloaterEval(b.kind, t, a.step, a.y, b.step, b.y);
}

void Evaluate(Floater* o) {
    o->alpha = EvalTrack(o->opacity, o->time);
    EvalPoint(o->position, o->time, &o->x, &o->y);
    o->size = EvalTrack(o->scale, o->time);
}

Floater* ObjectOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Floater*>(*msg->instance) : nullptr;
}

void Create(const FrameMsg* msg, uptr value) {
    ASSERT_MSG(!*msg->instance, "GmEffectFloater: a second object for the frame");
    // The message value points to a word that holds the record's address, hence the two steps to
    // reach it.
    const auto* p = reinterpret_cast<const GmEffectFloaterParam*>(value ? *reinterpret_cast<const uptr*>(value) : 0);
    ASSERT_MSG(p && p->model, "GmEffectFloater: no creation record");
    ASSERT_MSG(p->rect[0] <= p->rect[2] && p->rect[1] <= p->rect[3], "GmEffectFloater: an unordered rectangle");
    auto* o = ::new (MEM_ALLOC(sizeof(Floater), 0)) Floater{};
    o->frame = msg->frameId;
    o->model = HandleDuplicate(p->model);
    for (u32 i = 0; i < 4; ++i) o->rect[i] = p->rect[i];
    o->base[0] = p->base[0];
    o->base[1] = p->base[1];
    const float a = CopyTrack(&o->opacity, p->opacity, p->opacityCount);
    const float b = CopyTrack(&o->position, p->position, p->positionCount);
    const float c = CopyTrack(&o->scale, p->scale, p->scaleCount);
    // The longest track decides the length; the pop-in's 0.2, 0 and 0.5 give 0.5 s.
    o->duration = std::fmax(a, std::fmax(b, c));
    *msg->instance = reinterpret_cast<uptr>(o);
    Evaluate(o);
    FrameSetMouseFlags(o->frame, 0, 0xFFFFFFFFu);
    FrameSubscribe(o->frame, FRAME_MSG_TIME_STEP);
}

void Destroy(const FrameMsg* msg) {
    Floater* o = ObjectOf(msg);
    if (!o) return;
    HandleClose(o->model);
    // The object was built by placement new in its own allocation, so its destructor must run here
    // to release the arrays before the memory is freed. The model is a plain handle and is closed
    // separately.
    o->~Floater();
    MemFree(o);
    *msg->instance = 0;
}

void Step(Floater* o, float dt) {
    if (o->finished) return;
    o->time += dt;
    if (o->time >= o->duration) {
        // Clamping makes the last evaluation land on the final key values however long the last
        // frame took.
        o->time = o->duration;
        o->finished = 1;
    }
    Evaluate(o);
    // The new values reach the screen through the next repaint, since Step draws nothing itself.
    FrameClearContent(o->frame);
    if (!o->finished) return;
    FrameUnsubscribe(o->frame, FRAME_MSG_TIME_STEP);
    // The parent destroys the floater on hearing this: nothing of it is touched after.
    FrameNotifyParent(o->frame, GM_FLOATER_DONE, 0, 0);
}

void Paint(Floater* o, const FrameMsg* msg, const FrameRepaintedMsg* m) {
    if (!m || !(m->mask & CONTENT_BIT)) return;
    float w = o->size * o->base[0], h = o->size * o->base[1], cx = o->x, cy = o->y;
    if (msg->style & GM_FLOATER_STYLE_RELATIVE) {
        float pos[2], size[2], parent[2];
        u32 flags;
        FrameGetGeometry(o->frame, pos, size, parent, &flags);
        w *= parent[0];
        h *= parent[1];
        cx *= parent[0];
        cy *= parent[1];
    }
    const float rw = o->rect[2] - o->rect[0], rh = o->rect[3] - o->rect[1];
    // A rectangle without width or height gets scale 0 instead of a division by zero.
    const float sx = rw > 0 ? w / rw : 0, sy = rh > 0 ? h / rh : 0;
    const float rx = (o->rect[0] + o->rect[2]) * 0.5f, ry = (o->rect[1] + o->rect[3]) * 0.5f;
    // Scales about the centre of the model's rectangle and moves that centre to cx, cy. With a
    // rectangle from 0 to 1, a parent 52 wide and size 1.6, sx is 83.2 and the offset is 26 - 41.6
    // = -15.6, so the model spans -15.6 to 67.6.
    const GrMatrixRecord m2 = {{sx, 0, 0, cx - sx * rx, 0, sy, 0, cy - sy * ry, 0, 0, 1, 0}, GR_MATRIX_SCALE};
    GrModelSetTransform(o->model, 0, m2);
    // Without the clamp a value outside 0 to 1 would not fit the eight alpha bits below. An alpha
    // of 0.5 becomes 128 and the colour 0x80FFFFFF.
    const float a = std::fmin(std::fmax(o->alpha, 0.0f), 1.0f);
    const u32 colour = (static_cast<u32>(std::lround(a * 255.0f)) << 24) | 0x00FFFFFFu;
    GrModelSetColor(o->model, &colour);
    FrameAddModels(o->frame, 1, &o->model, CONTENT_LAYER);
}

// The monitor's tracks.
constexpr GmFloaterKey POP_OPACITY[] = {{0, GM_FLOATER_HOLD, 0}, {0.2f, GM_FLOATER_CUBE_ROOT, 1.0f}};
constexpr GmFloaterPointKey POP_POSITION[] = {{0, GM_FLOATER_HOLD, 0.5f, 0.5f}};
constexpr GmFloaterKey POP_SCALE_SMALL[] = {
    {0, GM_FLOATER_HOLD, 0.25f}, {0.2f, GM_FLOATER_CUBE_ROOT, 1.6f}, {0.3f, GM_FLOATER_CUBIC, 1.0f}};
constexpr GmFloaterKey POP_SCALE_HUD[] = {
    {0, GM_FLOATER_HOLD, 0.25f}, {0.2f, GM_FLOATER_CUBE_ROOT, 4.0f}, {0.3f, GM_FLOATER_CUBIC, 1.0f}};

}  // namespace

float GmEffectFloaterEval(u32 kind, float t, float t0, float v0, float t1, float v1) {
    const float span = t1 - t0;
    // EvalTrack and EvalPoint pass pairs with a positive span; for any other caller an empty span
    // counts as fully passed.
    const float f = span > 0 ? (t - t0) / span : 1.0f;
    switch (kind) {
        case GM_FLOATER_LINEAR:
            return v0 + f * (v1 - v0);
        case GM_FLOATER_CUBIC:
            return v0 + f * f * f * (v1 - v0);
        case GM_FLOATER_CUBE_ROOT:
            // Rises fast and then slows down: an eighth of the way through the span, half of the
            // change is already done.
            return v0 + std::cbrt(f) * (v1 - v0);
        default:
            return v0;
    }
}

// The record can live on the stack because Create copies the tracks and takes its own model
// reference.
u32 GmEffectCreateFloater(u32 icon, u32 childId, HGrModel model, const float rect[4]) {
    const bool small = FrameTestStyle(icon, ICON_STYLE_SMALL) != 0;
    GmEffectFloaterParam p = {model,         {rect[0], rect[1], rect[2], rect[3]},
                              {1.0f, 1.0f},  POP_OPACITY,
                              2,             POP_POSITION,
                              1,             small ? POP_SCALE_SMALL : POP_SCALE_HUD,
                              3};
    return FrameCreate(icon, MONITOR_FLOATER_STYLE, childId, GmEffectFloaterProc, reinterpret_cast<uptr>(&p), nullptr);
}

u32 GmEffectFloaterProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg, value);
            return 0;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            return 0;
        default:
            break;
    }
    Floater* o = ObjectOf(msg);
    if (!o) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_TIME_STEP:
            if (value) Step(o, *reinterpret_cast<const float*>(value));
            return 0;
        case FRAME_MSG_REPAINTED:
            Paint(o, msg, reinterpret_cast<const FrameRepaintedMsg*>(value));
            return 0;
        case STATE_FOR_TEST:
            if (out) *reinterpret_cast<GmEffectFloaterState*>(out) = {o->time, o->duration, o->alpha, o->x, o->y,
                                                                      o->size, o->finished};
            return 1;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

GmEffectFloaterState GmEffectFloaterStateOf(u32 frame) {
    // Zeroed first, so a frame that does not answer the message yields an all-zero state.
    GmEffectFloaterState s = {};
    FrameSendMsg(frame, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}
