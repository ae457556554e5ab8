// Least forms of the render models and dynasets the device's draw reads: a model holds parts that
// its maker fills in, or that its geosets and materials give; a dynaset is a vertex format code.
// The render models replace them.
#include <vector>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrLeast.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr u32 MODEL_KEY = HandleKey("grmd");
constexpr u32 GEOMETRY_KEY = HandleKey("grgm");

class GrModelLeast final : public GrIdObject {
public:
    GrModelLeast() { GrLeastCountModel(1); }
    ~GrModelLeast() override {
        ASSERT_MSG(locks == 0, "GrModel: destroyed while locked for a draw");
        for (GrIdObject* g : geosets) g->Release();
        for (HandleObject* m : materials)
            if (m) m->Release();
        if (view) GrViewSnapshotRelease(view);
        GrLeastCountModel(-1);
    }
    Array<GrModelPart> parts{4};
    u32 viewSnapshotId = GR_ID_NONE;
    GrLightZone* zone = nullptr;
    GrLightZone* extraZone = nullptr;
    u32 queued = 0;
    // Of models made from geosets: one geoset and material per part.
    std::vector<GrIdObject*> geosets;
    std::vector<HandleObject*> materials;
    u32 alpha = 255;
    bool visible = true;
    u32 debugId = 0;
    u32 layer = 0;
    u32 locks = 0;
    GrViewSnapshot* view = nullptr;
    bool hasTransform0 = false;
    GrMatrixRecord transform0{};
    bool texTransformReset0 = false;
};

class GrDynasetLeast final : public GrIdObject {
public:
    u32 format = 0;
};

// Models queued per device id, until the device's scene ends.
std::vector<Array<GrModelLeast*>>& Queues() {
    static std::vector<Array<GrModelLeast*>> queues;
    return queues;
}

GrModelLeast* ModelOf(HGrModel handle) {
    return static_cast<GrModelLeast*>(GrIdObjectFromHandle(GR_ID_MODEL, handle));
}

GrModelLeast* NewModel(u32 partCount) {
    auto* model = new GrModelLeast;
    const u32 id = GrIdAssign(GR_ID_MODEL, model);
    model->parts.SetCount(partCount, true);
    for (u32 i = 0; i < partCount; ++i) {
        GrModelPart& p = model->parts[i];
        p.modelId = id;
        p.partIndex = i;
        p.dynasetId = p.geosetId = p.vertexDataId = GR_ID_NONE;
    }
    return model;
}

}  // namespace

HGrModel GrModelCreateForTest(u32 partCount, u32 viewSnapshotId, GrLightZone* zone, GrLightZone* extraZone) {
    GrModelLeast* model = NewModel(partCount);
    model->viewSnapshotId = viewSnapshotId;
    model->zone = zone;
    model->extraZone = extraZone;
    return HandleCreate(model, "HGrModel", MODEL_KEY);
}

HGrModel GrModelCreate(u32 partCount, HandleRecord* const* geosets) {
    ASSERT(partCount && geosets);
    GrModelLeast* model = NewModel(partCount);
    for (u32 i = 0; i < partCount; ++i) {
        GrIdObject* g = GrLeastGeosetFromHandle(geosets[i]);
        g->AddRef();
        model->geosets.push_back(g);
        model->materials.push_back(nullptr);
        GrModelPart& p = model->parts[i];
        p.geosetId = g->Id();
        p.bucket = 1;
        p.stageProgramId = p.textureSetId = GR_ID_NONE;
        p.color = 0xFFFFFFFF;
    }
    return HandleCreate(model, "HGrModel", MODEL_KEY);
}

void GrModelSetPartMaterial(HGrModel handle, u32 part, HandleRecord* material) {
    GrModelSetPartMaterialObject(handle, part, GrMaterialFromHandle(material));
}

void GrModelResetTexTransform(HGrModel handle, u32 part) {
    GrModelLeast* m = ModelOf(handle);
    ASSERT(part < m->parts.Count());
    if (part == 0) m->texTransformReset0 = true;
}

void GrModelSetPartMaterialObject(HGrModel handle, u32 part, HandleObject* mt) {
    GrModelLeast* m = ModelOf(handle);
    ASSERT(part < m->materials.size());
    mt->AddRef();
    if (m->materials[part]) m->materials[part]->Release();
    m->materials[part] = mt;
    GrModelPart& p = m->parts[part];
    u32 sort = 0;
    GrMaterialDescribe(mt, nullptr, nullptr, nullptr, &p.materialFlags, &sort);
    p.bucket = sort < GR_SORT_BUCKETS ? sort : 1;
}

void GrModelSetAlpha(HGrModel handle, u32 alpha) {
    ASSERT(alpha <= 255);
    GrModelLeast* m = ModelOf(handle);
    m->alpha = alpha;
    for (GrModelPart& p : m->parts) p.color = (alpha << 24) | (p.color & 0xFFFFFF);
}

void GrModelSetVisible(HGrModel handle, bool visible) {
    ModelOf(handle)->visible = visible;
}

void GrModelSetTransform(HGrModel handle, u32 index, const GrMatrixRecord& transform) {
    ASSERT(index == 0);
    GrModelLeast* m = ModelOf(handle);
    m->hasTransform0 = true;
    m->transform0 = transform;
}

void GrModelSetDebugId(HGrModel handle, u32 id) {
    ModelOf(handle)->debugId = id;
}

void GrModelSetLayer(HGrModel handle, u32 layer) {
    ModelOf(handle)->layer = layer;
}

void GrModelAttachView(HGrModel handle, GrViewSnapshot* snapshot) {
    GrModelLeast* m = ModelOf(handle);
    if (snapshot) GrViewSnapshotAddRef(snapshot);
    if (m->view) GrViewSnapshotRelease(m->view);
    m->view = snapshot;
    m->viewSnapshotId = snapshot ? snapshot->Id() : GR_ID_NONE;
}

void GrModelAttachViewList(u32 count, const HGrModel* models) {
    if (!count) return;
    GrViewSnapshot* snapshot = GrViewSnapshotGet();
    for (u32 i = 0; i < count; ++i) GrModelAttachView(models[i], snapshot);
}

void GrModelLockList(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; ++i) ++ModelOf(models[i])->locks;
}

void GrModelUnlockList(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; ++i) {
        GrModelLeast* m = ModelOf(models[i]);
        ASSERT_MSG(m->locks > 0, "GrModel: unlocked more often than locked");
        --m->locks;
    }
}

GrLeastModelView GrLeastGetModel(HGrModel handle) {
    GrModelLeast* m = ModelOf(handle);
    ASSERT_MSG(!m->geosets.empty(), "GrModel: not a model of geosets");
    GrLeastModelView v{};
    v.parts = m->parts.Count();
    v.alpha = m->alpha;
    v.visible = m->visible;
    v.debugId = m->debugId;
    v.layer = m->layer;
    v.locks = m->locks;
    v.viewId = m->view ? m->view->Id() : 0;
    v.hasTransform0 = m->hasTransform0;
    v.transform0 = m->transform0;
    v.vertices = GrLeastGeosetVertices(m->geosets[0]);
    v.indices = GrLeastGeosetIndices(m->geosets[0]);
    v.material = m->materials[0];
    v.texTransformReset0 = m->texTransformReset0;
    return v;
}

GrLeastModelPartView GrLeastGetModelPart(HGrModel handle, u32 part) {
    GrModelLeast* m = ModelOf(handle);
    ASSERT(part < m->geosets.size());
    return {GrLeastGeosetVertices(m->geosets[part]), GrLeastGeosetIndices(m->geosets[part]), m->materials[part]};
}

GrModelPart* GrModelGetPart(HGrModel handle, u32 part) {
    return &ModelOf(handle)->parts[part];
}

u32 GrModelGetQueuedCount(HGrModel handle) {
    return ModelOf(handle)->queued;
}

void GrModelQueueForDraw(u32 deviceId, float*, u32, u32 flags, GrSortBucket* buckets, HandleObject* object) {
    auto* model = static_cast<GrModelLeast*>(object);
    auto& queues = Queues();
    if (queues.size() <= deviceId) queues.resize(deviceId + 1, Array<GrModelLeast*>(8));
    if (!model->visible) return;
    ++model->queued;
    model->AddRef();
    queues[deviceId].Push(model);
    const bool onlyLast = (flags & 2) != 0;
    const u32 level = GrDeviceGetTechniqueLevel(deviceId);
    for (GrModelPart& part : model->parts) {
        if (onlyLast != (part.bucket == GR_SORT_BUCKETS - 1)) continue;
        if (part.partIndex < model->materials.size() && model->materials[part.partIndex])
            GrMaterialNoteDrawn(model->materials[part.partIndex], deviceId, level, 0.0f);
        part.viewSnapshotId = model->viewSnapshotId;
        part.lightZone = model->zone;
        part.extraLightZone = model->extraZone;
        buckets[part.bucket < GR_SORT_BUCKETS ? part.bucket : 0].Push(&part);
    }
}

void GrModelQueueRelease(u32 deviceId) {
    GrLeastTrace("GrModelQueueRelease", deviceId);
    auto& queues = Queues();
    if (deviceId >= queues.size()) return;
    Array<GrModelLeast*>& queue = queues[deviceId];
    for (GrModelLeast* model : queue) {
        ASSERT(model->queued > 0);
        --model->queued;
        model->Release();
    }
    queue.Clear();
}

HandleRecord* GrDynasetCreateForTest(u32 format) {
    auto* dynaset = new GrDynasetLeast;
    GrIdAssign(GR_ID_DYNASET, dynaset);
    dynaset->format = format;
    return HandleCreate(dynaset, "HGrDynaset", GEOMETRY_KEY);
}

u32 GrDynasetGetId(HandleRecord* dynaset) {
    return GrIdObjectFromHandle(GR_ID_DYNASET, dynaset)->Id();
}

u32 DdiDynGetFormat(u32 dynasetId) {
    return static_cast<GrDynasetLeast*>(GrIdLookup(GR_ID_DYNASET, dynasetId))->format;
}
