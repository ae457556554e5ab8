// The picture control: a material fitted to the frame (stretched, cropped to cover, or contained),
// with optional texture transforms, and the mapping between frame points and picture coordinates.
#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// An instance owns a duplicate of a material handle, with the picture's natural size, a texture
// scale and offset, and a list of texture transforms. New values are stored by messages that clear
// the content; Paint then adds one quad, fitted by the style bits, and records in t->drawn where
// the whole picture lies. The two mapping messages work from that rectangle, so they answer for
// the last time the picture was painted. CtlImgNotifyMouse reports mouse events to the parent and
// also serves the image-list control.
constexpr u32 TRANSFORM_STEP = 4;
constexpr u32 IMAGE_LAYER_MASK = 1u << CTL_LAYER_PICTURE;
constexpr u32 FIT_MASK = CTL_IMG_STYLE_COVER_CENTER | CTL_IMG_STYLE_COVER_CORNER | CTL_IMG_STYLE_CONTAIN;

struct ImgInst {
    float natural[2] = {0, 0};
    // Where the whole picture lies in frame coordinates. When the picture covers the frame this
    // can reach beyond its edges; it is empty until the first paint.
    FrameRect drawn = {0, 0, 0, 0};
    HandleRecord* material = nullptr;
    float texScale[2] = {1, 1};
    float texOffset[2] = {0, 0};
    Array<CtlImgTexTransform> transforms{TRANSFORM_STEP};

    ~ImgInst() { HandleCloseSafe(material); }
};

ImgInst* InstOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<ImgInst*>(*msg->instance) : nullptr;
}

// A natural size that can give an aspect ratio.
bool HasShape(const float natural[2]) {
    return std::isfinite(natural[0]) && std::isfinite(natural[1]) && natural[0] > 0 && natural[1] > 0;
}

void SetImage(const FrameMsg* msg, ImgInst* t, const CtlImgImage* image) {
    HandleCloseSafe(t->material);
    t->material = image->material ? HandleDuplicate(image->material) : nullptr;
    t->texScale[0] = image->texScale[0];
    t->texScale[1] = image->texScale[1];
    t->texOffset[0] = image->texOffset[0];
    t->texOffset[1] = image->texOffset[1];
    t->natural[0] = image->natural[0];
    t->natural[1] = image->natural[1];
    // The new material has to be painted, and the new natural size changes what Measure returns,
    // so a repaint alone would not be enough.
    FrameClearContent(msg->frameId);
    FrameRelayout(msg->frameId);
}

void ApplyTransforms(const ImgInst* t, HandleRecord* model) {
    for (const CtlImgTexTransform& x : t->transforms) {
        GrTransPushIdentity(GR_TRANS_TEXTURE);
        GrTransPushMatrix(GR_TRANS_TEXTURE, x.rows[0], x.rows[1], x.rows[2]);
        GrModelSetTexTransform(model, x.stage);
    }
}

void Paint(const FrameMsg* msg, ImgInst* t, const FrameRepaintedMsg* paint) {
    if (!t->material || !(paint->mask & IMAGE_LAYER_MASK)) return;
    const float w = paint->contentWidth, h = paint->contentHeight;
    const FrameRect frame = {0, 0, w, h};
    FrameRect quad = frame;
    float scale[2] = {t->texScale[0], t->texScale[1]};
    float offset[2] = {t->texOffset[0], t->texOffset[1]};
    const u32 fit = msg->style & FIT_MASK;
    // Without a usable aspect (or frame) the picture is stretched: no division by zero.
    const bool shaped = HasShape(t->natural) && w > 0 && h > 0;
    if (!fit || !shaped) {
        t->drawn = frame;
    } else if (fit & (CTL_IMG_STYLE_COVER_CENTER | CTL_IMG_STYLE_COVER_CORNER)) {
        // u is the frame's aspect and v the picture's; fx and fy are the shares of the picture
        // that stay visible. A 200 by 100 frame with a square picture has u = 2 and v = 1, so fy
        // is 0.5 and the whole picture would measure 200 by 200.
        const float u = w / h, v = t->natural[0] / t->natural[1];
        float fx = 1, fy = 1;
        if (u > v)
            fy = v / u;
        else
            fx = u / v;
        const float bw = w / fx, bh = h / fy;
        if (fit & CTL_IMG_STYLE_COVER_CENTER) {
            // In the same example y0 is -50, so the picture reaches from -50 to 150. The texture
            // offset moves by a quarter of the scale, which shows the middle half.
            const float x0 = (w - bw) / 2, y0 = (h - bh) / 2;
            t->drawn = {x0, y0, x0 + bw, y0 + bh};
            offset[0] += (1 - fx) * t->texScale[0] / 2;
            offset[1] += (1 - fy) * t->texScale[1] / 2;
        } else {
            t->drawn = {0, 0, bw, bh};
        }
        // The quad still fills the frame; the cropping is done by showing a smaller part of the
        // texture.
        scale[0] *= fx;
        scale[1] *= fy;
    } else {
        // Here the quad shrinks and the texture stays whole. A square picture in a 200 by 100
        // frame gets fx = 0.5 and lies from 50 to 150, with the sides left empty.
        const float u = w / h, v = t->natural[0] / t->natural[1];
        float fx = 1, fy = 1;
        if (u <= v)
            fy = u / v;
        else
            fx = v / u;
        const float x0 = (1 - fx) * w / 2, y0 = (1 - fy) * h / 2;
        t->drawn = {x0, y0, x0 + w * fx, y0 + h * fy};
        quad = t->drawn;
    }
    // Filled by FrameAddQuad with a handle that is needed only to apply the transforms and is
    // closed afterwards.
    HandleRecord* model = nullptr;
    FrameAddQuad(msg->frameId, &quad, t->material, scale, offset, CTL_LAYER_PICTURE, &model);
    if (!model) return;
    ApplyTransforms(t, model);
    HandleClose(model);
}

// Scaled down (aspect kept) to the offered width, then the offered height; never up.
void Measure(const ImgInst* t, FrameMeasure* m) {
    m->result[0] = m->result[1] = 0;
    if (!HasShape(t->natural)) return;
    float w = t->natural[0], h = t->natural[1];
    if (w > m->width) {
        // The height must be scaled while w still holds the old width. A 400 by 300 picture
        // offered 200 by 100 becomes 200 by 150 here and about 133 by 100 in the next step.
        h *= m->width / w;
        w = m->width;
    }
    if (h > m->height) {
        w *= m->height / h;
        h = m->height;
    }
    m->result[0] = w;
    m->result[1] = h;
}

void Create(const FrameMsg* msg, uptr value) {
    auto* t = ::new (MEM_ALLOC(sizeof(ImgInst), 0)) ImgInst();
    *msg->instance = reinterpret_cast<uptr>(t);
    FrameSetMouseFlags(msg->frameId, 0, 0xFFFFFFFFu);
    // Without a creation parameter the control has no material and paints nothing until
    // CTL_IMG_SET_IMAGE arrives.
    const uptr param = *reinterpret_cast<const uptr*>(value);
    if (param) SetImage(msg, t, reinterpret_cast<const CtlImgImage*>(param));
}

void Destroy(const FrameMsg* msg) {
    ImgInst* t = InstOf(msg);
    if (!t) return;
    // Called by hand to match the placement new in Create; it closes the material before the
    // memory is freed.
    t->~ImgInst();
    MemFree(t);
    *msg->instance = 0;
}

void Control(const FrameMsg* msg, ImgInst* t, uptr value) {
    switch (msg->code) {
        case CTL_IMG_NORM_TO_POINT: {
            ASSERT(value);
            const auto* q = reinterpret_cast<const CtlImgNormToPoint*>(value);
            const FrameRect& b = t->drawn;
            if (b.left > b.right || b.bottom > b.top) EdErrorAssert("", "CtlImg", 183);
            q->point[0] = b.left + (b.right - b.left) * q->nx;
            // Picture coordinates run down from the top while frame points run up, hence 1 - ny:
            // in a rectangle from 0 to 100, ny = 0.25 gives 75.
            q->point[1] = b.bottom + (1 - q->ny) * (b.top - b.bottom);
            break;
        }
        case CTL_IMG_POINT_TO_NORM: {
            ASSERT(value);
            const auto* q = reinterpret_cast<const CtlImgPointToNorm*>(value);
            const FrameRect& b = t->drawn;
            const float bw = b.right - b.left, bh = b.top - b.bottom;
            // An empty rectangle, as before the first paint, answers 0, 0 and avoids a division by
            // zero.
            if (bw == 0 || bh == 0) {
                q->norm[0] = q->norm[1] = 0;
                break;
            }
            // The reverse of the mapping above: y = 75 in a height of 100 gives 0.25. Results are
            // not limited, so a point outside the picture gives values below 0 or above 1.
            q->norm[0] = (q->x - b.left) / bw;
            q->norm[1] = 1 - (q->y - b.bottom) / bh;
            break;
        }
        case CTL_IMG_SET_IMAGE:
            ASSERT(value);
            SetImage(msg, t, reinterpret_cast<const CtlImgImage*>(value));
            break;
        case CTL_IMG_SET_OVERLAYS: {
            ASSERT(value);
            const auto* o = reinterpret_cast<const CtlImgOverlays*>(value);
            // The new transforms replace the old ones, and a count of 0 leaves none. They do not
            // affect the measured size, so no new layout is asked for.
            t->transforms.Clear();
            if (o->count) t->transforms.Append(o->transforms, o->count);
            FrameClearContent(msg->frameId);
            break;
        }
        default:
            break;
    }
}

}  // namespace

// Returns 0 for every message and does not call FrameDefaultProc, unlike the image-list control.
u32 CtlImgProc(const FrameMsg* msg, uptr value, uptr) {
    ImgInst* t = InstOf(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg, value);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            break;
        case FRAME_MSG_REPAINTED:
            if (t) Paint(msg, t, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_MEASURE:
            if (t) Measure(t, reinterpret_cast<FrameMeasure*>(value));
            break;
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_HOVER:
        case FRAME_MSG_DRAG_END:
            CtlImgNotifyMouse(msg, value);
            break;
        default:
            if (msg->code == CTL_IMG_SET_IMAGE && !t) EdErrorAssert("", "CtlImg", 224);
            // Relies on the four message codes lying together, with NORM_TO_POINT lowest and
            // SET_OVERLAYS highest.
            if (msg->code >= CTL_IMG_NORM_TO_POINT && msg->code <= CTL_IMG_SET_OVERLAYS) {
                ASSERT(t);
                Control(msg, t, value);
            }
            break;
    }
    return 0;
}

// Each event has its own notification code. Hover is reduced to 1 or 0, while the other two pass
// value on unchanged.
void CtlImgNotifyMouse(const FrameMsg* msg, uptr value) {
    switch (msg->code) {
        case FRAME_MSG_MOUSE_DOWN:
            FrameNotifyParent(msg->frameId, CTL_NOTIFY_SECOND, value, 0);
            break;
        case FRAME_MSG_HOVER:
            FrameNotifyParent(msg->frameId, CTL_NOTIFY_MAIN, value ? 1 : 0, 0);
            break;
        case FRAME_MSG_DRAG_END:
            FrameNotifyParent(msg->frameId, CTL_NOTIFY_THIRD, value, 0);
            break;
        default:
            break;
    }
}

void CtlImgSetImage(u32 frame, HandleRecord* material, const float texScale[2], const float texOffset[2],
                    const float natural[2]) {
    // The record may live on the stack, because SetImage duplicates the material and copies the
    // numbers; the caller keeps its own handle.
    const CtlImgImage image = {
        material, {texScale[0], texScale[1]}, {texOffset[0], texOffset[1]}, {natural[0], natural[1]}};
    FrameSendMsg(frame, CTL_IMG_SET_IMAGE, reinterpret_cast<uptr>(&image), 0);
}
