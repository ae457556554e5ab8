// Geosets: the static geometry of model parts. A geoset is a 16-bit triangle list over a shared,
// counted vertex store whose vertices are grouped into sections; each section follows one to four of
// its model's transforms. Back-ends read both by id through the callback table and keep device
// copies until the id is released. Everything runs on the interactive thread.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrMatrix.h"

using HGrGeoset = HandleRecord*;

// Ownership flags of the creations: the index block (1) or the vertex block (2), from the base
// allocator, is handed over; its allocated size is taken as the capacity.
inline constexpr u32 GR_GEOSET_ADOPT_INDICES = 1;
inline constexpr u32 GR_GEOSET_ADOPT_VERTICES = 2;
// Format bit 1: a u32 section index after the position.
inline constexpr u32 GR_GEOSET_SECTION_INDEX = 0x2;
// A section follows at most this many transforms.
inline constexpr u32 GR_GEOSET_MAX_SECTION_TRANSFORMS = 4;

// The vertex store (type 5): shared by the geosets made from one another.
class CGrGeosetVertices final : public GrIdObject {
public:
    CGrGeosetVertices();
    ~CGrGeosetVertices() override;
    u32 format = 0;
    u8* bytes = nullptr;
    u32 byteCapacity = 0;
    u32 vertexCount = 0;
};

// The geoset (type 4).
class CGrGeoset final : public GrIdObject {
public:
    CGrGeoset();
    ~CGrGeoset() override;
    u16* indices = nullptr;
    u32 indexCapacity = 0;
    u32 indexCount = 0;
    u32 sectionsInUse = 0;
    u32 verticesInUse = 0;
    CGrGeosetVertices* store = nullptr;  // counted, never null after creation
    u32 stride = 0;
    Array<u32> sectionVertexCounts{8};
    Array<u32> sectionTransformCounts{8};
    Array<u32> transformIndices{8};
    u32 transformCount = 0;
    // Every section's bound, taken when first asked: the vertices of a made geoset do not change
    // (one made for filling is filled before any model uses it), while its models come and go.
    mutable Array<GrBound> sectionBoundCache{8};
};

// The section transform lists of geosets and dynamic geometry: counts copied (each not 0) or 1
// each; at least one transform index per section, copied or all 0 -> the transform count (the
// largest index plus 1).
u32 GrGeosetFillTransformMap(Array<u32>* transformCounts, Array<u32>* indices, u32 sectionCount,
                             const u32* givenCounts, u32 givenIndexCount, const u32* givenIndices);

// Bytes per vertex as geosets read a format: texture sets run from bit 8 to the highest set bit.
u32 GrGeosetStride(u32 format);

// ---- Creation (each asserts the interactive thread)
HGrGeoset GrGeosetCreate(u32 vertexCount, u32 format, const void* vertices, u32 indexCount, const u16* indices,
                         u32 ownership);
// sectionCount 0 means 1; transformCounts (sectionCount entries, each 1-4) or null for 1 each;
// transformIndices (at least one per section is read) or null for all 0.
HGrGeoset GrGeosetCreateEx(u32 vertexCount, u32 format, const void* vertices, u32 indexCount, const u16* indices,
                           u32 sectionCount, const u32* transformCounts, u32 transformIndexCount,
                           const u32* transformIndices, u32 ownership);
// Shares the source's vertex store; only the index list is the new geoset's own.
HGrGeoset GrGeosetCreateShared(HGrGeoset source, u32 indexCount, const u16* indices, u32 ownership);
// As GrGeosetCreate without a handle: the object with one reference for the caller.
CGrGeoset* GrGeosetNew(u32 vertexCount, u32 format, const void* vertices, u32 indexCount, const u16* indices,
                       u32 ownership);
// A geoset for the caller to fill: position, normal and texSets texture sets, arrays sized but not
// written. One reference for the caller.
CGrGeoset* GrGeosetNewForFill(u32 vertexCount, u32 texSets, u32 indexCount, void** outVertices, u32* outFormat,
                              u16** outIndices);
// The geoset behind a handle (a failed check when none).
CGrGeoset* GrGeosetFromHandle(HGrGeoset geoset);

// Replaces the index list and the vertices in use (not above the store's count: a failed check),
// recounts the sections in use and tells every device holding the index list to drop it.
void GrGeosetSetIndices(HGrGeoset geoset, u32 indexCount, const u16* indices, u32 verticesInUse, u32 ownership);

// ---- Accessors
u32 GrGeosetGetSectionCount(const CGrGeoset* g);
u32 GrGeosetGetVertexCount(const CGrGeoset* g);
u32 GrGeosetGetIndexCount(const CGrGeoset* g);
u32 GrGeosetGetTransformCount(const CGrGeoset* g);
void GrGeosetGetIds(const CGrGeoset* g, u32* outGeosetId, u32* outVerticesId);
u32 GrGeosetGetVerticesId(const CGrGeoset* g);
void GrGeosetGetTransformMap(const CGrGeoset* g, const u32** outTransformCounts, const u32** outTransformIndices);
// One bound per section in use into out -> their number (each section's bound from its vertices).
u32 GrGeosetSectionBounds(const CGrGeoset* g, GrBound* out);

// ---- Merging
// Appends the store's vertices (converted, placed by matrix when given; texture set 0 by texMatrix)
// and the indices (offset by the vertex cursor) -> the index cursor before the call.
u32 GrGeosetAppend(const CGrGeoset* g, void* dstVertices, u32 dstFormat, u16* dstIndices, u32* vertexCursor,
                   u32* indexCursor, const GrMatrixRecord* matrix, const GrMatrixRecord& texMatrix);
// Texture set n of the appended vertices, when the geoset's own format lacks it: (u, v) or zero.
void GrGeosetFillTexCoords(const CGrGeoset* g, void* dstVertices, u32 dstFormat, u32 dstStride, float u, float v,
                           u32 set);
void GrGeosetClearTexCoords(const CGrGeoset* g, void* dstVertices, u32 dstFormat, u32 dstStride, u32 set);

// ---- Ray tests (world-space origin and unit direction). Placing matrices: `single` for every
// section, else `perSection` (one record per section in use). Nearest-hit tests lower *nearest and
// answer 1 when they did; collecting tests append each hit triangle's three positions (own space).
void GrGeosetToRaySpace(const CGrGeoset* g, const float* origin, const float* direction,
                        const GrMatrixRecord* single, const GrMatrixRecord* perSection);
u32 GrGeosetRayTest(const CGrGeoset* g, const float* origin, const float* direction, const GrMatrixRecord* single,
                    const GrMatrixRecord* perSection, float* nearest);
u32 GrGeosetSpreadTest(const CGrGeoset* g, const float* origin, const float* direction, float spread,
                       const GrMatrixRecord* single, const GrMatrixRecord* perSection, float* nearest);
void GrGeosetRayCollect(const CGrGeoset* g, const float* origin, const float* direction,
                        const GrMatrixRecord* single, const GrMatrixRecord* perSection, Array<Vec3>* out);
// Handle forms placed by the top of the model transform stack.
u32 GrGeosetIntersectSpread(HGrGeoset geoset, const float* origin, const float* direction, float spread,
                            float* nearest);
u32 GrGeosetIntersectBeam(HGrGeoset geoset, const float* origin, const float* direction, float radius,
                          float* nearest);
void GrGeosetCollectHits(HGrGeoset geoset, const float* origin, const float* direction, float radius,
                         Array<Vec3>* out);

// Bounds square coordinate differences well inside a float, so a bound over them stays exact in kind.
inline constexpr float GR_GEOSET_POSITION_LIMIT = 1.0e18f;

// ---- Outside data
// What a geoset made from file data must satisfy; null when it does, else the first broken rule.
// transformLimit is how many transforms the caller provides (its bone count).
const char* GrGeosetCheckData(u32 vertexCount, u32 format, const void* vertices, u32 indexCount,
                              const u16* indices, u32 sectionCount, const u32* transformCounts,
                              u32 transformIndexCount, const u32* transformIndices, u32 transformLimit);

// ---- Tests
u32 GrGeosetGetLiveCountForTest();
// The process-wide scratch arrays of the ray tests: positions in ray space, and their outcodes.
const Array<Vec3>& GrGeosetRayPositionsForTest();
void GrGeosetResetScratchForTest();
