// Render models: what the game hands the renderer to draw, and the part records the device's draw
// reads. Everything runs on the interactive thread.
#pragma once
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/PooledNew.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrMatrix.h"

struct GrViewSnapshot;

class GrLightZone;
class CGrGeoset;

using HGrModel = HandleRecord*;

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
    u32 lightMask;                    // written by the draw
    const GrPartConstant* constants;  // ascending unique keys
    u32 constantCount;
    // Counted references: dynamic geometry, or a geoset held twice (drawing and ray tests).
    CGrDynGeometry* dynamic;
    CGrGeoset* geoset;
    CGrGeoset* geosetRay;
    HandleObject* material;
    i32 visible;
};

// The parts of a model, their count fixed when it is made: the common one-part model keeps its part
// inline (outside the sanitizer builds, where a block of its own shows a step past the end).
class GrModelPartList : public GrFixedList<GrModelPart> {
public:
    GrModelPartList() = default;
    GrModelPartList(const GrModelPartList&) = delete;
    GrModelPartList& operator=(const GrModelPartList&) = delete;
    ~GrModelPartList();

    // Makes count zeroed parts, or copies of from's; only while the list is empty.
    void Make(u32 count, const GrModelPart* from = nullptr);

private:
    GrModelPart m_inline[1];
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

// ---- Render models (type 6, "HGrModel"/"grmd"): ordered parts pairing geometry with a material,
// the transforms the geometry's sections follow (kept by the combiner), two texture-transform lists,
// a layer, a light zone, a debug id and the attached view snapshot.
class CGrModel final : public GrIdObject, public PooledNew<CGrModel> {
public:
    CGrModel();
    ~CGrModel() override;

    u32 cacheCount = 0;
    GrCombiner combiner;
    u32 debugId = 0;
    GrViewSnapshot* view = nullptr;
    GrLightZone* lightZone = nullptr;
    GrLightZone* ownLightZone = nullptr;  // carried and released; nothing sets it yet
    u32 layer = 0;
    Array<GrMatrixRecord> texTransforms2{4};
    u32 queueCount = 0;
    GrModelPartList parts;
    Array<GrMatrixRecord> texTransforms{4};
    // The parts' constant lists (the parts point into them), made with the first constant.
    std::vector<std::vector<GrPartConstant>> constants;
    // The snapshot id the parts are gathered under (a test model's own, else the view's).
    u32 viewSnapshotId = GR_ID_NONE;
    // Test models have hand-filled parts without geometry, hence no combiner.
    bool handFilled = false;
};

CGrModel* GrModelFromHandle(HGrModel model);

// A model with `partCount` parts, zeroed but for model id and part index, and dynaset, geoset and
// vertex data ids of GR_ID_NONE. Zones may be null (the current zone).
HGrModel GrModelCreateForTest(u32 partCount, u32 viewSnapshotId, GrLightZone* zone, GrLightZone* extraZone);
GrModelPart* GrModelGetPart(HGrModel model, u32 part);
u32 GrModelGetQueuedCount(HGrModel model);

// Queues the model on the device, then gathers its parts. The queued model must not change or close
// until GrModelQueueRelease after the device's buffers are flushed.
void GrModelQueueForDraw(u32 deviceId, float* stats, u32 layerMask, u32 flags, GrSortBucket* buckets,
                         HandleObject* model);
// Files each part that is visible, has a ready material, passes the view test of the model's
// snapshot, lies in the buckets the flags pick (bit value 2: only bucket 16; else all but 16) and has
// triangles; adds to the layer's triangle counter (stats[layer]) and the frame counters. Nothing
// when the model's layer bit is clear in layerMask or its view is not finite. Test models keep
// their hand-set depths and skip the view test.
void GrModelGatherParts(CGrModel* model, u32 deviceId, float* stats, u32 layerMask, u32 flags,
                        GrSortBucket* buckets);
// Tests: forgets the queue lists of every device.
void GrModelQueueResetForTest();

// ---- Creation. Geometry handles ("grgm") name geosets (held twice) or dynamic geometry (once).
// Part i draws geometry i, visible, white, from bucket 1 until a material is set.
HGrModel GrModelCreate(u32 partCount, HandleRecord* const* geometry);
// As GrModelCreate from objects, with materials (objects, all given), visibility and colours (or
// null); the object with one reference for the caller and no handle.
CGrModel* GrModelNew(u32 partCount, GrIdObject* const* geometry, HandleObject* const* materials,
                     const i32* visible, const u32* colors);
// One part holding the geosets (one section each) appended into one: geoset i placed by rows
// rows0/1/2[4i..4i+3], its texture set 0 by texU/texV[3i..3i+2]; the 4-bit fields of streamModes
// fill (1: the geoset's x, y translation) or clear (2) texture set i where a geoset lacks it.
HGrModel GrModelCreateMerged(u32 count, HandleRecord* const* geosets, HandleRecord* material,
                             const float* rows0, const float* rows1, const float* rows2, const float* texU,
                             const float* texV, u32 streamModes);
// A copy sharing geometry, materials, snapshot and light zone; layer and debug id 0.
HGrModel GrModelClone(HGrModel model);
// A handle for a model made by GrModelNew; the caller's reference passes to the handle.
HGrModel GrModelMakeHandle(CGrModel* model);
void GrModelObjectSetLayer(CGrModel* model, u32 layer);
// Transform `index` becomes identity.
void GrModelObjectResetTransform(CGrModel* model, u32 index);
u32 GrModelObjectGetDebugId(const CGrModel* model);

// ---- Setters. Geometry, material, light zone and view changes need the model not queued.
void GrModelSetDebugId(HGrModel model, u32 id);
// 0-8, kept in range by the caller.
void GrModelSetLayer(HGrModel model, u32 layer);
void GrModelSetPartVisible(HGrModel model, u32 part, i32 visible);
void GrModelSetVisible(HGrModel model, i32 visible);
void GrModelSetPartColor(HGrModel model, u32 part, const u32* color);
// Every part takes the colour (0xAARRGGBB).
void GrModelSetColor(HGrModel model, const u32* color);
// The alpha byte of every part's colour.
void GrModelSetAlpha(HGrModel model, u32 alpha);
// Replaces the value under key or inserts it in ascending key order.
void GrModelSetPartConstant(HGrModel model, u32 part, u32 key, const float* value);
// New geometry for one part, or for parts 0 to count - 1; the transforms survive.
void GrModelSetPartGeoset(HGrModel model, u32 part, HandleRecord* geometry);
void GrModelSetGeosets(HGrModel model, u32 count, HandleRecord* const* geometry);
void GrModelSetPartMaterial(HGrModel model, u32 part, HandleRecord* material);
void GrModelSetPartMaterialObject(HGrModel model, u32 part, HandleObject* material);
void GrModelSetMaterial(HGrModel model, HandleRecord* material);
// The zone handle or null for none; GrModelClearLightZone gives the default zone.
void GrModelSetLightZone(u32 count, const HGrModel* models, HandleRecord* zone);
void GrModelClearLightZone(u32 count, const HGrModel* models);
// The parts draw in the snapshot's view (held); null detaches.
void GrModelAttachView(HGrModel model, GrViewSnapshot* snapshot);
// Each model gets the current view snapshot, which is returned.
GrViewSnapshot* GrModelAttachViewList(u32 count, const HGrModel* models);
// Stores the record as transform `index`; a record with an infinite row or a translation of 1e6 or
// more becomes identity (the first eight of the process are logged). Flag 8 is a failed check.
void GrModelSetTransform(HGrModel model, u32 index, const GrMatrixRecord& transform);
// Transform `index` becomes identity.
void GrModelResetTexTransform(HGrModel model, u32 index);
// Pushes transform `index` onto the model transform stack.
void GrModelPushTransform(HGrModel model, u32 index);
// Texture transform (stack 3) or second texture transform (stack 4) at slot, the list grown.
void GrModelSetTexTransform(HGrModel model, u32 slot);
void GrModelSetTexTransform2(HGrModel model, u32 slot);
// The draw cache's count: closing a cached model is a failed check, as is removing one not added.
void GrModelCacheAdd(u32 count, const HGrModel* models);
void GrModelCacheRemove(u32 count, const HGrModel* models);

// ---- Picking and reading
// Nearest hit of the unit ray (spread per unit of distance, 0 thin) over the visible geoset parts
// (flag bit 0 skips translucent ones) -> nonzero when *nearest was lowered.
u32 GrModelIntersectRay(HGrModel model, const float* origin, const float* direction, float spread,
                        float* nearest, u32 flags);
void GrModelGetPartMatrices(HGrModel model, u32 part, u32* outCount, const GrMatrixRecord** outFirst);
GrIdObject* GrModelGetPartGeometry(HGrModel model, u32 part);
GrMatrixRecord* GrModelGetTransformRecord(HGrModel model, u32 index);
void GrModelGetSectionSpheres(HGrModel model, u32* outCount, const GrSphere** outSpheres);
void GrModelGetTexTransforms(HGrModel model, u32* outCount, const GrMatrixRecord** outRecords);
void GrModelGetTexTransforms2(HGrModel model, u32* outCount, const GrMatrixRecord** outRecords);
// Radius about the point (x, y) and z range of the models' section spheres; with none, 0 and
// (+infinity, -infinity).
void GrModelsBoundingCylinder(u32 count, const HGrModel* models, const float* point, float* outRadius,
                              float* outZRange);

// Direct back-end entry: one 3 x 4 matrix (twelve floats) per section of the part -> their count.
u32 DdiModelGetPartMatrices3x4(u32 modelId, u32 part, const float** outMatrices);

// Tests: forgets the process-wide bad-transform count and every scratch array (the geosets', the
// combiner's and the render queue's too).
void GrModelResetScratchForTest();
u32 GrModelGetLiveCountForTest();

// ---- The draw
void GrDeviceDrawModels(HGrDevice device, u32 count, const HGrModel* models, u32 flags);
// Sorts one bucket by a sort kind (1 group depth, 2 back to front, 3 state order) with the group
// depth tables of the last draw (benchmarks).
void GrDrawSortBucket(GrSortBucket* bucket, u32 kind);
