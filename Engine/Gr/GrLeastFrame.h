// Least forms of the render models, geosets, materials and textures that the frame system builds
// its pictures from, until the render-model steps replace them. Every object counts itself so that
// tests can see leaks and double closes; the draw of a model run is recorded.
#pragma once
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrMatrix.h"

struct GrViewSnapshot;

inline constexpr u32 GR_FVF_FRAME = 257;  // x, y, z and one texture coordinate pair

// Textures ("HGrTexture"). From caller data: the pixels (width x height 32-bit words) are kept.
HandleRecord* GrTextureCreate(u32 width, u32 height, const u32* pixels);
// File textures are shared per path; a missing file still gives a texture (the placeholder).
HandleRecord* GrTextureCreateFromFile(const char16_t* path, u32 flags);
// A width x height texture of one colour (0xAARRGGBB).
HandleRecord* GrBuildColorTexture(u32 color, u32 width, u32 height);

// Materials ("HGrMaterial"): each texture is held.
HandleRecord* GrMaterialCreate(u32 textureCount, HandleRecord* const* textures, u32 blendOp, u32 blendParam,
                               u32 flags, u32 sort);

// Geosets ("HGrGeoset"): vertices of `format`, five floats each for GR_FVF_FRAME.
HandleRecord* GrGeosetCreate(u32 format, u32 vertexCount, const float* vertices, u32 indexCount,
                             const u16* indices);

// Render models ("HGrModel"): one geoset per part; each part holds its geoset and material.
HandleRecord* GrModelCreate(u32 partCount, HandleRecord* const* geosets);
void GrModelSetPartMaterial(HandleRecord* model, u32 part, HandleRecord* material);
void GrModelSetAlpha(HandleRecord* model, u32 alpha);
void GrModelSetVisible(HandleRecord* model, bool visible);
void GrModelSetTransform(HandleRecord* model, u32 index, const GrMatrixRecord& transform);
void GrModelSetDebugId(HandleRecord* model, u32 id);
void GrModelSetLayer(HandleRecord* model, u32 layer);
void GrModelAttachView(HandleRecord* model, GrViewSnapshot* snapshot);
// Each model gets the current view snapshot.
void GrModelAttachViewList(u32 count, HandleRecord* const* models);
// Draw locks: a locked model is held by whoever drew it last.
void GrModelLockList(u32 count, HandleRecord* const* models);
void GrModelUnlockList(u32 count, HandleRecord* const* models);

// Draws a run of models on the device (recorded; see GrLeastDrawLog).
void GrDeviceDrawModels(HGrDevice device, u32 count, HandleRecord* const* models, u32 flags);

// Transform helpers: a load of scale then translation, and a perspective frustum (recorded only:
// the 3 x 4 records cannot hold a projection).
void GrTransPushScaleTranslate(u32 stack, const float scale[3], const float translate[3]);
void GrTransPushFrustum(u32 stack, float left, float bottom, float right, float top, float nearDistance);

// ---- Tests ----------------------------------------------------------------------------------------
struct GrLeastModelView {
    u32 parts;
    u32 alpha;
    bool visible;
    u32 debugId;
    u32 layer;
    u32 locks;
    u32 viewId;  // the attached snapshot's id, 0 when none
    bool hasTransform0;
    GrMatrixRecord transform0;
    std::vector<float> vertices;  // of part 0
    std::vector<u16> indices;
    HandleObject* material;       // of part 0 (not a reference)
};
GrLeastModelView GrLeastGetModel(HandleRecord* model);
struct GrLeastMaterialView {
    u32 textures;
    u32 blendOp;
    u32 blendParam;
    u32 flags;
    u32 sort;
    HandleObject* texture0;
};
GrLeastMaterialView GrLeastGetMaterial(HandleRecord* material);
GrLeastMaterialView GrLeastGetMaterialObject(HandleObject* material);
struct GrLeastTextureView {
    u32 width;
    u32 height;
    u32 flags;
    std::vector<u32> pixels;
};
GrLeastTextureView GrLeastGetTexture(HandleObject* texture);
struct GrLeastLive {
    u32 models;
    u32 geosets;
    u32 materials;
    u32 textures;
};
GrLeastLive GrLeastGetLive();
// One entry per drawn run: the models' objects.
std::vector<std::vector<HandleObject*>>& GrLeastDrawLog();
struct GrLeastFrustum {
    u32 calls;
    float left, bottom, right, top, nearDistance;
};
const GrLeastFrustum& GrLeastGetFrustum();
