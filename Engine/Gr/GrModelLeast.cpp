// Least forms of the model draw queue and the draw cache's pins, which the model queue step
// replaces, and the tests' views of models.
#include <cstring>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrLeast.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Models queued per device id, until the device's scene ends.
std::vector<Array<CGrModel*>>& Queues() {
    // Built on the first call and kept from then on, so queueing and release work on the same
    // lists, indexed by device id.
    static std::vector<Array<CGrModel*>> queues;
    return queues;
}

bool IsIdentity(const GrMatrixRecord& r) {
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    // The comparison is exact: a value off by rounding fails, and so does a NaN, while -0 passes
    // as 0.
    for (u32 i = 0; i < 12; ++i)
        if (r.m[i] != identity.m[i]) return false;
    return true;
}

}  // namespace

// Counts once per list entry, so a model named twice needs two unlocks.
void GrModelLockList(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; ++i) ++GrModelFromHandle(models[i])->cacheCount;
}

void GrModelUnlockList(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; ++i) {
        CGrModel* m = GrModelFromHandle(models[i]);
        ASSERT_MSG(m->cacheCount > 0, "GrModel: unlocked more often than locked");
        --m->cacheCount;
    }
}

// Part 0 stands for the whole model in alpha, visibility, geometry and material, so it must have a
// geoset: GrLeastGetModelPart asserts one.
GrLeastModelView GrLeastGetModel(HGrModel handle) {
    CGrModel* m = GrModelFromHandle(handle);
    ASSERT_MSG(!m->handFilled && m->parts.Count(), "GrModel: not a model of geometry");
    GrLeastModelView v{};
    v.parts = m->parts.Count();
    // The top byte is alpha: 0x80FFFFFF gives 0x80, or 128.
    v.alpha = m->parts[0].color >> 24;
    v.visible = m->parts[0].visible != 0;
    v.debugId = m->debugId;
    v.layer = m->layer;
    v.locks = m->cacheCount;
    v.viewId = m->view ? m->view->Id() : 0;
    const GrMatrixRecord& t0 = *GrModelGetTransformRecord(handle, 0);
    GrMatrixRecord zero{};
    // A transform counts as present unless its bytes are all zero, so identity counts as present.
    v.hasTransform0 = std::memcmp(&t0, &zero, sizeof zero) != 0;
    v.transform0 = t0;
    const GrLeastModelPartView p = GrLeastGetModelPart(handle, 0);
    v.vertices = p.vertices;
    v.indices = p.indices;
    v.material = p.material;
    v.texTransformReset0 = IsIdentity(t0);
    return v;
}

GrLeastModelPartView GrLeastGetModelPart(HGrModel handle, u32 part) {
    CGrModel* m = GrModelFromHandle(handle);
    ASSERT(part < m->parts.Count() && m->parts[part].geoset);
    const GrModelPart& p = m->parts[part];
    return {GrLeastGeosetVertices(p.geoset), GrLeastGeosetIndices(p.geoset), p.material};
}

GrModelPart* GrModelGetPart(HGrModel handle, u32 part) {
    CGrModel* m = GrModelFromHandle(handle);
    ASSERT(part < m->parts.Count());
    return &m->parts[part];
}

u32 GrModelGetQueuedCount(HGrModel handle) {
    return GrModelFromHandle(handle)->queueCount;
}

void GrModelQueueForDraw(u32 deviceId, float*, u32, u32 flags, GrSortBucket* buckets, HandleObject* object) {
    auto* model = static_cast<CGrModel*>(object);
    auto& queues = Queues();
    // Grows to cover the id: with no lists yet, device 3 makes four, the first three left empty.
    if (queues.size() <= deviceId) queues.resize(deviceId + 1, Array<CGrModel*>(8));
    bool any = false;
    for (const GrModelPart& part : model->parts) any = any || part.visible;
    // Leaving before the count and the reference are taken means release has nothing to undo for a
    // wholly hidden model.
    if (!any) return;
    if (!model->handFilled && (model->combiner.dirty || !model->combiner.dynamicBounds.IsEmpty()))
        GrCombinerRun(&model->combiner, model->parts.Count(), model->parts.Data(), model->debugId);
    // Count, reference and list entry go together, once per call, and GrModelQueueRelease undoes
    // them entry by entry. The reference also keeps alive the parts that the buckets point into.
    ++model->queueCount;
    model->AddRef();
    queues[deviceId].Push(model);
    const bool onlyLast = (flags & 2) != 0;
    const u32 level = GrDeviceGetTechniqueLevel(deviceId);
    for (GrModelPart& part : model->parts) {
        if (!part.visible) continue;
        // With flag 2, bucket 16 compares true with true and stays, while bucket 3 is skipped;
        // without it the reverse holds. A model whose parts are all skipped here stays queued.
        if (onlyLast != (part.bucket == GR_SORT_BUCKETS - 1)) continue;
        if (part.material) GrMaterialNoteDrawn(part.material, deviceId, level, 0.0f);
        part.viewSnapshotId = model->viewSnapshotId;
        part.lightZone = model->lightZone;
        part.extraLightZone = model->ownLightZone;
        // Bucket 17 or above would index past the table, so it is filed under 0.
        buckets[part.bucket < GR_SORT_BUCKETS ? part.bucket : 0].Push(&part);
    }
}

void GrModelQueueRelease(u32 deviceId) {
    GrLeastTrace("GrModelQueueRelease", deviceId);
    auto& queues = Queues();
    if (deviceId >= queues.size()) return;
    Array<CGrModel*>& queue = queues[deviceId];
    for (CGrModel* model : queue) {
        ASSERT(model->queueCount > 0);
        // The count drops first, since Release may destroy the model.
        --model->queueCount;
        model->Release();
    }
    // Emptying the list keeps a second call from releasing the same models again.
    queue.Clear();
}
