// The capture flash: three squares of one texture, scaled and turned about the content centre,
// brightening over the first tenth of three seconds and fading over the last.
#include "Game/Skill/GmCtlSkCapture.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Game/Skill/GmCtlSkImageEffect.h"

namespace {

// Plays a short animation on a frame of its own. Creation builds one model of three textured
// squares; each draw-begin message then adds its time step to the elapsed time and rewrites the
// model's colour and its three transforms, and a repaint of the content layer adds the model to
// that layer again. The object hangs on the frame's instance word from create to destroy and owns
// the single model handle. Time advances only through those steps, and the first step that takes
// it past the duration destroys the frame.
constexpr float DURATION = 3.0f;
constexpr float PI = 3.14159265f;
constexpr u32 SQUARES = 3;
constexpr u32 VERTEX_FORMAT = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_TEX0;  // 259
constexpr u32 BLEND = 4, TEXTURE_FLAGS = 410, MATERIAL_FLAGS = 992;
constexpr u32 MODEL_LAYER = 6, CONTENT_LAYER = 4;
constexpr u32 OBJECT_FOR_TEST = 0xFFF0;

struct Vertex {
    float x, y, z;
    // Holds the square's number, the same for its four corners, so that a whole square follows one
    // transform.
    u32 part;
    float u, v;
};

// Has no destructor that closes the model, so the destroy message must do it before the memory is
// freed.
struct Capture {
    u32 frame;
    HGrModel model;
    float elapsed;
};

// The caller owns the returned handle. The local handles to material, geoset and texture are
// closed here, which relies on the model holding references of its own.
HGrModel BuildModel() {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(GM_SKART_CAPTURE, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 0);
    // Order is u0, v0, u1, v1. Squares 0 and 1 show the same region at the same scale and differ
    // only by the angle Step gives them.
    static constexpr float RECTS[SQUARES][4] = {
        {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
        {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
        {0.390625f, 0.375f, 1.015625f, 1.0f},
    };
    Vertex v[4 * SQUARES];
    u16 idx[6 * SQUARES];
    for (u32 k = 0; k < SQUARES; ++k) {
        const float u0 = RECTS[k][0], v0 = RECTS[k][1], u1 = RECTS[k][2], v1 = RECTS[k][3];
        // Corners run from -1 to 1 around the origin, so a scale of s gives a side of 2s and turns
        // the square about its own centre.
        v[4 * k + 0] = {-1, 1, 0, k, u0, v1};
        v[4 * k + 1] = {1, 1, 0, k, u1, v1};
        v[4 * k + 2] = {1, -1, 0, k, u1, v0};
        v[4 * k + 3] = {-1, -1, 0, k, u0, v0};
        // Each square starts at its own four vertices: for k = 1 the triangles are 4, 6, 5 and 4,
        // 7, 6.
        const u16 b = static_cast<u16>(4 * k);
        const u16 tri[6] = {b, static_cast<u16>(b + 2), static_cast<u16>(b + 1),
                            b, static_cast<u16>(b + 3), static_cast<u16>(b + 2)};
        std::copy(tri, tri + 6, idx + 6 * k);
    }
    // The part index is the square's section; section k follows model transform k.
    const u32 transformCounts[SQUARES] = {1, 1, 1};
    const u32 transformIndices[SQUARES] = {0, 1, 2};
    HGrGeoset geoset = GrGeosetCreateEx(4 * SQUARES, VERTEX_FORMAT, v, 6 * SQUARES, idx, SQUARES,
                                        transformCounts, SQUARES, transformIndices, 0);
    const u32 op = BLEND, stageFlags = TEXTURE_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    HandleRecord* geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry);
    GrModelSetPartMaterial(model, 0, material);
    GrModelSetLayer(model, MODEL_LAYER);
    HandleClose(material);
    HandleClose(geoset);
    HandleClose(texture);
    return model;
}

// Scale by s about the content centre (cx, cy), then turn about (0, 0, -1) by the angle.
GrMatrixRecord Place(float s, float cx, float cy, float angle) {
    // A turn about -z by a is a turn about +z by -a.
    const float c = std::cos(-angle) * s, n = std::sin(-angle) * s;
    // Three rows of four, with the translation in the last column. For s = 1 and an angle of a
    // quarter turn, c is 0 and n is -1, so (1, 0) goes to (0, -1): clockwise with y up.
    return {{c, -n, 0, cx, n, c, 0, cy, 0, 0, s, 0}, GR_MATRIX_ROTATION | GR_MATRIX_SCALE};
}

void Step(Capture* o, float step) {
    o->elapsed += step;
    const float t = std::min(o->elapsed / DURATION, 1.0f);
    float a = 1.0f;
    // After 0.15 s t is 0.05 and a is 0.5; after 2.85 s t is 0.95 and a is back at about 0.5.
    if (t <= 0.1f)
        a = 10.0f * t;
    else if (t > 0.9f)
        a = 1.0f - 10.0f * (t - 0.9f);
    // At t = 1 rounding can leave a just below 0, and converting a negative float to u32 is
    // undefined, hence the clamp.
    const u32 byte = static_cast<u32>(std::floor(std::clamp(a, 0.0f, 1.0f) * 255.0f));
    // All four bytes are equal, so alpha and colour fade together: a = 0.5 gives 0x7F7F7F7F.
    const u32 colour = byte << 24 | byte << 16 | byte << 8 | byte;
    GrModelSetColor(o->model, &colour);
    const FrameRect content = FrameGetContentRect(o->frame);
    const float w = content.right - content.left, h = content.top - content.bottom;
    // The mean of both sides keeps the squares square in an oblong frame: 60 by 40 gives 50, so
    // square 0 starts with a side of 2 * 50 * 0.8 = 80.
    const float m = (w + h) * 0.5f;
    const float cx = content.left + w * 0.5f, cy = content.bottom + h * 0.5f;
    const float scales[SQUARES] = {1 - t * 0.25f, 1 - t * 0.25f, (2 - t) * 0.75f};
    // Over the whole run the squares make a half turn, 108 degrees the other way, and a quarter
    // turn.
    const float angles[SQUARES] = {t * PI, t * -1.8849556f, t * PI * 0.5f};
    for (u32 k = 0; k < SQUARES; ++k)
        GrModelSetTransform(o->model, k, Place(m * scales[k] * 0.8f, cx, cy, angles[k]));
    // Stays last, because the destroy message frees the object this function works on.
    if (o->elapsed > DURATION) FrameDestroy(o->frame);
}

}  // namespace

// Create and destroy come first because they set and clear the instance; the other messages need
// an existing object and answer 0 without one.
u32 GmCtlSkCaptureProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            ASSERT_MSG(!*msg->instance, "GmCtlSkCapture: a second object for the frame");
            auto* o = ::new (MEM_ALLOC(sizeof(Capture), 0)) Capture{msg->frameId, BuildModel(), 0.0f};
            *msg->instance = reinterpret_cast<uptr>(o);
            FrameSetMouseFlags(o->frame, 0, 0xFFFFFFFFu);
            FrameSubscribe(o->frame, FRAME_MSG_DRAW_BEGIN);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (auto* o = reinterpret_cast<Capture*>(*msg->instance)) {
                HandleClose(o->model);
                o->~Capture();
                MemFree(o);
            }
            *msg->instance = 0;
            return 0;
        default:
            break;
    }
    auto* o = msg->instance ? reinterpret_cast<Capture*>(*msg->instance) : nullptr;
    if (!o) return 0;
    switch (msg->code) {
        case FRAME_MSG_DRAW_BEGIN:
            Step(o, value ? *reinterpret_cast<const float*>(value) : 0.0f);
            return 0;
        case FRAME_MSG_REPAINTED:
            // Only when its layer is repainted: the layer keeps what was added before.
            if (reinterpret_cast<const FrameRepaintedMsg*>(value)->mask & (1u << CONTENT_LAYER))
                FrameAddModels(o->frame, 1, &o->model, CONTENT_LAYER);
            return 0;
        case OBJECT_FOR_TEST:
            *reinterpret_cast<HGrModel*>(out) = o->model;
            return 0;
        default:
            return 0;
    }
}

HGrModel GmCtlSkCaptureModelOf(u32 frame) {
    HGrModel model = nullptr;
    if (frame) FrameSendMsg(frame, OBJECT_FOR_TEST, 0, reinterpret_cast<uptr>(&model));
    return model;
}
