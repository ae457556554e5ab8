// The render queue (models a device's unflushed command buffers still name), the draw cache's count,
// and the gathering of a model's parts into the device's sort buckets.
#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Models queued per device id. Lists grow by 64: a frame queues every model it draws.
constexpr u32 QUEUE_GROWTH = 64;
// The device's layers; a model's layer picks its bit of the layer mask modulo the mask's width.
constexpr u32 LAYER_MASK_BITS = 32;
// Draw flag: only the last bucket is gathered (else every bucket but it).
constexpr u32 DRAW_ONLY_LAST_BUCKET = 2;
// Frame counters that gathering adds to.
constexpr u32 PERF_TRANSFORMS = 1;
constexpr u32 PERF_PARTS = 10;
constexpr u32 PERF_PARTS_FILED = 11;
constexpr u32 PERF_TRIANGLES = 12;
constexpr u32 PERF_VERTICES = 13;

Array<Array<CGrModel*>>& Queues() {
    static Array<Array<CGrModel*>> queues{4};
    return queues;
}

u32 IndexCount(const GrModelPart& p) {
    return p.dynamic ? p.dynamic->GetIndexCount() : p.geoset->indexCount;
}

u32 VertexCount(const GrModelPart& p) {
    return p.dynamic ? p.dynamic->GetVertexCount() : p.geoset->store->vertexCount;
}

u32 TriangleCount(const GrModelPart& p) {
    if (!p.dynamic && !p.geoset) return 0;
    const u32 indices = IndexCount(p);
    return (indices || !p.dynamic ? indices : VertexCount(p)) / 3;
}

}  // namespace

void GrModelQueueForDraw(u32 deviceId, float* stats, u32 layerMask, u32 flags, GrSortBucket* buckets,
                         HandleObject* object) {
    auto* model = static_cast<CGrModel*>(object);
    Array<Array<CGrModel*>>& queues = Queues();
    while (queues.Count() <= deviceId) queues.Push(Array<CGrModel*>(QUEUE_GROWTH));
    ++model->queueCount;
    queues[deviceId].Push(model);
    GrModelGatherParts(model, deviceId, stats, layerMask, flags, buckets);
}

void GrModelGatherParts(CGrModel* model, u32 deviceId, float* stats, u32 layerMask, u32 flags,
                        GrSortBucket* buckets) {
    if (!(layerMask >> (model->layer % LAYER_MASK_BITS) & 1)) return;
    // Test models carry hand-set parts and depths without geometry, bounds or view.
    const bool real = !model->handFilled;
    if (real && (model->combiner.dirty || !model->combiner.dynamicBounds.IsEmpty()))
        GrCombinerRun(&model->combiner, model->parts.Count(), model->parts.Data(), model->debugId);

    u32 snapshotId = model->viewSnapshotId, clipCount = 0;
    const Plane* planes = nullptr;
    const Plane* clip = nullptr;
    float viewDepth = 0;
    bool blind = false;
    if (real) {
        ASSERT_MSG(model->view, "GrModel: drawn without a view snapshot");
        GrViewSnapshotGetCullData(model->view, &snapshotId, &planes, &viewDepth, &clipCount, &clip);
        // A view from a broken camera sees nothing rather than whatever the comparisons let through.
        blind = !GrViewSnapshotIsFinite(model->view);
    }
    const auto* planeRows = reinterpret_cast<const float(*)[4]>(planes);
    const auto* clipVolumes = reinterpret_cast<const float(*)[5][4]>(clip);
    const u32 level = GrDeviceGetTechniqueLevel(deviceId);
    const bool onlyLast = (flags & DRAW_ONLY_LAST_BUCKET) != 0;

    u32 filed = 0;
    for (GrModelPart& part : model->parts) {
        if (blind || !part.visible) continue;
        if (part.material && !GrMaterialIsReady(part.material)) continue;
        if (real) {
            float depth = 0;
            if (!GrBoundViewTest(part.bounds, planeRows, viewDepth, clipCount / 5, clipVolumes, &depth)) continue;
            part.depth = depth < 0 ? 0 : depth;
        }
        if (onlyLast != (part.bucket == GR_SORT_BUCKETS - 1)) continue;
        const u32 triangles = TriangleCount(part);
        if (real && !triangles) continue;

        const u32 vertices = real ? VertexCount(part) : 0;
        ASSERT_MSG(!real || vertices, "GrModel: drawn part without vertices");
        part.viewSnapshotId = snapshotId;
        part.lightZone = model->lightZone;
        part.extraLightZone = model->ownLightZone;
        ASSERT(part.bucket < GR_SORT_BUCKETS);
        buckets[part.bucket].Push(&part);
        if (part.material) GrMaterialNoteDrawn(part.material, deviceId, level, part.depth);
        stats[model->layer] += float(triangles);
        GrPerfAdd(PERF_TRIANGLES, triangles);
        GrPerfAdd(PERF_VERTICES, vertices);
        ++filed;
    }
    GrPerfAdd(PERF_PARTS, model->parts.Count());
    GrPerfAdd(PERF_PARTS_FILED, filed);
    GrPerfAdd(PERF_TRANSFORMS, model->texTransforms.Count() + model->combiner.transformMap.Count());
}

void GrModelQueueRelease(u32 deviceId) {
    GrLeastTrace("GrModelQueueRelease", deviceId);
    Array<Array<CGrModel*>>& queues = Queues();
    if (deviceId >= queues.Count()) return;
    Array<CGrModel*>& queue = queues[deviceId];
    for (CGrModel* model : queue) {
        ASSERT_MSG(model->queueCount > 0, "GrModel: released from the render queue more often than queued");
        --model->queueCount;
    }
    queue.Clear();
}

void GrModelCacheAdd(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; ++i) ++GrModelFromHandle(models[i])->cacheCount;
}

void GrModelCacheRemove(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; ++i) {
        CGrModel* m = GrModelFromHandle(models[i]);
        ASSERT_MSG(m->cacheCount > 0, "GrModel: removed from the draw cache more often than added");
        --m->cacheCount;
    }
}

GrModelPart* GrModelGetPart(HGrModel handle, u32 part) {
    CGrModel* m = GrModelFromHandle(handle);
    ASSERT(part < m->parts.Count());
    return &m->parts[part];
}

u32 GrModelGetQueuedCount(HGrModel handle) {
    return GrModelFromHandle(handle)->queueCount;
}

void GrModelQueueResetForTest() {
    Queues().Free();
}
