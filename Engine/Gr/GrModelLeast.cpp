// Least forms of the render models and dynasets the device's draw reads: a model holds parts that
// its maker fills in; a dynaset is a vertex format code. The render models replace them.
#include <vector>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"

namespace {

constexpr u32 MODEL_KEY = HandleKey("grmd");
constexpr u32 GEOMETRY_KEY = HandleKey("grgm");

class GrModelLeast final : public GrIdObject {
public:
    Array<GrModelPart> parts{4};
    u32 viewSnapshotId = GR_ID_NONE;
    GrLightZone* zone = nullptr;
    GrLightZone* extraZone = nullptr;
    u32 queued = 0;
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

}  // namespace

HGrModel GrModelCreateForTest(u32 partCount, u32 viewSnapshotId, GrLightZone* zone, GrLightZone* extraZone) {
    auto* model = new GrModelLeast;
    const u32 id = GrIdAssign(GR_ID_MODEL, model);
    model->viewSnapshotId = viewSnapshotId;
    model->zone = zone;
    model->extraZone = extraZone;
    model->parts.SetCount(partCount, true);
    for (u32 i = 0; i < partCount; ++i) {
        GrModelPart& p = model->parts[i];
        p.modelId = id;
        p.partIndex = i;
        p.dynasetId = p.geosetId = p.vertexDataId = GR_ID_NONE;
    }
    return HandleCreate(model, "HGrModel", MODEL_KEY);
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
    ++model->queued;
    model->AddRef();
    queues[deviceId].Push(model);
    const bool onlyLast = (flags & 2) != 0;
    for (GrModelPart& part : model->parts) {
        if (onlyLast != (part.bucket == GR_SORT_BUCKETS - 1)) continue;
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

bool GrBoundOverlapsBox(const GrBound& b, const float* mn, const float* mx) {
    const float c[3] = {b.x, b.y, b.z};
    float d = 0;
    for (u32 i = 0; i < 3; ++i) {
        float e = 0;
        if (c[i] < mn[i])
            e = mn[i] - c[i];
        else if (c[i] > mx[i])
            e = c[i] - mx[i];
        d += e * e;
    }
    return d <= b.radius * b.radius;
}
