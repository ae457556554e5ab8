// The render-model records the device's draw reads, and the least render model and dynaset that
// stand for the render models until they are built: a model holds parts that its maker (a test)
// fills in, and queues them for a draw.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrMatrix.h"

struct GrViewSnapshot;

class GrLightZone;

using HGrModel = HandleRecord*;

// {x, y, z, radius}.
struct GrBound {
    float x, y, z, radius;
};

// One shader constant of a part: {constant index, four floats}.
struct GrPartConstant {
    u32 index;
    float value[4];
};

// The part record of a render model, as far as the model draw reads it.
struct GrModelPart {
    u32 modelId;
    u32 partIndex;
    u32 dynasetId;     // type 2, or GR_ID_NONE
    u32 geosetId;      // type 4, GR_ID_NONE for a dynaset part
    u32 vertexDataId;  // type 5, GR_ID_NONE for a dynaset part
    u32 bucket;        // the material's sort order, 1-16
    float depth;
    u32 stageProgramId;
    u32 stageProgramFlags;
    u32 textureSetId;
    u32 materialFlags;
    u32 viewSnapshotId;  // written by the gather
    u32 color;           // 0xAARRGGBB
    GrLightZone* lightZone;
    GrLightZone* extraLightZone;
    GrBound bounds;
    u32 lightMask;  // written by the draw
    const GrPartConstant* constants;
    u32 constantCount;
};

inline constexpr u32 GR_SORT_BUCKETS = 17;
using GrSortBucket = Array<GrModelPart*>;

// Stage program flag: lit by the lights of the model's zones.
inline constexpr u32 GR_STAGE_LIT = 0x80000;
// Material flag: the part colour is halved per channel in the draw record.
inline constexpr u32 GR_MATERIAL_HALF_COLOR = 0x2000;
// Vertex format bit of a dynaset with normals.
inline constexpr u32 GR_DYNASET_NORMALS = 0x4;
// Draw-mask bit that lets light selection accept point lights.
inline constexpr u32 GR_DRAW_MASK_POINT_LIGHTS = 1u << 9;

// ---- The least render model (type 6, "HGrModel"/"grmd").
// A model with `partCount` parts, zeroed but for model id and part index, and dynaset, geoset and
// vertex data ids of GR_ID_NONE. Zones may be null (the current zone).
HGrModel GrModelCreateForTest(u32 partCount, u32 viewSnapshotId, GrLightZone* zone, GrLightZone* extraZone);
GrModelPart* GrModelGetPart(HGrModel model, u32 part);
u32 GrModelGetQueuedCount(HGrModel model);

// Queues the model on the device and appends each part whose bucket passes the flag test (flags bit
// value 2: only bucket 16; else all but 16) to its bucket, with the model's snapshot id and zones.
void GrModelQueueForDraw(u32 deviceId, float* stats, u32 drawMask, u32 flags, GrSortBucket* buckets,
                         HandleObject* model);

// Models of geosets (the frame system's): part i draws geoset i, white, from bucket 1 until a
// material gives it its flags and sort order. Each part holds its geoset and material.
HGrModel GrModelCreate(u32 partCount, HandleRecord* const* geosets);
void GrModelSetPartMaterial(HGrModel model, u32 part, HandleRecord* material);
void GrModelSetPartMaterialObject(HGrModel model, u32 part, HandleObject* material);
// The part's texture coordinates are used as they stand.
void GrModelResetTexTransform(HGrModel model, u32 part);
// The top of texture stack 3 becomes the model's texture transform in the slot.
void GrModelSetTexTransform(HGrModel model, u32 slot);
// The alpha byte of every part's colour.
void GrModelSetAlpha(HGrModel model, u32 alpha);
// A hidden model queues no parts.
void GrModelSetVisible(HGrModel model, bool visible);
void GrModelSetTransform(HGrModel model, u32 index, const GrMatrixRecord& transform);
void GrModelSetDebugId(HGrModel model, u32 id);
void GrModelSetLayer(HGrModel model, u32 layer);
// The parts draw in the snapshot's view (held); null detaches.
void GrModelAttachView(HGrModel model, GrViewSnapshot* snapshot);
// Each model gets the current view snapshot.
void GrModelAttachViewList(u32 count, const HGrModel* models);
// Draw locks: a locked model is held by whoever drew it last; freeing it locked is a failed check.
void GrModelLockList(u32 count, const HGrModel* models);
void GrModelUnlockList(u32 count, const HGrModel* models);

// ---- The least dynaset (type 2): a vertex format code only.
HandleRecord* GrDynasetCreateForTest(u32 format);
u32 GrDynasetGetId(HandleRecord* dynaset);

// Whether the sphere meets the box.
bool GrBoundOverlapsBox(const GrBound& bound, const float* boxMin, const float* boxMax);

// ---- The draw
void GrDeviceDrawModels(HGrDevice device, u32 count, const HGrModel* models, u32 flags);
// Sorts one bucket by a sort kind (1 group depth, 2 back to front, 3 state order) with the group
// depth tables of the last draw (benchmarks).
void GrDrawSortBucket(GrSortBucket* bucket, u32 kind);
