// The 3-D model view and the drag model. The view's light stays switched off between draws so that it
// lights nothing else in its zone's absence.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelApi.h"

namespace {

// Two frame procedures share this code. The first draws one animated model with its own camera and
// light: control messages store the eye, target, light and model on the instance, and each render
// message then advances the model and draws it between saved and restored transforms. The second
// holds a reference to a ready-made render model and adds it to its frame's content on repaint.
// The free functions pack their arguments into messages, and a view needs both a light and a
// model, set in either order, before it draws.
constexpr u32 RENDER_STEP = 64;
constexpr u32 ZONE_FLAGS = 1;
constexpr u32 CLEAR_DEPTH = 2;
constexpr u32 DRAG_LAYER = 4;
constexpr u32 DRAG_REPAINT_LAYER = 5;
constexpr u32 GET_LIGHT_FOR_TEST = 0x7FFF0001;  // out: HandleRecord**

struct Model3d : CtlInstanceBase {
    float eye[3] = {0, 0, 0};
    float target[3] = {0, 0, 0};
    // This and the two handles below are owned here and closed on replacement or destruction.
    // Light and zone are made and released together.
    HandleRecord* light = nullptr;
    HandleRecord* zone = nullptr;
    HandleRecord* model = nullptr;
    Array<HandleRecord*> renderList{RENDER_STEP};

    // The frame system calls back (code 43) only frames of this style bit, in their own viewport.
    static void OnClassQuery(FrameClassQuery* q) { *q->style |= FRAME_STYLE_UNIT_MOUSE; }
    void OnCreate(uptr) { FrameSubscribe(frameId, FRAME_MSG_RENDER); }
    void OnDestroy() {
        ReleaseLight();
        ReleaseModel();
    }

    void ReleaseLight() {
        if (light) HandleClose(light);
        if (zone) HandleClose(zone);
        light = zone = nullptr;
    }
    void ReleaseModel() {
        // The entries were collected from the model, so the list is emptied before the model's
        // handle goes.
        renderList.Clear();
        if (model) HandleClose(model);
        model = nullptr;
    }

    void SetLight(const Ctl3dModelLight* l) {
        ReleaseLight();
        // The old light is already gone here, so two zero intensities leave the view without one
        // and Draw returns early. One non-zero value is enough: intensity 0 with secondIntensity
        // 0.5 still makes a light, for its ambient part.
        if (l->intensity == 0 && l->secondIntensity == 0) return;
        zone = GrLightZoneCreate(ZONE_FLAGS);
        light = GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &l->color, l->intensity);
        GrLightSetDirection(light, l->direction, 0);
        GrLightSetAmbientColor(light, &l->secondColor, l->secondIntensity);
        GrLightDisable(light);
    }

    void SetModel(const char16_t* name) {
        ReleaseModel();
        // A null or empty name just removes the current model. A failed load also leaves none,
        // since the old one was released first.
        if (!name || !name[0]) return;
        const float origin[3] = {0, 0, 0};
        model = ModelCreate(name, origin, CTL_3DMODEL_MODEL_FLAGS, nullptr);
        if (!model) return;
        // A step of zero seconds collects the render models without advancing time; renderList[0]
        // below relies on the list not being empty.
        ModelUpdate(model, &renderList, 0, 0);
        if (renderList.IsEmpty()) {
            // Archive data without render models: the view keeps no model rather than failing.
            LogPrintA(2, "Ctl3dModel: a model file without render models");
            ReleaseModel();
            return;
        }
        GrTransPushIdentity(GR_TRANS_MODEL);
        GrModelSetTransform(renderList[0], 0, GrTransTop(GR_TRANS_MODEL));
    }

    void Draw(const FrameRenderMsg* r) {
        // Returning before ModelUpdate means the animation does not advance while the light is
        // missing.
        if (!model || !light) return;
        renderList.Clear();
        ModelUpdate(model, &renderList, r->seconds, 0);
        // Both stacks are shared with other drawing, so each is saved before its push and restored
        // below in reverse order.
        GrTransSave(GR_TRANS_PROJECTION);
        GrTransPushIdentity(GR_TRANS_PROJECTION);
        GrTransSave(GR_TRANS_VIEW);
        GrTransPushIdentity(GR_TRANS_VIEW);
        GrTransPushLookAt(GR_TRANS_VIEW, Vec3{eye[0], eye[1], eye[2]}, Vec3{target[0], target[1], target[2]},
                          Vec3{0, 0, -1});
        FrameSetPerspective(frameId, CTL_3DMODEL_FOV, CTL_3DMODEL_DISTANCE);
        GrModelAttachViewList(renderList.Count(), renderList.Data());
        // The list is refilled on every draw, so the view list and the zone have to be attached
        // again each time.
        GrModelSetLightZone(renderList.Count(), renderList.Data(), zone);
        const u32 black = 0;
        // Only the depth flag is passed, so depth left by earlier drawing cannot hide the model
        // while the colours behind it stay.
        GrDeviceClear(nullptr, CLEAR_DEPTH, &black);
        GrLightEnable(light);
        // The haze is overridden only between this push and the pop after the draw.
        GrDevicePushHaze(nullptr);
        GrDeviceSetHaze(nullptr, &black, 0, 0);
        GrDeviceSetHazeHeight(nullptr, 0, 0);
        GrDeviceDrawModels(nullptr, renderList.Count(), renderList.Data(), 0);
        GrLightDisable(light);
        GrDevicePopHaze(nullptr);
        GrTransRestore(GR_TRANS_VIEW, 1);
        GrTransRestore(GR_TRANS_PROJECTION, 1);
    }

    u32 OnControl(const FrameMsg* msg, uptr value, uptr out) {
        switch (msg->code) {
            case GET_LIGHT_FOR_TEST:
                *reinterpret_cast<HandleRecord**>(out) = light;
                break;
            case CTL_3DMODEL_SET_EYE:
            case CTL_3DMODEL_SET_TARGET: {
                const auto* p = reinterpret_cast<const float*>(value);
                float* to = msg->code == CTL_3DMODEL_SET_EYE ? eye : target;
                for (u32 i = 0; i < 3; ++i) to[i] = p[i];
                break;
            }
            case CTL_3DMODEL_SET_LIGHT:
                SetLight(reinterpret_cast<const Ctl3dModelLight*>(value));
                break;
            case CTL_3DMODEL_SET_MODEL:
                SetModel(*reinterpret_cast<const char16_t* const*>(value));
                break;
            case CTL_3DMODEL_PLAY_SEQUENCE: {
                const auto* p = reinterpret_cast<const u32*>(value);
                // The record holds the blend flags first, the reverse of this call: sequence 7
                // with flags 2 travels as {2, 7} and arrives here as (model, 7, 2). Without a
                // model the request is dropped, not kept for a later one.
                if (model) ModelPlaySequence(model, p[1], p[0]);
                break;
            }
            default:
                break;
        }
        return 0;
    }

    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        if (msg->code == FRAME_MSG_RENDER) Draw(reinterpret_cast<const FrameRenderMsg*>(value));
    }
};

struct DragModel {
    HandleRecord* model;
};

void DragSet(const FrameMsg* msg, DragModel* d, HandleRecord* const* handle) {
    if (!handle) EdErrorAssert("", "CtlDragModel", 70);
    if (d->model) HandleClose(d->model);
    // A null word leaves the control empty; otherwise the caller keeps its own handle and must
    // still close it.
    d->model = *handle ? HandleDuplicate(*handle) : nullptr;
    FrameClearContent(msg->frameId);
}

}  // namespace

u32 Ctl3dModelProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<Model3d>(msg, value, out);
}

void Ctl3dModelSetEye(u32 frame, const float point[3]) {
    FrameSendMsg(frame, CTL_3DMODEL_SET_EYE, reinterpret_cast<uptr>(point), 0);
}
void Ctl3dModelSetTarget(u32 frame, const float point[3]) {
    FrameSendMsg(frame, CTL_3DMODEL_SET_TARGET, reinterpret_cast<uptr>(point), 0);
}
void Ctl3dModelSetLight(u32 frame, const float direction[3], u32 color, float intensity, u32 secondColor,
                        float secondIntensity) {
    // The record starts with the second colour, unlike the parameter list. It lives on this stack,
    // so the receiver may use it only during the call.
    const Ctl3dModelLight l = {secondColor, secondIntensity, {direction[0], direction[1], direction[2]}, color,
                               intensity};
    FrameSendMsg(frame, CTL_3DMODEL_SET_LIGHT, reinterpret_cast<uptr>(&l), 0);
}
void Ctl3dModelSetModel(u32 frame, const char16_t* fileName) {
    // The address of the pointer is sent, not the text itself, and OnControl dereferences it once.
    FrameSendMsg(frame, CTL_3DMODEL_SET_MODEL, reinterpret_cast<uptr>(&fileName), 0);
}
HandleRecord* Ctl3dModelGetLightForTest(u32 frame) {
    HandleRecord* light = nullptr;
    FrameSendMsg(frame, GET_LIGHT_FOR_TEST, 0, reinterpret_cast<uptr>(&light));
    // The handle is borrowed: the view still owns it, and the next SetLight closes it.
    return light;
}
void Ctl3dModelPlaySequence(u32 frame, u32 sequenceId, u32 blendFlags) {
    const u32 words[2] = {blendFlags, sequenceId};
    FrameSendMsg(frame, CTL_3DMODEL_PLAY_SEQUENCE, reinterpret_cast<uptr>(words), 0);
}

u32 CtlDragModelProc(const FrameMsg* msg, uptr value, uptr) {
    auto* d = msg->instance ? reinterpret_cast<DragModel*>(*msg->instance) : nullptr;
    switch (msg->code) {
        case FRAME_MSG_REPAINTED: {
            const u32 mask = reinterpret_cast<const FrameRepaintedMsg*>(value)->mask;
            // The frame system takes models only on the layer it is repainting.
            if (d && d->model && (mask & (1u << DRAG_REPAINT_LAYER)) && (mask & (1u << DRAG_LAYER)))
                FrameAddModels(msg->frameId, 1, &d->model, DRAG_LAYER);
            break;
        }
        case FRAME_MSG_CREATE: {
            // Zeroed memory matters because DragSet closes any non-null model it finds.
            d = static_cast<DragModel*>(MemAlloc(sizeof(DragModel), MEM_FLAG_ZERO, "CtlDragModel", 115));
            *msg->instance = reinterpret_cast<uptr>(d);
            FrameSetMouseFlags(msg->frameId, 0, ~0u);
            const auto* param = reinterpret_cast<HandleRecord* const* const*>(value);
            // The value points to the create parameter, which points to the handle. All three
            // levels are tested because DragSet asserts on a null pointer, and a null handle needs
            // no work on a new instance.
            if (param && *param && **param) DragSet(msg, d, *param);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (!d) break;
            if (d->model) HandleClose(d->model);
            MemFree(d);
            *msg->instance = 0;
            // Clearing the word makes d null for any later message, which the other cases check
            // before using it.
            break;
        case CTL_DRAGMODEL_SET_MODEL:
            if (d) DragSet(msg, d, reinterpret_cast<HandleRecord* const*>(value));
            break;
        default:
            break;
    }
    return 0;
}
