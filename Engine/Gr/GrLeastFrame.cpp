// Least forms of the parts of the frame system's render models (see GrLeastFrame.h).
#include "Engine/Gr/GrLeastFrame.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrLeast.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Builds one-colour textures and copies the state of models, geosets and materials into plain
// structs that tests can compare. The model view goes from handle to model to part 0, whose geoset
// data is copied into vectors, while material pointers are passed on without taking a reference.
// The views change nothing in the objects they read.
GrLeastLive s_live;

// Compares exactly, without a tolerance, so a matrix with rounding errors is not identity.
bool IsIdentity(const GrMatrixRecord& r) {
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    for (u32 i = 0; i < 12; ++i)
        if (r.m[i] != identity.m[i]) return false;
    return true;
}

}  // namespace

HandleRecord* GrBuildColorTexture(u32 color, u32 width, u32 height) {
    void* image = ImgMemAlloc(IMG_FMT_ARGB_8888, {width, height}, 1);
    auto* p = static_cast<u32*>(ImgLevels(image)[0]);
    // Fills the level as one unbroken run of pixels; a 4 x 4 texture gets 16 values.
    std::fill(p, p + size_t{width} * height, color);
    const u32 size[2] = {width, height};
    // The image is not freed here, because the flag hands it over to the texture.
    return GrTextureCreate(image, IMG_FMT_ARGB_8888, size, 1, GR_TEX_HAND_OVER);
}

HandleRecord* GrBuildColorTextureDefault(u32 color) {
    return GrBuildColorTexture(color, 4, 4);
}

GrIdObject* GrLeastGeosetFromHandle(HandleRecord* geoset) {
    return GrGeosetFromHandle(geoset);
}

std::vector<float> GrLeastGeosetVertices(const GrIdObject* geoset) {
    const auto* g = static_cast<const CGrGeoset*>(geoset);
    const auto* p = reinterpret_cast<const float*>(g->store->bytes);
    // Copies the whole store as floats, whatever the vertex format: 4 vertices of 20 bytes give 20
    // floats.
    return std::vector<float>(p, p + size_t{g->store->vertexCount} * g->stride / 4);
}

std::vector<u16> GrLeastGeosetIndices(const GrIdObject* geoset) {
    const auto* g = static_cast<const CGrGeoset*>(geoset);
    return std::vector<u16>(g->indices, g->indices + g->indexCount);
}

GrLeastModelView GrLeastGetModel(HGrModel handle) {
    CGrModel* m = GrModelFromHandle(handle);
    ASSERT_MSG(!m->handFilled && m->parts.Count(), "GrModel: not a model of geometry");
    GrLeastModelView v{};
    v.parts = m->parts.Count();
    // Alpha is the top byte of the colour: 0x80FFFFFF gives 128.
    v.alpha = m->parts[0].color >> 24;
    v.visible = m->parts[0].visible != 0;
    v.debugId = m->debugId;
    v.layer = m->layer;
    v.locks = m->cacheCount;
    v.viewId = m->view ? m->view->Id() : 0;
    const GrMatrixRecord& t0 = *GrModelGetTransformRecord(handle, 0);
    GrMatrixRecord zero{};
    // Any byte that isn't zero counts, even a negative zero. An all-zero record gives false here
    // and is not identity either.
    v.hasTransform0 = std::memcmp(&t0, &zero, sizeof zero) != 0;
    v.transform0 = t0;
    const GrLeastModelPartView p = GrLeastGetModelPart(handle, 0);
    v.vertices = p.vertices;
    v.indices = p.indices;
    v.material = p.material;
    v.texTransformReset0 = IsIdentity(t0);
    return v;
}

// The part must exist and have a geoset, so GrLeastGetModel needs both for part 0.
GrLeastModelPartView GrLeastGetModelPart(HGrModel handle, u32 part) {
    CGrModel* m = GrModelFromHandle(handle);
    ASSERT(part < m->parts.Count() && m->parts[part].geoset);
    const GrModelPart& p = m->parts[part];
    return {GrLeastGeosetVertices(p.geoset), GrLeastGeosetIndices(p.geoset), p.material};
}

GrLeastMaterialView GrLeastGetMaterial(HandleRecord* material) {
    return GrLeastGetMaterialObject(GrMaterialFromHandle(material));
}

GrLeastMaterialView GrLeastGetMaterialObject(HandleObject* material) {
    const std::vector<HandleObject*> textures = GrMaterialGetTexturesForTest(material);
    GrLeastMaterialView v{};
    v.textures = u32(textures.size());
    v.texture0 = textures.empty() ? nullptr : textures[0];
    GrStageProgramGetLayerForTest(GrMaterialGetProgramForTest(material), 0, &v.blendOp, &v.blendParam);
    // The null arguments skip outputs the view doesn't need.
    GrMaterialDescribe(material, nullptr, nullptr, nullptr, &v.flags, &v.sort);
    return v;
}

GrLeastLive GrLeastGetLive() {
    // Each of the four counts is replaced by a current one, so nothing of s_live reaches the
    // caller.
    GrLeastLive live = s_live;
    live.models = GrModelGetLiveCountForTest();
    live.geosets = GrGeosetGetLiveCountForTest();
    live.materials = GrMaterialGetCountsForTest().materials;
    live.textures = GrTextureGetLiveCount();
    return live;
}
