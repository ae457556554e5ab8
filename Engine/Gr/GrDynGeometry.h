// Dynamic geometry: geometry its owner rewrites, re-read by the back-ends at every draw instead of
// kept as a device copy. The base gives a model a bound, sections and transform indices; the
// dynamic vertex set (dynaset) is a vertex array and an index array its owner locks, writes and
// unlocks.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrMatrix.h"

struct GrViewSnapshot;

using HGrDynaset = HandleRecord*;

// Bounds beyond this on any axis are taken as no bound at all.
inline constexpr float GR_DYN_BOUND_LIMIT = 1e6f;

// The base (type 2).
class CGrDynGeometry : public GrIdObject {
public:
    // A query of the subclass: 0 unless the subclass gives it a meaning.
    virtual u32 Query() { return 0; }
    virtual u32 GetVertexFormat() = 0;
    // Writes the geometry for a draw; *outTransformed is 1 only when the section matrices were
    // applied (geometry with section indices written without them).
    virtual void OutputVertices(u32 vertexCount, void* dstVertices, u32 dstFormat, u32 indexCount, u16* dstIndices,
                                const GrMatrixRecord* sectionMatrices, const GrViewSnapshot* view,
                                u32* outTransformed, u32 flags) = 0;
    virtual u32 GetIndexCount() { return 0; }
    virtual u32 GetVertexCount() = 0;

    GrBound bound{};
    Array<u32> sectionTransformCounts{4};
    Array<u32> transformIndices{4};
    u32 transformCount = 1;
    u32 sectionCount = 1;
};

// One section following transform t; the bound cleared.
void GrDynGeometryInit(CGrDynGeometry* g, u32 transformIndex);
// As geosets: sectionCount 0 means 1, transform counts (each not 0) or 1 each, at least one
// transform index per section (all 0 without a list).
void GrDynGeometryInitSections(CGrDynGeometry* g, u32 sectionCount, const u32* transformCounts,
                               u32 transformIndexCount, const u32* transformIndices);
// The bound of the box, or cleared when a corner lies beyond the limit (or is not a number).
void GrDynGeometrySetBound(CGrDynGeometry* g, const float* boxMin, const float* boxMax);
void GrDynGeometryClearBound(CGrDynGeometry* g);
// The bound into one record per section.
void GrDynGeometryCopyBound(const CGrDynGeometry* g, GrBound* out);
void GrDynGeometryGetTransformMap(const CGrDynGeometry* g, const u32** outTransformCounts,
                                  const u32** outTransformIndices);

// The dynaset.
class CGrDynaset final : public CGrDynGeometry {
public:
    u32 GetVertexFormat() override { return format; }
    void OutputVertices(u32 vertexCount, void* dstVertices, u32 dstFormat, u32 indexCount, u16* dstIndices,
                        const GrMatrixRecord* sectionMatrices, const GrViewSnapshot* view, u32* outTransformed,
                        u32 flags) override;
    u32 GetIndexCount() override { return indices.Count(); }
    u32 GetVertexCount() override { return vertexCount; }

    u32 indicesLocked = 0;
    u32 verticesLocked = 0;
    Array<u16> indices{128};
    Array<u8> bytes{256};
    u32 vertexCount = 0;
    u32 format = 0;
    u32 stride = 0;
};

// Asserts the interactive thread.
HGrDynaset GrDynasetCreate(u32 format, u32 transformIndex);
CGrDynaset* GrDynasetFromHandle(HGrDynaset dynaset);
// Room for count vertices (bytes kept up to the new size); locking twice is a failed check.
void* GrDynasetLockVertices(HGrDynaset dynaset, u32 count);
// The box of the written positions sets the bound.
void GrDynasetUnlockVertices(HGrDynaset dynaset, const float* boxMin, const float* boxMax);
u16* GrDynasetLockIndices(HGrDynaset dynaset, u32 count);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
// Copies count indices; 0 frees the array.
void GrDynasetSetIndices(HGrDynaset dynaset, u32 count, const u16* indices);

// Tests: a dynaset of the format following transform 0, and its id.
HandleRecord* GrDynasetCreateForTest(u32 format);
u32 GrDynasetGetId(HandleRecord* dynaset);
