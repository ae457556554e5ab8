// What the frame system builds its pictures with that later steps replace (colour textures), and
// the tests' views of models, geosets, materials and live object counts.
#pragma once
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"

struct GrViewSnapshot;

inline constexpr u32 GR_FVF_FRAME = 257;  // x, y, z and one texture coordinate pair

// A width x height texture (GrTexture.h) of one colour (0xAARRGGBB).
HandleRecord* GrBuildColorTexture(u32 color, u32 width, u32 height);
// A 4 x 4 texture of one colour with no flags.
HandleRecord* GrBuildColorTextureDefault(u32 color);



// The geoset behind a handle (a failed check when none), with its type-4 id; and copies of its data.
GrIdObject* GrLeastGeosetFromHandle(HandleRecord* geoset);
std::vector<float> GrLeastGeosetVertices(const GrIdObject* geoset);
std::vector<u16> GrLeastGeosetIndices(const GrIdObject* geoset);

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
    bool texTransformReset0;
};
GrLeastModelView GrLeastGetModel(HandleRecord* model);
struct GrLeastModelPartView {
    std::vector<float> vertices;
    std::vector<u16> indices;
    HandleObject* material;  // not a reference
};
GrLeastModelPartView GrLeastGetModelPart(HandleRecord* model, u32 part);
// What the frame's one-layer materials are made of: their first layer and the material.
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
struct GrLeastLive {
    u32 models;
    u32 geosets;
    u32 materials;
    u32 textures;  // 2-D texture data objects (GrTextureGetLiveCount)
};
GrLeastLive GrLeastGetLive();
