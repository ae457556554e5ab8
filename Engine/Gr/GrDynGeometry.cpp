/*
 * Keeps geometry that its owner rewrites on the CPU and hands it to the back-ends by id at draw
 * time. The owner works through a handle: it locks an array, fills the returned memory and unlocks
 * it, and unlocking the vertices also sets the bound used for the whole geometry. The back-ends
 * ask for format and counts through the Ddi functions, provide buffers to match, and DdiDynOutput
 * then passes them to the virtual OutputVertices of the object. For a dynaset that is a plain
 * copy, so the counts must not change between the query and the output.
 */
#include "Engine/Gr/GrDynGeometry.h"

#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr u32 GEOMETRY_KEY = HandleKey("grgm");

// The cast is unchecked and the Ddi functions use the result directly, so the id must belong to a
// live dynamic geometry.
CGrDynGeometry* DynFromId(u32 id) {
    return static_cast<CGrDynGeometry*>(GrIdLookup(GR_ID_DYNASET, id));
}

}  // namespace

void GrDynGeometryInit(CGrDynGeometry* g, u32 transformIndex) {
    GrIdAssign(GR_ID_DYNASET, g);
    GrBoundClear(&g->bound);
    g->sectionCount = 1;
    g->sectionTransformCounts.Clear();
    g->sectionTransformCounts.Push(1);
    g->transformIndices.Clear();
    g->transformIndices.Push(transformIndex);
    // One more than the highest index used: transform 5 gives a count of 6, although the map holds
    // a single entry.
    g->transformCount = transformIndex + 1;
}

void GrDynGeometryInitSections(CGrDynGeometry* g, u32 sectionCount, const u32* transformCounts,
                               u32 transformIndexCount, const u32* transformIndices) {
    GrIdAssign(GR_ID_DYNASET, g);
    GrBoundClear(&g->bound);
    if (sectionCount == 0) sectionCount = 1;
    g->sectionCount = sectionCount;
    g->transformCount = GrGeosetFillTransformMap(&g->sectionTransformCounts, &g->transformIndices, sectionCount,
                                                 transformCounts, transformIndexCount, transformIndices);
}

void GrDynGeometrySetBound(CGrDynGeometry* g, const float* boxMin, const float* boxMax) {
    // One failing axis clears the whole bound. A flat box passes, since equal minimum and maximum
    // are allowed, and so does a corner exactly at the limit.
    for (u32 a = 0; a < 3; ++a) {
        // Written so that a minimum that is not a number fails too. An empty box (minimum above
        // maximum, as a set without vertices is unlocked) has no bound either.
        if (!(boxMin[a] >= -GR_DYN_BOUND_LIMIT) || boxMax[a] > GR_DYN_BOUND_LIMIT || boxMin[a] > boxMax[a])
            return GrBoundClear(&g->bound);
    }
    GrBoundFromBox(&g->bound, boxMin, boxMax);
}

void GrDynGeometryClearBound(CGrDynGeometry* g) {
    GrBoundClear(&g->bound);
}

void GrDynGeometryCopyBound(const CGrDynGeometry* g, GrBound* out) {
    // out needs room for sectionCount records; there are no bounds per section, so each receives
    // the same one.
    for (u32 i = 0; i < g->sectionCount; ++i) out[i] = g->bound;
}

void GrDynGeometryGetTransformMap(const CGrDynGeometry* g, const u32** outTransformCounts,
                                  const u32** outTransformIndices) {
    *outTransformCounts = g->sectionTransformCounts.Data();
    *outTransformIndices = g->transformIndices.Data();
}

void CGrDynaset::OutputVertices(u32 count, void* dstVertices, u32 dstFormat, u32 indexCount, u16* dstIndices,
                                const GrMatrixRecord*, const GrViewSnapshot*, u32* outTransformed, u32) {
    // The data is copied as stored, with no conversion, so the caller must ask for exactly the
    // format and counts the dynaset reports.
    ASSERT_MSG(dstFormat == format, "GrDynaset: output in another format");
    ASSERT_MSG(indexCount == indices.Count(), "GrDynaset: output with another index count");
    ASSERT_MSG(count == vertexCount, "GrDynaset: output with another vertex count");
    // The test keeps memcpy away from the pointers when there is nothing to copy, and the count is
    // widened before the multiplication.
    if (vertexCount) std::memcpy(dstVertices, bytes.Data(), size_t{vertexCount} * stride);
    *outTransformed = 0;
    if (indexCount) std::memcpy(dstIndices, indices.Data(), size_t{indexCount} * 2);
}

HGrDynaset GrDynasetCreate(u32 format, u32 transformIndex) {
    auto* d = new CGrDynaset;
    GrDynGeometryInit(d, transformIndex);
    d->format = format;
    // Fixed here for the life of the dynaset; both the lock and the output compute their byte
    // sizes from it.
    d->stride = GrGeosetStride(format);
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(d, "HGrDynaset", GEOMETRY_KEY);
}

CGrDynaset* GrDynasetFromHandle(HGrDynaset dynaset) {
    // Every dynamic geometry shares type 2 and the tag.
    auto* d = dynamic_cast<CGrDynaset*>(GrIdObjectFromHandle(GR_ID_DYNASET, dynaset));
    ASSERT_MSG(d, "GrDynaset: not a dynaset");
    return d;
}

void* GrDynasetLockVertices(HGrDynaset dynaset, u32 count) {
    CGrDynaset* d = GrDynasetFromHandle(dynaset);
    ASSERT_MSG(!d->verticesLocked, "GrDynaset: vertices already locked");
    d->verticesLocked = 1;
    // Multiplied in 64 bits so that the check sees the true size. 200,000,000 vertices of 24 bytes
    // make 4,800,000,000, which in 32 bits would wrap to 505,032,704 and pass.
    const u64 bytes = u64{count} * d->stride;
    ASSERT_MSG(bytes <= 0x7FFFFFFE, "GrDynaset: too many vertices");
    // Resizing may move the storage, so a pointer from an earlier lock must not be used any more.
    d->bytes.SetCount(u32(bytes));
    d->vertexCount = count;
    return d->bytes.Data();
}

void GrDynasetUnlockVertices(HGrDynaset dynaset, const float* boxMin, const float* boxMax) {
    CGrDynaset* d = GrDynasetFromHandle(dynaset);
    ASSERT_MSG(d->verticesLocked, "GrDynaset: vertices not locked");
    d->verticesLocked = 0;
    GrDynGeometrySetBound(d, boxMin, boxMax);
}

// The index lock is separate from the vertex lock, so both arrays may be open at once and be
// unlocked in either order.
u16* GrDynasetLockIndices(HGrDynaset dynaset, u32 count) {
    CGrDynaset* d = GrDynasetFromHandle(dynaset);
    ASSERT_MSG(!d->indicesLocked, "GrDynaset: indices already locked");
    d->indicesLocked = 1;
    d->indices.SetCount(count);
    return d->indices.Data();
}

void GrDynasetUnlockIndices(HGrDynaset dynaset) {
    CGrDynaset* d = GrDynasetFromHandle(dynaset);
    ASSERT_MSG(d->indicesLocked, "GrDynaset: indices not locked");
    d->indicesLocked = 0;
}

// Replaces the whole index array in one call, without going through the lock.
void GrDynasetSetIndices(HGrDynaset dynaset, u32 count, const u16* indices) {
    CGrDynaset* d = GrDynasetFromHandle(dynaset);
    if (count == 0) return d->indices.Free();
    d->indices.SetCount(count);
    std::memcpy(d->indices.Data(), indices, size_t{count} * 2);
}

HandleRecord* GrDynasetCreateForTest(u32 format) {
    return GrDynasetCreate(format, 0);
}

u32 GrDynasetGetId(HandleRecord* dynaset) {
    return GrDynasetFromHandle(dynaset)->Id();
}

u32 DdiDynGetFormat(u32 dynasetId) {
    return DynFromId(dynasetId)->GetVertexFormat();
}

u32 DdiDynGetIndexCount(u32 dynasetId) {
    return DynFromId(dynasetId)->GetIndexCount();
}

u32 DdiDynGetVertexCount(u32 dynasetId) {
    return DynFromId(dynasetId)->GetVertexCount();
}

void DdiDynOutput(u32 vertexCount, void* dstVertices, u32 dstFormat, u32 indexCount, u16* dstIndices, u32 dynasetId,
                  u32 viewSnapshotId, const GrMatrixRecord* sectionMatrices, u32* outTransformed, u32 flags) {
    CGrDynGeometry* g = DynFromId(dynasetId);
    // The snapshot is looked up for subclasses that need the view; a dynaset ignores it, along
    // with the matrices and flags.
    const auto* view = static_cast<const GrViewSnapshot*>(GrIdLookup(GR_ID_VIEW_SNAPSHOT, viewSnapshotId));
    g->OutputVertices(vertexCount, dstVertices, dstFormat, indexCount, dstIndices, sectionMatrices, view,
                      outTransformed, flags);
}
